// The host process that the launcher starts: its program path quoted on the
// command line, started suspended in the program's own folder, its process
// and main-thread handles, held in a job until it is resumed once, or
// terminated. Platform-neutral:
// the calls go through ProcessMemory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/memory/process_memory.hpp"

namespace quayside {

// The quoted program path, then the parameters after one blank (none when
// empty). The quotes keep a path with blanks one program name, so that no
// other program along that path can be started in its place.
std::string HostCommandLine(std::string_view program_path, std::string_view parameters);
// The folder of a full program path ("C:\Games" for "C:\Games\gta-vc.exe",
// "C:\" for a program at a drive's root); empty when the path names no folder.
std::string FolderOf(std::string_view program_path);

class TStartedHost {
public:
    explicit TStartedHost(ProcessMemory& system) : FSystem(&system) {}
    ~TStartedHost() { Close(); }
    TStartedHost(const TStartedHost&) = delete;
    TStartedHost& operator=(const TStartedHost&) = delete;

    // Starts `program_path` (a full path) with `parameters`, suspended, in the
    // program's folder. On failure nothing changes but StartFailure, and the
    // system's error goes to the debug output.
    bool Start(const std::string& program_path, const std::string& parameters);
    // After a failed Start: "Starting "<program>" failed: <the system's
    // text> (error <code>)"; empty after a start that went through.
    const std::string& StartFailure() const { return FStartFailure; }
    // The system's error code of a failed Start; 0 after one that went through.
    std::uint32_t StartError() const { return FStartError; }
    HostHandle Process() const { return FHostProcess; }
    // Resumes the main thread, whose handle is closed then: nothing resumes
    // it twice. Just before, the host is let out of its job; when that is
    // refused, it is not resumed.
    bool Resume();
    // Ends a started host with exit code 0 and closes its handles.
    void Terminate();
    // Closes the handles. A resumed host is left alone; one that was not ends
    // with its job (where the system holds it in one).
    void Close();

private:
    ProcessMemory* FSystem;
    HostHandle FHostProcess = 0;
    HostHandle FHostThread = 0;
    // The job that ends the host when the launcher ends before the resume; 0 when none.
    HostHandle FHostJob = 0;
    std::string FStartFailure;
    std::uint32_t FStartError = 0;
};

}  // namespace quayside
