/*
 * Runs the built streetflow.asi inside an emulated process and gives tests a view of what it did
 * there. The Streetflow constructor prepares the folder, the process and the version library
 * before it loads the DLL; afterwards the accessors follow pointers from the master record through
 * the process's memory. The free functions make allocation or protection fail, build the records
 * to compare with, and inspect the x87 state after a run. Addresses here belong to the emulated
 * process and are only used through it.
 */
#include "streetflow/tests/emulated_harness.hpp"

#include <unicorn/unicorn.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "streetflow/config_reader.hpp"
#include "streetflow/tests/typed_tables.hpp"

namespace streetflow::test {

std::filesystem::path release_dir() {
    // The environment variable wins over the folder compiled in, but one that is set and empty
    // counts as not set.
    if (const char* value = std::getenv("QUAYSIDE_RELEASE_DIR"); value != nullptr && *value != 0) return value;
    return QUAYSIDE_RELEASE_DIR;
}
std::filesystem::path streetflow_asi() { return release_dir() / "streetflow/streetflow.asi"; }
std::filesystem::path vcversion_dll() { return release_dir() / "standin/vcversion/vcversion.dll"; }
std::filesystem::path partial_version_library(const std::string& name) {
    return release_dir() / "streetflow/tests" / (name + ".dll");
}

Streetflow::Streetflow(StartOptions options) {
    // Loading runs the DLL's entry, so whatever it should find has to be in place first. Without a
    // config text no file is written; with a different config_name the folder holds a file, but
    // not under the usual name.
    if (options.config) folder_.write(options.config_name, *options.config);
    emu::Process::Options process_options;
    process_options.variant = options.variant;
    process_options.working_folder = folder_.path();
    process_ = std::make_unique<emu::Process>(process_options);
    switch (options.library) {
        case VersionLibrary::Real:
            process_->provide_library("vcversion.dll", vcversion_dll());
            break;
        case VersionLibrary::OnlyDetectVersion:
            process_->provide_library("vcversion.dll", partial_version_library("only_detect_version"));
            break;
        case VersionLibrary::OnlyAdjustOffset:
            process_->provide_library("vcversion.dll", partial_version_library("only_adjust_offset"));
            break;
        case VersionLibrary::ReportsRelease0:
            process_->provide_library("vcversion.dll", partial_version_library("reports_release_0"));
            break;
        case VersionLibrary::ReportsRelease6:
            process_->provide_library("vcversion.dll", partial_version_library("reports_release_6"));
            break;
        // Nothing is provided under the library's name, so the DLL has to start without it.
        case VersionLibrary::Missing:
            break;
    }
    // Last chance to change the process before the DLL's entry runs, for example to exhaust its
    // address space; the version library is already provided.
    if (options.before_load) options.before_load(*process_);
    load_ = process_->load_library(streetflow_asi().string());
}

// The constant is the address of a word that holds the pointer, not of the record itself. The word
// is read again on every call, so later changes are seen.
std::uint32_t Streetflow::master() const { return process_->read_u32(kMasterRecordWord); }

std::uint32_t Streetflow::master_word(std::uint32_t offset) const { return process_->read_u32(master() + offset); }

TrafficSettings Streetflow::records() const {
    TrafficSettings s{};
    auto read_into = [&](void* target, std::uint32_t address, std::size_t length) {
        const auto bytes = process_->read(address, length);
        std::memcpy(target, bytes.data(), length);
    };
    // The order matters: each read takes its address from a record copied before it. The master
    // record leads to records A and B, those lead to the tables, and the class records have to be
    // there before their shorts. The copies are raw bytes, so the structs must have the same
    // layout here as in the DLL.
    read_into(&s.master, master(), sizeof s.master);
    read_into(&s.record_a, s.master.record_a, sizeof s.record_a);
    read_into(&s.record_b, s.master.record_b, sizeof s.record_b);
    read_into(s.table_a, s.record_a.table_a, sizeof s.table_a);
    read_into(s.table_b, s.record_b.table_b, sizeof s.table_b);
    read_into(s.table_c, s.record_b.table_c, sizeof s.table_c);
    read_into(s.classes, s.master.classes, sizeof s.classes);
    for (std::size_t n = 0; n < kClassRecords; ++n) read_into(s.class_shorts[n], s.classes[n].shorts, 10);
    read_into(s.bands, s.master.bands, sizeof s.bands);
    read_into(&s.factor_list, s.master.factor_list, sizeof s.factor_list);
    read_into(s.zero_block, s.master.zero_block, sizeof s.zero_block);
    read_into(s.routine_table, s.master.routine_table, sizeof s.routine_table);
    return s;
}

std::uint32_t Streetflow::jump_target(std::uint32_t address) const {
    if (process_->read_u8(address) != 0xE9) return 0;
    // The displacement of an E9 jump counts from the end of its five bytes. Unsigned wrap-around
    // takes care of backward jumps: at 0x1000 with 0xFFFFFFF0 (-16) the target is 0xFF5.
    return address + 5 + process_->read_u32(address + 1);
}

void exhaust_address_space(emu::Process& process) {
    // Large blocks use up most of the space in few calls, and the smaller sizes then fill the
    // gaps. The last size, 64 KB, is the granularity of VirtualAlloc, so no usable range is left.
    // The blocks are never freed.
    for (const std::uint32_t size : {0x1000000u, 0x100000u, 0x10000u})
        while (process.allocate_pages(size) != 0) {
        }
}

// The first free range that VirtualAlloc hands out, and a generous stretch
// after it: its protection is held.
void refuse_protection_of_new_pages(emu::Process& process) {
    const std::uint32_t probe = process.allocate_pages(0x10000);
    // The probe is given back so that the next allocation can get the same range. The lock then
    // covers 64 MB from there, which only helps if later allocations fall into that stretch.
    if (probe == 0 || !process.virtual_free(probe)) throw std::runtime_error("no address space to probe");
    process.lock_protection(probe, 0x4000000);
}

void read_config_text(const std::string& text, TrafficSettings& settings) {
    FILE* file = tmpfile();
    if (file == nullptr) throw std::runtime_error("no temporary file");
    fwrite(text.data(), 1, text.size(), file);
    rewind(file);
    read_traffic_config(file, settings);
    fclose(file);
}

// Works on its own copy, so the caller's records keep their pointers. The host table is left in,
// because its addresses are values that a test has to check.
TrafficSettings without_pointers(TrafficSettings s) {
    s.master.zero_block = s.master.record_a = s.master.record_b = s.master.classes = 0;
    s.master.factor_list = s.master.routine_table = s.master.bands = 0;
    s.record_a.table_a = 0;
    s.record_b.table_b = s.record_b.table_c = 0;
    for (ClassRecord& c : s.classes) c.shorts = 0;
    for (std::uint32_t& routine : s.routine_table) routine = 0;
    return s;
}

// The host table as typed for the tests, entry 21 (the master word) as it
// is, the others translated for the release.
TrafficSettings with_translated_host_table(TrafficSettings s, standin::Variant variant) {
    static_assert(sizeof typed::kHostTable == sizeof s.factor_list.host_table);
    // Index 0 is the entry that the note above calls 21, the master word; translation therefore
    // begins at index 1.
    s.factor_list.host_table[0] = typed::kHostTable[0];
    for (std::size_t i = 1; i < std::size(typed::kHostTable); ++i)
        s.factor_list.host_table[i] = standin::translate(variant, typed::kHostTable[i]);
    return s;
}

TrafficSettings expected_defaults(standin::Variant variant, bool translated) {
    TrafficSettings defaults = default_traffic_settings();
    std::memcpy(defaults.factor_list.host_table, typed::kHostTable, sizeof typed::kHostTable);
    // The typed table holds base-layout addresses, which is what remains in the records when
    // nothing has been translated.
    return translated ? with_translated_host_table(defaults, variant) : defaults;
}

namespace {
// The prelude's own words hold absolute addresses that are used without relocation, so its code
// must be assembled for exactly this address.
constexpr std::uint32_t kPreludeOrigin = 0x31000000;
}

FpuPrelude::FpuPrelude(emu::Process& process) : process_(process) {
    std::ifstream in(std::filesystem::path(STREETFLOW_TEST_ASM_DIR) / "fpu_prelude.bin", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) throw std::runtime_error("fpu_prelude.bin missing");
    // Any other address than the one asked for counts as a failure. 0x3000 reserves and commits in
    // one call, and the single page of 0x1000 bytes has to hold the whole prelude.
    if (process_.virtual_alloc(kPreludeOrigin, 0x1000, 0x3000, emu::kPageExecuteReadWrite) != kPreludeOrigin)
        throw std::runtime_error("cannot map the x87 prelude");
    process_.write(kPreludeOrigin, bytes);
}

std::uint32_t FpuPrelude::entry(const std::vector<float>& values, std::uint32_t site) {
    if (values.size() > 2) throw std::runtime_error("at most two floats");
    // The prelude begins with a table of words: at 0, 4 and 8 the entry points for no, one and two
    // floats, at 12 and 16 the addresses of the value slots, at 20 that of the word with the
    // continuation address.
    const std::uint32_t first_value = process_.read_u32(kPreludeOrigin + 12);
    const std::uint32_t second_value = process_.read_u32(kPreludeOrigin + 16);
    const std::uint32_t site_word = process_.read_u32(kPreludeOrigin + 20);
    // push_two loads the second word first, so the first value ends on top.
    if (values.size() == 2) {
        process_.write_f32(second_value, values[0]);
        process_.write_f32(first_value, values[1]);
    } else if (values.size() == 1) {
        process_.write_f32(first_value, values[0]);
    }
    // There is one set of slots per process, so a second call overwrites the values and the site
    // of the first. Run the returned entry before asking for another.
    process_.write_u32(site_word, site);
    return process_.read_u32(kPreludeOrigin + 4 * static_cast<std::uint32_t>(values.size()));
}

long double fpu_st(emu::Process& process, int i) {
    std::uint8_t raw[16] = {};
    uc_reg_read(process.engine(), UC_X86_REG_ST0 + i, raw);
    long double value = 0;
    // An x87 register is 80 bits wide, so 10 bytes are copied; the result is right where the test
    // machine's long double has that same format.
    std::memcpy(&value, raw, 10);
    return value;
}

unsigned fpu_depth(emu::Process& process) {
    // Every run starts from an empty stack (TOP 0), so TOP tells the depth.
    std::uint32_t status = 0;
    uc_reg_read(process.engine(), UC_X86_REG_FPSW, &status);
    // TOP is in bits 11 to 13 and goes down with each push, from 0 to 7 and then 6. After two
    // pushes (8 - 6) & 7 = 2. The mask turns the 8 of an untouched stack into 0, and a full stack
    // reads as 0 too.
    return (8 - ((status >> 11) & 7)) & 7;
}

std::string describe_differences(const TrafficSettings& actual, const TrafficSettings& expected) {
    const auto* a = reinterpret_cast<const std::uint8_t*>(&actual);
    const auto* e = reinterpret_cast<const std::uint8_t*>(&expected);
    std::string text;
    int shown = 0;
    // Stops after 12 differing bytes to keep a failure message readable, so the list may be
    // incomplete. In each entry the actual byte comes first.
    for (std::size_t i = 0; i < sizeof actual && shown < 12; ++i)
        if (a[i] != e[i]) {
            char line[64];
            std::snprintf(line, sizeof line, " +0x%zX: %02X not %02X;", i, a[i], e[i]);
            text += line;
            ++shown;
        }
    return text.empty() ? "none" : text;
}

}  // namespace streetflow::test
