// The DLL entry of the shipped streetflow.asi in the emulated host: the
// published records, every value patch, byte patch and hook site, nothing
// else changed in the host, the binding's failure paths and the
// configuration file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "common/patch.hpp"
#include "streetflow/config_reader.hpp"
#include "streetflow/patch_tables.hpp"
#include "streetflow/tests/config_samples.hpp"
#include "streetflow/tests/emulated_harness.hpp"

namespace streetflow::test {
namespace {

using standin::Variant;

std::uint32_t bits_of(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// What a value patch writes, from records with their addresses.
std::uint32_t expected_value(const ValuePatch& patch, const TrafficSettings& values, const Streetflow& sf) {
    std::uint32_t bits;
    std::memcpy(&bits, reinterpret_cast<const std::uint8_t*>(&values) + patch.field, 4);
    switch (patch.source) {
        case ValueSource::Field: return bits;
        case ValueSource::FieldPlus40: {
            float value;
            std::memcpy(&value, &bits, 4);
            return bits_of(value + 40.0f);
        }
        case ValueSource::FieldAddress: return sf.record_b() + 0x14;
    }
    return 0;
}

// Every host byte the entry may change, with the value it must end with,
// in the order of the entry's steps (0x6DFFD0, value patches, byte patches,
// hook sites by group).
struct ExpectedBytes {
    std::map<std::uint32_t, std::uint8_t> bytes;
    std::map<std::uint32_t, std::size_t> step;  // address -> step number
    std::size_t steps = 0;

    void add(std::uint32_t address, const std::vector<std::uint8_t>& value) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            bytes[address + static_cast<std::uint32_t>(i)] = value[i];
            step[address + static_cast<std::uint32_t>(i)] = steps;
        }
        ++steps;
    }
    void add_u32(std::uint32_t address, std::uint32_t value) {
        std::vector<std::uint8_t> b(4);
        quayside::encode_le(value, 4, b.data());
        add(address, b);
    }
};

// `translated`: whether the addresses are those of the variant (else base layout).
ExpectedBytes expected_entry_bytes(const Streetflow& sf, const TrafficSettings& values, bool translated) {
    const Variant variant = sf.process().variant();
    auto host = [&](std::uint32_t base) { return translated ? standin::translate(variant, base) : base; };
    ExpectedBytes e;
    e.add_u32(kMasterRecordWord, sf.master());
    for (const ValuePatch& patch : kValuePatches)
        e.add_u32(host(kHostTable[patch.entry - kFirstHostEntry]), expected_value(patch, values, sf));
    for (const BytePatch& patch : kBytePatches)
        e.add(host(patch.address), std::vector<std::uint8_t>(patch.length, patch.value));
    for (std::uint8_t group = 1; group <= 7; ++group)
        for (const HookSite& site : kHookSites) {
            if (site.group != group) continue;
            if (site.in_place) {
                e.add(host(site.address), sf.process().read(host(site.address), site.length));
            } else {
                const std::uint32_t target = sf.jump_target(host(site.address));
                e.add(host(site.address),
                      quayside::encode_branch_with_fill(quayside::kJumpOpcode, host(site.address), target, site.length));
            }
        }
    return e;
}

// The entry changed exactly the expected bytes, to the expected values, in
// the expected order, and only streetflow wrote.
void expect_only_expected_writes(const Streetflow& sf, const ExpectedBytes& expected) {
    const emu::Process& p = sf.process();
    for (const auto& [address, value] : expected.bytes)
        EXPECT_EQ(p.read_u8(address), value) << std::hex << "host byte 0x" << address;
    for (const emu::HostChange& change : p.host_changes())
        for (std::size_t i = 0; i < change.after.size(); ++i) {
            const std::uint32_t address = change.address + static_cast<std::uint32_t>(i);
            EXPECT_TRUE(expected.bytes.count(address)) << std::hex << "unexpected change at 0x" << address;
        }
    std::size_t last_step = 0;
    for (const emu::HostWrite& write : p.host_writes()) {
        EXPECT_EQ(write.module, "streetflow.asi") << std::hex << write.address;
        const auto step = expected.step.find(write.address);
        if (step == expected.step.end()) continue;  // reported above if it changed a byte
        EXPECT_GE(step->second, last_step) << std::hex << "write at 0x" << write.address << " out of order";
        last_step = step->second;
    }
}

class EntryInEachRelease : public ::testing::TestWithParam<Variant> {};

TEST_P(EntryInEachRelease, PublishesDefaultsAndPatchesEverySite) {
    Streetflow sf({.variant = GetParam()});
    ASSERT_TRUE(sf.load().ok()) << sf.load().error;
    emu::Process& p = sf.process();
    EXPECT_TRUE(p.debug_lines().empty());

    // 0x6DFFD0 is the same word in every release and holds the master record.
    ASSERT_NE(sf.master(), 0u);
    const emu::Module* module = p.module_at(sf.master());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->name, "streetflow.asi");

    const TrafficSettings records = sf.records();
    const TrafficSettings expected = expected_defaults(GetParam());
    EXPECT_EQ(std::memcmp(&records.factor_list.host_table, &expected.factor_list.host_table,
                          sizeof expected.factor_list.host_table),
              0);
    const TrafficSettings a = without_pointers(records), b = without_pointers(expected);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);

    // Examples of the value patches.
    EXPECT_EQ(p.read_u32(sf.at(0x694DC8)), 15u);
    EXPECT_EQ(p.read_f32(sf.at(0x687D00)), 150.0f);
    EXPECT_EQ(p.read_u32(sf.at(0x425945)), sf.record_b() + 0x14);

    // Each hook leads into streetflow's code, which is executable and not writable.
    for (const HookSite& site : kHookSites) {
        if (site.in_place) continue;
        const std::uint32_t target = sf.hook_target(site.address);
        EXPECT_EQ(p.protection(target), emu::kPageExecuteRead) << std::hex << site.address;
    }
    // The new code at 0x428E76 (15 bytes): a compare, a short branch, an indirect jump, then fill.
    const auto dispatch = p.read(sf.at(0x428E76), 15);
    EXPECT_EQ(dispatch[0], 0x83);
    EXPECT_EQ(dispatch[12], 0x90);
    EXPECT_EQ(dispatch[14], 0x90);

    expect_only_expected_writes(sf, expected_entry_bytes(sf, default_traffic_settings(), true));

    // The host's protections are as they were, the version library is released.
    emu::Process fresh({.variant = GetParam()});
    for (const emu::HostChange& change : p.host_changes())
        EXPECT_EQ(p.protection(change.address), fresh.protection(change.address)) << std::hex << change.address;
    EXPECT_EQ(p.find_module("vcversion.dll"), nullptr);
    // Routine table: six routines in streetflow's code.
    for (std::uint32_t i = 0; i < kRoutines; ++i) EXPECT_EQ(p.protection(sf.routine(i)), emu::kPageExecuteRead);
}

INSTANTIATE_TEST_SUITE_P(Releases, EntryInEachRelease,
                         ::testing::Values(Variant::US10, Variant::US11, Variant::AUS10, Variant::GER10,
                                           Variant::GER11),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

TEST(EntryBinding, WithoutAUsableVersionLibraryKeepsBaseLayoutAddresses) {
    struct Case {
        VersionLibrary library;
        const char* line;
        Variant variant;
    };
    const Case cases[] = {
        {VersionLibrary::Missing, "VCVersion not correctly loaded", Variant::US10},
        {VersionLibrary::Missing, "VCVersion not correctly loaded", Variant::AUS10},
        {VersionLibrary::OnlyAdjustOffset, "VCVersion::DetectVersion() not correctly loaded", Variant::US11},
        {VersionLibrary::OnlyDetectVersion, "VCVersion::AdjustOffset() not correctly loaded", Variant::GER11},
    };
    for (const Case& c : cases) {
        Streetflow sf({.variant = c.variant, .library = c.library});
        ASSERT_TRUE(sf.load().ok()) << sf.load().error;
        EXPECT_EQ(sf.process().debug_lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(sf.process().find_module("vcversion.dll"), nullptr) << c.line;
        const TrafficSettings records = sf.records();
        const TrafficSettings base = default_traffic_settings();
        EXPECT_EQ(std::memcmp(records.factor_list.host_table, base.factor_list.host_table,
                              sizeof base.factor_list.host_table),
                  0)
            << c.line;
        // Patched at the base-layout addresses, whatever the release.
        EXPECT_EQ(sf.process().read_u32(0x694DC8), 15u) << c.line;
        expect_only_expected_writes(sf, expected_entry_bytes(sf, base, false));
    }
}

TEST(EntryConfiguration, FileCoveringEveryKindLandsFieldByField) {
    const std::string file = full_file();
    Streetflow sf({.config = file});
    ASSERT_TRUE(sf.load().ok()) << sf.load().error;
    TrafficSettings expected = default_traffic_settings();
    read_config_text(file, expected);
    expected = with_translated_host_table(expected, Variant::US10);
    const TrafficSettings a = without_pointers(sf.records()), b = without_pointers(expected);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // Spot checks of the widths and of the values patched into the host.
    EXPECT_EQ(sf.process().read_u32(sf.at(0x694DC8)), 11u);
    EXPECT_EQ(sf.process().read_f32(sf.at(0x687D00)), 111.0f + 40.0f);
    EXPECT_EQ(sf.process().read_f32(sf.at(0x69BC88)), 2.5f);
    EXPECT_EQ(sf.process().read_u8(sf.class_record(kClassOrder[0]) + 0x08), 1u);
    EXPECT_EQ(sf.process().read_u16(sf.class_record(kClassOrder[16]) + 0x0A), 916u);
    expect_only_expected_writes(sf, expected_entry_bytes(sf, without_pointers(expected), true));
}

TEST(EntryConfiguration, ExampleFileGivesTheDefaults) {
    std::ifstream in(STREETFLOW_EXAMPLE_CONFIG, std::ios::binary);
    const std::string example{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(example.empty());
    Streetflow sf({.config = example});
    ASSERT_TRUE(sf.load().ok()) << sf.load().error;
    const TrafficSettings a = without_pointers(sf.records()), b = without_pointers(expected_defaults(Variant::US10));
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// A line of 1,000 characters, then complete lines of every kind. (Decimal
// numbers only: the C libraries differ on hexadecimal floats.)
std::string long_line_file() {
    std::string line;
    while (line.size() < 1000) line += "1 ";
    return line + "\n" + lines_before_kind(12);
}

std::string binary_garbage() {
    std::string garbage;
    std::uint32_t x = 99;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1664525u + 1013904223u;
        garbage.push_back(static_cast<char>(x >> 24));
    }
    return garbage;
}

// Bad files: the DLL's records are what the reader makes of them (its
// results are checked on their own natively), the entry completes, and
// nothing beyond the records changes.
TEST(EntryConfiguration, BadFilesEndInTheReadersResults) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"only comments", "# one\n#two\n#\n"},
        {"ends early", "1.5\n1 2 3 4 5 6 7 8 9\n"},
        {"1,000 characters", long_line_file()},
        {"kind 5 with seven numbers", lines_before_kind(5) + "1 2 3 4 5 6 7\n" + lines_before_kind(12)},
        {"300 for a byte, -1 for a short",
         lines_before_kind(9) + "9 14 300 10 1.5 100000 1 1 0.8 -1000 -1\n"},
    };
    for (const auto& [name, file] : cases) {
        Streetflow sf({.config = file});
        ASSERT_TRUE(sf.load().ok()) << name << ": " << sf.load().error;
        TrafficSettings expected = default_traffic_settings();
        read_config_text(file, expected);
        expected = with_translated_host_table(expected, Variant::US10);
        const TrafficSettings a = without_pointers(sf.records()), b = without_pointers(expected);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << name << ":" << describe_differences(a, b);
        expect_only_expected_writes(sf, expected_entry_bytes(sf, without_pointers(expected), true));
    }
    Streetflow widths({.config = lines_before_kind(9) + "9 14 300 10 1.5 100000 1 1 0.8 -1000 -1\n"});
    EXPECT_EQ(widths.process().read_u8(widths.class_record(4) + 0x08), 44u);
    EXPECT_EQ(static_cast<std::int16_t>(widths.process().read_u16(widths.class_record(4) + 0x0A)), -1);
}

// Binary garbage: what the runtime's scan makes of it is its own affair
// (it reads "0x" followed by garbage as 0, for one); the entry completes,
// the records keep their structure and the host gets exactly their values.
TEST(EntryConfiguration, BinaryGarbageBreaksNothing) {
    Streetflow sf({.config = binary_garbage()});
    ASSERT_TRUE(sf.load().ok()) << sf.load().error;
    const TrafficSettings records = sf.records();
    const TrafficSettings expected = expected_defaults(Variant::US10);
    EXPECT_EQ(std::memcmp(records.factor_list.host_table, expected.factor_list.host_table,
                          sizeof expected.factor_list.host_table),
              0);
    EXPECT_EQ(std::memcmp(records.factor_list.fill, expected.factor_list.fill, 5), 0);
    EXPECT_EQ(records.master.record_a, sf.record_a());
    EXPECT_EQ(records.record_a.table_a, sf.table_a());
    expect_only_expected_writes(sf, expected_entry_bytes(sf, without_pointers(records), true));
}

TEST(EntryConfiguration, FolderTextDecidesWhereTheFileIs) {
    const std::string file = "3.25\n";
    struct Case {
        const char* name;
        std::function<void(emu::Process&)> text;
        std::string config_name;
        float expected;
    };
    const Case cases[] = {
        {"stand-in text", {}, "streetflow.cfg", 3.25f},
        {"a sub-folder", [](emu::Process& p) { p.write_string(0x68BD50, "traffic\\"); }, "traffic/streetflow.cfg",
         3.25f},
        {"longer than a path",
         [](emu::Process& p) { p.write_string(0x68BD50, std::string(300, 'a')); }, "streetflow.cfg", 1.2f},
        {"no zero byte",
         [](emu::Process& p) { p.write(0x68BD50, std::vector<std::uint8_t>(0x1000, 'b')); }, "streetflow.cfg",
         1.2f},
    };
    for (const Case& c : cases) {
        Streetflow sf({.config = file, .config_name = c.config_name, .before_load = c.text});
        ASSERT_TRUE(sf.load().ok()) << c.name << ": " << sf.load().error;
        EXPECT_EQ(sf.process().read_f32(sf.master() + 0x28), c.expected) << c.name;
        EXPECT_EQ(sf.process().read_u32(kMasterRecordWord), sf.master()) << c.name;
    }
}

}  // namespace
}  // namespace streetflow::test
