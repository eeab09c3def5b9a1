// The setup check's reader of the imports of a program or library file:
// small files made here (each form of import table a linker writes, and
// tables the loader cannot read), and the i686 stand-in game as the
// toolchain links it.
#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/setup/PeImage.hpp"
#include "launcher/tests/disk_folder.hpp"
#include "launcher/tests/pe_fixture.hpp"

namespace quayside {
namespace {

using test::FixtureImport;
using test::FixtureLayout;

// A library as the reader gives it: its name, "delay" when delay-loaded, and
// its functions, "#n" for ordinal n.
struct Seen {
    std::string name;
    bool delay_loaded;
    std::vector<std::string> functions;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
    *out << seen.name << (seen.delay_loaded ? " (delay)" : "") << ":";
    for (const std::string& f : seen.functions) *out << " " << f;
}

std::vector<Seen> SeenImports(const PeImageInfo& info) {
    std::vector<Seen> seen;
    for (const ImportedLibrary& library : info.imports) {
        Seen s{library.name, library.delay_loaded, {}};
        for (const ImportedFunction& f : library.functions)
            s.functions.push_back(f.ordinal ? "#" + std::to_string(*f.ordinal) : f.name);
        seen.push_back(s);
    }
    return seen;
}

struct ImportCase {
    const char* name;
    std::vector<FixtureImport> imports;
    FixtureLayout layout;
    std::vector<Seen> expected;
};

void PrintTo(const ImportCase& c, std::ostream* out) { *out << c.name; }

const ImportCase kImportCases[] = {
    {"by_name_from_two_libraries",
     {{"KERNEL32.dll", {"GetModuleHandleA", "LoadLibraryA"}}, {"MSS32.DLL", {"_AIL_startup@0"}}},
     {},
     {{"KERNEL32.dll", false, {"GetModuleHandleA", "LoadLibraryA"}}, {"MSS32.DLL", false, {"_AIL_startup@0"}}}},
    {"by_ordinal_among_names",
     {{"mss32.dll", {"_AIL_startup@0", "#17", "#65535", "RIB_register_interface"}}},
     {},
     {{"mss32.dll", false, {"_AIL_startup@0", "#17", "#65535", "RIB_register_interface"}}}},
    {"x86_64_entries_of_eight_bytes",
     {{"mss32.dll", {"#3", "_AIL_shutdown@0"}}, {"user32.dll", {"MessageBoxA"}, true}},
     {.pe32_plus = true},
     {{"mss32.dll", false, {"#3", "_AIL_shutdown@0"}}, {"user32.dll", true, {"MessageBoxA"}}}},
    {"delay_loaded_after_the_ordinary_ones",
     {{"mss32.dll", {"_AIL_ms_count@0", "#9"}, true}, {"KERNEL32.dll", {"Sleep"}}},
     {.program = true},
     {{"KERNEL32.dll", false, {"Sleep"}}, {"mss32.dll", true, {"_AIL_ms_count@0", "#9"}}}},
    {"delay_descriptors_with_virtual_addresses",
     {{"mss32.dll", {"_AIL_lock@0", "#2"}, true}},
     {.delay_by_address = true},
     {{"mss32.dll", true, {"_AIL_lock@0", "#2"}}}},
    {"no_name_table",
     {{"mss32.dll", {"_AIL_unlock@0", "#4"}}},
     {.without_name_table = true},
     {{"mss32.dll", false, {"_AIL_unlock@0", "#4"}}}},
    {"no_imports", {}, {}, {}},
};

class PeImageImports : public ::testing::TestWithParam<ImportCase> {};

TEST_P(PeImageImports, AreReadAsTheLoaderSeesThem) {
    const ImportCase& c = GetParam();
    const auto info = ReadPeImage(test::PeWithImports(c.imports, c.layout));
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->cut_short);
    EXPECT_FALSE(info->imports_damaged);
    EXPECT_EQ(SeenImports(*info), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PeImageImports, ::testing::ValuesIn(kImportCases),
                         [](const ::testing::TestParamInfo<ImportCase>& info) { return info.param.name; });

// Tables the loader refuses to load: the file is damaged, and nothing the
// reader gives comes from outside the file.
TEST(PeImageImportsDamaged, ATableOutsideTheSectionsOrWithoutAnEndIsDamaged) {
    const std::vector<FixtureImport> imports{{"mss32.dll", {"_AIL_startup@0"}}};
    {
        const auto info = ReadPeImage(test::PeWithImports(imports, {.import_directory_outside = true}));
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->imports_damaged);
        EXPECT_TRUE(info->imports.empty());
    }
    {
        // The name table's end (its zero entry) and everything after it overwritten: its entries
        // point outside the file, and nothing ends it.
        std::vector<std::uint8_t> file = test::PeWithImports(imports);
        const auto intact = ReadPeImage(file);
        ASSERT_TRUE(intact);
        ASSERT_FALSE(intact->imports_damaged);
        for (std::size_t at = 0x200 + 40 + 4; at < file.size(); ++at) file[at] = 0x11;
        const auto info = ReadPeImage(file);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->imports_damaged);
    }
    {
        // The Delay Import directory (entry 13 of the i386 file's data directories, at 0x120) points
        // outside the sections: the loader never reads that table, so the file is whole; the
        // ordinary imports are read.
        std::vector<std::uint8_t> file =
            test::PeWithImports({{"KERNEL32.dll", {"Sleep"}}, {"mss32.dll", {"_AIL_startup@0"}, true}});
        ASSERT_EQ(ReadPeImage(file)->imports.size(), 2u);
        file[0x120 + 1] = 0x80;  // RVA 0x8000 and up
        const auto info = ReadPeImage(file);
        ASSERT_TRUE(info);
        EXPECT_FALSE(info->imports_damaged);
        EXPECT_EQ(SeenImports(*info), (std::vector<Seen>{{"KERNEL32.dll", false, {"Sleep"}}}));
    }
}

// The release build's i686 stand-in game, linked by the toolchain: its
// import of mss32.dll is _AIL_startup@0 alone.
TEST(PeImageImportsLinked, TheStandInGameImportsAilStartupFromMss32) {
    const std::string file = test::FileText(std::filesystem::path(QUAYSIDE_RELEASE_BUILD) /
                                            "standin/host/game32/variants/r1/gta-vc.exe");
    ASSERT_FALSE(file.empty());
    const auto info = ReadPeImage(std::vector<std::uint8_t>(file.begin(), file.end()));
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->imports_damaged);
    std::vector<Seen> mss32;
    for (const Seen& library : SeenImports(*info))
        if (library.name == "mss32.dll") mss32.push_back(library);
    EXPECT_EQ(mss32, (std::vector<Seen>{{"mss32.dll", false, {"_AIL_startup@0"}}}));
    EXPECT_EQ(info->imports.size(), 2u) << "KERNEL32.dll and mss32.dll";
}

}  // namespace
}  // namespace quayside
