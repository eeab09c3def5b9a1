// Host data places that soundgate reads or writes.
#include "standin/host/host_description.hpp"

namespace standin {

void describe_soundgate_places(HostDescription& host) { (void)host; }

}  // namespace standin
