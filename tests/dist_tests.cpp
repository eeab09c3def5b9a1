// What a player unpacks into the game folder, as the release build lays it
// out (build/release/dist), and its release archive: exactly the player's
// files, none under the name of one of the game's, the archive named after
// the version that the files' version resources carry, and the readme plain
// text with CR LF line ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "launcher/setup/PeImage.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kLayout = fs::path(QUAYSIDE_RELEASE_BUILD) / "dist";

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a command and returns its output.
std::string Output(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

std::vector<fs::path> Archives() {
    std::vector<fs::path> archives;
    for (const auto& entry : fs::directory_iterator(kLayout))
        if (entry.path().extension() == ".zip") archives.push_back(entry.path());
    return archives;
}

std::set<std::string> ArchiveNames(const fs::path& archive) {
    std::set<std::string> names;
    std::istringstream list(Output("'" QUAYSIDE_CMAKE "' -E tar tf '" + archive.string() + "'"));
    for (std::string name; std::getline(list, name);)
        if (!name.empty()) names.insert(name);
    return names;
}

TEST(Dist, TheArchiveHoldsExactlyThePlayersFilesAndNoNameOfTheGame) {
    const auto archives = Archives();
    ASSERT_EQ(archives.size(), 1u);
    const std::set<std::string> names = ArchiveNames(archives[0]);
    EXPECT_EQ(names, (std::set<std::string>{"quayside.exe", "quayside.ini", "soundgate.dll", "opbridge.asi",
                                             "streetflow.asi", "streetflow.cfg", "quayside-readme.txt"}));
    // Unpacked over the game folder, nothing of the game's is replaced.
    for (const char* game_file : {"gta-vc.exe", "mss32.dll", "mss32hooked.dll", "vcversion.dll", "readme.txt",
                                  "gta_vc.set"})
        EXPECT_EQ(names.count(game_file), 0u) << game_file;
    // The layout holds the same files, and the archive holds them byte for byte.
    std::set<std::string> laid_out;
    for (const auto& entry : fs::directory_iterator(kLayout))
        if (entry.path() != archives[0]) laid_out.insert(entry.path().filename().string());
    EXPECT_EQ(laid_out, names);
    const fs::path unpacked = fs::temp_directory_path() / ("quayside_dist_" + std::to_string(getpid()));
    fs::remove_all(unpacked);
    fs::create_directories(unpacked);
    Output("cd '" + unpacked.string() + "' && '" QUAYSIDE_CMAKE "' -E tar xf '" + archives[0].string() + "'");
    for (const std::string& name : names)
        EXPECT_EQ(FileText(unpacked / name), FileText(kLayout / name)) << name;
    fs::remove_all(unpacked);
}

TEST(Dist, TheArchiveIsNamedAfterTheVersionOfTheFiles) {
    const auto archives = Archives();
    ASSERT_EQ(archives.size(), 1u);
    for (const char* name : {"quayside.exe", "soundgate.dll", "opbridge.asi", "streetflow.asi"}) {
        const std::string bytes = FileText(kLayout / name);
        const auto info = quayside::ReadPeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(info && info->version) << name;
        EXPECT_EQ(archives[0].filename().string(), "quayside-" + info->version->file_version + ".zip") << name;
    }
}

TEST(Dist, TheBridgeIsQuaysidesUnderANameOfItsOwn) {
    const std::string bytes = FileText(kLayout / "soundgate.dll");
    const auto info = quayside::ReadPeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->export_name, "soundgate.dll");
    EXPECT_EQ(std::count(info->exports.begin(), info->exports.end(), "_AIL_startup@0"), 1);
}

TEST(Dist, TheReadmeIsPlainTextWithCrLfLineEnds) {
    const std::string text = FileText(kLayout / "quayside-readme.txt");
    ASSERT_FALSE(text.empty());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        ASSERT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << i << " is " << int(c);
        if (c == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare line feed at " << i;
        }
        if (c == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "a bare carriage return at " << i;
        }
    }
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // What it must tell a player.
    for (const char* piece : {"quayside.exe -install", "quayside.exe -uninstall", "quayside.exe -check",
                              "Advanced...", "US 1.0 and 1.1, Australian 1.0", "German 1.0 and 1.1", "Wine"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
}

}  // namespace
