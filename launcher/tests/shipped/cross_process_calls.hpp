// The cross-process memory calls of one launch (ReadProcessMemory,
// WriteProcessMemory, VirtualProtectEx, from the launcher and from the
// version library it loads), counted in the emulated process and, for the
// x86_64 build, under wine64 from wine's trace of calls between modules.
#pragma once

#include <cstddef>
#include <string>

#include "emu/process.hpp"
#include "launcher/tests/shipped/shipped_launcher.hpp"

namespace quayside::shipped {

struct CrossProcessCalls {
    bool counted = false;
    std::size_t reads = 0, writes = 0, protections = 0;
    std::string output;  // what the wine run printed, when it could not be counted
    std::size_t total() const { return reads + writes + protections; }
};

CrossProcessCalls CountEmulatedCalls(const emu::Process& process);
// Runs quayside.exe of `game_folder` (the x86_64 build, laid out by
// e2e::PrepareGameFolder) under wine64 in the folder, the started game
// writing its image to dump.bin there and ending.
CrossProcessCalls CountWineCalls(const fs::path& game_folder);

}  // namespace quayside::shipped
