/*
 * Starts one host process suspended and looks after its process, thread and job handles, where 0
 * means none held. Start fills the three, Resume gives up the job and then the thread, and
 * Terminate or Close drops what is left. Every system call goes through FSystem.
 */
#include "launcher/StartedHost.hpp"

#include "launcher/memory/GTAMemory.hpp"

namespace quayside {

std::string HostCommandLine(std::string_view program_path, std::string_view parameters) {
    std::string line = "\"" + std::string(program_path) + "\"";
    if (!parameters.empty()) line += " " + std::string(parameters);
    return line;
}

std::string FolderOf(std::string_view program_path) {
    const std::size_t separator = program_path.find_last_of("\\/");
    if (separator == std::string_view::npos) return {};
    // A drive's root keeps its separator: "C:" alone would be that drive's current folder.
    if (separator == 2 && program_path[1] == ':') return std::string(program_path.substr(0, 3));
    return std::string(program_path.substr(0, separator));
}

bool TStartedHost::Start(const std::string& program_path, const std::string& parameters) {
    HostHandle thread = 0;
    const HostHandle process =
        FSystem->start_suspended(HostCommandLine(program_path, parameters), FolderOf(program_path), thread);
    if (process == 0) {
        // Taken before the calls below, which could replace the system's last error.
        const std::uint32_t code = FSystem->last_error();
        FSystem->debug_output(SystemErrorText(*FSystem, "CreateProcess", true));
        FStartFailure = "Starting \"" + program_path + "\" failed: " + SystemReason(*FSystem, code);
        FStartError = code;
        return false;
    }
    FStartFailure.clear();
    FStartError = 0;
    // Handles of an earlier host are dropped only once the new process exists, so a failed start
    // leaves them in place.
    Close();
    FHostProcess = process;
    FHostThread = thread;
    FHostJob = FSystem->hold_in_job(process);
    return true;
}

bool TStartedHost::Resume() {
    if (FHostThread == 0) return false;
    // Once it runs, the game must outlive the launcher.
    if (FHostJob != 0) {
        // A refusal returns with job and thread handles kept, so Resume can be called again.
        if (!FSystem->release_job(FHostJob)) return false;
        FHostJob = 0;
    }
    const bool resumed = FSystem->resume_thread(FHostThread);
    if (resumed) {
        FSystem->close_handle(FHostThread);
        // Zero makes a second Resume return false at its first test.
        FHostThread = 0;
    }
    return resumed;
}

void TStartedHost::Terminate() {
    if (FHostProcess != 0) FSystem->terminate_process(FHostProcess, 0);
    Close();
}

void TStartedHost::Close() {
    if (FHostThread != 0) FSystem->close_handle(FHostThread);
    if (FHostProcess != 0) FSystem->close_handle(FHostProcess);
    if (FHostJob != 0) FSystem->close_handle(FHostJob);
    // Zeroing lets Close run again, as the destructor does after Terminate, without closing a
    // handle twice.
    FHostThread = FHostProcess = FHostJob = 0;
}

}  // namespace quayside
