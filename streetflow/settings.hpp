// The traffic settings records: what streetflow.cfg fills and what the code
// installed in the host reads at run time through the master record, whose
// address is published in the host word 0x6DFFD0. The byte layout is an
// interface with that code (streetflow/asm), so every offset is pinned below.
//
// Pointers between the records are 32-bit host-process addresses; they are
// filled in by the DLL (link_settings_records) and stay 0 in native builds.
// Platform-neutral.
#pragma once

#include <cstddef>
#include <cstdint>

namespace streetflow {

inline constexpr std::uint32_t kMasterRecordWord = 0x6DFFD0;  // fixed, never translated

inline constexpr std::size_t kTableAEntries = 24;
inline constexpr std::size_t kTableBEntries = 24;
inline constexpr std::size_t kTableCEntries = 4;
inline constexpr std::size_t kClassRecords = 23;
inline constexpr std::size_t kClassShorts = 5;
inline constexpr std::size_t kBandRecords = 9;
inline constexpr std::size_t kFactors = 21;
inline constexpr std::size_t kRoutines = 6;

// Host address table: entries 21 to 57, directly after the 21 factors, so that
// factor n and host entry n are word n of one list.
inline constexpr std::size_t kFirstHostEntry = 21;
inline constexpr std::size_t kLastHostEntry = 57;
inline constexpr std::size_t kHostEntries = kLastHostEntry - kFirstHostEntry + 1;

struct MasterRecord {
    std::uint8_t reserved[0x0C];
    std::uint32_t zero_block;     // +0x0C: 16 zero bytes
    std::uint32_t record_a;       // +0x10
    std::uint32_t record_b;       // +0x14
    std::uint32_t classes;        // +0x18: 23 class records
    std::uint32_t factor_list;    // +0x1C: factors, then the host address table
    std::uint32_t routine_table;  // +0x20: six behaviour routines
    std::uint32_t bands;          // +0x24: 9 band records
    float global_value;           // +0x28: kind 1
    std::int32_t zero_2c;
    std::int32_t zero_30;
};

// Kind 2 fills +0x00..+0x20, kind 3 +0x24..+0x30; +0x34 follows from both.
struct RecordA {
    std::int32_t k2_1, k2_2, k2_3;
    float k2_4, k2_5, k2_6, k2_7;
    std::int32_t k2_8, k2_9;
    float k3_1, k3_2, k3_3, k3_4;
    float k2_6_minus_k3_4;  // +0x34
    std::uint32_t table_a;  // +0x38
    std::int32_t zero_3c, zero_40;
};

struct RecordB {
    std::int32_t k6_1;       // +0x00
    float k6_3, k6_4, k6_5, k6_6;
    float fixed_14;          // +0x14: host instructions read this float from here
    std::int32_t k6_2;       // +0x18
    float k6_7;              // +0x1C
    std::uint32_t table_b;   // +0x20
    std::uint32_t table_c;   // +0x24
    std::int32_t zero_28, zero_2c;
};

struct ClassRecord {
    float k9_1, k9_2;       // +0x00, +0x04
    std::uint8_t k9_3;      // +0x08
    std::uint8_t k9_4;      // +0x09
    std::int16_t k9_11;     // +0x0A
    float k9_5, k9_6;       // +0x0C, +0x10
    float k9_9, k9_10;      // +0x14, +0x18
    float k9_7, k9_8;       // +0x1C, +0x20
    std::uint32_t shorts;   // +0x24: five shorts, kind 10
    std::uint8_t unused[0x18];
};

struct BandRecord {
    float k5_1, k5_2;
    std::int16_t k5_3, k5_4, k5_5;
    std::uint8_t unused[0x32];
};

struct FactorList {
    float factors[kFactors];
    std::uint32_t host_table[kHostEntries];
    std::uint8_t fill[5];  // 0x90 bytes, a fill pattern for host code
};

// Every record in one place; the DLL has one static instance.
struct TrafficSettings {
    MasterRecord master;
    RecordA record_a;
    RecordB record_b;
    float table_a[kTableAEntries];
    float table_b[kTableBEntries];
    float table_c[kTableCEntries];
    ClassRecord classes[kClassRecords];
    std::int16_t class_shorts[kClassRecords][kClassShorts];
    BandRecord bands[kBandRecords];
    FactorList factor_list;
    std::uint8_t zero_block[16];
    std::uint32_t routine_table[kRoutines];
};

static_assert(offsetof(MasterRecord, zero_block) == 0x0C && offsetof(MasterRecord, bands) == 0x24 &&
              offsetof(MasterRecord, global_value) == 0x28 && sizeof(MasterRecord) == 0x34);
static_assert(offsetof(RecordA, k3_1) == 0x24 && offsetof(RecordA, k2_6_minus_k3_4) == 0x34 &&
              offsetof(RecordA, table_a) == 0x38 && sizeof(RecordA) == 68);
static_assert(offsetof(RecordB, fixed_14) == 0x14 && offsetof(RecordB, k6_2) == 0x18 &&
              offsetof(RecordB, table_b) == 0x20 && offsetof(RecordB, table_c) == 0x24 && sizeof(RecordB) == 48);
static_assert(offsetof(ClassRecord, k9_3) == 0x08 && offsetof(ClassRecord, k9_11) == 0x0A &&
              offsetof(ClassRecord, k9_5) == 0x0C && offsetof(ClassRecord, k9_9) == 0x14 &&
              offsetof(ClassRecord, k9_7) == 0x1C && offsetof(ClassRecord, shorts) == 0x24 &&
              sizeof(ClassRecord) == 64);
static_assert(offsetof(BandRecord, k5_3) == 0x08 && offsetof(BandRecord, k5_5) == 0x0C && sizeof(BandRecord) == 64);
static_assert(offsetof(FactorList, host_table) == 4 * kFactors && sizeof(FactorList::host_table) == 4 * kHostEntries);

// Base-layout addresses of host entries 21 to 57. Entry 21 is the master
// record word, which is never translated.
inline constexpr std::uint32_t kHostTable[kHostEntries] = {
    0x6DFFD0, 0x97F2AC, 0x686FC8, 0x694DC0, 0xA10B6B, 0x974B2C, 0x6499F0, 0x4BC120, 0x694DC8, 0x628138,
    0x694DCC, 0x62816E, 0x694EBC, 0x694EB0, 0x694EB4, 0x694E88, 0x53DF76, 0x53DF63, 0x69A1E4, 0x694E78,
    0x694DDC, 0x694ECC, 0x686FCC, 0x628190, 0x6871F8, 0x687138, 0x68703C, 0x687D00, 0x69A1D8, 0x425945,
    0x423CDE, 0x423D61, 0x4A4B16, 0x69BC88, 0x4A6D80, 0x978E58, 0x5ABA10,
};

// The class records that lines of kinds 9 and 10 address, in line order.
inline constexpr std::uint8_t kClassOrder[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21};
inline constexpr std::size_t kConfiguredClasses = sizeof kClassOrder;

inline constexpr float kTableDefaults[kTableAEntries] = {1.0f, 1.0f, 0.9f, 0.8f, 0.5f,  0.2f, 0.4f, 0.7f,
                                                         2.0f, 1.5f, 0.8f, 0.7f, 1.5f,  1.25f, 0.8f, 0.8f,
                                                         1.25f, 2.0f, 1.0f, 0.8f, 0.8f, 0.8f, 0.8f, 0.9f};

// Every record with its defaults; the pointers are left 0.
constexpr TrafficSettings default_traffic_settings() {
    TrafficSettings s{};
    s.master.global_value = 1.2f;
    s.record_a = {15, 24, 0, 65.0f, 51.0f, 25.0f, 30.0f, 4000, 10000, 60.0f, 50.0f, 40.0f, 15.0f, 10.0f, 0, 0, 0};
    s.record_b = {7, 120.0f, 40.0f, 110.0f, 70.0f, 40.0f, 0, 70.0f, 0, 0, 0, 0};
    for (std::size_t i = 0; i < kTableAEntries; ++i) s.table_a[i] = s.table_b[i] = kTableDefaults[i];
    s.table_c[0] = 0.5f;
    s.table_c[1] = 1.0f;
    s.table_c[2] = 2.0f;
    s.table_c[3] = 4.0f;
    for (std::size_t n = 0; n < kClassRecords; ++n) {
        ClassRecord& c = s.classes[n];
        c.k9_1 = 9.0f;
        c.k9_2 = 14.0f;
        c.k9_3 = 6;
        c.k9_4 = 10;
        c.k9_11 = 1000;
        c.k9_5 = 1.5f;
        c.k9_6 = 100000.0f;
        c.k9_9 = 0.8f;
        c.k9_10 = -1000.0f;
        c.k9_7 = 1.0f;
        c.k9_8 = 1.0f;
        s.class_shorts[n][2] = 1000;
    }
    for (BandRecord& band : s.bands) {
        band.k5_1 = 3.0f;
        band.k5_2 = 5.0f;
        band.k5_3 = 0;
        band.k5_4 = 333;
        band.k5_5 = 667;
    }
    for (float& factor : s.factor_list.factors) factor = 1.0f;
    for (std::size_t i = 0; i < kHostEntries; ++i) s.factor_list.host_table[i] = kHostTable[i];
    for (std::uint8_t& b : s.factor_list.fill) b = 0x90;
    return s;
}

// Host address of table entry n (21 to 57) in `s`.
inline std::uint32_t& host_entry(TrafficSettings& s, std::size_t n) {
    return s.factor_list.host_table[n - kFirstHostEntry];
}

}  // namespace streetflow
