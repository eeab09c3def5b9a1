// The host tables that the settings editor shows beside the configured values:
// wave paths, sound and cutscene names, the finale cutscene, object names,
// handling identifiers and the user folder.
//
// The editor reads thousands of records, so it reads each table, and each
// contiguous span of the strings the name records point at, in one
// cross-process read. Only where such a block cannot be read does it fall back
// to single records. None of its reads detaches the memory component or
// reports: a record that cannot be read shows as an empty text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quayside {

class TGTAMemory;

// A name record of the sound or cutscene table: the name it points at, the
// slot the name lies in, and the wave it stands for (-1 when the record could
// not be read).
struct HostName {
    std::string text;
    std::uint32_t slot_length = 0;
    std::int32_t wave = -1;
};

// The host's own values of the limits, streaming memory and helicopter
// height: what the "Original value" boxes show.
struct HostLimits {
    std::int32_t buildings = 0, dummys = 0, ptr_nodes = 0, entry_info_nodes = 0, peds = 0, vehicules = 0,
                 treadables = 0, objects = 0, audio_script_objects = 0, col_models = 0;
    int streaming_megabytes = 0;
    float helicopter_height = 0;
};

struct HostTables {
    std::vector<std::string> wave_paths;  // PathCount entries
    std::vector<HostName> sound_names;    // SoundNameCount entries
    std::vector<HostName> cutscene_names;  // CutsceneNameCount entries
    int finale_wave = 255;
    std::string finale_name;
    std::uint32_t finale_slot_length = 0;
    std::vector<std::string> object_names;    // ObjectCount entries, in table order
    std::vector<std::string> handling_names;  // HandlingNameCount entries
    std::string user_folder;
    std::uint32_t user_folder_slot_length = 0;
    HostLimits limits;
};

// Everything above as the attached host holds it; empty tables outside the
// Vice City releases.
HostTables ReadHostTables(TGTAMemory& memory);

}  // namespace quayside
