// streetflow.cfg as a player may have edited it, read by the same reader the
// DLL ships: nothing is written outside the fields that the file fills, and
// the guard bytes around the records stay as they were.
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "streetflow/config_reader.hpp"

namespace {

struct Guarded {
    std::uint8_t before[64];
    streetflow::TrafficSettings settings;
    std::uint8_t after[64];
};

void require(bool condition) {
    if (!condition) std::abort();
}

// The bytes that no line of the file may change: everything but the fields
// of kinds 1 to 11 (the value fields are overwritten with a marker on both
// sides before the comparison).
streetflow::TrafficSettings without_file_fields(streetflow::TrafficSettings s) {
    using namespace streetflow;
    s.master.global_value = 0;
    RecordA& a = s.record_a;
    a.k2_1 = a.k2_2 = a.k2_3 = a.k2_8 = a.k2_9 = 0;
    a.k2_4 = a.k2_5 = a.k2_6 = a.k2_7 = a.k3_1 = a.k3_2 = a.k3_3 = a.k3_4 = a.k2_6_minus_k3_4 = 0;
    RecordB& b = s.record_b;
    b.k6_1 = b.k6_2 = 0;
    b.k6_3 = b.k6_4 = b.k6_5 = b.k6_6 = b.k6_7 = 0;
    std::memset(s.table_a, 0, sizeof s.table_a);
    std::memset(s.table_b, 0, sizeof s.table_b);
    std::memset(s.table_c, 0, sizeof s.table_c);
    for (ClassRecord& c : s.classes) {
        c.k9_1 = c.k9_2 = c.k9_5 = c.k9_6 = c.k9_7 = c.k9_8 = c.k9_9 = c.k9_10 = 0;
        c.k9_3 = c.k9_4 = 0;
        c.k9_11 = 0;
    }
    std::memset(s.class_shorts, 0, sizeof s.class_shorts);
    for (BandRecord& band : s.bands) {
        band.k5_1 = band.k5_2 = 0;
        band.k5_3 = band.k5_4 = band.k5_5 = 0;
    }
    std::memset(s.factor_list.factors, 0, sizeof s.factor_list.factors);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Guarded guarded;
    std::memset(guarded.before, 0xA5, sizeof guarded.before);
    std::memset(guarded.after, 0x5A, sizeof guarded.after);
    guarded.settings = streetflow::default_traffic_settings();
    // Pointers and padding as the DLL has them: set, so a stray write shows.
    std::memset(&guarded.settings.master.reserved, 0x33, sizeof guarded.settings.master.reserved);
    guarded.settings.record_a.table_a = 0x11111111;
    guarded.settings.record_b.table_b = 0x22222222;
    for (streetflow::ClassRecord& c : guarded.settings.classes) {
        c.shorts = 0x44444444;
        std::memset(c.unused, 0x55, sizeof c.unused);
    }
    for (streetflow::BandRecord& band : guarded.settings.bands) std::memset(band.unused, 0x66, sizeof band.unused);
    const streetflow::TrafficSettings before = without_file_fields(guarded.settings);

    FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (file == nullptr) return 0;  // fmemopen refuses an empty buffer on some C libraries
    streetflow::read_traffic_config(file, guarded.settings);
    fclose(file);

    for (std::uint8_t b : guarded.before) require(b == 0xA5);
    for (std::uint8_t b : guarded.after) require(b == 0x5A);
    const streetflow::TrafficSettings after = without_file_fields(guarded.settings);
    require(std::memcmp(&before, &after, sizeof before) == 0);
    return 0;
}
