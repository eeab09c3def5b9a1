// The 88 exports of the shipped mss32.dll: exactly the sound library's
// decorated names under the internal name soundgate.dll, each a single
// indirect jump that hands the call to the real library's function of the
// same name unchanged; and, without the real function, a fallback that
// returns 0 and balances the stack.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "soundgate/tests/soundgate_process.hpp"

namespace soundgate::test {
namespace {

using standin::Variant;

// The sound library's functions and their 32-bit argument counts (-1: the two
// undecorated ones with a variable argument list), by family.
struct SoundFunction {
    const char* name;
    int arguments;
};
// The order of the entries counts: the test of the checked-in list compares the two as sequences,
// and an entry's index goes into the argument values that distinct_arguments makes for it.
constexpr SoundFunction kSoundFunctions[] = {
    // Start-up, drivers, preferences and misc. (24)
    {"AIL_startup", 0}, {"AIL_shutdown", 0}, {"AIL_set_redist_directory", 1}, {"AIL_set_preference", 2},
    {"AIL_get_preference", 1}, {"AIL_open_digital_driver", 4}, {"AIL_close_digital_driver", 1},
    {"AIL_primary_digital_driver", 1}, {"AIL_digital_handle_release", 1}, {"AIL_digital_handle_reacquire", 1},
    {"AIL_digital_configuration", 4}, {"AIL_get_DirectSound_info", 3}, {"AIL_set_file_callbacks", 4},
    {"AIL_mem_alloc_lock", 1}, {"AIL_mem_free_lock", 1}, {"AIL_last_error", 0}, {"AIL_set_error", 1},
    {"AIL_lock", 0}, {"AIL_unlock", 0}, {"AIL_lock_mutex", 0}, {"AIL_unlock_mutex", 0}, {"AIL_HWND", 0},
    {"AIL_MMX_available", 0}, {"AIL_ms_count", 0},
    // 2D samples (20)
    {"AIL_allocate_sample_handle", 1}, {"AIL_release_sample_handle", 1}, {"AIL_init_sample", 1},
    {"AIL_set_sample_type", 3}, {"AIL_set_sample_address", 3}, {"AIL_load_sample_buffer", 4},
    {"AIL_sample_buffer_ready", 1}, {"AIL_minimum_sample_buffer_size", 3}, {"AIL_start_sample", 1},
    {"AIL_stop_sample", 1}, {"AIL_resume_sample", 1}, {"AIL_end_sample", 1}, {"AIL_sample_status", 1},
    {"AIL_set_sample_loop_count", 2}, {"AIL_set_sample_loop_block", 3}, {"AIL_set_sample_playback_rate", 2},
    {"AIL_sample_playback_rate", 1}, {"AIL_set_sample_pan", 2}, {"AIL_set_sample_volume", 2},
    {"AIL_set_sample_processor", 3},
    // 3D samples and providers (21)
    {"AIL_enumerate_3D_providers", 3}, {"AIL_open_3D_provider", 1}, {"AIL_close_3D_provider", 1},
    {"AIL_set_3D_provider_preference", 3}, {"AIL_3D_provider_attribute", 3}, {"AIL_set_3D_speaker_type", 2},
    {"AIL_3D_room_type", 1}, {"AIL_set_3D_room_type", 2}, {"AIL_allocate_3D_sample_handle", 1},
    {"AIL_release_3D_sample_handle", 1}, {"AIL_set_3D_sample_info", 2}, {"AIL_start_3D_sample", 1},
    {"AIL_end_3D_sample", 1}, {"AIL_3D_sample_status", 1}, {"AIL_set_3D_sample_loop_count", 2},
    {"AIL_set_3D_sample_loop_block", 3}, {"AIL_set_3D_sample_playback_rate", 2}, {"AIL_set_3D_sample_volume", 2},
    {"AIL_set_3D_sample_distances", 3}, {"AIL_set_3D_sample_effects_level", 2}, {"AIL_set_3D_position", 4},
    // Streams (11)
    {"AIL_open_stream", 3}, {"AIL_close_stream", 1}, {"AIL_start_stream", 1}, {"AIL_pause_stream", 2},
    {"AIL_service_stream", 2}, {"AIL_stream_status", 1}, {"AIL_set_stream_volume", 2}, {"AIL_set_stream_pan", 2},
    {"AIL_set_stream_loop_count", 2}, {"AIL_set_stream_ms_position", 2}, {"AIL_stream_ms_position", 3},
    // Filters (3)
    {"AIL_enumerate_filters", 3}, {"AIL_filter_sample_attribute", 3}, {"AIL_set_filter_sample_preference", 3},
    // Timers (6)
    {"AIL_register_timer", 1}, {"AIL_release_timer_handle", 1}, {"AIL_set_timer_frequency", 2},
    {"AIL_set_timer_period", 2}, {"AIL_start_timer", 1}, {"AIL_stop_timer", 1},
    // Provider interface (3)
    {"RIB_register_interface", -1}, {"RIB_unregister_interface", -1}, {"RIB_provider_library_handle", 0},
};

// The -1 must be ruled out before the count is used in arithmetic: decorated, distinct_arguments
// and esp_after each ask this first.
bool variadic(const SoundFunction& f) { return f.arguments < 0; }

// The number after the @ is in bytes, four for each argument: AIL_set_3D_position with 4 arguments
// becomes _AIL_set_3D_position@16, and AIL_startup with none becomes _AIL_startup@0. A variadic
// function is cdecl, so its name stays as it is in the table.
std::string decorated(const SoundFunction& f) {
    return variadic(f) ? f.name : "_" + std::string(f.name) + "@" + std::to_string(4 * f.arguments);
}

// The words a test passes: all of a stdcall function's, three of a variadic one's.
std::vector<std::uint32_t> distinct_arguments(std::size_t function) {
    const SoundFunction& f = kSoundFunctions[function];
    std::vector<std::uint32_t> args;
    // Each word names its function and its position, so a swapped, shifted or stale argument shows
    // up. The second argument of entry 3, AIL_set_preference, is 0xA0000301. The step of 0x100 per
    // function leaves room for far more arguments than any entry has, so no two words are equal.
    for (int a = 0; a < (variadic(f) ? 3 : f.arguments); ++a)
        args.push_back(0xA0000000u + 0x100u * static_cast<std::uint32_t>(function) + static_cast<std::uint32_t>(a));
    return args;
}

// Where ESP must be after a call made by Process::call: the callee removes a
// stdcall function's arguments, the caller a variadic one's.
std::uint32_t esp_after(const emu::Process& p, const SoundFunction& f, std::size_t words) {
    // With the three words that a variadic call passes, ESP stays 12 below the top, as the
    // caller's own clean-up is not part of the run.
    return variadic(f) ? p.stack_top() - 4 * static_cast<std::uint32_t>(words) : p.stack_top();
}

// The one instruction of an export: its mnemonic, its length and the address
// of the word that an indirect jump reads (0 if it is no such jump).
struct Instruction {
    std::string mnemonic;
    std::uint32_t size = 0;
    std::uint32_t slot = 0;
};
// Decodes in 32-bit mode at the real address. If Capstone cannot open or the bytes do not decode,
// the result keeps its empty mnemonic and zeros, and the caller's check for "jmp" fails.
Instruction first_instruction(const emu::Process& p, std::uint32_t address) {
    csh handle = 0;
    Instruction result;
    if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle) != CS_ERR_OK) return result;
    // Detail is off by default in Capstone, and without it insn[0].detail could not be read for
    // the operands below.
    cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
    // An x86 instruction is at most 15 bytes long, so 16 hold a whole one.
    const auto bytes = p.read(address, 16);
    cs_insn* insn = nullptr;
    if (cs_disasm(handle, bytes.data(), bytes.size(), address, 1, &insn) == 1) {
        result.mnemonic = insn[0].mnemonic;
        result.size = insn[0].size;
        // The displacement is an absolute address only when neither a base nor an index register
        // is added to it. A direct jump has an immediate operand instead and leaves slot at 0.
        const cs_x86& x86 = insn[0].detail->x86;
        if (x86.op_count == 1 && x86.operands[0].type == X86_OP_MEM && x86.operands[0].mem.base == X86_REG_INVALID &&
            x86.operands[0].mem.index == X86_REG_INVALID)
            result.slot = static_cast<std::uint32_t>(x86.operands[0].mem.disp);
        // Capstone allocates the instruction only when it decodes one, so it is freed inside this
        // branch, after its last use.
        cs_free(insn, 1);
    }
    cs_close(&handle);
    return result;
}

// Walks the PE headers in the loaded image: the word at 0x3C gives the offset of the NT headers,
// and the one at 0x78 in these gives the export directory of a 32-bit image. The directory's field
// at 12 is the DLL's internal name. All three values are relative to the image base, so base is
// added each time.
std::string export_directory_name(const emu::Process& p, std::uint32_t base) {
    const std::uint32_t nt = base + p.read_u32(base + 0x3C);
    const std::uint32_t directory = base + p.read_u32(nt + 0x78);
    return p.read_string(base + p.read_u32(directory + 12));
}

TEST(SoundExports, TheOneListHoldsTheSoundLibrarysFunctionsInOrder) {
    std::ifstream in(SOUND_EXPORTS_FILE);
    std::vector<std::pair<std::string, int>> listed;
    for (std::string line; std::getline(in, line);) {
        // Blank lines and lines that begin with # hold no function.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, count;
        fields >> name >> count;
        // The word "variable" stands for the table's -1. A line without a count makes std::stoi
        // throw, which fails the test rather than passing over the line.
        listed.emplace_back(name, count == "variable" ? -1 : std::stoi(count));
    }
    std::vector<std::pair<std::string, int>> expected;
    for (const SoundFunction& f : kSoundFunctions) expected.emplace_back(f.name, f.arguments);
    // Holds the table itself to 88 entries, so that dropping the same function from the table and
    // the file does not go unnoticed.
    ASSERT_EQ(expected.size(), 88u);
    EXPECT_EQ(listed, expected);
}

TEST(Forwarders, ExportExactlyTheDecoratedNamesUnderTheInternalNameSoundgate) {
    Soundgate sg;
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    // Sets are compared whole, so a surplus export fails as a missing one does, while the order of
    // the export table does not matter.
    std::set<std::string> expected;
    for (const SoundFunction& f : kSoundFunctions) expected.insert(decorated(f));
    std::set<std::string> exported;
    for (const auto& [name, address] : sg.module().exports_by_name) exported.insert(name);
    EXPECT_EQ(exported, expected);
    EXPECT_EQ(export_directory_name(sg.process(), sg.module().base), "soundgate.dll");
}

class ForwardersInEachRelease : public ::testing::TestWithParam<Variant> {};

TEST_P(ForwardersInEachRelease, EveryExportHandsItsCallToTheRealFunctionUnchanged) {
    Soundgate sg({.variant = GetParam()});
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    // The sound library is loaded by the start-up that runs at the host's entry, so the host must
    // start before the slots are compared with the library's functions.
    expect_host_started(sg, sg.start());
    emu::Process& p = sg.process();
    ASSERT_NE(sg.sound_library(), nullptr);
    for (std::size_t i = 0; i < std::size(kSoundFunctions); ++i) {
        const SoundFunction& f = kSoundFunctions[i];
        SCOPED_TRACE(decorated(f));
        const std::uint32_t address = sg.export_address(decorated(f));
        ASSERT_NE(address, 0u);

        const Instruction jump = first_instruction(p, address);
        EXPECT_EQ(jump.mnemonic, "jmp");
        // Six bytes are the opcode FF 25 and the 32-bit address of the slot.
        EXPECT_EQ(jump.size, 6u) << "jmp dword ptr [slot]";
        EXPECT_TRUE(sg.inside(jump.slot));
        EXPECT_EQ(p.read_u32(jump.slot), p.export_address(sg.sound_library()->base, decorated(f)))
            << "the slot holds the real function";

        const std::vector<std::uint32_t> args = distinct_arguments(i);
        // The count before the call is also the index of the record that this call will add.
        const std::uint32_t calls_before = sg.sound_call_count();
        const emu::RunResult run = p.call(address, args, variadic(f) ? emu::Convention::Cdecl : emu::Convention::Stdcall);
        ASSERT_TRUE(run.ok()) << run.describe();
        ASSERT_EQ(sg.sound_call_count(), calls_before + 1);
        const Soundgate::SoundCall call = sg.sound_call(calls_before);
        EXPECT_EQ(call.name, f.name);
        for (std::size_t a = 0; a < args.size(); ++a) EXPECT_EQ(call.arguments[a], args[a]) << "argument " << a;
        // The return address that the call pushed still lies in memory just below the arguments:
        // for 4 arguments at stack_top - 20. The real function must have seen this same word. Had
        // the export called the function instead of jumping to it, it would have seen an address
        // inside soundgate.
        EXPECT_EQ(call.return_address, p.read_u32(p.stack_top() - 4 * static_cast<std::uint32_t>(args.size()) - 4))
            << "the caller's own return address";
        // The index makes the result different for each call, so a value left over from an earlier
        // one does not pass.
        EXPECT_EQ(run.eax(), 0x55A00000u + call.index) << "the real function's result";
        EXPECT_EQ(run.registers.esp, esp_after(p, f, args.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Releases, ForwardersInEachRelease, ::testing::ValuesIn(standin::kViceCityVariants),
                         [](const auto& info) { return std::string(standin::variant_name(info.param)); });

// Runs an export as its caller would call it, EAX poisoned, up to the return;
// the ESP it returns with, relative to the caller's before the call.
struct Returned {
    emu::RunResult run;
    // A plain ret gives 0 and a ret 16 gives 16, since the return address itself is not counted.
    std::int64_t stack_change = 0;
};
Returned call_export(emu::Process& p, std::uint32_t address, const std::vector<std::uint32_t>& args) {
    constexpr std::uint32_t kReturn = 0x7EEE0000;
    emu::Process::SiteRun site;
    site.start = address;
    // The poison makes sure that a 0 in EAX was put there by the export and was not there before.
    site.registers.eax = 0xDEADBEEF;
    // The return address lies at ESP with the first argument above it, as a call instruction
    // leaves them. The run stops on reaching that address.
    site.stack.push_back(kReturn);
    site.stack.insert(site.stack.end(), args.begin(), args.end());
    site.stop_at = {kReturn};
    // The words end at stack_top, so before the call the caller's ESP stood below it by the
    // arguments alone. For four of them that is stack_top - 16; an export that removes them ends
    // at stack_top, a change of 16.
    const std::uint32_t caller_esp = p.stack_top() - 4 * static_cast<std::uint32_t>(args.size());
    Returned r{p.run_site(site), 0};
    // Widened to a signed type first, so that an ESP below the caller's gives a negative number
    // instead of wrapping round.
    r.stack_change = static_cast<std::int64_t>(r.run.registers.esp) - caller_esp;
    return r;
}

TEST(Forwarders, WithoutTheRealLibraryEveryExportReturnsZeroAndRemovesItsArguments) {
    Soundgate sg({.sound = SoundLibrary::Missing});
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    expect_host_started(sg, sg.start());
    for (std::size_t i = 0; i < std::size(kSoundFunctions); ++i) {
        const SoundFunction& f = kSoundFunctions[i];
        SCOPED_TRACE(decorated(f));
        const Returned r = call_export(sg.process(), sg.export_address(decorated(f)), distinct_arguments(i));
        // Stopped means that the export came back to the return address it was given; without
        // that, EAX and ESP would say nothing about the fallback.
        ASSERT_EQ(r.run.status, emu::RunStatus::Stopped) << r.run.describe();
        EXPECT_EQ(r.run.eax(), 0u);
        EXPECT_EQ(r.stack_change, variadic(f) ? 0 : 4 * f.arguments) << "bytes removed";
    }
}

TEST(Forwarders, ANameTheRealLibraryLacksReturnsZeroWhileTheOthersForward) {
    Soundgate sg({.variant = Variant::GER10, .sound = SoundLibrary::WithoutSet3DPosition});
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    expect_host_started(sg, sg.start());
    ASSERT_NE(sg.sound_library(), nullptr);

    const Returned missing = call_export(sg.process(), sg.export_address("_AIL_set_3D_position@16"), {1, 2, 3, 4});
    ASSERT_EQ(missing.run.status, emu::RunStatus::Stopped) << missing.run.describe();
    EXPECT_EQ(missing.run.eax(), 0u);
    EXPECT_EQ(missing.stack_change, 16);
    // The zero must come from the fallback and not from the library. The empty record also makes
    // the next forwarded call number 0.
    EXPECT_EQ(sg.sound_call_count(), 0u);

    const Returned present = call_export(sg.process(), sg.export_address("_AIL_set_3D_sample_volume@8"), {7, 8});
    ASSERT_EQ(present.run.status, emu::RunStatus::Stopped) << present.run.describe();
    EXPECT_EQ(present.stack_change, 8);
    ASSERT_EQ(sg.sound_call_count(), 1u);
    EXPECT_EQ(sg.sound_call(0).name, "AIL_set_3D_sample_volume");
    EXPECT_EQ(present.run.eax(), 0x55A00000u + sg.sound_call(0).index);
    // The start-up puts the entry's own bytes back, so a change that remains in the host comes
    // from the patch set.
    EXPECT_FALSE(sg.process().host_changes().empty()) << "the patch set still applies";
}

// ---- mss32.dll loaded by LoadLibrary into a program that runs already (a
// tool in the game folder, another host): its entry point never runs again.

constexpr const char* kLoadedLateLine =
    "Soundgate: loaded after the program started: nothing is patched, no plug-in is started, and every sound call "
    "goes to mss32hooked.dll.";

// The host started without soundgate, up to its own start-up code.
void start_host_without_soundgate(Soundgate& sg) {
    const emu::RunResult entry = sg.start();
    ASSERT_EQ(entry.status, emu::RunStatus::Stopped) << entry.describe();
    ASSERT_EQ(entry.stop_address, sg.at(standin::kHostStartUpCode));
    ASSERT_EQ(sg.process().find_module("mss32.dll"), nullptr);
}

// The host image's bytes and the protection of each of its pages.
struct ImageState {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> protections;
    bool operator==(const ImageState&) const = default;
};
ImageState image_state(const emu::Process& p) {
    ImageState state{p.read(standin::kImageBase, standin::kImageEnd - standin::kImageBase), {}};
    for (std::uint32_t page = standin::kImageBase; page < standin::kImageEnd; page += 0x1000)
        state.protections.push_back(p.protection(page));
    return state;
}

TEST(LoadedIntoARunningProgram, NothingIsPatchedAndAIL_startupReachesTheGamesLibrary) {
    Soundgate sg({.variant = Variant::US11, .load_at_process_start = false});
    emu::Process& p = sg.process();
    ASSERT_NO_FATAL_FAILURE(start_host_without_soundgate(sg));
    const ImageState before = image_state(p);
    p.clear_records();

    const emu::RunResult load = sg.load_by_load_library();
    ASSERT_TRUE(load.ok()) << load.describe();
    ASSERT_TRUE(sg.load().ok()) << sg.load().error;
    EXPECT_EQ(p.debug_lines(), (std::vector<std::string>{kLoadedLateLine}));
    EXPECT_TRUE(p.host_writes().empty()) << "written at " << std::hex << p.host_writes().front().address;
    EXPECT_TRUE(image_state(p) == before) << "the image, its entry and its protection stay as they were";
    EXPECT_EQ(p.protection(sg.at(standin::kHostEntryPoint)), emu::kPageExecuteRead);
    // The real library is loaded at the first call, not under the loader's
    // lock; the release service not at all.
    EXPECT_EQ(sg.sound_library(), nullptr);
    EXPECT_EQ(p.find_module("vcversion.dll"), nullptr);

    const std::uint32_t startup = sg.export_address("_AIL_startup@0");
    const emu::RunResult first = p.call(startup, {});
    ASSERT_TRUE(first.ok()) << first.describe();
    ASSERT_NE(sg.sound_library(), nullptr);
    ASSERT_EQ(sg.sound_call_count(), 1u);
    EXPECT_EQ(sg.sound_call(0).name, "AIL_startup");
    EXPECT_EQ(sg.sound_call(0).return_address, p.read_u32(p.stack_top() - 4)) << "the caller's own return address";
    EXPECT_EQ(first.eax(), 0x55A00000u + sg.sound_call(0).index) << "the real function's result";
    EXPECT_EQ(first.registers.esp, p.stack_top());

    // From then on each export jumps straight to the real function.
    const Instruction jump = first_instruction(p, sg.export_address("_AIL_set_preference@8"));
    EXPECT_EQ(p.read_u32(jump.slot), p.export_address(sg.sound_library()->base, "_AIL_set_preference@8"));
    const emu::RunResult second = p.call(sg.export_address("_AIL_set_preference@8"), {3, 4});
    ASSERT_TRUE(second.ok()) << second.describe();
    ASSERT_EQ(sg.sound_call_count(), 2u);
    EXPECT_EQ(sg.sound_call(1).name, "AIL_set_preference");
    EXPECT_EQ(sg.sound_call(1).arguments[0], 3u);
    EXPECT_EQ(sg.sound_call(1).arguments[1], 4u);
    EXPECT_EQ(second.registers.esp, p.stack_top());

    EXPECT_EQ(p.debug_lines(), (std::vector<std::string>{kLoadedLateLine}));
    EXPECT_TRUE(p.host_writes().empty());
    EXPECT_TRUE(image_state(p) == before);
}

// Whichever export a program calls first binds the library and reaches its
// own real function, with the caller's arguments and return address.
TEST(LoadedIntoARunningProgram, EveryExportCalledFirstReachesItsRealFunction) {
    for (std::size_t i = 0; i < std::size(kSoundFunctions); ++i) {
        const SoundFunction& f = kSoundFunctions[i];
        SCOPED_TRACE(decorated(f));
        Soundgate sg({.load_at_process_start = false});
        emu::Process& p = sg.process();
        ASSERT_NO_FATAL_FAILURE(start_host_without_soundgate(sg));
        ASSERT_TRUE(sg.load_by_load_library().ok());
        ASSERT_TRUE(sg.load().ok()) << sg.load().error;

        const std::vector<std::uint32_t> args = distinct_arguments(i);
        const emu::RunResult run = p.call(sg.export_address(decorated(f)), args,
                                          variadic(f) ? emu::Convention::Cdecl : emu::Convention::Stdcall);
        ASSERT_TRUE(run.ok()) << run.describe();
        ASSERT_NE(sg.sound_library(), nullptr);
        ASSERT_EQ(sg.sound_call_count(), 1u);
        const Soundgate::SoundCall call = sg.sound_call(0);
        EXPECT_EQ(call.name, f.name);
        for (std::size_t a = 0; a < args.size(); ++a) EXPECT_EQ(call.arguments[a], args[a]) << "argument " << a;
        EXPECT_EQ(call.return_address, p.read_u32(p.stack_top() - 4 * static_cast<std::uint32_t>(args.size()) - 4));
        EXPECT_EQ(run.eax(), 0x55A00000u + call.index);
        EXPECT_EQ(run.registers.esp, esp_after(p, f, args.size()));
    }
}

// Without the real function (no library, or one without that name) a call
// returns 0 and removes its arguments, each time; a missing library is said
// once.
TEST(LoadedIntoARunningProgram, WithoutTheRealFunctionACallReturnsZero) {
    struct Case {
        const char* name;
        SoundLibrary sound;
        bool library_loads;
    };
    const Case cases[] = {
        {"no sound library", SoundLibrary::Missing, false},
        {"a sound library without AIL_set_3D_position", SoundLibrary::WithoutSet3DPosition, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Soundgate sg({.sound = c.sound, .load_at_process_start = false});
        emu::Process& p = sg.process();
        ASSERT_NO_FATAL_FAILURE(start_host_without_soundgate(sg));
        ASSERT_TRUE(sg.load_by_load_library().ok());
        ASSERT_TRUE(sg.load().ok()) << sg.load().error;
        for (int time = 0; time < 2; ++time) {
            const Returned r = call_export(p, sg.export_address("_AIL_set_3D_position@16"), {1, 2, 3, 4});
            ASSERT_EQ(r.run.status, emu::RunStatus::Stopped) << r.run.describe();
            EXPECT_EQ(r.run.eax(), 0u);
            EXPECT_EQ(r.stack_change, 16) << "bytes removed";
        }
        std::vector<std::string> lines{kLoadedLateLine};
        if (!c.library_loads) lines.push_back("Soundgate: mss32hooked.dll did not load; every sound call returns 0.");
        EXPECT_EQ(p.debug_lines(), lines);
        ASSERT_EQ(sg.sound_library() != nullptr, c.library_loads);
        if (c.library_loads) {
            EXPECT_EQ(sg.sound_call_count(), 0u);
        }
        EXPECT_TRUE(p.host_writes().empty());
    }
}

}  // namespace
}  // namespace soundgate::test
