// Host data places that streetflow reads or writes.
#include "standin/host/host_description.hpp"

namespace standin {

void describe_streetflow_places(HostDescription& host) { (void)host; }

}  // namespace standin
