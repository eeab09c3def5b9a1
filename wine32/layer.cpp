/*
 * Prepares and starts i386 wine under qemu for the layer's tests, or finds out why that cannot be
 * done. The checks and the setting's functions return an empty string for success and a reason
 * otherwise, and RunTests turns such a reason into a skip. Kind reads vm.mmap_min_addr afresh
 * through WhyNoMemoryAccess, so RaiseMinAddr has to come before any server or session that needs
 * another process's memory. RestoreMinAddr undoes the raise from the saved file.
 */
#include "wine32/layer.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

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
fs::path MemorySkipNote() { return e2e::native_build_dir() / "wine32" / "skipped-memory.txt"; }

// The number a setting file holds (its first line), or nothing.
std::optional<unsigned long> NumberIn(const fs::path& file) {
    std::ifstream in(file);
    unsigned long value = 0;
    // A missing file, text that is no number and a number too large all end here alike.
    if (!(in >> value)) return std::nullopt;
    return value;
}

// Writes a number into a setting file as `sysctl -w` does; empty, or why not.
std::string WriteNumber(const fs::path& file, unsigned long value) {
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (out == nullptr) return std::strerror(errno);
    const bool written = std::fprintf(out, "%lu\n", value) > 0;
    // Kept because fclose may change errno before the message is made.
    const int error = errno;
    // The output is buffered, so a refusal by the kernel may show only when fclose flushes it;
    // both results count.
    if (std::fclose(out) != 0 || !written) return std::strerror(written ? errno : error);
    if (NumberIn(file) != value) return "it reads back as another value";
    return {};
}

}  // namespace

// With 4096 found, `saved` gets 4096 and the setting 65536. If that run is interrupted, the next
// one finds 65536 and returns at once, leaving the saved 4096 for RestoreMinAddr.
std::string RaiseMinAddr(const fs::path& setting, const fs::path& saved) {
    const auto now = NumberIn(setting);
    if (!now) return setting.string() + " cannot be read";
    if (*now >= kLowestGuestMapping) return {};
    // A value saved by a run that was interrupted is the machine's own; the
    // one found now may be a leftover of this layer's, so it is kept only
    // when nothing was saved.
    const bool saved_here = !NumberIn(saved).has_value();
    // Saving comes before raising, so an interruption between the two cannot lose the machine's
    // value.
    if (saved_here) {
        std::error_code ignored;
        // An error here needs no report of its own: the write into the folder then fails and gives
        // the reason.
        fs::create_directories(saved.parent_path(), ignored);
        if (const std::string why = WriteNumber(saved, *now); !why.empty())
            return "the value found (" + std::to_string(*now) + ") cannot be kept in " + saved.string() + ": " + why;
    }
    if (const std::string why = WriteNumber(setting, kLowestGuestMapping); !why.empty()) {
        // Only a file made by this call is removed; an older one still holds the value to put
        // back.
        if (saved_here) fs::remove(saved);
        return "vm.mmap_min_addr is " + std::to_string(*now) + " and cannot be raised to " +
               std::to_string(kLowestGuestMapping) + " (" + setting.string() + ": " + why + ")";
    }
    return {};
}

std::string RestoreMinAddr(const fs::path& setting, const fs::path& saved) {
    if (!fs::exists(saved)) return {};
    const auto original = NumberIn(saved);
    if (!original) return saved.string() + " holds no number";
    if (const std::string why = WriteNumber(setting, *original); !why.empty())
        return "vm.mmap_min_addr cannot be put back to " + std::to_string(*original) + " (" + setting.string() +
               ": " + why + ")";
    // Removed last, so a failed write above leaves the value for another try.
    fs::remove(saved);
    return {};
}

fs::path SavedMinAddr() { return e2e::native_build_dir() / "wine32" / "mmap_min_addr.saved"; }

std::string WhyNoMemoryAccess() {
    const auto now = NumberIn(kMinAddrSetting);
    if (!now) return std::string(kMinAddrSetting) + " cannot be read";
    if (*now < kLowestGuestMapping)
        return "vm.mmap_min_addr is " + std::to_string(*now) + ", below " + std::to_string(kLowestGuestMapping) +
               ", and the layer's set-up could not raise it (run as root where /proc/sys is writable): qemu cannot "
               "put the guest at address 0, so wine cannot reach another process's memory";
    return {};
}

// Each check builds on the ones before it, so the reason names the first thing to set up: the
// binfmt_misc mount, then the i386 entry, then whether that entry is enabled.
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
    kind.env = {{"WINEARCH", "win32"}, {"QEMU_RESERVED_VA", kReservedVa}};
    // Left out when the setting is too low, as qemu would not start with it. A running server
    // keeps the environment it was started with, so a later raise does not reach it.
    if (WhyNoMemoryAccess().empty()) kind.env.emplace_back("QEMU_GUEST_BASE", "0");
    return kind;
}

fs::path Prefix() { return e2e::native_build_dir() / "wine32" / "wineprefix"; }

e2e::WineSession Session() { return e2e::WineSession(Prefix(), Kind()); }

namespace {

// WINEPREFIX decides which wineserver the option reaches, so other prefixes' servers are left
// alone.
int RunServer(const std::string& option) {
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "WINEPREFIX=" + Prefix().string()};
    for (const auto& [name, value] : Kind().env) env.push_back(name + "=" + value);
    return e2e::run_program({e2e::kWineServer, option}, env, std::chrono::minutes(2));
}

}  // namespace

// KeepSessionUp(600) ends the old server, then runs wineserver with -p600. The result of ending is
// not looked at, so having no server to end is no failure.
bool KeepSessionUp(int seconds) {
    EndSession();
    return RunServer("-p" + std::to_string(seconds)) == 0;
}

void EndSession() { RunServer("-k"); }

fs::path ShippedDir() { return e2e::source_dir() / "dist"; }
fs::path ReleaseBuildDir() { return QUAYSIDE_WINE32_RELEASE_DIR; }
fs::path UiDriver() { return ReleaseBuildDir() / "wine32" / "quayside_ui_driver32.exe"; }

// Deletes whatever an earlier call with the same name left, so call it once, before placing files;
// tests that run at the same time need different names.
fs::path FreshWorkDir(const std::string& name) {
    const fs::path dir = e2e::native_build_dir() / "wine32" / "work" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Wine itself is checked first, so the memory note is written only where wine could run. A skip
// returns before GoogleTest is set up, and RUN_ALL_TESTS returns 0 or 1, so 77 cannot be mistaken
// for a test result.
int RunTests(int argc, char** argv, Needs needs) {
    const std::string why = WhyUnavailable();
    if (!why.empty()) {
        std::printf("SKIPPED: the wine32 layer cannot run on this machine: %s\n", why.c_str());
        fs::create_directories(SkipNote().parent_path());
        e2e::write_file(SkipNote(), why + "\n");
        return kSkipped;
    }
    if (needs == Needs::MemoryOfAnotherProcess) {
        if (const std::string no_access = WhyNoMemoryAccess(); !no_access.empty()) {
            std::printf("SKIPPED: this test needs another process's memory under i386 wine: %s\n", no_access.c_str());
            fs::create_directories(MemorySkipNote().parent_path());
            e2e::write_file(MemorySkipNote(), no_access + "\n");
            return kSkipped;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace wine32
