// Host data places that launcher reads or writes.
#include "standin/host/host_description.hpp"

namespace standin {

void describe_launcher_places(HostDescription& host) { (void)host; }

}  // namespace standin
