// Loading i686 DLLs from disk: the version service in every variant, a DLL
// built like the shipped ones, missing libraries and imports, foreign files,
// relocation and unloading.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>

#include "emu/tests/test_support.hpp"

namespace emu::test {
namespace {

// Every other option keeps its default, so the processes built in the variant loop differ in
// nothing but the variant.
Process::Options with_variant(standin::Variant variant) {
    Process::Options options;
    options.variant = variant;
    return options;
}

TEST(VersionService, DetectsTheVariantAndTranslatesLikeTheLayout) {
    for (standin::Variant variant : standin::kAllVariants) {
        SCOPED_TRACE(std::string(standin::variant_name(variant)));
        Process process(with_variant(variant));
        process.provide_library("vcversion.dll", vcversion_dll());
        // The library was provided as vcversion.dll but is asked for without its extension, so
        // this load also depends on the loader adding ".dll" to a bare name.
        const auto library = process.load_library("vcversion");
        ASSERT_TRUE(library.ok()) << library.error;

        const std::uint32_t detect = process.export_address(library.handle, "DetectVersion");
        const std::uint32_t adjust = process.export_address(library.handle, "AdjustOffset");
        ASSERT_NE(detect, 0u);
        ASSERT_NE(adjust, 0u);
        const RunResult detected = process.call(detect, {kCurrentProcessHandle});
        ASSERT_TRUE(detected.ok()) << detected.describe();
        EXPECT_EQ(detected.eax(), standin::detected_release(variant));
        EXPECT_EQ(detected.registers.esp, process.stack_top()) << "a stdcall callee removes its argument";

        // AdjustOffset takes the release as an argument, so all seven releases are tried under
        // every variant, whatever DetectVersion answered. With seven addresses, zero among them,
        // that makes 49 calls per process. The arguments go in as address, then release, the same
        // order that translate takes.
        for (std::uint32_t release = 0; release <= 6; ++release)
            for (std::uint32_t address : {0u, 0x401000u, 0x451010u, 0x5B2EF1u, 0x689740u, 0x7D7438u, 0xA10AFBu}) {
                const RunResult adjusted = process.call(adjust, {address, release});
                ASSERT_TRUE(adjusted.ok()) << adjusted.describe();
                EXPECT_EQ(adjusted.eax(), standin::translate(address, release)) << std::hex << address << " r" << release;
            }
    }
}

// Gives each test a process of its own with emu_probe.dll already attached. Debug lines, message
// boxes, the clock and the attach count therefore start afresh in each test but carry over between
// the calls within one.
class ProbeDll : public ::testing::Test {
protected:
    // vcversion.dll is only provided here, not loaded: ProbeDetect loads it by name at run time. A
    // failed assertion in SetUp makes the test framework skip the test's body, so the tests can
    // rely on probe_ being a valid handle.
    void SetUp() override {
        process_.provide_library("vcversion.dll", vcversion_dll());
        process_.provide_library("emu_probe.dll", test_dll("emu_probe.dll"));
        auto loaded = process_.load_library("emu_probe");
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        probe_ = loaded.handle;
    }
    // Looks an export of the probe up by name. The ASSERT macros can only be used in functions
    // that return void, so a missing export is recorded by EXPECT and its zero address is still
    // returned.
    std::uint32_t fn(const char* name) {
        const std::uint32_t address = process_.export_address(probe_, name);
        EXPECT_NE(address, 0u) << name;
        return address;
    }
    // Runs an export and records a run that did not end well, but hands the result back in either
    // case, so a caller may go on to read eax from a failed run. The convention must match the
    // export's declaration, because it decides who removes the arguments from the stack.
    RunResult call(const char* name, const std::vector<std::uint32_t>& args, Convention convention = Convention::Stdcall) {
        RunResult result = process_.call(fn(name), args, convention);
        EXPECT_TRUE(result.ok()) << name << ": " << result.describe();
        return result;
    }
    Process process_;
    std::uint32_t probe_ = 0;
};

// The middle line is the text of a global string object, written by DllMain. It can only read
// "emu_probe constructed" if the constructor ran before the entry. The count of 1 then shows that
// the attach branch ran once.
TEST_F(ProbeDll, TlsCallbackThenStaticConstructionThenEntryAndTheirLinesAreCaptured) {
    EXPECT_EQ(process_.debug_lines(),
              (std::vector<std::string>{"emu_probe TLS callback", "emu_probe constructed", "emu_probe attached"}));
    EXPECT_EQ(call("ProbeAttachCount", {}).eax(), 1u);
}

// 8 is halved to 4 without a throw. 7 makes checked_half throw, ProbeHalf catches it, writes
// what() to the debug output and returns -1. The register value is unsigned, hence the cast before
// comparing with -1.
TEST_F(ProbeDll, ExceptionsAreThrownAndCaught) {
    EXPECT_EQ(call("ProbeHalf", {8}).eax(), 4u);
    EXPECT_EQ(static_cast<std::int32_t>(call("ProbeHalf", {7}).eax()), -1);
    EXPECT_EQ(process_.debug_lines().back(), "odd value 7");
}

TEST_F(ProbeDll, CallingConventionsLeaveTheStackAsTheCallerExpects) {
    const RunResult stdcall = call("ProbeHalf", {10});
    EXPECT_EQ(stdcall.registers.esp, process_.stack_top());
    // The weights 1, 2 and 3 reveal swapped arguments: 1 + 2*2 + 3*3 is 14, whereas the same
    // values in reverse order would give 3 + 2*2 + 3*1 = 10.
    const RunResult cdecl_result = call("ProbeSumCdecl", {1, 2, 3}, Convention::Cdecl);
    EXPECT_EQ(cdecl_result.eax(), 14u);
    // Three arguments of 4 bytes each are still on the stack, so esp stays 12 below the top.
    EXPECT_EQ(cdecl_result.registers.esp, process_.stack_top() - 12) << "a cdecl callee leaves its arguments";
}

TEST_F(ProbeDll, TheCRuntimeFormatsScansAndAllocates) {
    // Guest code can only follow addresses of its own memory, so strings and output variables are
    // placed on the guest heap and passed as 32-bit addresses.
    const std::uint32_t word = process_.heap_string("quay");
    call("ProbeFormat", {255, word});
    EXPECT_EQ(process_.debug_lines().back(), "value=255 hex=000000FF word=quay");

    const std::uint32_t text = process_.heap_string("  12 2.5 rest");
    const std::uint32_t count = process_.heap_alloc(4), factor = process_.heap_alloc(4);
    // %d skips the leading blanks and takes 12, %f takes 2.5, and the scan ends there with "rest"
    // unread, so two fields are counted.
    EXPECT_EQ(call("ProbeScan", {text, count, factor}).eax(), 2u);
    EXPECT_EQ(process_.read_u32(count), 12u);
    EXPECT_FLOAT_EQ(process_.read_f32(factor), 2.5f);
    // A letter where a number should stand is a matching failure, which gives 0. EOF would be the
    // answer only if the input ran out before the first conversion.
    EXPECT_EQ(call("ProbeScan", {process_.heap_string("x"), count, factor}).eax(), 0u);

    // 100 * 101 / 2 is 5050. The vector grows by push_back without a reserve, so the sum also
    // depends on repeated allocation, copying and release on the runtime's heap.
    EXPECT_EQ(call("ProbeVectorSum", {100}).eax(), 5050u);
    EXPECT_EQ(call("ProbeRoot", {process_.heap_string("2.25")}).eax(), 1500u) << "double results come back in ST(0)";
}

// One call carries three lines. Both CR LF and a lone LF must end a line without leaving a CR in
// it, and the last piece counts although nothing ends it.
TEST_F(ProbeDll, DebugOutputIsCapturedLineByLine) {
    const std::uint32_t text = process_.heap_string("first\r\nsecond\nthird");
    process_.call(process_.stub_address("kernel32.dll", "OutputDebugStringA"), {text});
    const auto& lines = process_.debug_lines();
    // Attaching the probe has already written lines, so only the last three are compared. This
    // check must come first, since stepping back three from the end of a shorter list is
    // undefined.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(ProbeDll, RandomNumbersFollowTheRuntimesGenerator) {
    // The runtime's generator: seed 1 gives 41 first, seed 42 gives 175.
    process_.system().time = 1;
    // ProbeRandom seeds again from the clock on every call, so its answer depends on the time set
    // just before and not on earlier draws. Seed 1 gives 1 * 214013 + 2531011 = 2745024, and
    // shifted right by 16 bits that is 41.
    EXPECT_EQ(call("ProbeRandom", {}).eax(), 41u);
    process_.system().time = 42;
    EXPECT_EQ(call("ProbeRandom", {}).eax(), 175u);
}

// ProbeMessage takes the owner from GetGUIThreadInfo and falls back to a null window when that
// call fails. The first box is shown with the information available, the second without it, which
// covers both branches.
TEST_F(ProbeDll, MessageBoxesAreCapturedWithTheirOwner) {
    call("ProbeMessage", {process_.heap_string("Opcode 021D is not installed.")});
    process_.system().gui_thread_info_available = false;
    call("ProbeMessage", {process_.heap_string("second")});
    ASSERT_EQ(process_.message_boxes().size(), 2u);
    const auto& first = process_.message_boxes()[0];
    EXPECT_EQ(first.text, "Opcode 021D is not installed.");
    EXPECT_EQ(first.caption, "Probe");
    EXPECT_EQ(first.style, 0x10u);  // MB_ICONERROR
    EXPECT_EQ(first.owner, process_.system().active_window);
    EXPECT_EQ(process_.message_boxes()[1].owner, 0u);
}

// The desktop's windows: IsWindow and GetWindowThreadProcessId know a window
// by its handle until it is destroyed; a box owned by a handle that names no
// window is not shown (MessageBoxA gives 0 and ERROR_INVALID_WINDOW_HANDLE).
TEST_F(ProbeDll, WindowsAreKnownUntilDestroyedAndAGoneOwnerShowsNoBox) {
    struct Case {
        const char* name;
        std::uint32_t window;
        std::optional<Window> state;  // none: never a window
        bool exists;
    };
    const Case cases[] = {
        {"the process's own", 0x00010010, Window{}, true},
        {"another process's", 0x00030022, Window{.process_id = 0x2468, .thread_id = 0x246C}, true},
        {"destroyed", 0x00030024, Window{.destroyed = true}, false},
        {"never a window", 0x00030026, std::nullopt, false},
    };
    auto user32 = [&](const char* name, const std::vector<std::uint32_t>& args) {
        const RunResult r = process_.call(process_.stub_address("user32.dll", name), args);
        EXPECT_TRUE(r.ok()) << name << ": " << r.describe();
        return r.eax();
    };
    const std::uint32_t process_id = process_.heap_alloc(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.state) process_.system().windows[c.window] = *c.state;
        process_.system().active_window = c.window;
        EXPECT_EQ(user32("IsWindow", {c.window}), c.exists ? 1u : 0u);
        process_.write_u32(process_id, 0xAAAAAAAA);
        const std::uint32_t thread = user32("GetWindowThreadProcessId", {c.window, process_id});
        EXPECT_EQ(thread, c.exists ? c.state->thread_id : 0u);
        EXPECT_EQ(process_.read_u32(process_id), c.exists ? c.state->process_id : 0xAAAAAAAAu);
        if (!c.exists) {
            EXPECT_EQ(process_.last_error(), 1400u);
        }

        EXPECT_EQ(call("ProbeMessage", {process_.heap_string(c.name)}).eax(), c.exists ? 1u : 0u);
        ASSERT_FALSE(process_.message_boxes().empty());
        EXPECT_EQ(process_.message_boxes().back().owner, c.window);
        EXPECT_EQ(process_.message_boxes().back().shown, c.exists);
    }
    EXPECT_EQ(user32("GetWindowThreadProcessId", {0x00010010, 0}), kEmulatedThreadId) << "without a place for the id";
}

// Until an answer function is set, a box returns 1. Afterwards the function sees each box and
// picks the button, and ProbeMessage passes that number back unchanged.
TEST_F(ProbeDll, MessageBoxesAnswerAsTheTestSays) {
    EXPECT_EQ(call("ProbeMessage", {process_.heap_string("unanswered")}).eax(), 1u) << "IDOK";
    process_.answer_message_boxes([](const MessageBoxCall& box) { return box.text == "Retry?" ? 4u : 2u; });
    EXPECT_EQ(call("ProbeMessage", {process_.heap_string("Retry?")}).eax(), 4u) << "IDRETRY";
    EXPECT_EQ(call("ProbeMessage", {process_.heap_string("other")}).eax(), 2u) << "IDCANCEL";
    ASSERT_EQ(process_.message_boxes().size(), 3u);
    // Index 1 is the "Retry?" box, since the unanswered one was recorded before it. The answer is
    // kept together with the box.
    EXPECT_EQ(process_.message_boxes()[1].answer, 4u);
}

// ProbeDetect loads the library, calls DetectVersion and frees the library within one call. The
// test holds no reference of its own, so nothing may remain loaded afterwards.
TEST_F(ProbeDll, LoadsTheVersionServiceByNameAndReleasesIt) {
    EXPECT_EQ(call("ProbeDetect", {}).eax(), 1u);
    EXPECT_EQ(process_.find_module("vcversion.dll"), nullptr) << "FreeLibrary unloads the last reference";
    // With the name forgotten, LoadLibraryA gives the probe a null handle and it returns -1; a
    // library lacking the export would have given -2. The guest sees no more than that, so the
    // reason is read from load_errors.
    process_.forget_library("vcversion.dll");
    EXPECT_EQ(static_cast<std::int32_t>(call("ProbeDetect", {}).eax()), -1);
    ASSERT_FALSE(process_.load_errors().empty());
    EXPECT_NE(process_.load_errors().back().find("vcversion.dll"), std::string::npos) << process_.load_errors().back();
}

// Builds a second process because the fixture's own one was made without a working folder. The
// file is written as Data/Traffic.CFG and opened as data\traffic.cfg, so both the case and the
// separator differ.
TEST_F(ProbeDll, ReadsFilesOfTheWorkingFolderIgnoringCase) {
    TempFolder folder;
    folder.write("Data/Traffic.CFG", "first line\r\nsecond\n");
    Process::Options options;
    options.working_folder = folder.path();
    Process process(options);
    process.provide_library("emu_probe.dll", test_dll("emu_probe.dll"));
    const auto loaded = process.load_library("emu_probe.dll");
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    const std::uint32_t first_line = process.export_address(loaded.handle, "ProbeFirstLine");
    const std::uint32_t buffer = process.heap_alloc(64);

    const RunResult read = process.call(first_line, {process.heap_string("data\\traffic.cfg"), buffer, 64});
    ASSERT_TRUE(read.ok()) << read.describe();
    // The file opens in text mode, so CR LF is read as a single newline: ten characters of "first
    // line" plus one make 11. Read untranslated, the length would be 12.
    EXPECT_EQ(read.eax(), 11u);
    EXPECT_EQ(process.read_string(buffer), "first line\n");
    const RunResult missing = process.call(first_line, {process.heap_string("data\\absent.cfg"), buffer, 64});
    EXPECT_EQ(static_cast<std::int32_t>(missing.eax()), -1);
}

TEST_F(ProbeDll, UnloadRunsTheEntryWithReasonZero) {
    // SetUp made the only reference, so this one release unloads the module, and the result
    // returned is that of its entry's run. From here on probe_ is stale and must not be called
    // through.
    const RunResult unloaded = process_.free_library(probe_);
    ASSERT_TRUE(unloaded.ok()) << unloaded.describe();
    EXPECT_EQ(process_.debug_lines().back(), "emu_probe detached");
    EXPECT_EQ(process_.find_module("emu_probe.dll"), nullptr);
    // The handle is the image's base address, so this checks that the memory itself is gone and
    // not just the entry in the module list.
    EXPECT_FALSE(process_.is_mapped(probe_));
}

// Both files have the same contents and so prefer the same base address. The second cannot take it
// while the first is loaded and has to move.
TEST(Loader, ASecondCopyIsRelocatedAndStillWorks) {
    TempFolder folder;
    std::filesystem::copy_file(test_dll("emu_probe.dll"), folder.path() / "probe_copy.dll");
    Process process;
    process.provide_library("emu_probe.dll", test_dll("emu_probe.dll"));
    process.provide_library("probe_copy.dll", folder.path() / "probe_copy.dll");
    const auto first = process.load_library("emu_probe.dll");
    const auto second = process.load_library("probe_copy.dll");
    ASSERT_TRUE(first.ok()) << first.error;
    ASSERT_TRUE(second.ok()) << second.error;
    EXPECT_NE(first.handle, second.handle);
    // Exceptions need the relocated unwind tables and the relocated type data.
    const RunResult half = process.call(process.export_address(second.handle, "ProbeHalf"), {9});
    ASSERT_TRUE(half.ok()) << half.describe();
    EXPECT_EQ(static_cast<std::int32_t>(half.eax()), -1);
    EXPECT_EQ(process.debug_lines().back(), "odd value 9");
}

// The reserved argument of an attach, as the system passes it to the entry
// and the TLS callbacks: not null for a library that the loader maps as the
// process starts, null for one that LoadLibrary loads (before the first
// thread runs too: another library's attach loading it), and null for the
// harness's loads once the process runs.
TEST(Loader, TheAttachTellsALoadAtProcessStartFromALoadByLoadLibrary) {
    enum class By { Harness, LoadLibraryA };
    struct Case {
        const char* name;
        bool host_started;
        By by;
        bool reserved_null;
    };
    const Case cases[] = {
        {"the harness, as the process starts", false, By::Harness, false},
        {"LoadLibraryA, as the process starts", false, By::LoadLibraryA, true},
        {"the harness, once the host's entry ran", true, By::Harness, true},
        {"LoadLibraryA, once the host's entry ran", true, By::LoadLibraryA, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Process process;
        process.provide_library("emu_probe.dll", test_dll("emu_probe.dll"));
        if (c.host_started) {
            const RunResult entry = process.run_host_entry();
            ASSERT_EQ(entry.status, RunStatus::Stopped) << entry.describe();
        }
        std::uint32_t probe = 0;
        if (c.by == By::Harness) {
            const auto loaded = process.load_library("emu_probe");
            ASSERT_TRUE(loaded.ok()) << loaded.error;
            probe = loaded.handle;
        } else {
            const RunResult loaded =
                process.call(process.stub_address("kernel32.dll", "LoadLibraryA"), {process.heap_string("emu_probe")});
            ASSERT_TRUE(loaded.ok()) << loaded.describe();
            probe = loaded.eax();
            ASSERT_NE(probe, 0u);
        }
        for (const char* reserved : {"ProbeEntryAttachReserved", "ProbeTlsAttachReserved"}) {
            const RunResult r = process.call(process.export_address(probe, reserved), {});
            ASSERT_TRUE(r.ok()) << reserved << ": " << r.describe();
            EXPECT_EQ(r.eax() == 0, c.reserved_null) << reserved << " gave " << std::hex << r.eax();
        }
    }
}

// The libraries a program imports are mapped as the process starts: the
// program's exit code is 0 when emu_probe.dll's entry and TLS callback were
// given a reserved argument that is not null.
TEST(Loader, TheImportsOfAProgramAttachAsTheProcessStarts) {
    Process process({.map_host = false});
    process.provide_library("emu_probe.dll", test_dll("emu_probe.dll"));
    const auto loaded =
        process.load_program(test_dll("probe_importer_program.exe"), "C:\\Game\\probe_importer_program.exe");
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    const RunResult run = process.run_program();
    ASSERT_EQ(run.status, RunStatus::Exited) << run.describe();
    EXPECT_EQ(run.exit_code, 0u) << "a reserved argument was null";
}

// A library loaded by its path is the module of that very file: a copy in
// another folder is a module of its own (its entry runs again), the same file
// under another spelling of its path is not; a bare name takes the module of
// that name.
TEST(Loader, ALibraryByItsPathIsOneModulePerFile) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path() / "scripts");
    std::filesystem::copy_file(test_dll("emu_probe.dll"), folder.path() / "emu_probe.dll");
    std::filesystem::copy_file(test_dll("emu_probe.dll"), folder.path() / "scripts" / "emu_probe.dll");
    // Only the working folder is given; the guest paths below reach it as C:\Game.
    Process process({.working_folder = folder.path()});
    process.provide_library("vcversion.dll", vcversion_dll());
    const auto first = process.load_library("C:\\Game\\emu_probe.dll");
    ASSERT_TRUE(first.ok()) << first.error;
    enum class Module { First, New, TheCopy };  // the module that the load gives
    struct Case {
        const char* path;
        Module module;
    };
    // The order of the cases matters: the New case stores the handle that TheCopy is compared
    // with, so it has to come earlier.
    const Case cases[] = {
        {"C:\\Game\\emu_probe.dll", Module::First},
        {"c:\\GAME\\.\\Emu_Probe.DLL", Module::First},
        {"emu_probe.dll", Module::First},
        {"C:\\Game\\scripts\\emu_probe.dll", Module::New},
        {"C:\\Game\\scripts\\..\\scripts\\EMU_PROBE.dll", Module::TheCopy},
    };
    std::uint32_t copy = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto loaded = process.load_library(c.path);
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        switch (c.module) {
            case Module::First: EXPECT_EQ(loaded.handle, first.handle); break;
            case Module::New:
                EXPECT_NE(loaded.handle, first.handle);
                copy = loaded.handle;
                break;
            case Module::TheCopy: EXPECT_EQ(loaded.handle, copy); break;
        }
    }
    ASSERT_NE(copy, 0u);
    // The load before the table and the three First cases make four references, while New and
    // TheCopy make two for the other module.
    EXPECT_EQ(process.module(first.handle)->references, 4);
    EXPECT_EQ(process.module(copy)->references, 2);
    // The module keeps the path of the load that created it; the later spelling with ".." and
    // capitals does not replace it.
    EXPECT_EQ(process.module(copy)->windows_path, "C:\\Game\\scripts\\emu_probe.dll");
    // Six loads succeeded but the entry ran only twice, once for each module.
    EXPECT_EQ(std::count(process.debug_lines().begin(), process.debug_lines().end(), "emu_probe attached"), 2);
}

// A folder name with letters beyond the system's code page: the wide calls
// give and take it as it is; GetModuleFileNameA gives a '?' for each such
// letter, as the system does, and that path names no file.
TEST(WideCalls, AFolderNameBeyondTheCodePage) {
    TempFolder folder;
    std::filesystem::copy_file(vcversion_dll(), folder.path() / "vcversion.dll");
    const std::string game = "C:\\\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B\\GTA Vice City";  // "Игры" in UTF-8
    // The guest folder with the Cyrillic name is mapped to the temporary folder, so the file on
    // the host's disk never needs that name. The program's path is only a setting here: no
    // gta-vc.exe is written.
    Process process({.working_folder = folder.path(), .folders = {{game, folder.path()}}, .host_path = game + "\\gta-vc.exe"});
    auto call = [&](const char* name, const std::vector<std::uint32_t>& args) {
        const RunResult r = process.call(process.stub_address("kernel32.dll", name), args);
        EXPECT_TRUE(r.ok()) << name << ": " << r.describe();
        return r.eax();
    };
    // Reads a count of 16-bit units, low byte first, and does not stop at a zero. A caller can
    // thus include the terminator in the comparison by asking for one unit more.
    auto wide_at = [&](std::uint32_t address, std::size_t units) {
        std::u16string text;
        const auto bytes = process.read(address, 2 * units);
        for (std::size_t i = 0; i < units; ++i) text.push_back(static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
        return text;
    };
    auto guest_wide = [&](const std::u16string& text) {
        const std::uint32_t block = process.heap_alloc(static_cast<std::uint32_t>(2 * text.size() + 2));
        for (std::size_t i = 0; i < text.size(); ++i) process.write_u16(block + static_cast<std::uint32_t>(2 * i), text[i]);
        return block;
    };
    const std::u16string program = u"C:\\\u0418\u0433\u0440\u044B\\GTA Vice City\\gta-vc.exe";
    const std::uint32_t buffer = process.heap_alloc(1024);

    ASSERT_EQ(call("GetModuleFileNameW", {0, buffer, 260}), program.size());
    EXPECT_EQ(wide_at(buffer, program.size() + 1), program + u'\0');
    // The length is the same as for the wide call, because each of the four letters becomes
    // exactly one question mark.
    ASSERT_EQ(call("GetModuleFileNameA", {0, buffer, 260}), program.size());
    EXPECT_EQ(process.read_string(buffer), "C:\\????\\GTA Vice City\\gta-vc.exe");
    // Cut to the buffer, its last unit the zero.
    EXPECT_EQ(call("GetModuleFileNameW", {0, buffer, 5}), 5u);
    EXPECT_EQ(wide_at(buffer, 5), std::u16string(u"C:\\\u0418") + u'\0');
    // 122 is ERROR_INSUFFICIENT_BUFFER. It is read straight after the cut call, before another
    // call can change it, and it tells a caller that the name was shortened.
    EXPECT_EQ(call("GetLastError", {}), 122u);

    const std::u16string library = u"C:\\\u0418\u0433\u0440\u044B\\GTA Vice City\\vcversion.dll";
    // 0x20 is FILE_ATTRIBUTE_ARCHIVE, an ordinary file; the all-ones value below is
    // INVALID_FILE_ATTRIBUTES, the answer for a path that cannot be found.
    EXPECT_EQ(call("GetFileAttributesW", {guest_wide(library)}), 0x20u);
    EXPECT_EQ(call("GetFileAttributesA", {process.heap_string("C:\\????\\GTA Vice City\\vcversion.dll")}), 0xFFFFFFFFu);
    const std::uint32_t handle = call("LoadLibraryW", {guest_wide(library)});
    ASSERT_NE(handle, 0u);
    // The module's path is kept in UTF-8 with its letters intact, although it came in as UTF-16.
    EXPECT_EQ(process.module(handle)->windows_path, game + "\\vcversion.dll");
    EXPECT_EQ(call("LoadLibraryA", {process.heap_string("C:\\????\\GTA Vice City\\vcversion.dll")}), 0u)
        << "a path that names no file, though a module of that name is loaded";
}

TEST(Loader, AnImportWithoutAStubFailsTheLoadNamingIt) {
    Process process;
    process.provide_library("lacks_stub.dll", test_dll("lacks_stub.dll"));
    const auto loaded = process.load_library("lacks_stub");
    EXPECT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error.find("KERNEL32.dll!Beep"), std::string::npos) << loaded.error;
    // A load that fails on its imports must leave no half-loaded module behind under that name.
    EXPECT_EQ(process.find_module("lacks_stub.dll"), nullptr);
}

TEST(Loader, RefusesFilesThatAreNotPe32I386Images) {
    TempFolder folder;
    folder.write("text.dll", "this is not a library");
    struct Case {
        std::filesystem::path file;
        const char* expected;
    };
    std::vector<Case> cases{{folder.path() / "text.dll", "not a PE file"}};
    const auto x64 = wine_dir() / "standin/vcversion/vcversion.dll";
    // The 64-bit library is a valid PE file of the wrong kind, so it reaches a later check than
    // the text file does. It is tried only where that build exists; otherwise the text file is the
    // single case.
    if (std::filesystem::exists(x64)) cases.push_back({x64, "not a PE32 i386 image"});
    for (const auto& c : cases) {
        Process process;
        process.provide_library("candidate.dll", c.file);
        const auto loaded = process.load_library("candidate.dll");
        EXPECT_FALSE(loaded.ok());
        EXPECT_NE(loaded.error.find(c.expected), std::string::npos) << loaded.error;
    }
}

TEST(Loader, GetProcAddressFindsExportsByNameAndOrdinal) {
    Process process;
    process.provide_library("vcversion.dll", vcversion_dll());
    const auto library = process.load_library("vcversion");
    ASSERT_TRUE(library.ok()) << library.error;
    const std::uint32_t get_proc_address = process.stub_address("kernel32.dll", "GetProcAddress");
    ASSERT_NE(get_proc_address, 0u);
    const std::uint32_t detect = process.export_address(library.handle, "DetectVersion");
    const RunResult by_name = process.call(get_proc_address, {library.handle, process.heap_string("DetectVersion")});
    ASSERT_TRUE(by_name.ok()) << by_name.describe();
    EXPECT_EQ(by_name.eax(), detect);
    // The library has two exports, ordinals 1 and 2 (the linker orders them by name).
    const std::set<std::uint32_t> by_ordinal = {process.call(get_proc_address, {library.handle, 1}).eax(),
                                                process.call(get_proc_address, {library.handle, 2}).eax()};
    EXPECT_EQ(by_ordinal, (std::set<std::uint32_t>{detect, process.export_address(library.handle, "AdjustOffset")}));
    EXPECT_EQ(process.call(get_proc_address, {library.handle, 3}).eax(), 0u);
    const RunResult missing = process.call(get_proc_address, {library.handle, process.heap_string("Absent")});
    EXPECT_EQ(missing.eax(), 0u);
    // 127 is ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(process.last_error(), 127u);
}

// The runtime's floating-point functions take doubles and return in ST(0).
TEST(RuntimeStubs, FloatingPointResultsComeBackInSt0) {
    Process process;
    // Splits each double into two 32-bit stack words, low half first, as an i386 caller lays it
    // out in memory. 2.0 becomes 0 and 0x40000000, so pow receives four words for its two
    // arguments.
    auto words = [](std::initializer_list<double> values) {
        std::vector<std::uint32_t> w;
        for (double v : values) {
            std::uint64_t bits;
            std::memcpy(&bits, &v, 8);
            w.push_back(static_cast<std::uint32_t>(bits));
            w.push_back(static_cast<std::uint32_t>(bits >> 32));
        }
        return w;
    };
    struct Case {
        const char* name;
        std::vector<std::uint32_t> args;
        double expected;
    };
    const std::uint32_t end = process.heap_alloc(4);
    const std::uint32_t text = process.heap_string("2.5x");
    // floor of -2.5 must be -3; cutting off the fraction would give -2. strtod takes two pointers
    // and not doubles, which is why a case holds raw words.
    const Case cases[] = {{"floor", words({2.7}), 2.0},         {"floor", words({-2.5}), -3.0},
                          {"pow", words({2.0, 10.0}), 1024.0},  {"atan2", words({1.0, 1.0}), std::atan2(1.0, 1.0)},
                          {"sqrt", words({2.25}), 1.5},         {"strtod", {text, end}, 2.5}};
    for (const auto& c : cases) {
        const RunResult result = process.call(process.stub_address("msvcrt.dll", c.name), c.args, Convention::Cdecl);
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.describe();
        // Exactly one value may be on the floating-point stack: none means the result was lost,
        // more means that something was left behind.
        ASSERT_EQ(result.fpu.size(), 1u) << c.name;
        EXPECT_DOUBLE_EQ(result.fpu[0], c.expected) << c.name;
    }
    // strtod stores where it stopped: "2.5" is three characters, so the end pointer is at the "x".
    EXPECT_EQ(process.read_u32(end), text + 3);
}

TEST(RuntimeStubs, FscanfReadsFieldsUntilTheEndOfTheFile) {
    TempFolder folder;
    folder.write("streetflow.cfg", "# comment\r\n12 -3.5 word 0x1F\r\n");
    Process::Options options;
    options.working_folder = folder.path();
    Process process(options);
    // The runtime's functions are cdecl. fscanf takes a varying number of arguments, so only the
    // caller knows how many to remove.
    auto crt = [&](const char* name, const std::vector<std::uint32_t>& args) {
        const RunResult r = process.call(process.stub_address("msvcrt.dll", name), args, Convention::Cdecl);
        EXPECT_TRUE(r.ok()) << name << ": " << r.describe();
        return r.eax();
    };
    const std::uint32_t file = crt("fopen", {process.heap_string("STREETFLOW.CFG"), process.heap_string("r")});
    ASSERT_NE(file, 0u);
    const std::uint32_t number = process.heap_alloc(4), real = process.heap_alloc(4), text = process.heap_alloc(16),
                        hex = process.heap_alloc(4);
    // The scan stops in front of the newline and leaves it in the stream. The %d of the next call
    // skips it as white space.
    EXPECT_EQ(crt("fscanf", {file, process.heap_string("%*[^\n]")}), 0u) << "skips the comment, assigns nothing";
    // %15s leaves room for the terminator in the 16-byte block, and %x accepts the 0x prefix, so
    // 0x1F is read as 31.
    EXPECT_EQ(crt("fscanf", {file, process.heap_string("%d %f %15s %x"), number, real, text, hex}), 4u);
    EXPECT_EQ(static_cast<std::int32_t>(process.read_u32(number)), 12);
    EXPECT_FLOAT_EQ(process.read_f32(real), -3.5f);
    EXPECT_EQ(process.read_string(text), "word");
    EXPECT_EQ(process.read_u32(hex), 0x1Fu);
    // Only the line end is left. %d skips it and meets the end of the file before converting
    // anything, which gives -1 and not 0, and sets the flag that feof reports next.
    EXPECT_EQ(crt("fscanf", {file, process.heap_string("%d"), number}), 0xFFFFFFFFu) << "EOF";
    EXPECT_NE(crt("feof", {file}), 0u);
    EXPECT_EQ(crt("fclose", {file}), 0u);
}

TEST(Loader, AMissingLibraryIsReportedByName) {
    Process process;
    const auto loaded = process.load_library("mss32hooked");
    EXPECT_FALSE(loaded.ok());
    // The whole message is compared, so it must name the file with the ".dll" that the loader
    // added to the bare name.
    EXPECT_EQ(loaded.error, "library not found: mss32hooked.dll");
}

}  // namespace
}  // namespace emu::test
