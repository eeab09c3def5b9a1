// The memory component over the real system calls: starts a stand-in host
// suspended, checks its release, reads and writes through the groups (also
// into its read-only code), checks that the page protection comes back, and
// ends the host. Prints one line per failed check; exit code 0 when all pass.
//
// Usage: win32_memory_check <gta-vc.exe> <expected release 0..7> [more pairs]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/memory/GTAMemory.hpp"
#include "launcher/memory/win32_process_memory.hpp"

namespace {

// Counts over all hosts of the run. main takes differences of it for the line of each host and its
// final value for the exit code.
int failures = 0;

// A failed check is counted and the run goes on, so one early failure can bring further ones after
// it.
void check(bool condition, const char* what) {
    if (!condition) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

// Turns a Unix path into the form Wine understands, where drive Z: is by default the root of the
// Unix file system: "/tmp/gta-vc.exe" becomes "Z:\tmp\gta-vc.exe". A path that does not start with
// a slash only has its slashes turned.
std::string windows_path(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// Returns 0 when the query fails. No page protection constant has that value, so the caller can
// tell the two apart.
DWORD protection_of(HANDLE process, quayside::HostAddress address) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQueryEx(process, reinterpret_cast<LPCVOID>(static_cast<ULONG_PTR>(address)), &info, sizeof info) == 0)
        return 0;
    return info.Protect;
}

// Original values are read before the first write to the same property, so the order of the checks
// matters. The writes stay in this host, which is ended afterwards.
void check_vice_city(quayside::TGTAMemory& memory) {
    using namespace quayside;
    auto& map = memory.Map();
    check(map.BuildingsLimit() == 7000, "original buildings limit reads 7000");
    const HostAddress code = memory.Addresses().BuildingsLimitAddress();
    // Taken before the first write, as it is the value the page must show again afterwards.
    const DWORD before = protection_of(reinterpret_cast<HANDLE>(memory.ProcessHandle()), code);
    // Tests for the writing bits with a mask because modifier flags may be set in the same value.
    // Without this check the write below would not prove that read-only code can be changed.
    check(before != 0 && (before & (PAGE_READWRITE | PAGE_EXECUTE_READWRITE | PAGE_WRITECOPY |
                                    PAGE_EXECUTE_WRITECOPY)) == 0,
          "host code is not writable");
    map.SetBuildingsLimit(9000);
    check(map.BuildingsLimit() == 9000, "a write into host code reads back");
    check(protection_of(reinterpret_cast<HANDLE>(memory.ProcessHandle()), code) == before,
          "the code page keeps its protection");

    // 300 is 0x12C, and its low byte 0x2C is 44, which is the value that reads back.
    map.SetVehiculesLimit(300);
    check(map.VehiculesLimit() == 44, "a one-byte limit keeps the low byte");
    memory.System().SetStreamingMemory(45);
    check(memory.System().StreamingMemory() == 45, "streaming memory reads back");

    check(memory.System().UserFolder() == "\\GTA Vice City User Files", "user folder reads as the host has it");
    memory.System().SetUserFolder("\\Quayside User Files");
    check(memory.System().UserFolder() == "\\Quayside User Files", "user folder is rewritten");

    check(memory.Audio().GetSoundName(3) == "DOOR0", "a sound name reads through its record");
    // Nine characters go in and the first seven come back, so a long name is cut and does not run
    // into the next one.
    memory.Audio().SetSoundName(3, "ABCDEFGHI");
    check(memory.Audio().GetSoundName(3) == "ABCDEFG", "a sound name stays in its slot");
    memory.Audio().SetPath(0, "AUDIO\\NEW.WAV");
    check(memory.Audio().GetPath(0) == "AUDIO\\NEW.WAV", "a wave path is rewritten");

    memory.HUD().HealthText()->SetColor(0x32AAEB);
    check(memory.HUD().HealthText()->Color() == 0x32AAEB, "a HUD colour reads back");
    memory.GameParameters().SetWeaponIndexOnCar2Entrance(3);
    check(memory.GameParameters().WeaponIndexOnCar2Entrance() == 3, "the entrance weapon reads back");

    // 0x90 is the one-byte x86 instruction that does nothing, so five of them blank out a
    // five-byte instruction.
    const std::uint8_t nops[5] = {0x90, 0x90, 0x90, 0x90, 0x90};
    check(memory.WriteTranslated(0x4A6556, nops) == 5, "a raw patch writes five bytes");
}

}  // namespace

// Takes one host through its whole life: creation, start, release check, changes and end. Release
// 0 means that the start must be refused.
void check_host(const std::string& host, int release) {
    // Both services are declared before the memory object, so they are destroyed after it.
    quayside::Win32ProcessMemory system;
    quayside::Win32VersionLibrary version;
    quayside::TGTAMemory memory(system, version);
    check(memory.ProcessHandle() == 0, "no host is attached at creation");
    memory.SetRunPath(host);
    memory.SetRun(true);
    if (release == 0) {
        check(!memory.Run() && memory.ProcessHandle() == 0, "a host of no known release is refused");
        return;
    }
    check(memory.Run(), "the host starts");
    check(memory.GTAVersion() == release, "the release is detected");
    if (memory.IsViceCity()) check_vice_city(memory);
    // Stopping resets the process handle to 0, so a second handle is needed to see the process
    // end. It must be made before SetRun(false), and the SYNCHRONIZE right is enough for waiting.
    HANDLE watched = nullptr;
    DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(memory.ProcessHandle()), GetCurrentProcess(),
                    &watched, SYNCHRONIZE, FALSE, 0);
    memory.SetRun(false);
    check(!memory.Run() && memory.ProcessHandle() == 0, "the host is detached when stopped");
    // Waits up to ten seconds, as termination may finish a little later than the call. If the
    // duplication failed, the check fails without waiting.
    check(watched != nullptr && WaitForSingleObject(watched, 10000) == WAIT_OBJECT_0, "the host has ended");
    if (watched != nullptr) CloseHandle(watched);
}

int main(int argc, char** argv) {
    // With the program name, complete pairs give an odd count: 3 for one pair, 5 for two. A count
    // of 4 leaves a path without its release and ends with code 2, apart from the 1 of failed
    // checks.
    if (argc < 3 || argc % 2 != 1) {
        std::printf("usage: win32_memory_check <gta-vc.exe> <release> [<gta-vc.exe> <release> ...]\n");
        return 2;
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        // Remembered so that the line printed below shows the failures of this host alone.
        const int before = failures;
        check_host(windows_path(argv[i]), std::atoi(argv[i + 1]));
        std::printf("%s (release %s): %d failed checks\n", argv[i], argv[i + 1], failures - before);
    }
    return failures == 0 ? 0 : 1;
}
