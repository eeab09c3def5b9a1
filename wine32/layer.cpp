#include "wine32/layer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace wine32 {

namespace {

constexpr const char* kLoader = "/usr/lib/wine/wine";
constexpr const char* kQemu = "/usr/bin/qemu-i386-static";
constexpr const char* kBinfmt = "/proc/sys/fs/binfmt_misc/qemu-i386";

std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

fs::path SkipNote() { return e2e::native_build_dir() / "wine32" / "skipped.txt"; }

}  // namespace

std::string WhyUnavailable() {
    // tools/install-deps.sh sets all of it up when run as root where it can be done.
    if (!fs::exists(kQemu)) return std::string(kQemu) + " is missing (package qemu-user-static)";
    if (!fs::exists("/proc/sys/fs/binfmt_misc/register")) return "binfmt_misc is not mounted at /proc/sys/fs/binfmt_misc";
    if (!fs::exists(kBinfmt))
        return "i386 ELF files are not registered with binfmt_misc (no " + std::string(kBinfmt) + ")";
    if (FirstLine(kBinfmt) != "enabled") return std::string(kBinfmt) + " is disabled";
    if (!fs::exists(kLoader)) return std::string(kLoader) + " is missing (package wine32:i386)";
    return {};
}

e2e::WineKind Kind() {
    e2e::WineKind kind;
    kind.loader = kLoader;
    kind.env = {{"WINEARCH", "win32"}, {"QEMU_RESERVED_VA", kReservedVa}, {"QEMU_GUEST_BASE", "0"}};
    return kind;
}

fs::path Prefix() { return e2e::native_build_dir() / "wine32" / "wineprefix"; }

e2e::WineSession Session() { return e2e::WineSession(Prefix(), Kind()); }

namespace {

int RunServer(const std::string& option) {
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "WINEPREFIX=" + Prefix().string()};
    for (const auto& [name, value] : Kind().env) env.push_back(name + "=" + value);
    return e2e::run_program({e2e::kWineServer, option}, env, std::chrono::minutes(2));
}

}  // namespace

bool KeepSessionUp(int seconds) {
    EndSession();
    return RunServer("-p" + std::to_string(seconds)) == 0;
}

void EndSession() { RunServer("-k"); }

fs::path ShippedDir() { return e2e::source_dir() / "dist"; }
fs::path ReleaseBuildDir() { return QUAYSIDE_WINE32_RELEASE_DIR; }
fs::path UiDriver() { return ReleaseBuildDir() / "wine32" / "quayside_ui_driver32.exe"; }

fs::path FreshWorkDir(const std::string& name) {
    const fs::path dir = e2e::native_build_dir() / "wine32" / "work" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

int RunTests(int argc, char** argv) {
    const std::string why = WhyUnavailable();
    if (!why.empty()) {
        std::printf("SKIPPED: the wine32 layer cannot run on this machine: %s\n", why.c_str());
        fs::create_directories(SkipNote().parent_path());
        e2e::write_file(SkipNote(), why + "\n");
        return kSkipped;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace wine32
