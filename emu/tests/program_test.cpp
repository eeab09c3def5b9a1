// A program as the main module: its start (TLS callbacks, the C runtime's
// start-up, static construction, arguments split by the runtime's quoting
// rules), its files on the mapped folders, every way it ends (exit handlers
// and static destruction, TLS and DLL detach, the exit code as the run's
// status), runs that fault, exhaust their budget or would make a window,
// and programs the emulator refuses to load.
#include <fstream>

#include "emu/tests/test_support.hpp"

namespace emu::test {
namespace {

// Runs whole guest programs and then, one by one, the services such programs lean on. For the
// program tests, start_program prepares a folder of its own, mounts it and loads the program;
// run_program then executes it, and the test judges the status, the exit code and the debug lines
// the guest wrote. Loading and running are separate steps, so a refused load can be told from a
// failed run. The later tests ask the argument splitting, the path mapping, the file calls and the
// registry directly, each on newly made objects.
std::filesystem::path program_file(const char* name) { return test_dll(name); }

// The order of the members matters: they are destroyed from the last to the first, so the process
// goes before the folder it has mapped. The unique_ptr members let the whole be returned from
// start_program by move.
struct ProgramRun {
    std::unique_ptr<TempFolder> folder = std::make_unique<TempFolder>("emu_program");
    std::unique_ptr<Process> process;
    Process::LoadResult loaded;
};

// emu_program.exe in "C:\Tools" (a folder of its own), started with `arguments`.
ProgramRun start_program(const std::string& arguments, bool map_host = false, std::uint64_t budget = 200'000'000) {
    ProgramRun run;
    // The guest reads this file through the mapped folder; its text comes back in the debug line
    // "input: hello".
    run.folder->write("input.txt", "hello\n");
    std::filesystem::copy_file(program_file("emu_program.exe"), run.folder->path() / "emu_program.exe");
    Process::Options options;
    options.map_host = map_host;
    options.folders = {{"C:\\Tools", run.folder->path()}};
    // The program's path is quoted and the rest follows as it is, so "return 5" reaches the guest
    // as arguments 1 and 2.
    options.command_line = "\"C:\\Tools\\emu_program.exe\" " + arguments;
    options.instruction_budget = budget;
    run.process = std::make_unique<Process>(options);
    // Takes two paths for one file: where it lies on the real disk, and the name under which the
    // guest knows it.
    run.loaded = run.process->load_program(run.folder->path() / "emu_program.exe", "C:\\Tools\\emu_program.exe");
    return run;
}

// Matches a whole line exactly and says nothing about its place; the order is checked by comparing
// the full list.
bool said(const Process& process, const std::string& line) {
    const auto& lines = process.debug_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ProgramRun, StartsEndsAndCleansUpInTheOrderOfTheSystem) {
    ProgramRun run = start_program("return 5");
    ASSERT_TRUE(run.loaded.ok()) << run.loaded.error;
    EXPECT_EQ(run.process->main_module(), 0x400000u) << "loaded at its preferred base";
    const RunResult result = run.process->run_program();
    ASSERT_EQ(result.status, RunStatus::Exited) << result.describe();
    EXPECT_EQ(result.exit_code, 5u);
    // The TLS callback with reason 1 comes before static construction, and the one with reason 0
    // comes last. Exit handlers run in the reverse order of their registration, so the second is
    // called first, and the static object, constructed before either was registered, is destroyed
    // after both. The comparison is with the whole list, so one surplus line fails it too.
    EXPECT_EQ(run.process->debug_lines(), (std::vector<std::string>{
                                              "TLS callback 1",
                                              "static object constructed",
                                              "argument 0: C:\\Tools\\emu_program.exe",
                                              "argument 1: return",
                                              "argument 2: 5",
                                              "current folder: C:\\Tools",
                                              "input: hello",
                                              "exit handler registered second",
                                              "exit handler registered first",
                                              "static object destroyed",
                                              "TLS callback 0",
                                          }));
}

TEST(ProgramRun, EachWayOfEndingGivesItsCodeAndRunsWhatTheSystemRuns) {
    struct Ending {
        const char* arguments;
        std::uint32_t code;
        bool handlers;  // exit handlers and static destruction
        bool detach;    // TLS callbacks (and DLL entries) with reason 0
    };
    // Returning from main and exit go through the C runtime and so run its handlers. ExitProcess
    // bypasses the runtime but still notifies TLS callbacks, and termination notifies nobody.
    const Ending endings[] = {
        {"return 5", 5, true, true},
        {"exit 3", 3, true, true},
        {"ExitProcess 4", 4, false, true},
        {"terminate 6", 6, false, false},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.arguments);
        // Each ending gets a new process, so a line that an earlier ending wrote cannot satisfy
        // the checks of a later one.
        ProgramRun run = start_program(ending.arguments);
        ASSERT_TRUE(run.loaded.ok()) << run.loaded.error;
        const RunResult result = run.process->run_program();
        ASSERT_EQ(result.status, RunStatus::Exited) << result.describe();
        EXPECT_EQ(result.exit_code, ending.code);
        EXPECT_EQ(said(*run.process, "exit handler registered first"), ending.handlers);
        EXPECT_EQ(said(*run.process, "static object destroyed"), ending.handlers);
        EXPECT_EQ(said(*run.process, "TLS callback 0"), ending.detach);
    }
}

TEST(ProgramRun, AProgramWhoseBaseIsTakenRunsRelocated) {
    // Mapping the host image first occupies 0x400000, the base the program prefers. Exit code 7
    // then shows that the moved code still works.
    ProgramRun run = start_program("return 7", /*map_host=*/true);
    ASSERT_TRUE(run.loaded.ok()) << run.loaded.error;
    EXPECT_NE(run.process->main_module(), 0x400000u) << "the host image holds 0x400000";
    const RunResult result = run.process->run_program();
    ASSERT_EQ(result.status, RunStatus::Exited) << result.describe();
    EXPECT_EQ(result.exit_code, 7u);
}

TEST(ProgramRun, RunsThatCannotEndWellSayWhere) {
    {
        // Each block has its own scope, so the process and its folder are gone before the next run
        // starts.
        ProgramRun run = start_program("fault 1");
        const RunResult result = run.process->run_program();
        ASSERT_EQ(result.status, RunStatus::Faulted) << result.describe();
        EXPECT_EQ(result.fault->kind, "unmapped write");
        EXPECT_EQ(result.fault->address, 0u);
        // A find from the right limited to position 0 is a test for a prefix. The offset after the
        // plus sign is left open, because it depends on how the program was built.
        EXPECT_EQ(result.fault->module.rfind("emu_program.exe+0x", 0), 0u) << result.fault->module;
    }
    {
        // The smaller budget ends the endless loop after about two million instructions instead of
        // the default 200 million.
        ProgramRun run = start_program("spin", false, 2'000'000);
        const RunResult result = run.process->run_program();
        ASSERT_EQ(result.status, RunStatus::BudgetExhausted) << result.describe();
        EXPECT_EQ(result.fault->module.rfind("emu_program.exe+0x", 0), 0u) << result.fault->module;
        // Lines written before the budget ran out are kept and can still be read.
        EXPECT_TRUE(said(*run.process, "caught: no number"));
    }
    {
        ProgramRun run = start_program("window");
        const RunResult result = run.process->run_program();
        ASSERT_EQ(result.status, RunStatus::NeedsWindow) << result.describe();
        // The run stops at the call itself and names it by module and function, so a caller can
        // tell this end from a fault.
        EXPECT_EQ(result.window_call, "user32.dll!CreateWindowExA");
        EXPECT_NE(result.describe().find("user32.dll!CreateWindowExA"), std::string::npos);
    }
}

TEST(ProgramRun, AProgramImportingAFunctionWithoutAStubIsNotLoaded) {
    TempFolder folder("emu_program");
    Process process(Process::Options{.map_host = false, .folders = {{"C:\\Tools", folder.path()}}});
    // The missing function is reported when the program is loaded, by module and name, and not
    // when the guest first calls it.
    const auto loaded = process.load_program(program_file("lacks_stub_program.exe"), "C:\\Tools\\lacks_stub_program.exe");
    EXPECT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error.find("KERNEL32.dll!Beep"), std::string::npos) << loaded.error;
    EXPECT_NE(loaded.error.find("has no stub in the emulator"), std::string::npos) << loaded.error;
    // A DLL is turned away by load_program even in a process where no program has been loaded yet;
    // libraries go through load_library.
    const auto library = process.load_program(test_dll("emu_probe.dll"), "C:\\Tools\\emu_probe.dll");
    EXPECT_FALSE(library.ok());
    EXPECT_NE(library.error.find("a library, not a program"), std::string::npos) << library.error;
}

// The C runtime's split of a command line, as its start-up hands it to main.
TEST(ProgramArguments, AreSplitByTheRuntimesQuotingRules) {
    struct Case {
        const char* line;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog", {"", "prog"}},
        {"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}},
        {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog a\\\\b", {"prog", "a\\\\b"}},
        {"prog a\\\"b", {"prog", "a\"b"}},
        {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
        {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},
        {"prog \"a\"\"b\"", {"prog", "a\"b"}},
        {"prog \"\"", {"prog", ""}},
        {"prog  a\t b ", {"prog", "a", "b"}},
        {"prog -SHOWCONFIG -debug", {"prog", "-SHOWCONFIG", "-debug"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Process process(Process::Options{.map_host = false, .command_line = c.line});
        // Three words receive the results: the argument count at 0, the argument list at 4 and the
        // environment at 8.
        const std::uint32_t out = process.heap_alloc(12);
        const RunResult result = process.call(process.stub_address("msvcrt.dll", "__getmainargs"),
                                              {out, out + 4, out + 8, 0, out}, Convention::Cdecl);
        ASSERT_TRUE(result.ok()) << result.describe();
        std::vector<std::string> arguments;
        const std::uint32_t argv = process.read_u32(out + 4);
        // The list is an array of 32-bit guest pointers, so each argument takes two reads: the
        // pointer at argv + 4 * i, then its text.
        for (std::uint32_t i = 0; i < process.read_u32(out); ++i) arguments.push_back(process.read_string(process.read_u32(argv + 4 * i)));
        // For three arguments the closing null is at argv + 12, one place past the last counted
        // entry.
        EXPECT_EQ(process.read_u32(argv + 4 * process.read_u32(out)), 0u) << "the list ends in a null";
        EXPECT_EQ(arguments, c.arguments);
    }
}

TEST(FileSystemPaths, AreFullPathsOnTheMappedFoldersWithoutRegardToCase) {
    TempFolder game("emu_files");
    game.write("Data/Paths/chase0.dat", "x");
    FileSystem files;
    files.map_folder("C:\\Games\\Vice City", game.path());
    // Relative names are completed from this folder, and a name that starts with a backslash takes
    // its drive from it.
    files.set_current_folder("C:\\Games\\Vice City");
    EXPECT_EQ(files.full_path(".\\gta-vc.exe"), "C:\\Games\\Vice City\\gta-vc.exe");
    // The work is on the text alone: slashes turn round, ".." removes "paths", and "data" keeps
    // the caller's spelling although the folder on disk is "Data".
    EXPECT_EQ(files.full_path("data/paths/../x.txt"), "C:\\Games\\Vice City\\data\\x.txt");
    EXPECT_EQ(files.full_path("\\Windows"), "C:\\Windows");
    // A ".." at the root has nothing left to remove and is dropped, so the path cannot climb above
    // C:\.
    EXPECT_EQ(files.full_path("C:\\a\\..\\..\\b"), "C:\\b");
    EXPECT_EQ(files.full_path("C:\\"), "C:\\");
    EXPECT_EQ(FileSystem::folder_of("C:\\Games\\Vice City\\gta-vc.exe"), "C:\\Games\\Vice City");
    // The root keeps its backslash, because "C:" alone would mean the current folder of that
    // drive.
    EXPECT_EQ(FileSystem::folder_of("C:\\gta-vc.exe"), "C:\\");
    // Unlike full_path, resolve looks at the disk: existing parts come back in the spelling they
    // have there.
    EXPECT_EQ(files.resolve("c:\\GAMES\\vice city\\DATA\\paths\\CHASE0.DAT"), game.path() / "Data/Paths/chase0.dat");
    EXPECT_EQ(files.resolve("data\\new.txt"), game.path() / "Data/new.txt") << "a new name keeps its spelling";
    // A plain comparison of prefixes would accept this path; the mapping compares complete folder
    // names and so gives nothing.
    EXPECT_EQ(files.resolve("C:\\Games\\Vice"), std::nullopt) << "a folder's name is whole";
    EXPECT_EQ(files.resolve("D:\\Games\\Vice City\\x"), std::nullopt);
}

// Renames and deletions as the system makes them: never onto a taken name
// unless asked, never of a file that a program holds open; and a search by
// pattern in one folder.
TEST(FileStubs, RenameDeleteAndSearchAsTheSystemDoes) {
    // Reads from the real disk, past the emulated file calls, to see what they actually did there.
    auto read_text = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    TempFolder game("emu_file_stubs");
    game.write("mss32.dll", "game");
    game.write("taken.dll", "other");
    game.write("a.asi", "1");
    game.write("B.ASI", "2");
    game.write("scripts/c.asi", "3");
    Process process(Process::Options{.map_host = false, .folders = {{"C:\\Games\\Vice City", game.path()}},
                                     .current_folder = "C:\\Games\\Vice City"});
    // The last error is taken right after the call, before another can replace it. Successful
    // calls are compared by the first half of the pair only.
    auto kernel32 = [&](const char* name, std::vector<std::uint32_t> args) {
        const RunResult result = process.call(process.stub_address("kernel32.dll", name), args);
        EXPECT_TRUE(result.ok()) << result.describe();
        return std::make_pair(result.eax(), process.last_error());
    };
    auto text = [&](const char* value) { return process.heap_string(value); };
    using Result = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(kernel32("MoveFileExA", {text("mss32.dll"), text("taken.dll"), 0}), Result(0, 183));
    EXPECT_EQ(kernel32("MoveFileExA", {text("missing.dll"), text("new.dll"), 0}), Result(0, 2));
    // While the file is held, both rename and delete fail with a sharing violation (32). The
    // release below is needed before the same rename can succeed.
    process.files().hold_open("C:\\Games\\Vice City\\mss32.dll", 7);
    EXPECT_EQ(kernel32("MoveFileExA", {text("mss32.dll"), text("mss32hooked.dll"), 0}), Result(0, 32));
    EXPECT_EQ(kernel32("DeleteFileA", {text("mss32.dll")}), Result(0, 32));
    process.files().release_file("C:\\Games\\Vice City\\mss32.dll");
    EXPECT_EQ(kernel32("MoveFileExA", {text("mss32.dll"), text("mss32hooked.dll"), 0}).first, 1u);
    EXPECT_EQ(read_text(game.path() / "mss32hooked.dll"), "game");
    EXPECT_FALSE(std::filesystem::exists(game.path() / "mss32.dll"));
    // Flag 1 is MOVEFILE_REPLACE_EXISTING. The two files began with different texts, so reading
    // "game" afterwards proves which one survived.
    EXPECT_EQ(kernel32("MoveFileExA", {text("mss32hooked.dll"), text("taken.dll"), 1}).first, 1u) << "replace asked for";
    EXPECT_EQ(read_text(game.path() / "taken.dll"), "game");
    EXPECT_EQ(kernel32("DeleteFileA", {text("scripts")}), Result(0, 5)) << "a folder";
    EXPECT_EQ(kernel32("DeleteFileA", {text("taken.dll")}).first, 1u);
    EXPECT_EQ(kernel32("DeleteFileA", {text("taken.dll")}), Result(0, 2));

    // Room for one WIN32_FIND_DATAA: attributes at 0, the low half of the size at 32, the file
    // name at 44. Bit 0x10 of the attributes marks a folder.
    const std::uint32_t data = process.heap_alloc(320);
    std::vector<std::string> found;
    const auto [search, error] = kernel32("FindFirstFileA", {text("C:\\Games\\Vice City\\*.asi"), data});
    ASSERT_NE(search, 0xFFFFFFFFu) << error;
    // FindFirstFileA has already filled the block with the first match, so the body has to run
    // before the first call for the next.
    do {
        found.push_back(process.read_string(data + 44));
        EXPECT_EQ(process.read_u32(data) & 0x10, 0u) << "a file, not a folder";
        EXPECT_EQ(process.read_u32(data + 32), 1u) << "its size";
    } while (kernel32("FindNextFileA", {search, data}).first != 0);
    EXPECT_EQ(process.last_error(), 18u) << "no more files";
    // The lower-case pattern finds B.ASI too, and c.asi in the folder below is left out. The
    // expected order is that of the byte values, where 'B' (0x42) precedes 'a' (0x61).
    EXPECT_EQ(found, (std::vector<std::string>{"B.ASI", "a.asi"}));
    EXPECT_EQ(kernel32("FindClose", {search}).first, 1u);
    // Error 3 means that the folder is missing; error 2, in the next check, that the folder exists
    // but holds no match.
    EXPECT_EQ(kernel32("FindFirstFileA", {text("nowhere\\*"), data}), Result(0xFFFFFFFF, 3));
    EXPECT_EQ(kernel32("FindFirstFileA", {text("*.cfg"), data}), Result(0xFFFFFFFF, 2));
}

// A load by name searches the program's folder, then the current folder,
// unless SetDllDirectory puts a folder (or none) in the current folder's
// place; SetDefaultDllDirectories and LoadLibraryEx's search flags never
// search the current folder. A path is that very file.
TEST(LibrarySearch, FollowsSetDllDirectoryAndSetDefaultDllDirectories) {
    ProgramRun run = start_program("");
    ASSERT_TRUE(run.loaded.ok()) << run.loaded.error;
    Process& process = *run.process;
    TempFolder start("emu_library_start"), libs("emu_library_libs");
    process.files().map_folder("C:\\Start", start.path());
    process.files().map_folder("C:\\Libs", libs.path());
    process.files().set_current_folder("C:\\Start");
    std::filesystem::copy_file(test_dll("refuses_attach.dll"), start.path() / "stranger.dll");
    auto kernel32 = [&](const char* name, std::vector<std::uint32_t> args) {
        const RunResult result = process.call(process.stub_address("kernel32.dll", name), args);
        EXPECT_TRUE(result.ok()) << result.describe();
        return std::make_pair(result.eax(), process.last_error());
    };
    auto text = [&](const char* value) { return process.heap_string(value); };
    using Folders = std::vector<std::string>;
    const std::string tools = "C:\\Tools", current = "C:\\Start", dll_directory = "C:\\Libs";

    EXPECT_EQ(process.library_search_folders(), (Folders{tools, current}));
    // Found in the current folder: its entry runs (and refuses).
    EXPECT_EQ(kernel32("LoadLibraryA", {text("stranger.dll")}), std::make_pair(0u, 1114u));
    EXPECT_EQ(process.library_searches().back().name, "stranger.dll");
    EXPECT_EQ(process.library_searches().back().folders, (Folders{tools, current}));
    // A path names that file only: the name is not looked for elsewhere.
    EXPECT_EQ(kernel32("LoadLibraryA", {text("C:\\Tools\\stranger.dll")}), std::make_pair(0u, 126u));
    EXPECT_EQ(kernel32("LoadLibraryExA", {text("stranger.dll"), 0, 0x200}), std::make_pair(0u, 126u))
        << "LOAD_LIBRARY_SEARCH_APPLICATION_DIR";

    EXPECT_EQ(kernel32("SetDllDirectoryA", {text("C:\\Libs")}).first, 1u);
    EXPECT_EQ(process.library_search_folders(), (Folders{tools, dll_directory}));
    EXPECT_EQ(kernel32("SetDllDirectoryW", {process.heap_alloc(2)}).first, 1u);  // L""
    EXPECT_EQ(process.library_search_folders(), (Folders{tools}));
    EXPECT_EQ(kernel32("LoadLibraryA", {text("stranger.dll")}), std::make_pair(0u, 126u));
    EXPECT_EQ(kernel32("SetDllDirectoryA", {0}).first, 1u);
    EXPECT_EQ(process.library_search_folders(), (Folders{tools, current})) << "back to the standard search";

    EXPECT_EQ(kernel32("SetDefaultDllDirectories", {0x8}), std::make_pair(0u, 87u)) << "no search flag";
    EXPECT_EQ(process.library_search_folders(), (Folders{tools, current}));
    EXPECT_EQ(kernel32("SetDefaultDllDirectories", {0x1000}).first, 1u);
    EXPECT_EQ(process.library_search_folders(), (Folders{tools}));
    EXPECT_EQ(kernel32("LoadLibraryA", {text("stranger.dll")}), std::make_pair(0u, 126u));
    EXPECT_EQ(kernel32("SetDllDirectoryA", {text("C:\\Libs")}).first, 1u);
    EXPECT_EQ(process.library_search_folders(), (Folders{tools, dll_directory}));
    EXPECT_EQ(kernel32("SetDefaultDllDirectories", {0x400}).first, 1u);
    EXPECT_EQ(process.library_search_folders(), (Folders{dll_directory})) << "LOAD_LIBRARY_SEARCH_USER_DIRS";
}

TEST(RegistryKeys, AreCreatedWithTheKeysAboveAndFoundWithoutRegardToCase) {
    Registry registry;
    EXPECT_TRUE(registry.create_key("HKEY_CURRENT_USER\\Software\\Quayside"));
    // The result tells whether a key was made, so the same key in other letters gives false.
    EXPECT_FALSE(registry.create_key("hkey_current_user\\SOFTWARE\\quayside"));
    EXPECT_TRUE(registry.key_exists("HKEY_CURRENT_USER\\Software"));
    registry.set_string("HKEY_CURRENT_USER\\Software\\Quayside", "Path", "C:\\Games");
    // Asserted first because the next line reads through the result, which is empty when the value
    // does not exist.
    ASSERT_TRUE(registry.value("hkey_current_user\\software\\quayside", "PATH"));
    EXPECT_EQ(registry.value("HKEY_CURRENT_USER\\Software\\Quayside", "Path")->text(), "C:\\Games");
    EXPECT_FALSE(registry.value("HKEY_CURRENT_USER\\Software\\Quayside", "Other"));
}

}  // namespace
}  // namespace emu::test
