// The launch benchmark's yardsticks (x86_64 Windows program, run under
// wine64). Without counts it is the bare program: it starts the stand-in host
// suspended, in its folder, and resumes it. With counts it is the floor
// program: between the start and the resume it also makes as many
// cross-process reads, writes and protection changes as one launch makes,
// each write between two protection changes as the launch makes them. The
// bytes it writes are those it read, so the host runs as it would.
//
//   quayside_launch_floor <host program> [reads writes protections]
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

// The host's release signature: 16 bytes that every stand-in host has.
const auto kPlace = reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(0x401000));
constexpr SIZE_T kBytes = 16;

bool CrossProcessCalls(HANDLE process, long reads, long writes, long protections) {
    unsigned char bytes[kBytes] = {};
    SIZE_T done = 0;
    for (long i = 0; i < reads; ++i)
        if (!ReadProcessMemory(process, kPlace, bytes, kBytes, &done)) return false;
    DWORD old = 0, ignored = 0;
    for (long i = 0; i < writes; ++i) {
        if (protections >= 2) {
            if (!VirtualProtectEx(process, kPlace, kBytes, PAGE_EXECUTE_READWRITE, &old)) return false;
            protections -= 2;
        }
        if (!WriteProcessMemory(process, kPlace, bytes, kBytes, &done)) return false;
        if (old != 0 && !VirtualProtectEx(process, kPlace, kBytes, old, &ignored)) return false;
        old = 0;
    }
    for (; protections > 0; --protections)
        if (!VirtualProtectEx(process, kPlace, kBytes, PAGE_EXECUTE_READ, &old)) return false;
    return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const int argc = __argc;
    char** argv = __argv;
    if (argc != 2 && argc != 5) return 2;
    const std::string program = argv[1];
    const std::string folder = program.substr(0, program.find_last_of("\\/"));
    std::string command_line = "\"" + program + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION host{};
    if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | NORMAL_PRIORITY_CLASS,
                        nullptr, folder.c_str(), &startup, &host))
        return 3;
    if (argc == 5 && !CrossProcessCalls(host.hProcess, std::atol(argv[2]), std::atol(argv[3]), std::atol(argv[4]))) {
        TerminateProcess(host.hProcess, 0);
        return 4;
    }
    const bool resumed = ResumeThread(host.hThread) != static_cast<DWORD>(-1);
    CloseHandle(host.hThread);
    CloseHandle(host.hProcess);
    return resumed ? 0 : 5;
}
