// The launcher's only way to the host process and to the system around it.
// TGTAMemory and its groups are written against these two interfaces, so the
// same code runs over the Win32 calls in the program and over an in-memory
// image of the stand-in host in the native tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/patch.hpp"

namespace quayside {

// A process handle as the system hands it out; 0 means none.
using HostHandle = std::uintptr_t;
// A window handle; 0 means none.
using HostWindow = std::uintptr_t;

// Page protections and access rights, with the system's values.
inline constexpr std::uint32_t kPageNoAccess = 0x01;
inline constexpr std::uint32_t kPageReadOnly = 0x02;
inline constexpr std::uint32_t kPageReadWrite = 0x04;
inline constexpr std::uint32_t kPageExecute = 0x10;
inline constexpr std::uint32_t kPageExecuteRead = 0x20;
inline constexpr std::uint32_t kPageExecuteReadWrite = 0x40;
// Terminate, memory operation, memory read, memory write.
inline constexpr std::uint32_t kHostProcessAccess = 0x39;

// Process, memory, window and error calls of the system. Every call that can
// fail returns false (or 0) and leaves the reason for last_error().
class ProcessMemory {
public:
    virtual ~ProcessMemory() = default;

    // Memory of another process. `done` receives the byte count the system reports.
    virtual bool read(HostHandle process, HostAddress address, void* buffer, std::size_t size, std::size_t& done) = 0;
    virtual bool write(HostHandle process, HostAddress address, const void* buffer, std::size_t size,
                       std::size_t& done) = 0;
    virtual bool protect(HostHandle process, HostAddress address, std::size_t size, std::uint32_t protection,
                         std::uint32_t& old_protection) = 0;

    // Processes. create_suspended_process runs `command_line` with inherited
    // handles, suspended, at normal priority; it returns the process handle
    // (the handle of the main thread is closed at once), 0 on failure.
    virtual bool close_handle(HostHandle handle) = 0;
    // A second handle of the same process, with the same access, that its
    // holder closes on its own; 0 on failure.
    virtual HostHandle duplicate_handle(HostHandle handle) = 0;
    virtual HostHandle open_process(std::uint32_t process_id, std::uint32_t access) = 0;
    virtual HostHandle create_suspended_process(const std::string& command_line) = 0;
    // Runs `command_line` suspended, at normal priority, with inherited
    // handles, in `folder` (empty: the caller's current folder); returns the
    // process handle and sets `thread` to the handle of its main thread, or
    // returns 0 and leaves `thread` alone.
    virtual HostHandle start_suspended(const std::string& command_line, const std::string& folder,
                                       HostHandle& thread) = 0;
    virtual bool resume_thread(HostHandle thread) = 0;
    virtual bool terminate_process(HostHandle process, std::uint32_t exit_code) = 0;
    // Holds a started process in a job of its own that ends it when the
    // job's last handle is closed: by the caller, or by the system when the
    // caller ends in any way. Returns the job's handle; 0 when the system
    // cannot (the process then is not held).
    virtual HostHandle hold_in_job(HostHandle /*process*/) { return 0; }
    // Lets the held process outlive the job: its limit is cleared (a process
    // cannot leave a job), then the handle closed. False, with the handle
    // still open, when the limit cannot be cleared.
    virtual bool release_job(HostHandle /*job*/) { return true; }
    virtual bool file_exists(const std::string& path) = 0;

    // Top-level windows. A null class or name matches any window.
    virtual HostWindow find_window(const char* window_class, const char* window_name) = 0;
    virtual std::uint32_t window_process_id(HostWindow window) = 0;
    virtual bool window_class(HostWindow window, std::string& window_class) = 0;
    virtual bool window_text(HostWindow window, std::string& text) = 0;
    virtual bool set_window_text(HostWindow window, const std::string& text) = 0;

    // The calling thread's last error, the system's message text for an error
    // code (line end included), and the debug output.
    virtual std::uint32_t last_error() = 0;
    virtual bool format_message(std::uint32_t code, std::string& text) = 0;
    virtual void debug_output(const std::string& text) = 0;
};

// The host version service: where its library is loaded, where the two
// exports are bound, and the calls through them.
class VersionLibrary {
public:
    virtual ~VersionLibrary() = default;

    // Loads the library; false when it cannot be loaded.
    virtual bool load() = 0;
    virtual bool loaded() const = 0;
    // Binds DetectVersion and AdjustOffset by name; true only when both exist.
    virtual bool bind() = 0;
    virtual bool bound() const = 0;
    // After a failed bind: the name of the first export that was not found.
    virtual std::string missing_export() const = 0;
    virtual void free() = 0;

    // Only valid once bound.
    virtual std::uint32_t detect_version(HostHandle process) = 0;
    virtual HostAddress adjust_offset(HostAddress address, std::uint32_t release) = 0;
};

// Counts the cross-process memory calls made through another ProcessMemory
// and passes every call on unchanged.
class CountingProcessMemory : public ProcessMemory {
public:
    explicit CountingProcessMemory(ProcessMemory& inner) : inner_(inner) {}

    std::size_t reads() const { return reads_; }
    std::size_t writes() const { return writes_; }
    std::size_t protections() const { return protections_; }
    void reset() { reads_ = writes_ = protections_ = 0; }

    bool read(HostHandle process, HostAddress address, void* buffer, std::size_t size, std::size_t& done) override {
        ++reads_;
        return inner_.read(process, address, buffer, size, done);
    }
    bool write(HostHandle process, HostAddress address, const void* buffer, std::size_t size,
               std::size_t& done) override {
        ++writes_;
        return inner_.write(process, address, buffer, size, done);
    }
    bool protect(HostHandle process, HostAddress address, std::size_t size, std::uint32_t protection,
                 std::uint32_t& old_protection) override {
        ++protections_;
        return inner_.protect(process, address, size, protection, old_protection);
    }
    bool close_handle(HostHandle handle) override { return inner_.close_handle(handle); }
    HostHandle duplicate_handle(HostHandle handle) override { return inner_.duplicate_handle(handle); }
    HostHandle start_suspended(const std::string& command_line, const std::string& folder,
                               HostHandle& thread) override {
        return inner_.start_suspended(command_line, folder, thread);
    }
    bool resume_thread(HostHandle thread) override { return inner_.resume_thread(thread); }
    HostHandle open_process(std::uint32_t process_id, std::uint32_t access) override {
        return inner_.open_process(process_id, access);
    }
    HostHandle create_suspended_process(const std::string& command_line) override {
        return inner_.create_suspended_process(command_line);
    }
    bool terminate_process(HostHandle process, std::uint32_t exit_code) override {
        return inner_.terminate_process(process, exit_code);
    }
    HostHandle hold_in_job(HostHandle process) override { return inner_.hold_in_job(process); }
    bool release_job(HostHandle job) override { return inner_.release_job(job); }
    bool file_exists(const std::string& path) override { return inner_.file_exists(path); }
    HostWindow find_window(const char* window_class, const char* window_name) override {
        return inner_.find_window(window_class, window_name);
    }
    std::uint32_t window_process_id(HostWindow window) override { return inner_.window_process_id(window); }
    bool window_class(HostWindow window, std::string& window_class) override {
        return inner_.window_class(window, window_class);
    }
    bool window_text(HostWindow window, std::string& text) override { return inner_.window_text(window, text); }
    bool set_window_text(HostWindow window, const std::string& text) override {
        return inner_.set_window_text(window, text);
    }
    std::uint32_t last_error() override { return inner_.last_error(); }
    bool format_message(std::uint32_t code, std::string& text) override { return inner_.format_message(code, text); }
    void debug_output(const std::string& text) override { inner_.debug_output(text); }

private:
    ProcessMemory& inner_;
    std::size_t reads_ = 0;
    std::size_t writes_ = 0;
    std::size_t protections_ = 0;
};

}  // namespace quayside
