// The system calls of TGTAMemory over in-memory images of the stand-in host,
// for native tests. Each "process" is a standin::HostImage with a page
// protection of its own; writes need a writable page, as the system's do, so
// a write that forgets the protection change fails. Faults can be injected
// per call and per address range, and every debug-output line is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/memory/process_memory.hpp"
#include "standin/host/host_image.hpp"

namespace quayside {

// The system's error codes that the in-memory calls leave.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorNoAccess = 998;
inline constexpr std::uint32_t kErrorPartialCopy = 299;

inline constexpr std::uint32_t kImagePageSize = 0x1000;

class ImageProcessMemory : public ProcessMemory {
public:
    struct Process {
        std::uint32_t id = 0;
        standin::HostImage image{std::vector<std::uint8_t>{}};
        std::map<std::uint32_t, std::uint32_t> page_protection;  // page address -> protection
        bool terminated = false;
        std::uint32_t exit_code = 0;
        std::vector<std::pair<HostAddress, std::size_t>> failing_reads;
        std::vector<std::pair<HostAddress, std::size_t>> failing_writes;
        // Set for a process started with start_suspended.
        std::string command_line;
        std::string folder;
        bool suspended = false;
    };
    struct Window {
        std::string window_class;
        std::string text;
        std::uint32_t process_id = 0;
    };

    ImageProcessMemory();
    ~ImageProcessMemory() override;

    // A running process with the image of `variant` (every page read-write,
    // except code places, which are execute-read); returns its handle.
    HostHandle add_process(standin::Variant variant);
    HostHandle add_process(standin::HostImage image);
    Process* process(HostHandle handle);
    // Every process ever added, also after its last handle was closed.
    Process* process_by_id(std::uint32_t id);
    standin::HostImage& image(HostHandle handle);
    std::uint32_t protection_at(HostHandle handle, HostAddress address);
    void set_protection(HostHandle handle, HostAddress address, std::size_t size, std::uint32_t protection);

    // A program that create_suspended_process and start_suspended can start
    // by its command line.
    void add_program(const std::string& command_line, standin::Variant variant);
    HostWindow add_window(const std::string& window_class, const std::string& text, std::uint32_t process_id);

    // Injected faults. A failing range makes every read or write of that
    // process that touches it fail with kErrorPartialCopy; fail_protect can
    // fail any protection change by its number.
    void fail_reads_in(HostHandle handle, HostAddress address, std::size_t size) {
        process(handle)->failing_reads.push_back({address, size});
    }
    void fail_writes_in(HostHandle handle, HostAddress address, std::size_t size) {
        process(handle)->failing_writes.push_back({address, size});
    }
    std::function<bool(std::size_t call)> fail_protect;  // true: the call with this number (from 0) fails
    std::size_t protect_calls() const { return protect_calls_; }
    std::size_t window_searches() const { return window_searches_; }
    bool message_table_available = true;

    const std::vector<std::string>& debug_lines() const { return debug_lines_; }
    void clear_debug_lines() { debug_lines_.clear(); }
    // Process and thread handles not closed yet.
    std::size_t open_handles() const;
    std::size_t closed_handles() const { return closed_handles_; }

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
    bool file_exists(const std::string& path) override;
    HostWindow find_window(const char* window_class, const char* window_name) override;
    std::uint32_t window_process_id(HostWindow window) override;
    bool window_class(HostWindow window, std::string& window_class) override;
    bool window_text(HostWindow window, std::string& text) override;
    bool set_window_text(HostWindow window, const std::string& text) override;
    std::uint32_t last_error() override { return last_error_; }
    bool format_message(std::uint32_t code, std::string& text) override;
    void debug_output(const std::string& text) override { debug_lines_.push_back(text); }

    void set_last_error(std::uint32_t code) { last_error_ = code; }

private:
    using Ranges = std::vector<std::pair<HostAddress, std::size_t>>;
    static bool touches(const Ranges& ranges, HostAddress address, std::size_t size);
    Process* live_process(HostHandle handle);
    HostHandle new_handle(std::shared_ptr<Process> process);
    bool pages_allow(Process& process, HostAddress address, std::size_t size, bool writing) const;

    std::map<HostHandle, std::shared_ptr<Process>> handles_;
    std::map<HostHandle, std::shared_ptr<Process>> thread_handles_;  // main threads
    std::map<std::string, standin::Variant> programs_;
    std::map<HostWindow, Window> windows_;
    std::vector<std::shared_ptr<Process>> processes_;
    std::vector<std::string> debug_lines_;
    std::size_t protect_calls_ = 0;
    std::size_t window_searches_ = 0;
    std::size_t closed_handles_ = 0;
    HostHandle next_handle_ = 0x100;
    HostWindow next_window_ = 0x10000;
    std::uint32_t next_process_id_ = 1000;
    std::uint32_t last_error_ = 0;
};

// The stand-in version service over the in-memory processes: it recognises a
// stand-in host by its release signature and translates with the stand-in
// layout. Whether the library and each export exist can be set.
class StandinVersionLibrary : public VersionLibrary {
public:
    explicit StandinVersionLibrary(ImageProcessMemory& system) : system_(system) {}

    bool library_present = true;
    bool detect_export_present = true;
    bool adjust_export_present = true;

    std::size_t load_calls() const { return load_calls_; }
    std::size_t adjust_calls() const { return adjust_calls_; }
    std::size_t zero_adjust_calls() const { return zero_adjust_calls_; }

    bool load() override;
    bool loaded() const override { return loaded_; }
    bool bind() override;
    bool bound() const override { return bound_; }
    std::string missing_export() const override;
    void free() override { loaded_ = bound_ = false; }
    std::uint32_t detect_version(HostHandle process) override;
    HostAddress adjust_offset(HostAddress address, std::uint32_t release) override;

private:
    ImageProcessMemory& system_;
    bool loaded_ = false;
    bool bound_ = false;
    std::size_t load_calls_ = 0;
    std::size_t adjust_calls_ = 0;
    std::size_t zero_adjust_calls_ = 0;
};

}  // namespace quayside
