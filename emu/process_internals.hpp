// State of a Process that its stubs and hooks share; not part of the API.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include <unicorn/unicorn.h>

#include "emu/process.hpp"

namespace emu {

// Address space of the emulated process.
inline constexpr std::uint32_t kPageSize = 0x1000;
inline constexpr std::uint32_t kAllocationGranularity = 0x10000;
inline constexpr std::uint32_t kStackBase = 0x00100000;  // lowest stack byte
inline constexpr std::uint32_t kStackSize = 0x00200000;
inline constexpr std::uint32_t kHeapBase = 0x01000000;
inline constexpr std::uint32_t kHeapSize = 0x04000000;
inline constexpr std::uint32_t kLibraryFloor = 0x10000000;   // DLLs that cannot have their own base go here
inline constexpr std::uint32_t kVirtualFloor = 0x20000000;   // VirtualAlloc
inline constexpr std::uint32_t kStubLibraryBase = 0x7E000000;  // one 64 KiB pseudo image per system library
inline constexpr std::uint32_t kStubCodeBase = 0x7F000000;   // 16 bytes per stub entry
inline constexpr std::uint32_t kStubCodeSize = 0x00040000;
inline constexpr std::uint32_t kStubDataBase = 0x7F100000;   // data exports, runtime strings
inline constexpr std::uint32_t kStubDataSize = 0x00100000;
inline constexpr std::uint32_t kTebAddress = 0x7FFDE000;
inline constexpr std::uint32_t kPebAddress = 0x7FFDF000;
inline constexpr std::uint32_t kGdtAddress = 0x7FFC0000;
inline constexpr std::uint32_t kTlsArrayAddress = 0x7FFC1000;  // TEB+0x2C points here
inline constexpr std::uint32_t kStubSlot = 16;
// The reserved argument of an attach (DLL entry and TLS callbacks, reason 1)
// of a library that the loader maps as the process starts; one that
// LoadLibrary loads gets null, as the system passes it.
inline constexpr std::uint32_t kAttachAtProcessStart = 1;

constexpr std::uint32_t round_up(std::uint32_t value, std::uint32_t unit) { return (value + unit - 1) / unit * unit; }
constexpr std::uint32_t round_down(std::uint32_t value, std::uint32_t unit) { return value / unit * unit; }

// Reserved stub entries (the first ones of the stub code page).
inline constexpr std::uint32_t kReturnSentinel = kStubCodeBase;            // a top-level call returns here
inline constexpr std::uint32_t kContinuation = kStubCodeBase + kStubSlot;  // a stub's nested call returns here
inline constexpr std::uint32_t kThreadExit = kStubCodeBase + 2 * kStubSlot;  // a program's entry returns here
inline constexpr std::uint32_t kFirstStubEntry = kStubCodeBase + 4 * kStubSlot;

struct AllocationRecord {
    std::uint32_t base = 0, size = 0, protection = 0;
    enum class Type : std::uint8_t { Image, Private, Mapped } type = Type::Private;
};

// A first-fit heap over one mapped region.
class HeapArena {
public:
    void reset(std::uint32_t base, std::uint32_t size);
    std::uint32_t allocate(std::uint32_t size);
    bool release(std::uint32_t address);
    std::uint32_t size_of(std::uint32_t address) const;
    const std::map<std::uint32_t, std::uint32_t>& used() const { return used_; }

private:
    std::map<std::uint32_t, std::uint32_t> free_;  // address -> size
    std::map<std::uint32_t, std::uint32_t> used_;  // address -> requested size (rounded)
};

// An open stdio stream of the emulated C runtime.
struct GuestFile {
    std::FILE* file = nullptr;
    int kind = 0;  // 0 file, 1 stdout, 2 stderr, 3 stdin
    bool eof = false, error = false;
    bool text = false;  // text mode: line ends read as a single newline
};

// A file that CreateFileA opened.
struct OpenFile {
    std::FILE* file = nullptr;
    std::string windows_path;  // full path
    std::uint32_t access = 0, share = 0;
};

// What a handle of the process refers to.
struct HandleEntry {
    enum class Kind : std::uint8_t { Process, Thread, File, Semaphore, OwnProcess, Mutex, Job } kind = Kind::Process;
    std::uint32_t object = 0;  // index into the children, or the file, semaphore or mutex number
    std::uint32_t access = 0;
};

// How a run ends besides faults: the program's exit, a call that would show a window.
struct ProcessExit {
    std::uint32_t code;
};
struct WindowCallStop {
    std::string call;
};

struct Process::Internals {
    std::vector<std::uint8_t> page_protection;  // PAGE_* per 4 KiB page, 0 = unmapped
    std::vector<bool> protection_locked;         // pages whose protection VirtualProtect may not change
    std::map<std::uint32_t, AllocationRecord> allocations;  // by base
    struct Backing {
        std::uint8_t* data;
        std::uint32_t size;
    };
    std::map<std::uint32_t, Backing> backings;  // memory of each mapped region, by base
    HeapArena heap;
    std::map<std::uint32_t, Module> modules;  // by handle (base)
    std::map<std::string, std::filesystem::path> provided_libraries;  // lower-case name -> file
    // The search of loads by name. SetDllDirectory: none called, or its
    // folder ("" takes the current folder out); SetDefaultDllDirectories:
    // its LOAD_LIBRARY_SEARCH_* flags, 0 for the standard search. The flags
    // of the LoadLibraryEx call in progress, 0 for the process's own.
    std::optional<std::string> dll_directory;
    std::uint32_t default_dll_directories = 0;
    std::uint32_t call_search_flags = 0;

    // Stubs.
    std::vector<const StubDefinition*> stub_at;  // by (address - kFirstStubEntry) / kStubSlot
    std::map<std::pair<std::string, std::string>, std::uint32_t> stub_addresses;  // (dll, name)
    std::map<std::string, std::uint32_t> stub_library_handles;  // dll -> pseudo handle
    std::uint32_t stub_data_next = kStubDataBase;
    std::map<std::string, std::uint64_t> stub_call_counts;

    // Runtime state of the stubs.
    std::uint32_t errno_address = 0;
    std::map<std::uint32_t, GuestFile> files;  // by FILE* address
    std::uint32_t iob_address = 0;
    std::uint32_t rand_state = 1;
    std::vector<bool> tls_used = std::vector<bool>(64, false);
    std::uint32_t next_tls_static_index = 0;
    std::uint32_t next_handle = 0x100;
    std::map<std::uint32_t, std::int32_t> semaphores;  // by object number: the count
    std::map<std::uint32_t, std::string> mutexes;      // by object number: the name ("" for none)
    // Job objects, by object number, while a handle holds them: their limit
    // flags and the children assigned to them (indices).
    struct JobObject {
        std::uint32_t limit_flags = 0;
        std::vector<std::uint32_t> members;
    };
    std::map<std::uint32_t, JobObject> jobs;
    // Ends planned from outside (as the task manager ends a process): at call
    // number `first` of a function, with an exit code.
    struct PlannedEnd {
        std::uint64_t call;
        std::uint32_t exit_code;
    };
    std::map<std::string, PlannedEnd> planned_ends;

    // Around the process.
    FileSystem file_system;
    Registry registry;
    std::map<std::uint32_t, HandleEntry> handles;       // by handle value
    std::map<std::uint32_t, OpenFile> open_files;       // by object number
    // FindFirstFileA's searches, by their handles (which are no kernel
    // handles, as on Windows): the entries still to give.
    std::map<std::uint32_t, std::vector<std::filesystem::path>> searches;
    std::uint32_t next_search = 0x5EA00004;
    std::uint32_t next_object = 1;
    std::map<std::uint32_t, std::string> registry_keys;  // open key handle -> key path
    std::map<std::uint32_t, std::uint32_t> registry_key_access;  // open key handle -> access it was opened with
    std::uint32_t next_registry_key = 0x200;
    std::vector<std::unique_ptr<ChildProcess>> children;
    std::uint32_t next_process_id = 0x2000;
    std::map<std::string, CallFailure> failures;          // function -> plan
    std::map<std::string, std::uint64_t> failure_counts;  // function -> calls so far
    std::function<std::uint32_t(const MessageBoxCall&)> message_box_answer;
    ElevationAnswer elevation_answer;
    std::map<std::uint32_t, std::string> atoms;
    std::uint32_t next_atom = 0xC000;
    std::uint32_t allocate_handle(HandleEntry entry) {
        const std::uint32_t handle = next_handle += 4;
        handles[handle] = entry;
        return handle;
    }

    // The main module and the C runtime's state of the program.
    std::uint32_t main_module = 0;
    // Once the process's first thread runs (the host's entry or the
    // program's), no library is loaded as the process starts any more.
    bool first_thread_started = false;
    int next_load_order = 0;
    std::vector<std::uint32_t> exit_handlers;  // _onexit/atexit, in registration order
    std::uint32_t app_type = 0;
    std::map<std::string, std::uint32_t> runtime_strings;  // constant texts the runtime hands out
    std::uint32_t allocate_stub_data(std::uint32_t size);

    // Host routines (translated address -> routine) and code places.
    std::map<std::uint32_t, HostRoutine> host_routines;
    std::map<std::uint32_t, std::uint64_t> host_routine_hooks;  // address -> unicorn hook handle
    std::vector<std::pair<std::uint32_t, std::uint32_t>> host_code;  // sorted [begin, end)

    // Current run.
    bool running = false;
    bool has_run = false;  // translated code may exist
    std::set<std::uint32_t> stops;
    std::optional<std::uint32_t> stopped_at;
    std::optional<Fault> fault;
    bool budget_exhausted = false;
    std::optional<std::uint32_t> exit_code;
    std::optional<std::string> window_call;
    std::uint64_t run_instructions = 0;

    struct Continuation {
        std::vector<CallContext::Call> calls;
        std::size_t next = 0;
        std::uint32_t esp = 0;  // ESP at the stub: its return address
        std::uint32_t pop_bytes = 0;
        std::function<bool(std::uint32_t, std::size_t)> on_result;
        std::function<std::uint32_t()> finish;
    };
    std::vector<Continuation> continuations;

    // Instruction counting: block start -> (instructions, module index or -1).
    struct BlockInfo {
        std::uint32_t size = 0;
        std::uint32_t instructions = 0;
        std::uint32_t module_base = 0;  // 0: none
        bool known = false;
    };
    std::unordered_map<std::uint32_t, BlockInfo> blocks;
    std::map<std::uint32_t, std::uint64_t> instructions_by_module;  // module base -> count
    std::map<std::uint32_t, std::string> module_names;              // base -> name, also once unloaded
    std::map<std::uint32_t, std::uint64_t> executions;              // counted address -> count
    std::size_t capstone = 0;
};

// Stub catalogues of the system libraries (stubs_*.cpp).
void add_kernel32_stubs(std::vector<StubDefinition>& stubs);
void add_user32_stubs(std::vector<StubDefinition>& stubs);
void add_advapi32_stubs(std::vector<StubDefinition>& stubs);
void add_msvcrt_stubs(std::vector<StubDefinition>& stubs);
void add_process_stubs(std::vector<StubDefinition>& stubs);  // kernel32: other processes, handles
void add_file_stubs(std::vector<StubDefinition>& stubs);     // kernel32: files and folders
void add_window_stubs(std::vector<StubDefinition>& stubs);   // user32, gdi32, comctl32, comdlg32: windows
void add_runtime_startup_stubs(std::vector<StubDefinition>& stubs);  // msvcrt: a program's start and end

// kernel32's last error, as GetLastError reads it.
void set_error(Process& process, std::uint32_t code);

// Text across the calls: the file system's Windows paths are UTF-8; the
// narrow (A) calls take the system's code page, 1252, read here as Latin-1;
// the wide (W) calls take UTF-16.
std::string utf8_of_wide(Process& process, std::uint32_t address);  // a zero-ended UTF-16 string of the guest
std::string utf8_of_code_page(const std::string& bytes);
// As the system narrows a name: a '?' for each character outside the code page.
std::string code_page_of_utf8(const std::string& text);
std::u16string utf16_of_utf8(const std::string& text);

// Unicorn's callbacks, forwarded to the Process that registered them.
struct HookAccess {
    static void block(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
        static_cast<Process*>(user)->on_block(static_cast<std::uint32_t>(address), size);
    }
    static void stub(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
        static_cast<Process*>(user)->on_stub(static_cast<std::uint32_t>(address));
    }
    static void routine(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
        static_cast<Process*>(user)->on_host_routine(static_cast<std::uint32_t>(address));
    }
    static void counted(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
        static_cast<Process*>(user)->on_counted(static_cast<std::uint32_t>(address));
    }
    static void host_write(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t value, void* user) {
        static_cast<Process*>(user)->on_host_write(static_cast<std::uint32_t>(address), size, value);
    }
    static bool invalid(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* user) {
        return static_cast<Process*>(user)->on_invalid_memory(type, static_cast<std::uint32_t>(address), size);
    }
    static void interrupt(uc_engine*, std::uint32_t number, void* user) {
        static_cast<Process*>(user)->on_interrupt(number);
    }
    static bool invalid_instruction(uc_engine*, void* user) {
        static_cast<Process*>(user)->on_invalid_instruction();
        return false;
    }
};

std::string lower(std::string text);
std::string hex32(std::uint32_t value);

}  // namespace emu
