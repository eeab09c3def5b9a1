// Host data places shared by several deliverables.
#include "standin/host/host_description.hpp"

namespace standin {

void describe_common_places(HostDescription& host) { (void)host; }

}  // namespace standin
