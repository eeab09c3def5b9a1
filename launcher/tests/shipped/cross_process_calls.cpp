/*
 * Gets the same three counts from two sources: the emulator's table of stub calls, and the text of
 * a wine relay trace searched for each function's call lines. The emulated counts are marked as
 * counted even when zero, the wine ones only after a clean exit with a call found.
 */
#include "launcher/tests/shipped/cross_process_calls.hpp"

#include <chrono>

#include "e2e/runner.hpp"

namespace quayside::shipped {

namespace {

std::size_t CountOf(const std::map<std::string, std::uint64_t>& calls, const char* name) {
    const auto it = calls.find(name);
    return it == calls.end() ? 0 : static_cast<std::size_t>(it->second);
}

// Lines "0024:Call KERNEL32.ReadProcessMemory(...)" of wine's relay trace.
std::size_t TracedCalls(const std::string& trace, const std::string& name) {
    // The "(" ends the name, so a search for VirtualProtect would not count VirtualProtectEx;
    // "Call" leaves out the trace's return lines.
    const std::string call = "Call KERNEL32." + name + "(";
    std::size_t count = 0;
    for (std::size_t at = trace.find(call); at != std::string::npos; at = trace.find(call, at + call.size())) ++count;
    return count;
}

}  // namespace

CrossProcessCalls CountEmulatedCalls(const emu::Process& process) {
    const auto calls = process.stub_calls();
    CrossProcessCalls counted;
    counted.counted = true;
    counted.reads = CountOf(calls, "ReadProcessMemory");
    counted.writes = CountOf(calls, "WriteProcessMemory");
    counted.protections = CountOf(calls, "VirtualProtectEx");
    return counted;
}

CrossProcessCalls CountWineCalls(const fs::path& game_folder) {
    e2e::WineSession wine(e2e::default_prefix());
    e2e::WineRun run;
    run.program = game_folder / "quayside.exe";
    run.working_dir = game_folder;
    // The relay channel prints the calls that TracedCalls looks for in the output.
    run.env = {{"WINEDEBUG", "+relay"},
               {"QUAYSIDE_HOST_DUMP", e2e::WineSession::windows_path(game_folder / "dump.bin")}};
    const e2e::WineResult result = wine.run(run);
    wine.wait_idle(std::chrono::minutes(2));
    CrossProcessCalls counted;
    counted.reads = TracedCalls(result.output, "ReadProcessMemory");
    counted.writes = TracedCalls(result.output, "WriteProcessMemory");
    counted.protections = TracedCalls(result.output, "VirtualProtectEx");
    // A total of zero is taken as a failed count, not as a launch without calls.
    counted.counted = result.exit_code == 0 && counted.total() > 0;
    if (!counted.counted) counted.output = "exit " + std::to_string(result.exit_code) + "\n" + result.output.substr(0, 4000);
    return counted;
}

}  // namespace quayside::shipped
