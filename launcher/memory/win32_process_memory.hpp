// The system calls of TGTAMemory over the Win32 API, and the binding of the
// host version service "vcversion.dll". Windows builds only.
#pragma once

#include <string>
#include <vector>

#include "launcher/memory/process_memory.hpp"

namespace quayside {

class Win32ProcessMemory : public ProcessMemory {
public:
    bool read(HostHandle process, HostAddress address, void* buffer, std::size_t size, std::size_t& done) override;
    bool write(HostHandle process, HostAddress address, const void* buffer, std::size_t size,
               std::size_t& done) override;
    bool protect(HostHandle process, HostAddress address, std::size_t size, std::uint32_t protection,
                 std::uint32_t& old_protection) override;
    bool close_handle(HostHandle handle) override;
    HostHandle duplicate_handle(HostHandle handle) override;
    HostHandle open_process(std::uint32_t process_id, std::uint32_t access) override;
    HostHandle create_suspended_process(const std::string& command_line) override;
    HostHandle start_suspended(const std::string& command_line, const std::string& folder,
                               HostHandle& thread) override;
    bool resume_thread(HostHandle thread) override;
    bool terminate_process(HostHandle process, std::uint32_t exit_code) override;
    HostHandle hold_in_job(HostHandle process) override;
    bool release_job(HostHandle job) override;
    bool file_exists(const std::string& path) override;
    HostWindow find_window(const char* window_class, const char* window_name) override;
    std::uint32_t window_process_id(HostWindow window) override;
    bool window_class(HostWindow window, std::string& window_class) override;
    bool window_text(HostWindow window, std::string& text) override;
    bool set_window_text(HostWindow window, const std::string& text) override;
    std::uint32_t last_error() override;
    bool format_message(std::uint32_t code, std::string& text) override;
    void debug_output(const std::string& text) override;
};

// Takes the current folder out of the library search of the launcher and of
// what the system loads for it (delay-loaded libraries too). Run first thing.
void KeepCurrentFolderOutOfLibrarySearch();

// The full paths "vcversion.dll" is loaded from, in order: beside the
// launcher, then beside the game (once when they are the same folder).
std::vector<std::string> VersionLibraryPaths(const std::string& launcher_folder, const std::string& game_folder);

// "vcversion.dll" by its full path: beside the launcher, else beside the
// game, where players put it and the plug-ins find it. Never by its bare
// name, which the system would also look for in the current folder. The
// bound exports are kept once for the whole program, so every instance
// translates the same way.
class Win32VersionLibrary : public VersionLibrary {
public:
    ~Win32VersionLibrary() override;

    bool load() override;
    bool loaded() const override;
    bool bind() override;
    bool bound() const override;
    std::string missing_export() const override;
    void free() override;
    std::uint32_t detect_version(HostHandle process) override;
    HostAddress adjust_offset(HostAddress address, std::uint32_t release) override;

    // The folder of the game's program (no trailing backslash needed).
    void SetGameFolder(std::string folder) { game_folder_ = std::move(folder); }

private:
    void* module_ = nullptr;
    std::string game_folder_;
    std::string missing_export_;
};

}  // namespace quayside
