// Host data places of the script interpreter: the parameter array, the
// attachment of the 800-899 routine's local matrix, and the script space.
// The dispatch routines and their tables are code places (code/script.inc).
#include "standin/host/host_description.hpp"

namespace standin {

void describe_script_places(HostDescription& host) {
    // 32 parameters of 32 bits; the stand-in parameter readers fill them.
    host.bytes("script_parameters", 0x7D7438, std::vector<std::uint8_t>(32 * 4, 0));
    // What the local matrix of the 800-899 routine holds until its release.
    host.bytes("script_local_matrix_attachment", 0x7D74C0, std::vector<std::uint8_t>(0x40, 0));
    // The script space: global variables and the scripts' code; instruction
    // positions are offsets from its start.
    host.bytes("script_space", 0x821280, std::vector<std::uint8_t>(0x8000, 0));
}

}  // namespace standin
