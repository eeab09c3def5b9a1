// Host data places that launcher reads or writes.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/packed_string.hpp"
#include "common/patch.hpp"
#include "standin/host/host_description.hpp"

namespace standin {

namespace {

// Copies the double's memory as it stands, so the bytes keep the byte order of the machine that
// runs this. append_u32 instead fixes the order itself.
std::vector<std::uint8_t> double_bytes(double value) {
    std::uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    return {bytes, bytes + 8};
}

// Grows `out` in place. describe_object_names and describe_name_table use it to lay packed strings
// back to back with no separator.
void append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Encodes low byte first whatever the building machine's order is, and always adds exactly four
// bytes. describe_name_table counts on that for its 8-byte records.
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[4];
    quayside::encode_le(value, 4, bytes);
    out.insert(out.end(), bytes, bytes + 4);
}

// Vehicle handling identifiers, 106 records of 14 bytes.
constexpr std::uint32_t kHandlingNames = 0x69B4A4;
// The size is fixed at 106. A longer list would not compile, but a shorter one would leave null
// pointers at the end, which strlen in describe_handling_names cannot take.
constexpr std::array<const char*, 106> kHandlingIdentifiers{
    "LANCER",   "HARBOUR",  "SPRINTER", "MARLIN",   "COUPE",    "SALOON",   "ESTATE",   "FIRETRUCK", "REFUSE",
    "LIMO",     "ROADSTER", "VELOCE",   "HOTROD",   "DELIVERY", "CARGOVAN", "PANTHER",  "MEDIC",     "AGENCY",
    "CAMPER",   "CRUISER",  "CAB",      "STATION",  "UTILITY",  "ICECREAM", "DUNEBUG",  "GUNSHIP",   "PATROL",
    "SWATVAN",  "ARMOURED", "RACER",    "PATROLBT", "COACH",    "TANK",     "TROOPER",  "CUSTOM",    "RCHELI",
    "CHOPPER",  "TOURBUS",  "CABBIE",   "MUSCLE",   "PANELVAN", "RCCAR",    "HEARSE",   "CARRIER",   "SPORTXS",
    "ADMIRAL",  "SPEEDBT",  "SEAPLANE", "PIZZABIKE", "LOWRIDER", "AIRTRAIN", "CROPDUST", "CATAMARAN", "TRAWLER",
    "YACHT",    "FLATBED",  "BOXTRUCK", "GOLFCART", "ZEBRACAB", "TOPFUN",   "FLOATER",  "SUPERBIKE", "SCOOTER",
    "CHOPPERBK", "RCPLANE", "RCRAIDER", "SEDAN",    "CLASSIC",  "DIRTBIKE", "SPARROW",  "PATRIOT",   "TOURVAN",
    "COASTGRD", "DINGHY",   "HERALD",   "SABRE",    "SABRETURBO", "PHOENIX", "WALTON",  "REGAL",     "COMET",
    "DELUXE",   "BURRITO",  "SPANDEX",  "MARQUESA", "BAGGAGE",  "KAUFCAB",  "NEWSHELI", "POLHELI",   "RANCHER",
    "FBIRANCH", "VIRTUE",   "GREENWOOD", "JETSKI",  "HOTRING",  "SANDKING", "BLISTA",   "POLMAV",    "BOXVAN",
    "BENSON",   "MESA",     "RCGOBLIN", "HOTRINGA", "HOTRINGB", "BLOODA",   "BLOODB",
};

// Object names, 133 packed strings back to back.
constexpr std::uint32_t kObjectNames = 0x68EA30;
// 19 stems times 7 numbers give the 133 names. describe_object_names divides by a literal 19, so
// that number has to change together with this array's size.
constexpr std::array<const char*, 19> kObjectStems{
    "barrel", "cone", "bin", "crate", "hydrant", "lamppost", "bench", "parkmeter", "phonebox", "sign",
    "fence", "palm", "bollard", "mailbox", "dumpster", "trafficlt", "newsstand", "chair", "table",
};

// Wave paths, 1224 records of 25 bytes.
constexpr std::uint32_t kWavePaths = 0x69DC78;
// Also the first wave number past the table: valid waves are 0 to 1223, and sound_wave returns
// 1224 on purpose for one name.
constexpr int kWavePathCount = 1224;

// Sound names: 1121 records of 8 bytes (name address, wave index), and the
// names they point at, each a packed string.
constexpr std::uint32_t kSoundNameTable = 0x6B0250;
// 1121 records of 8 bytes take 0x2308 bytes and end at 0x6B2558, just below the pool at 0x6B2560.
// There is room for one more record before the two would overlap.
constexpr int kSoundNameCount = 1121;
constexpr std::uint32_t kSoundNamePool = 0x6B2560;
constexpr std::array<const char*, 15> kSoundStems{"A", "BK", "CAR", "DOOR", "GUN", "HORN", "JMP", "KNK",
                                                  "MOB", "PHN", "RAD", "SIR", "TYR", "WND", "YL"};

// Cutscene names: 74 records of 8 bytes, the finale's name right after them,
// and the names the records point at.
constexpr std::uint32_t kCutsceneNameTable = 0x686210;
// 74 records of 8 bytes take 0x250 bytes and end at 0x686460, below the finale's name at 0x686474.
// The static_assert in describe_audio_names also ties this count to the wave numbers.
constexpr int kCutsceneNameCount = 74;
constexpr std::uint32_t kFinaleCutsceneName = 0x686474;
constexpr std::uint32_t kCutsceneNamePool = 0x686480;
constexpr std::array<const char*, 15> kCutsceneStems{"ASS_", "BAR_", "CAP_", "COK_", "COL_", "HAT_", "JOB_", "KEN_",
                                                     "LAW_", "PHL_", "PRN_", "PRO_", "RCK_", "TEX_", "BNK_"};

// Font width tables, one after the other: table 2, table 1, table 0.
constexpr std::uint32_t kFontWidthTable2 = 0x696BD8;
// Table 2 has 209 widths of two bytes, 418 (0x1A2) in all, so it ends exactly where this table
// starts. The counts passed to font_widths must keep that fit.
constexpr std::uint32_t kFontWidthTable1 = 0x696D7A;
// Table 1 has 293 widths, 586 (0x24A) bytes, and ends exactly at this address.
constexpr std::uint32_t kFontWidthTable0 = 0x696FC4;

// Makes `count` 16-bit widths by a fixed formula, so the same count and seed give the same table
// on every run. The seed makes the three tables differ.
std::vector<std::uint8_t> font_widths(int count, int seed) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        // Narrow punctuation, wider letters, a few wide capitals: a proportional font.
        const int width = i < 16 ? 6 + (i * 5 + seed) % 7 : 9 + (i * 7 + seed) % 19;
        // The first 16 widths lie between 6 and 12 and the rest between 9 and 27, so the cast
        // loses nothing. With seed 3, entry 0 is 6 + 3 = 9 and entry 16 is 9 + 115 % 19 = 10.
        bytes.push_back(static_cast<std::uint8_t>(width));
        // High byte of the little-endian 16-bit width, zero because no width exceeds 27.
        bytes.push_back(0);
    }
    return bytes;
}

void describe_handling_names(HostDescription& host) {
    std::vector<std::uint8_t> records;
    for (const char* identifier : kHandlingIdentifiers) {
        std::uint8_t record[14] = {};
        // At most 13 characters are copied into the zeroed record, so byte 13 stays zero and ends
        // the string even for a longer identifier. The unused tail is zero too.
        std::memcpy(record, identifier, std::min<std::size_t>(std::strlen(identifier), 13));
        records.insert(records.end(), record, record + 14);
    }
    host.bytes("handling_identifiers", kHandlingNames, std::move(records));
}

void describe_object_names(HostDescription& host) {
    std::vector<std::uint8_t> names;
    for (int i = 0; i < 133; ++i) {
        // The stem changes fastest and the number goes up after each full round: entry 0 is
        // barrel1, entry 19 is barrel2 and entry 132 is table7.
        const std::string name = std::string(kObjectStems[i % kObjectStems.size()]) + std::to_string(i / 19 + 1);
        // Length with the terminator, rounded up to a multiple of four: barrel1 needs 8 and gets
        // 8, lamppost1 needs 10 and gets 12.
        const auto length = static_cast<std::uint32_t>((name.size() + 1 + 3) & ~std::size_t{3});
        append(names, quayside::encode_packed_string(name, length));
    }
    host.bytes("object_names", kObjectNames, std::move(names));
}

void describe_wave_paths(HostDescription& host) {
    std::vector<std::uint8_t> records;
    for (int i = 0; i < kWavePathCount; ++i) {
        // Zeroed for each record so that the bytes after the terminator are zero. The longest
        // path, such as AUDIO\SFX0100.WAV, has 17 characters and fits easily.
        char path[25] = {};
        if (i < 100)
            std::snprintf(path, sizeof path, "AUDIO\\MISC%02d.WAV", i);
        else
            std::snprintf(path, sizeof path, "AUDIO\\SFX%04d.WAV", i);
        records.insert(records.end(), path, path + 25);
    }
    host.bytes("wave_paths", kWavePaths, std::move(records));
}

// A table of 8-byte name records (name address, wave index) and the pool
// of packed names they point at.
void describe_name_table(HostDescription& host, const std::string& name, std::uint32_t table, std::uint32_t pool,
                         const std::vector<std::string>& names, const std::vector<int>& waves) {
    // `names` and `waves` run in parallel: `waves` is indexed without a check and must be at least
    // as long as `names`.
    Place records{name + "_table", table, PlaceType::U32, {}, {}};
    std::vector<std::uint8_t> pool_bytes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Notes the offset of the name address before it is appended: 0, 8, 16 and so on. The wave
        // index in each record's second half is not listed, since it is no address.
        records.address_words.push_back(static_cast<std::uint32_t>(records.bytes.size()));
        // The pool's size before this name is added is the name's offset, so this must come before
        // the append to the pool. A0, BK0 and CAR0 take 4, 4 and 8 bytes, which puts the first
        // four sound names at pool offsets 0, 4, 8 and 16.
        append_u32(records.bytes, pool + static_cast<std::uint32_t>(pool_bytes.size()));
        // A wave of -1 is stored as 0xFFFFFFFF.
        append_u32(records.bytes, static_cast<std::uint32_t>(waves[i]));
        const auto length = static_cast<std::uint32_t>((names[i].size() + 1 + 3) & ~std::size_t{3});
        append(pool_bytes, quayside::encode_packed_string(names[i], length));
    }
    host.add(std::move(records));
    host.bytes(name + "_strings", pool, std::move(pool_bytes));
}

// Which wave each name stands for. The waves fall into the groups the
// settings editor tells apart: no short name (0, 1, 21 to 33, 1213 to 1223),
// sound names (2 to 15, 108 to 1212), cutscene names (34 to 106), the finale
// cutscene (107, the wave that the finale's wave byte names), and the five
// expansion slots (16 to 20), which no name uses. The last two sound names
// stand for waves outside the table.
constexpr int kFirstCutsceneWave = 34;
constexpr int kFinaleCutsceneWave = 107;

// Expects 0 to 1120. Sounds 0 to 13 give waves 2 to 15, sound 14 gives 108 and sound 1118 gives
// 1212. The last two sounds are tested before the general formula, which would otherwise give them
// 1213 and 1214, waves meant to have no short name.
int sound_wave(int sound) {
    if (sound < 14) return 2 + sound;
    if (sound == kSoundNameCount - 2) return kWavePathCount;
    if (sound == kSoundNameCount - 1) return -1;
    return kFinaleCutsceneWave + 1 + (sound - 14);
}

void describe_audio_names(HostDescription& host) {
    std::vector<std::string> sounds;
    std::vector<int> sound_waves;
    for (int i = 0; i < kSoundNameCount; ++i) {
        // Numbers start at 0 here, from A0 to RAD74. Each pair of stem and number occurs once, so
        // no name repeats.
        sounds.push_back(std::string(kSoundStems[i % kSoundStems.size()]) + std::to_string(i / kSoundStems.size()));
        sound_waves.push_back(sound_wave(i));
    }
    describe_name_table(host, "sound_names", kSoundNameTable, kSoundNamePool, sounds, sound_waves);

    std::vector<std::string> cutscenes;
    std::vector<int> cutscene_waves;
    for (int i = 0; i < kCutsceneNameCount; ++i) {
        // Numbers start at 1 here, from ASS_1 to TEX_5.
        cutscenes.push_back(std::string(kCutsceneStems[i % kCutsceneStems.size()]) +
                            std::to_string(i / kCutsceneStems.size() + 1));
        cutscene_waves.push_back(kFirstCutsceneWave + i);
    }
    // The last record, number 73, stands for wave 34 + 73 = 107. Changing the count or the first
    // wave alone stops the build here.
    static_assert(kFirstCutsceneWave + kCutsceneNameCount - 1 == kFinaleCutsceneWave);
    describe_name_table(host, "cutscene_names", kCutsceneNameTable, kCutsceneNamePool, cutscenes, cutscene_waves);
    host.packed("finale_cutscene_name", kFinaleCutsceneName, "FINALE", 8);
}

// The addresses are not in ascending order throughout, so look for a neighbour by address and not
// by position in the list. The two 8-byte doubles go in as raw bytes, the rest as 32-bit floats.
void describe_hud_constants(HostDescription& host) {
    host.bytes("pager_scale_double", 0x697AE0, double_bytes(0.8));
    host.f32("pager_width", 0x697AE8, 1.3f);
    host.f32("hud_wasted_busted_offset_horizontal", 0x697AFC, 320.0f);
    host.f32("hud_names_offset_horizontal", 0x697B10, 32.0f);
    host.f32("hud_width", 0x697B20, 0.8f);
    host.f32("pager_offset", 0x697B3C, 1.0f);
    host.bytes("pager_offset_double", 0x697B40, double_bytes(0.5));
    host.f32("hud_height", 0x697B50, 1.35f);
    host.f32("hud_money_offset_vertical", 0x697B54, 43.0f);
    host.f32("hud_offset_horizontal", 0x697B58, 110.0f);
    host.f32("hud_ammo_height", 0x697B74, 0.4f);
    host.f32("hud_ammo_offset_vertical", 0x697B78, 32.0f);
    host.f32("hud_ammo_offset_horizontal", 0x697B7C, 66.0f);
    host.f32("hud_ammo_width", 0x697A6C, 0.3f);
    host.f32("hud_wasted_busted_size", 0x697A9C, 2.0f);
    host.f32("hud_health_offset_vertical", 0x697B88, 65.0f);
    host.f32("hud_heart_offset_horizontal", 0x697B8C, 164.0f);
    host.f32("hud_armour_offset_horizontal", 0x697B90, 182.0f);
    host.f32("hud_shield_offset_horizontal", 0x697B94, 190.0f);
    host.f32("hud_wanted_offset_vertical", 0x697B98, 87.0f);
    host.f32("hud_names_height", 0x697BCC, 1.3f);
    host.f32("hud_names_width", 0x697BD0, 1.1f);
    host.f32("hud_zone_offset_vertical", 0x697BD4, 34.0f);
    host.f32("hud_names_angle", 0x697BD8, 1.5f);
    host.f32("hud_car_offset_vertical", 0x697BE0, 57.0f);
    host.f32("hud_time_offset_vertical", 0x697BF0, 22.0f);
    host.f32("hud_time_offset_horizontal", 0x697BF4, 111.0f);
    host.f32("wasted_busted_scale_original", 0x697D34, 1.5f);
    host.f32("wasted_busted_scale", 0x697D3C, 0.0f);
}

}  // namespace

void describe_launcher_places(HostDescription& host) {
    // The last number leaves room for the string and its terminator: this one needs 26 bytes of
    // 28, the font texture path below 17 of 20.
    host.packed("user_folder", 0x6D63D8, "\\GTA Vice City User Files", 28);
    host.text("main_script_path", 0x6D7368, "data\\main.scm", 16);
    host.text("main_script_name", 0x6886AC, "main.scm", 12);
    host.text("text_file_name", 0x69A4B0, "AMERICAN.GXT", 16);
    host.text("font_texture_path", 0x697224, "MODELS/FONTS.TXD", 20);

    describe_handling_names(host);
    describe_object_names(host);
    describe_wave_paths(host);
    describe_audio_names(host);

    host.bytes("font_widths_2", kFontWidthTable2, font_widths(209, 3));
    host.bytes("font_widths_1", kFontWidthTable1, font_widths(293, 5));
    host.bytes("font_widths_0", kFontWidthTable0, font_widths(256, 1));

    describe_hud_constants(host);
    // Two groups of four bytes that differ only in the last one, 0xFF against 0xC8. The map legend
    // below repeats the first group.
    host.bytes("radar_rgba", 0x68F958, {0x70, 0x96, 0xFF, 0xFF, 0x70, 0x96, 0xFF, 0xC8});
    host.bytes("map_legend_rgba", 0x699074, {0x70, 0x96, 0xFF, 0xFF});

    host.f32("helicopter_height_limit", 0x69C780, 80.0f);
    host.f32("water_visible_layer_opacity", 0x69CD70, 0.7f);
}

}  // namespace standin
