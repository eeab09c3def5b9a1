// The layer's raise of vm.mmap_min_addr and its restore, on a file that
// stands in for /proc/sys/vm/mmap_min_addr: raised to 65536 only when lower,
// the value found kept and put back, a value left by an interrupted run
// honoured as the original, never lowered, and a setting that cannot be
// written told as such with nothing left saved.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "emu/temp_folder.hpp"
#include "wine32/layer.hpp"

namespace {

namespace fs = wine32::fs;

std::string Text(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text, '\0');
    return text;
}

struct MinAddrCase {
    const char* name;
    std::string found;                 // the setting at the layer's start
    std::optional<std::string> left;   // a saved value left by an interrupted run
    std::string during;                // the setting while the layer runs
    std::optional<std::string> saved;  // the saved file during the run
    std::string after;                 // the setting once the layer ended
};

const MinAddrCase kCases[] = {
    {"lower: raised, then put back", "4096\n", std::nullopt, "65536\n", "4096\n", "4096\n"},
    {"zero: raised, then put back", "0\n", std::nullopt, "65536\n", "0\n", "0\n"},
    {"at 65536: left alone", "65536\n", std::nullopt, "65536\n", std::nullopt, "65536\n"},
    {"higher: never lowered", "131072\n", std::nullopt, "131072\n", std::nullopt, "131072\n"},
    {"after an interrupted run: the value it saved is the original", "65536\n", "4096\n", "65536\n", "4096\n",
     "4096\n"},
    {"interrupted before the raise: the saved value is kept", "4096\n", "0\n", "65536\n", "0\n", "0\n"},
};

TEST(Wine32MinAddr, IsRaisedForTheLayerAndPutBackAfterIt) {
    for (const MinAddrCase& c : kCases) {
        SCOPED_TRACE(c.name);
        emu::TempFolder folder("wine32_min_addr");
        const fs::path setting = folder.path() / "mmap_min_addr", saved = folder.path() / "build/mmap_min_addr.saved";
        e2e::write_file(setting, c.found);
        if (c.left) {
            fs::create_directories(saved.parent_path());
            e2e::write_file(saved, *c.left);
        }
        EXPECT_EQ(wine32::RaiseMinAddr(setting, saved), "");
        EXPECT_EQ(Text(setting), c.during);
        EXPECT_EQ(fs::exists(saved), c.saved.has_value());
        if (c.saved) {
            EXPECT_EQ(Text(saved), *c.saved);
        }
        // A second set-up (a test program's, or the next run's) changes nothing.
        EXPECT_EQ(wine32::RaiseMinAddr(setting, saved), "");
        EXPECT_EQ(Text(setting), c.during);

        EXPECT_EQ(wine32::RestoreMinAddr(setting, saved), "");
        EXPECT_EQ(Text(setting), c.after);
        EXPECT_FALSE(fs::exists(saved));
        // A second clean-up finds nothing to put back.
        EXPECT_EQ(wine32::RestoreMinAddr(setting, saved), "");
        EXPECT_EQ(Text(setting), c.after);
    }
}

// Where the setting cannot be written (not root, or /proc/sys read-only):
// told, with the value found, and nothing left saved. A read-only setting of
// the kernel's (0444: refused to root too) stands in for it.
TEST(Wine32MinAddr, ASettingThatCannotBeWrittenIsToldAndNothingIsSaved) {
    const fs::path read_only = "/proc/sys/kernel/cap_last_cap";
    ASSERT_TRUE(fs::exists(read_only));
    const std::string found = Text(read_only);
    emu::TempFolder folder("wine32_min_addr");
    const fs::path saved = folder.path() / "mmap_min_addr.saved";
    const std::string why = wine32::RaiseMinAddr(read_only, saved);
    EXPECT_NE(why.find("cannot be raised to 65536"), std::string::npos) << why;
    EXPECT_NE(why.find("is " + found.substr(0, found.size() - 1) + " "), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(saved));
    EXPECT_EQ(Text(read_only), found);
}

// Where the value found cannot be kept, the setting is not raised: it could
// not be put back.
TEST(Wine32MinAddr, IsNotRaisedWhenTheValueFoundCannotBeKept) {
    emu::TempFolder folder("wine32_min_addr");
    const fs::path setting = folder.path() / "mmap_min_addr";
    e2e::write_file(setting, "4096\n");
    e2e::write_file(folder.path() / "a file", "");
    const std::string why = wine32::RaiseMinAddr(setting, folder.path() / "a file" / "mmap_min_addr.saved");
    EXPECT_NE(why.find("cannot be kept"), std::string::npos) << why;
    EXPECT_EQ(Text(setting), "4096\n");
}

}  // namespace
