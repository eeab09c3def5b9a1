// Every import of every DLL and program of the release build, delay-loaded
// ones included, must be something the emulated process offers: a stub of a
// system library or a DLL of the build. A new import fails here, with the
// list of stubs to write, until it has one.
#include <algorithm>
#include <set>

#include "emu/tests/test_support.hpp"

namespace emu::test {
namespace {

// The fixtures that exist to lack a stub.
const std::set<std::string> kDeliberatelyUnstubbed = {"lacks_stub.dll", "lacks_stub_program.exe"};

const std::set<std::string> kSystemLibraries = {"kernel32.dll", "user32.dll", "advapi32.dll", "msvcrt.dll",
                                                "gdi32.dll",    "comctl32.dll", "comdlg32.dll",
                                                "shell32.dll"};

std::string lower_name(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(ImportStubs, EveryImportOfTheReleaseBuildHasAStub) {
    ASSERT_TRUE(std::filesystem::is_directory(release_dir())) << release_dir();
    std::set<std::string> built;  // DLL names of the build
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(release_dir())) {
        const std::string extension = lower_name(entry.path().extension().string());
        if (!entry.is_regular_file() || (extension != ".dll" && extension != ".asi" && extension != ".exe")) continue;
        if (entry.path().string().find("/CMakeFiles/") != std::string::npos) continue;
        // The wine32 layer's programs (the i686 UI driver, ...) and the i686
        // stand-in game run under i386 wine, never here.
        if (entry.path().parent_path().filename() == "wine32" ||
            entry.path().string().find("/standin/host/game32/") != std::string::npos)
            continue;
        built.insert(lower_name(entry.path().filename().string()));
        if (kDeliberatelyUnstubbed.count(entry.path().filename().string()) == 0) files.push_back(entry.path());
    }
    ASSERT_FALSE(files.empty());

    std::set<std::string> needed;  // "dll!name" lacking a stub, and who imports it
    std::size_t imports_seen = 0;
    for (const auto& file : files) {
        std::string error;
        auto pe = read_pe_file(file.string(), error);
        ASSERT_TRUE(pe) << error;
        std::vector<PeImport> imports, delayed;
        ASSERT_TRUE(pe->imports(imports, error)) << file << ": " << error;
        ASSERT_TRUE(pe->delay_imports(delayed, error)) << file << ": " << error;
        imports.insert(imports.end(), delayed.begin(), delayed.end());
        for (const auto& import : imports) {
            ++imports_seen;
            const std::string dll = lower_name(import.dll);
            if (kSystemLibraries.count(dll) != 0) {
                if (import.name.empty() || Process::find_stub(dll, import.name) == nullptr)
                    needed.insert(import.display() + "  (imported by " + file.filename().string() + ")");
            } else if (built.count(dll) == 0) {
                needed.insert(import.display() + "  (library not part of the build; imported by " +
                              file.filename().string() + ")");
            }
        }
    }
    EXPECT_GT(imports_seen, 0u);
    EXPECT_TRUE(std::find(files.begin(), files.end(), release_dir() / "launcher/quayside.exe") != files.end())
        << "the shipped launcher is read too";
    std::string list;
    for (const auto& n : needed) list += "\n  " + n;
    EXPECT_TRUE(needed.empty()) << "imports without a stub in the emulator:" << list;
}

}  // namespace
}  // namespace emu::test
