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
#include "emu/game_thread.hpp"
#include "streetflow/config_reader.hpp"
#include "streetflow/tests/config_samples.hpp"
#include "streetflow/tests/emulated_harness.hpp"
#include "streetflow/tests/typed_tables.hpp"

namespace streetflow::test {
namespace {

using standin::Variant;

std::uint32_t bits_of(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// What a value patch writes: the record field as the DLL holds it (the
// records themselves are checked against the reader), that float plus 40.0,
// or the field's address.
std::uint32_t expected_value(const typed::ValuePatch& patch, const Streetflow& sf) {
    const std::uint32_t record = patch.record == typed::Record::A   ? sf.record_a()
                                 : patch.record == typed::Record::B ? sf.record_b()
                                                                    : sf.master();
    const std::uint32_t field = record + patch.offset;
    switch (patch.written) {
        case typed::Written::Value: return sf.process().read_u32(field);
        case typed::Written::ValuePlus40: return bits_of(sf.process().read_f32(field) + 40.0f);
        case typed::Written::AddressOfField: return field;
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
ExpectedBytes expected_entry_bytes(const Streetflow& sf, bool translated) {
    const Variant variant = sf.process().variant();
    auto host = [&](std::uint32_t base) { return translated ? standin::translate(variant, base) : base; };
    ExpectedBytes e;
    e.add_u32(0x6DFFD0, sf.master());
    for (const typed::ValuePatch& patch : typed::kValuePatches) e.add_u32(host(patch.host), expected_value(patch, sf));
    for (const typed::BytePatch& patch : typed::kBytePatches)
        e.add(host(patch.host), std::vector<std::uint8_t>(patch.length, patch.value));
    for (std::uint8_t group = 1; group <= 7; ++group)
        for (const typed::HookSite& site : typed::kHookSites) {
            if (site.group != group) continue;
            if (site.new_code) {
                e.add(host(site.host), sf.process().read(host(site.host), site.replaced));
            } else {
                const std::uint32_t target = sf.jump_target(host(site.host));
                e.add(host(site.host),
                      quayside::encode_branch_with_fill(quayside::kJumpOpcode, host(site.host), target, site.replaced));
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
    for (const typed::HookSite& site : typed::kHookSites) {
        if (site.new_code) continue;
        const std::uint32_t target = sf.hook_target(site.host);
        EXPECT_EQ(p.protection(target), emu::kPageExecuteRead) << std::hex << site.host;
    }
    // The new code at 0x428E76 (15 bytes): a compare, a short branch, an indirect jump, then fill.
    const auto dispatch = p.read(sf.at(0x428E76), 15);
    EXPECT_EQ(dispatch[0], 0x83);
    EXPECT_EQ(dispatch[12], 0x90);
    EXPECT_EQ(dispatch[14], 0x90);

    expect_only_expected_writes(sf, expected_entry_bytes(sf, true));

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

bool has_execute_right(std::uint32_t protection) {
    return protection == emu::kPageExecute || protection == emu::kPageExecuteRead ||
           protection == emu::kPageExecuteReadWrite || protection == emu::kPageExecuteWriteCopy;
}

// A thread of the game runs code on every page of a hook site or byte patch
// while streetflow writes it (an outside loader attaches plug-ins while the
// game's threads run): a page that holds code keeps its execute right
// throughout, a data page (the published word 0x6DFFD0) is made
// PAGE_READWRITE only, and every page ends with its protection.
TEST(EntryWhileTheGameRuns, CodePagesStayExecutableWhileTheyArePatched) {
    std::vector<std::uint32_t> code;
    for (const typed::HookSite& site : typed::kHookSites) code.push_back(site.host);
    for (const typed::BytePatch& patch : typed::kBytePatches) code.push_back(patch.host);
    std::shared_ptr<emu::GameThread> thread;
    Streetflow sf({.variant = Variant::GER11, .before_load = [&](emu::Process& p) {
                       thread = std::make_shared<emu::GameThread>(p, code);
                   }});
    ASSERT_TRUE(sf.load().ok()) << sf.load().error;
    for (std::uint32_t at : code) EXPECT_GE(thread->runs(at), 2u) << std::hex << at << ": while writable and after";

    bool master_word_written = false;
    for (const emu::Process::ProtectionChange& change : thread->changes()) {
        if (!standin::HostImage::contains(change.address, change.size)) continue;  // its own code blocks
        EXPECT_EQ(has_execute_right(change.new_protection), has_execute_right(change.old_protection))
            << std::hex << change.address << ": 0x" << change.old_protection << " to 0x" << change.new_protection;
        if (change.address == 0x6DFFD0 && change.old_protection == emu::kPageReadWrite) {
            master_word_written = true;
            EXPECT_EQ(change.new_protection, emu::kPageReadWrite);
        }
    }
    EXPECT_TRUE(master_word_written);
    emu::Process fresh({.variant = Variant::GER11});
    const emu::Process& p = sf.process();
    for (const emu::HostChange& change : p.host_changes())
        EXPECT_EQ(p.protection(change.address), fresh.protection(change.address)) << std::hex << change.address;
}

// The published records hold the documented defaults, read at their
// documented offsets (typed here, not taken from the DLL's own defaults).
TEST(EntryDefaults, PublishedRecordsHoldTheDocumentedDefaults) {
    Streetflow sf;
    ASSERT_TRUE(sf.load().ok()) << sf.load().error;
    const emu::Process& p = sf.process();
    auto expect_f32 = [&](std::uint32_t address, float value, const std::string& what) {
        EXPECT_EQ(p.read_f32(address), value) << what;
    };
    auto expect_u32 = [&](std::uint32_t address, std::uint32_t value, const std::string& what) {
        EXPECT_EQ(p.read_u32(address), value) << what;
    };
    expect_f32(sf.master() + 0x28, 1.2f, "master +0x28");
    expect_u32(sf.master() + 0x2C, 0, "master +0x2C");
    expect_u32(sf.master() + 0x30, 0, "master +0x30");
    EXPECT_EQ(p.read(p.read_u32(sf.master() + 0x0C), 16), std::vector<std::uint8_t>(16, 0));

    const std::uint32_t a = sf.record_a();
    const std::pair<std::uint32_t, std::uint32_t> a_ints[] = {{0x00, 15}, {0x04, 24}, {0x08, 0},   {0x1C, 4000},
                                                              {0x20, 10000}, {0x3C, 0}, {0x40, 0}};
    for (const auto& [offset, value] : a_ints) expect_u32(a + offset, value, "record A +" + std::to_string(offset));
    const std::pair<std::uint32_t, float> a_floats[] = {{0x0C, 65.0f}, {0x10, 51.0f}, {0x14, 25.0f}, {0x18, 30.0f},
                                                        {0x24, 60.0f}, {0x28, 50.0f}, {0x2C, 40.0f}, {0x30, 15.0f},
                                                        {0x34, 10.0f}};
    for (const auto& [offset, value] : a_floats) expect_f32(a + offset, value, "record A +" + std::to_string(offset));

    const std::uint32_t b = sf.record_b();
    const std::pair<std::uint32_t, std::uint32_t> b_ints[] = {{0x00, 7}, {0x18, 0}, {0x28, 0}, {0x2C, 0}};
    for (const auto& [offset, value] : b_ints) expect_u32(b + offset, value, "record B +" + std::to_string(offset));
    const std::pair<std::uint32_t, float> b_floats[] = {{0x04, 120.0f}, {0x08, 40.0f}, {0x0C, 110.0f},
                                                        {0x10, 70.0f},  {0x14, 40.0f}, {0x1C, 70.0f}};
    for (const auto& [offset, value] : b_floats) expect_f32(b + offset, value, "record B +" + std::to_string(offset));

    const float tables_ab[24] = {1.0f, 1.0f, 0.9f, 0.8f, 0.5f,  0.2f, 0.4f, 0.7f, 2.0f, 1.5f, 0.8f, 0.7f,
                                 1.5f, 1.25f, 0.8f, 0.8f, 1.25f, 2.0f, 1.0f, 0.8f, 0.8f, 0.8f, 0.8f, 0.9f};
    for (std::uint32_t i = 0; i < 24; ++i) {
        expect_f32(sf.table_a() + 4 * i, tables_ab[i], "table A " + std::to_string(i));
        expect_f32(sf.table_b() + 4 * i, tables_ab[i], "table B " + std::to_string(i));
    }
    const float table_c[4] = {0.5f, 1.0f, 2.0f, 4.0f};
    for (std::uint32_t i = 0; i < 4; ++i) expect_f32(sf.table_c() + 4 * i, table_c[i], "table C " + std::to_string(i));

    for (std::uint32_t n = 0; n < 23; ++n) {
        const std::uint32_t c = sf.class_record(n);
        const std::string name = "class " + std::to_string(n);
        const std::pair<std::uint32_t, float> floats[] = {{0x00, 9.0f},      {0x04, 14.0f}, {0x0C, 1.5f},
                                                          {0x10, 100000.0f}, {0x14, 0.8f},  {0x18, -1000.0f},
                                                          {0x1C, 1.0f},      {0x20, 1.0f}};
        for (const auto& [offset, value] : floats) expect_f32(c + offset, value, name + " +" + std::to_string(offset));
        EXPECT_EQ(p.read_u8(c + 0x08), 6) << name;
        EXPECT_EQ(p.read_u8(c + 0x09), 10) << name;
        EXPECT_EQ(p.read_u16(c + 0x0A), 1000) << name;
        EXPECT_EQ(p.read(c + 0x28, 0x18), std::vector<std::uint8_t>(0x18, 0)) << name;
        const std::uint16_t shorts[5] = {0, 0, 1000, 0, 0};
        for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(p.read_u16(sf.class_shorts(n) + 2 * i), shorts[i]) << name;
    }
    for (std::uint32_t n = 0; n < 9; ++n) {
        const std::uint32_t band = sf.band_record(n);
        expect_f32(band + 0x00, 3.0f, "band +0");
        expect_f32(band + 0x04, 5.0f, "band +4");
        EXPECT_EQ(p.read_u16(band + 0x08), 0) << n;
        EXPECT_EQ(p.read_u16(band + 0x0A), 333) << n;
        EXPECT_EQ(p.read_u16(band + 0x0C), 667) << n;
    }
    for (std::uint32_t i = 0; i < 21; ++i) expect_f32(sf.factor_list() + 4 * i, 1.0f, "factor " + std::to_string(i));
    // After the factors: the host table (entry 21 is 0x6DFFD0), then five 0x90 bytes.
    expect_u32(sf.factor_list() + 4 * 21, 0x6DFFD0, "host entry 21");
    EXPECT_EQ(p.read(sf.factor_list() + 4 * 58, 5), std::vector<std::uint8_t>(5, 0x90));
}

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
        EXPECT_EQ(std::memcmp(records.factor_list.host_table, typed::kHostTable, sizeof typed::kHostTable), 0)
            << c.line;
        // Patched at the base-layout addresses, whatever the release.
        EXPECT_EQ(sf.process().read_u32(0x694DC8), 15u) << c.line;
        expect_only_expected_writes(sf, expected_entry_bytes(sf, false));
    }
}

// A library that knows no such release: the records are published with the
// base-layout host table, one debug line says why, and nothing else of the
// host changes.
TEST(EntryBinding, UnknownReleasePublishesTheRecordsButWritesNoPatch) {
    struct Case {
        VersionLibrary library;
        Variant variant;
        std::function<void(emu::Process&)> before_load;
        const char* line;
    };
    const auto foreign_image = [](emu::Process& p) { p.write_string(0x401000, "Some other game"); };
    const Case cases[] = {
        {VersionLibrary::ReportsRelease6, Variant::US10, {},
         "VCVersion::DetectVersion() reported release 6; no traffic patch written"},
        {VersionLibrary::ReportsRelease0, Variant::GER11, {},
         "VCVersion::DetectVersion() reported release 0; no traffic patch written"},
        {VersionLibrary::Real, Variant::AUS10, foreign_image,
         "VCVersion::DetectVersion() reported release 0; no traffic patch written"},
    };
    for (const Case& c : cases) {
        Streetflow sf({.variant = c.variant, .library = c.library, .before_load = c.before_load});
        ASSERT_TRUE(sf.load().ok()) << c.line << ": " << sf.load().error;
        const emu::Process& p = sf.process();
        EXPECT_EQ(p.debug_lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(p.find_module("vcversion.dll"), nullptr) << c.line;
        // One write: the master record's address into 0x6DFFD0.
        ASSERT_EQ(p.host_writes().size(), 1u) << c.line << std::hex << " first at 0x" << p.host_writes()[0].address;
        EXPECT_EQ(p.host_writes()[0].address, 0x6DFFD0u) << c.line;
        EXPECT_EQ(p.host_writes()[0].after.size(), 4u) << c.line;
        ASSERT_NE(sf.master(), 0u);
        EXPECT_EQ(p.module_at(sf.master())->name, "streetflow.asi");
        const TrafficSettings a = without_pointers(sf.records()),
                              b = without_pointers(expected_defaults(c.variant, false));
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << c.line << ":" << describe_differences(a, b);
    }
}

// A fault while the hooks' code block is made (no address space for it, or
// its pages cannot be made executable): the host is left exactly as it was,
// the master word included, and the block's memory is given back.
TEST(EntryBlockBuilding, AFailureLeavesEveryHostByteAsItWas) {
    struct Case {
        const char* name;
        void (*fault)(emu::Process&);
        std::uint64_t frees;
    };
    const Case cases[] = {
        {"no address space", exhaust_address_space, 0},
        {"block not made executable", refuse_protection_of_new_pages, 1},
    };
    for (const Case& c : cases)
        for (const Variant variant : {Variant::US10, Variant::GER10}) {
            Streetflow sf({.variant = variant, .config = full_file(), .before_load = c.fault});
            ASSERT_TRUE(sf.load().ok()) << c.name << ": " << sf.load().error;
            const emu::Process& p = sf.process();
            EXPECT_TRUE(p.host_writes().empty()) << c.name << std::hex << " first write at 0x"
                                                 << (p.host_writes().empty() ? 0 : p.host_writes()[0].address);
            EXPECT_TRUE(p.host_changes().empty()) << c.name;
            EXPECT_TRUE(p.debug_lines().empty()) << c.name;
            EXPECT_EQ(p.find_module("vcversion.dll"), nullptr) << c.name;
            const auto calls = p.stub_calls();
            EXPECT_EQ(calls.count("VirtualFree") ? calls.at("VirtualFree") : 0, c.frees) << c.name;
            EXPECT_EQ(calls.count("VirtualAlloc") ? calls.at("VirtualAlloc") : 0, 1u) << c.name;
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
    EXPECT_EQ(sf.process().read_u8(sf.class_record(4) + 0x08), 1u);
    EXPECT_EQ(sf.process().read_u16(sf.class_record(21) + 0x0A), 916u);
    expect_only_expected_writes(sf, expected_entry_bytes(sf, true));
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
        expect_only_expected_writes(sf, expected_entry_bytes(sf, true));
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
    expect_only_expected_writes(sf, expected_entry_bytes(sf, true));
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
        EXPECT_EQ(sf.process().read_u32(0x6DFFD0), sf.master()) << c.name;
    }
}

// Every release with every way the start-up can go wrong, each in a fresh
// process: the entry returns without a fault, and the host ends up fully
// patched, with only the records published, or untouched.
TEST(EntryEveryMode, EachReleaseAndFailureLoadsWithoutAFault) {
    enum class Outcome { Patched, PatchedInBaseLayout, OnlyPublished, Untouched };
    struct Mode {
        const char* name;
        VersionLibrary library;
        void (*fault)(emu::Process&);
        Outcome outcome;
    };
    const Mode modes[] = {
        {"library", VersionLibrary::Real, nullptr, Outcome::Patched},
        {"no library", VersionLibrary::Missing, nullptr, Outcome::PatchedInBaseLayout},
        {"no AdjustOffset", VersionLibrary::OnlyDetectVersion, nullptr, Outcome::PatchedInBaseLayout},
        {"no DetectVersion", VersionLibrary::OnlyAdjustOffset, nullptr, Outcome::PatchedInBaseLayout},
        {"release 0", VersionLibrary::ReportsRelease0, nullptr, Outcome::OnlyPublished},
        {"release 6", VersionLibrary::ReportsRelease6, nullptr, Outcome::OnlyPublished},
        {"no address space", VersionLibrary::Real, exhaust_address_space, Outcome::Untouched},
        {"block not executable", VersionLibrary::Real, refuse_protection_of_new_pages, Outcome::Untouched},
    };
    for (const Variant variant : {Variant::US10, Variant::US11, Variant::AUS10, Variant::GER10, Variant::GER11})
        for (const Mode& mode : modes) {
            const std::string name = std::string(standin::variant_name(variant)) + ", " + mode.name;
            Streetflow sf({.variant = variant, .library = mode.library, .before_load = mode.fault});
            ASSERT_TRUE(sf.load().ok()) << name << ": " << sf.load().error;
            ASSERT_FALSE(sf.load().failed_run.has_value()) << name;
            const emu::Process& p = sf.process();
            EXPECT_EQ(p.find_module("vcversion.dll"), nullptr) << name;
            const std::uint32_t published = p.read_u32(0x6DFFD0);
            const std::uint32_t value_site = mode.outcome == Outcome::Patched ? sf.at(0x694DC8) : 0x694DC8;
            switch (mode.outcome) {
                case Outcome::Patched:
                case Outcome::PatchedInBaseLayout:
                    EXPECT_EQ(published, sf.master()) << name;
                    EXPECT_EQ(p.read_u32(value_site), 15u) << name;
                    EXPECT_EQ(p.read_u8(mode.outcome == Outcome::Patched ? sf.at(0x455E46) : 0x455E46), 0xE9) << name;
                    break;
                case Outcome::OnlyPublished:
                    EXPECT_EQ(p.module_at(published)->name, "streetflow.asi") << name;
                    EXPECT_EQ(p.host_writes().size(), 1u) << name;
                    break;
                case Outcome::Untouched:
                    EXPECT_TRUE(p.host_changes().empty()) << name;
                    break;
            }
        }
}

}  // namespace
}  // namespace streetflow::test
