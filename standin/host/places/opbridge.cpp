// Host data places that opbridge reads or writes.
#include "standin/host/host_description.hpp"

namespace standin {

void describe_opbridge_places(HostDescription& host) { (void)host; }

}  // namespace standin
