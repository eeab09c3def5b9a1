// Host data places of the script interpreter: dispatch tables, parameter
// array, script space.
#include "standin/host/host_description.hpp"

namespace standin {

void describe_script_places(HostDescription& host) { (void)host; }

}  // namespace standin
