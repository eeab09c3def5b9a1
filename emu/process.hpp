// An emulated 32-bit Windows process on Unicorn. Its main module is the
// stand-in host image of one release variant at 0x400000, or a program (an
// i686 EXE) loaded from disk; i686 PE DLLs are loaded from disk; import stubs
// have their real calling conventions; stand-in host routines sit at
// translated host addresses; files are Windows paths on folders a test maps;
// processes that emulated code starts hold a stand-in host image and never
// execute. Runs always end: by returning, by reaching a stop address, by the
// program's exit, at a call that would show a window, by a fault (reported
// with address, disassembly, registers and module) or by exhausting the
// instruction budget.
//
// Single-threaded like the processes it stands for: one Process per test.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "emu/file_system.hpp"
#include "emu/pe_file.hpp"
#include "emu/registry.hpp"
#include "standin/host/host_image.hpp"

struct uc_struct;

namespace emu {

// Windows page protections.
inline constexpr std::uint32_t kPageNoAccess = 0x01;
inline constexpr std::uint32_t kPageReadOnly = 0x02;
inline constexpr std::uint32_t kPageReadWrite = 0x04;
inline constexpr std::uint32_t kPageWriteCopy = 0x08;
inline constexpr std::uint32_t kPageExecute = 0x10;
inline constexpr std::uint32_t kPageExecuteRead = 0x20;
inline constexpr std::uint32_t kPageExecuteReadWrite = 0x40;
inline constexpr std::uint32_t kPageExecuteWriteCopy = 0x80;

inline constexpr std::uint32_t kHostModuleHandle = standin::kImageBase;
inline constexpr std::uint32_t kCurrentProcessHandle = 0xFFFFFFFF;
inline constexpr std::uint32_t kCurrentThreadHandle = 0xFFFFFFFE;

enum class Convention : std::uint8_t {
    Stdcall,   // arguments on the stack, the callee removes them
    Cdecl,     // arguments on the stack, the caller removes them
    Thiscall,  // object in ECX, arguments on the stack, the callee removes them
};

struct Registers {
    std::uint32_t eax = 0, ecx = 0, edx = 0, ebx = 0, esp = 0, ebp = 0, esi = 0, edi = 0;
    std::uint32_t eip = 0;
    std::uint32_t eflags = 0x202;
};

// Why a run stopped early.
struct Fault {
    std::string kind;            // "unmapped read", "write to protected page", "no stand-in routine", ...
    std::uint32_t address = 0;   // the data address, or the code address for code faults
    std::uint32_t eip = 0;
    std::string instruction;     // the instruction at EIP, disassembled
    std::string module;          // "name+0xOFFSET" of EIP
    std::string detail;
    Registers registers;
    std::string describe() const;
};

enum class RunStatus : std::uint8_t {
    Returned,
    Stopped,
    Faulted,
    BudgetExhausted,
    Exited,       // the program ended: exit, ExitProcess, or its entry returned (RunResult::exit_code)
    NeedsWindow,  // a call would make a window or a dialog (RunResult::window_call); not emulated
};

struct RunResult {
    RunStatus status = RunStatus::Faulted;
    Registers registers;             // at the end of the run
    std::uint32_t stop_address = 0;  // the stop address reached (Stopped)
    std::optional<Fault> fault;      // Faulted and BudgetExhausted
    std::uint64_t instructions = 0;  // executed by this run
    std::size_t first_host_write = 0, end_host_write = 0;  // this run's part of Process::host_writes()
    std::vector<std::uint32_t> stack;  // words from ESP on at the end of a site run
    std::vector<double> fpu;           // the x87 stack at the end: ST(0) first
    std::uint32_t exit_code = 0;       // Exited
    std::string window_call;           // NeedsWindow: "user32.dll!CreateWindowExA"

    bool ok() const { return status == RunStatus::Returned || status == RunStatus::Stopped; }
    std::uint32_t eax() const { return registers.eax; }
    std::string describe() const;
};

// One write of emulated code into the host image.
struct HostWrite {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> before, after;
    std::string module;  // the module whose code wrote it (for a stub: the module that called it)
};

// A run of host bytes that differs at the end from the start (writes merged).
struct HostChange {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> before, after;
};

struct MessageBoxCall {
    std::uint32_t owner = 0;
    std::string text, caption;
    std::uint32_t style = 0;
    std::uint32_t answer = 1;  // what the box returned (IDOK unless the test says otherwise)
    // False when the owner is no window (never one, or destroyed): the
    // system shows no box then, and MessageBoxA returns 0.
    bool shown = true;
};

// A program started with ShellExecuteExW, as its record gave it.
struct ElevatedStart {
    std::string verb, file, parameters, directory;  // the wide strings, as UTF-8
    std::uint32_t mask = 0, show = 0, size = 0;     // fMask, nShow, cbSize
    bool accepted = false;                          // the prompt was accepted
};
// The answer of the prompt for administrator rights: accepted (the program
// runs as a process that has ended with `exit_code` when the call returns;
// its process handle, with SEE_MASK_NOCLOSEPROCESS, is the record's
// hProcess), or refused with ERROR_CANCELLED (1223).
struct ElevationAnswer {
    bool accepted = false;
    std::uint32_t exit_code = 0;
};

// A planned failure of a process or handle call (CreateProcessA,
// ReadProcessMemory, WriteProcessMemory, VirtualProtectEx, VirtualQueryEx,
// ResumeThread, TerminateProcess, WaitForSingleObject, GetExitCodeProcess,
// OpenProcess, DuplicateHandle, CloseHandle): the call fails as the system's
// does, leaving `error`, and changes nothing.
struct CallFailure {
    std::uint64_t from_call = 1;  // the first call that fails, counting from 1
    std::uint64_t count = 1;      // calls that fail from there; 0: every later call
    std::uint32_t error = 5;      // ERROR_ACCESS_DENIED
};

// A handle that the process holds.
struct OpenHandle {
    std::uint32_t value = 0;
    std::string kind;    // "process", "thread", "file", "semaphore", "registry key"
    std::string object;  // what it refers to: a command line, a path, a key
};

struct ChildProcess;

struct Module {
    std::string name;  // file name, lower case ("vcversion.dll")
    std::string path;
    std::string windows_path;  // as GetModuleFileNameA gives it; empty: "C:\Game\" and the name
    std::uint32_t base = 0, size = 0, entry = 0;
    enum class Kind : std::uint8_t { Host, Stub, Pe } kind = Kind::Pe;
    int references = 0;
    std::map<std::string, std::uint32_t> exports_by_name;
    std::map<std::uint16_t, std::uint32_t> exports_by_ordinal;
    std::map<std::string, std::string> forwarders;  // export name -> "DLL.Name"
    std::vector<std::uint32_t> tls_callbacks;
    std::vector<std::uint32_t> dependencies;  // handles of PE modules this one imports from
    bool program = false;  // an EXE: the process's main module, no entry called on load
    int load_order = 0;    // dependencies before the modules that import them
    bool contains(std::uint32_t address) const { return address >= base && address - base < size; }
};

class Process;

// What a stub or a stand-in host routine sees of its call.
class CallContext {
public:
    CallContext(Process& process, std::uint32_t esp, std::uint32_t ecx) : process_(process), esp_(esp), ecx_(ecx) {}
    Process& process() { return process_; }
    std::uint32_t arg(unsigned index) const;  // 32-bit stack argument `index` (0 = first)
    float arg_f32(unsigned index) const;
    std::uint32_t ecx() const { return ecx_; }
    std::uint32_t return_address() const;
    std::uint32_t esp() const { return esp_; }
    std::uint32_t arg_address(unsigned index) const { return esp_ + 4 + 4 * index; }
    std::string caller_module() const;

    // Lets the stub run emulated functions before it returns (module entry
    // points, initialiser lists): each call in turn; `on_result` may end the
    // series early (return false); `finish` gives the stub's own result.
    struct Call {
        std::uint32_t function;
        std::vector<std::uint32_t> args;
        Convention convention = Convention::Stdcall;
    };
    void then_call(std::vector<Call> calls, std::function<bool(std::uint32_t eax, std::size_t index)> on_result,
                   std::function<std::uint32_t()> finish);

    // Value for EDX on return (64-bit results).
    void set_edx(std::uint32_t value) { edx_ = value; }
    // A floating-point result, returned in ST(0) as the C runtime does.
    void set_fpu_result(double value) { fpu_result_ = value; }

private:
    friend class Process;
    Process& process_;
    std::uint32_t esp_, ecx_;
    std::optional<std::uint32_t> edx_;
    std::optional<double> fpu_result_;
    struct Chain {
        std::vector<Call> calls;
        std::function<bool(std::uint32_t, std::size_t)> on_result;
        std::function<std::uint32_t()> finish;
    };
    std::optional<Chain> chain_;
};

using StubHandler = std::function<std::uint32_t(CallContext&)>;

// A function of a system library as the emulated process offers it.
struct StubDefinition {
    std::string dll;  // lower case, with extension ("kernel32.dll")
    std::string name;
    Convention convention = Convention::Stdcall;
    unsigned arg_count = 0;  // 32-bit words the callee removes (stdcall); for cdecl informative
    StubHandler handler;     // null for a data export
    std::uint32_t data_size = 0;  // data exports: bytes of zeroed memory the import points at
    std::function<void(Process&, std::uint32_t address)> init_data;  // fills a data export
};

// A stand-in for a host routine: a C++ handler on emulated memory, entered by
// a call to its (translated) host address.
struct HostRoutine {
    std::string name;
    Convention convention = Convention::Stdcall;
    unsigned arg_count = 0;
    std::function<std::uint32_t(CallContext&)> handler;
    // The result is a float (its bits from the handler) returned on the FPU
    // stack, as host routines that compute a float return it.
    bool float_result = false;
};

// The emulated process's own ids (GetCurrentProcessId, GetCurrentThreadId).
inline constexpr std::uint32_t kEmulatedProcessId = 0x1000;
inline constexpr std::uint32_t kEmulatedThreadId = 0x1004;

// A top-level window of the desktop, for the window queries of user32
// (IsWindow, GetWindowThreadProcessId) and for the owner of a message box.
struct Window {
    std::uint32_t process_id = kEmulatedProcessId;  // the process that made it
    std::uint32_t thread_id = kEmulatedThreadId;
    bool destroyed = false;  // its handle names no window any more
};

// Values the time, counter and window stubs report; tests set them.
struct SystemState {
    bool performance_counter_available = true;
    std::uint64_t performance_counter = 0x123456789ull;
    std::uint64_t performance_frequency = 10'000'000;
    std::uint32_t tick_count = 100000;
    std::int64_t time = 1'000'000'000;      // what time() returns
    bool gui_thread_info_available = true;  // GetGUIThreadInfo succeeds
    bool administrator = false;             // IsUserAnAdmin: the process runs with administrator rights
    std::uint32_t active_window = 0x00010010;  // of the foreground thread, as GetGUIThreadInfo reports it
    // The desktop's windows by handle: at first one of the process's own,
    // the active window. A test adds another process's, or destroys one.
    std::map<std::uint32_t, Window> windows = {{0x00010010, Window{}}};
    bool is_window(std::uint32_t handle) const {
        const auto it = windows.find(handle);
        return it != windows.end() && !it->second.destroyed;
    }
    // The one monitor (MonitorFromWindow, GetMonitorInfoA): its area and its
    // work area (less the task bar), left, top, right, bottom.
    std::array<std::int32_t, 4> monitor_area = {0, 0, 1920, 1080};
    std::array<std::int32_t, 4> monitor_work_area = {0, 0, 1920, 1040};
    std::int32_t message_font_height = -12;  // lfMessageFont.lfHeight (SystemParametersInfoA)
    std::string decimal_separator = ".";    // the user's number format (GetLocaleInfoA)
    std::uint32_t code_page = 1252;         // the system's code page (GetACP)
};

// Thrown by stubs and host routines for a fault of the emulated program (a bad
// pointer, a heap error, abort()); the run stops with it.
struct GuestFault {
    std::string kind;
    std::uint32_t address = 0;
    std::string detail;
};

class Process {
public:
    struct Options {
        standin::Variant variant = standin::Variant::US10;
        // Folder that stands for the host's working folder (fopen of relative names).
        std::filesystem::path working_folder = std::filesystem::current_path();
        std::uint64_t instruction_budget = 200'000'000;  // per run
        // Data pages are not executable (as with data execution prevention on).
        bool enforce_no_execute = true;
        // Map the host image at all (a test of plain DLL loading may do without;
        // a program as the main module needs 0x400000 free to load at its base).
        bool map_host = true;
        // Windows folders ("C:\Games\Vice City") and the folders that hold
        // their files. Without any: "C:\Game" on the working folder.
        std::vector<std::pair<std::string, std::filesystem::path>> folders = {};
        std::string current_folder = {};  // Windows path; empty: the first folder
        // Where the host's program lies, as GetModuleFileName gives it (UTF-8);
        // empty: "C:\Game\gta-vc.exe".
        std::string host_path = {};
        std::string command_line = "gta-vc.exe";
        std::vector<std::string> environment = {};  // "NAME=value"
    };

    Process();
    explicit Process(Options options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // ---- host
    standin::Variant variant() const { return options_.variant; }
    std::uint32_t translate(std::uint32_t base_address) const { return standin::translate(options_.variant, base_address); }
    const Options& options() const { return options_; }

    // ---- memory, from the harness: ignores protection, not recorded
    std::vector<std::uint8_t> read(std::uint32_t address, std::size_t length) const;
    std::uint8_t read_u8(std::uint32_t address) const;
    std::uint16_t read_u16(std::uint32_t address) const;
    std::uint32_t read_u32(std::uint32_t address) const;
    float read_f32(std::uint32_t address) const;
    std::string read_string(std::uint32_t address, std::size_t max_length = 4096) const;
    void write(std::uint32_t address, std::span<const std::uint8_t> bytes);
    void write_u8(std::uint32_t address, std::uint8_t value);
    void write_u16(std::uint32_t address, std::uint16_t value);
    void write_u32(std::uint32_t address, std::uint32_t value);
    void write_f32(std::uint32_t address, float value);
    void write_string(std::uint32_t address, const std::string& text);  // with its zero byte
    bool is_mapped(std::uint32_t address, std::uint32_t length = 1) const;
    bool readable(std::uint32_t address, std::size_t length) const;  // as the page protection allows
    bool writable(std::uint32_t address, std::size_t length) const;
    std::uint32_t protection(std::uint32_t address) const;  // PAGE_* of the page; 0 if unmapped
    // From now on VirtualProtect refuses every range that touches these pages,
    // as Windows does for memory whose protection the system holds.
    void lock_protection(std::uint32_t address, std::uint32_t size);
    // A thread of the game that runs while emulated code changes page
    // protection, as the game's threads run while a plug-in patches it: after
    // each VirtualProtect that emulated code makes, `thread` sees the change
    // and names functions (called without arguments, in order) that run
    // before VirtualProtect returns to its caller. Code on a page that the
    // change left without an execute right faults there. Null: none runs.
    struct ProtectionChange {
        std::uint32_t address = 0, size = 0;
        std::uint32_t old_protection = 0, new_protection = 0;  // of the first page, as VirtualProtect gives it
    };
    using ProtectionChangeThread = std::function<std::vector<std::uint32_t>(const ProtectionChange&)>;
    void run_during_protection_changes(ProtectionChangeThread thread) { protection_change_thread_ = std::move(thread); }
    // For the VirtualProtect stub: what that thread runs now.
    std::vector<std::uint32_t> calls_during_protection_change(const ProtectionChange& change) const {
        return protection_change_thread_ ? protection_change_thread_(change) : std::vector<std::uint32_t>{};
    }
    // Fresh committed pages (64 KiB granularity), like VirtualAlloc.
    std::uint32_t allocate_pages(std::uint32_t size, std::uint32_t protection = kPageReadWrite);
    // Heap memory (HeapAlloc/malloc share it), not executable.
    std::uint32_t heap_alloc(std::uint32_t size, bool zero = true);
    // A heap copy of `text` with its zero byte.
    std::uint32_t heap_string(const std::string& text);
    // The live heap blocks, by address, for leak checks.
    std::vector<std::uint32_t> heap_blocks() const;
    // From now on every heap allocation of exactly `size` bytes fails (0 for none).
    void refuse_heap_allocations_of(std::uint32_t size) { refused_heap_size_ = size; }

    // ---- memory, from stubs: checks protection like the processor would and
    // records writes into the host image; throws GuestFault.
    std::vector<std::uint8_t> guest_read(std::uint32_t address, std::size_t length);
    std::uint32_t guest_read_u32(std::uint32_t address);
    std::string guest_read_string(std::uint32_t address, std::size_t max_length = 1 << 20);
    void guest_write(std::uint32_t address, std::span<const std::uint8_t> bytes, const std::string& module);
    void guest_write_u32(std::uint32_t address, std::uint32_t value, const std::string& module);

    // ---- libraries
    // Where LoadLibrary finds a library by name ("vcversion.dll"); names are
    // compared without case. Libraries not provided are missing.
    void provide_library(const std::string& name, const std::filesystem::path& file);
    void forget_library(const std::string& name);
    struct LoadResult {
        std::uint32_t handle = 0;
        std::string error;  // empty on success
        std::optional<RunResult> failed_run;  // a module entry that faulted
        bool ok() const { return handle != 0; }
    };
    // Loads like LoadLibraryA (a name without extension gets ".dll"; a path
    // loads that file) and runs TLS callbacks and entry points with reason 1.
    // Until the process's first thread starts (run_host_entry, run_program)
    // this is the loader mapping an import of the program as the process
    // starts: the attach's reserved argument is not null. From then on, and
    // for emulated code's LoadLibrary always, it is null, as the system
    // passes it for a library loaded into a running process.
    LoadResult load_library(const std::string& name_or_path);
    // Drops one reference; at the last runs the entry with reason 0 and unmaps.
    RunResult free_library(std::uint32_t handle);
    const Module* module(std::uint32_t handle) const;
    const Module* find_module(const std::string& name) const;
    const Module* module_at(std::uint32_t address) const;
    std::string describe_address(std::uint32_t address) const;  // "name+0x123" or hex
    std::uint32_t export_address(std::uint32_t handle, const std::string& name) const;  // 0 if missing
    // Every failed load and lookup, also those of emulated LoadLibraryA/GetProcAddress.
    const std::vector<std::string>& load_errors() const { return load_errors_; }
    // The folders (Windows paths, in order) that a load by name searches now,
    // as the system searches them besides its own folders (whose libraries
    // are the stubs): the program's folder, then the current folder; with
    // SetDllDirectory, its folder in place of the current one (none for "");
    // with SetDefaultDllDirectories (or LoadLibraryEx's LOAD_LIBRARY_SEARCH_*
    // `flags`), the program's folder and SetDllDirectory's as the flags ask,
    // never the current folder. Empty without a program as the main module.
    std::vector<std::string> library_search_folders(std::uint32_t flags = 0) const;
    // Every load by name that emulated code made (LoadLibrary, also the
    // delay-load helper's), with the folders searched for it.
    struct LibrarySearch {
        std::string name;
        std::vector<std::string> folders;
    };
    const std::vector<LibrarySearch>& library_searches() const { return library_searches_; }
    void add_library_search(LibrarySearch search) { library_searches_.push_back(std::move(search)); }

    // ---- a program as the main module
    // Loads an EXE as the process's main module (GetModuleHandleA(NULL), the
    // PEB's image base) at its preferred base, or elsewhere with its
    // relocations: sections, imports (every one must have a stub or be a DLL
    // that loads; delay-imported ones must have a stub too), static TLS; runs
    // the entry points of the DLLs it imports and its TLS callbacks.
    // `windows_path` is where the program lies ("C:\Games\Vice City\quayside.exe").
    LoadResult load_program(const std::filesystem::path& file, const std::string& windows_path);
    // Starts the program as the loader starts a process's first thread and
    // runs it until it exits (exit, ExitProcess, or a return from its entry:
    // the C runtime's exit handlers and static destructors, then the TLS
    // callbacks and DLL entries with reason 0), faults, exhausts the budget,
    // or makes a call that would show a window.
    RunResult run_program();
    std::uint32_t main_module() const;  // handle; 0 if none

    // ---- runs
    // Calls `function` with 32-bit arguments and runs it until it returns.
    RunResult call(std::uint32_t function, const std::vector<std::uint32_t>& args,
                   Convention convention = Convention::Stdcall, std::uint32_t ecx = 0);
    // Starts at `start` with the given registers (ESP is chosen by the
    // harness), the words of `stack` at ESP, ESP+4, ... and runs until one
    // of `stop_at` is about to execute.
    struct SiteRun {
        std::uint32_t start = 0;
        Registers registers;
        std::vector<std::uint32_t> stack;
        std::vector<std::uint32_t> stop_at;
        std::size_t stack_words_reported = 32;
        std::vector<double> fpu;  // loaded onto the x87 stack in order: the last is ST(0)
    };
    RunResult run_site(const SiteRun& run);
    std::uint32_t stack_top() const;  // the ESP a run starts below

    // Starts the host as the loader starts a process's first thread: at the
    // host's translated entry point, ESP at entry_stack_pointer() with a
    // return address (the harness's) on top, EAX the entry address and EBX
    // the PEB. Runs until the host's own start-up code (standin
    // kHostStartUpCode) is about to run, or one of `stop_at`. Host code that
    // the run rewrites runs in its new form.
    struct EntryRun {
        Registers registers;  // ECX, EDX, ESI, EDI, EBP and EFLAGS at the entry
        std::vector<std::uint32_t> stop_at;  // besides the host's start-up code
        std::size_t stack_words_reported = 8;
    };
    RunResult run_host_entry(const EntryRun& run);
    RunResult run_host_entry() { return run_host_entry(EntryRun{}); }
    std::uint32_t entry_stack_pointer() const;  // ESP as the loader hands it to the entry

    // ---- stand-in host routines, at base-layout addresses (translated here)
    void set_host_routine(std::uint32_t base_address, HostRoutine routine);
    void remove_host_routine(std::uint32_t base_address);
    bool has_host_routine(std::uint32_t base_address) const;
    const std::map<std::string, std::uint64_t>& host_routine_calls() const { return routine_calls_; }
    // Addresses (translated) where emulated host code may run besides the
    // assembled code places: for code a test writes into the image.
    void allow_host_code(std::uint32_t address, std::uint32_t length);

    // ---- around the process: files, registry, other processes, handles
    FileSystem& files();
    Registry& registry();
    // Processes that emulated code started (CreateProcessA), in order.
    const std::vector<std::unique_ptr<ChildProcess>>& children() const;
    // Every handle the process holds now (pseudo-handles are none).
    std::vector<OpenHandle> open_handles() const;
    // Makes calls of `function` (one of CallFailure's list) fail.
    void fail_calls(const std::string& function, CallFailure failure);
    // Ends the process from outside, as the task manager does, while its
    // call number `call` (from 1) of the stub `function` waits (a box, say):
    // no exit handlers, no DLL detach, the run ends Exited with `exit_code`.
    void end_at_call(const std::string& function, std::uint64_t call, std::uint32_t exit_code = 1);
    // What the end of the process does to its handles: the last handle of a
    // job with the kill-on-close limit goes, and its processes end.
    void end_jobs_of_process();
    // How MessageBoxA answers (IDOK by default).
    void answer_message_boxes(std::function<std::uint32_t(const MessageBoxCall&)> answer);
    // How the system's prompt for administrator rights answers a
    // ShellExecuteExW with the "runas" verb (refused, ERROR_CANCELLED, by default).
    void answer_elevation(ElevationAnswer answer);
    // Every ShellExecuteExW, in order.
    const std::vector<ElevatedStart>& elevated_starts() const { return elevated_starts_; }
    std::vector<ElevatedStart>& record_elevated_starts() { return elevated_starts_; }

    // ---- what the process said and did
    const std::vector<std::string>& debug_lines() const { return debug_lines_; }
    // Called with each debug line as emulated code writes it: a test makes
    // the system change at that point of a run (a window closing, say).
    void on_debug_line(std::function<void(const std::string&)> handler) { debug_line_handler_ = std::move(handler); }
    const std::vector<MessageBoxCall>& message_boxes() const { return message_boxes_; }
    const std::string& stderr_text() const { return stderr_text_; }
    const std::vector<HostWrite>& host_writes() const { return host_writes_; }
    std::vector<HostChange> host_changes(std::size_t first_write = 0) const;
    void clear_records();
    std::uint64_t instructions() const { return total_instructions_; }
    std::map<std::string, std::uint64_t> instructions_by_module() const;
    std::map<std::string, std::uint64_t> stub_calls() const;
    // From now on counts how often emulated code starts an instruction at
    // `address` (at a function's first instruction: its calls).
    void count_executions(std::uint32_t address);
    std::uint64_t executions(std::uint32_t address) const;  // 0 if not counted

    SystemState& system() { return system_; }
    const SystemState& system() const { return system_; }
    std::uint32_t last_error() const { return last_error_; }

    // ---- stubs
    static const std::vector<StubDefinition>& stub_definitions();
    static const StubDefinition* find_stub(const std::string& dll, const std::string& name);

    // For the stub implementations.
    struct Internals;
    Internals& internals() { return *internals_; }
    void add_debug_line(std::string line) {
        debug_lines_.push_back(line);
        if (debug_line_handler_) debug_line_handler_(line);
    }
    // Records the box and gives the test's answer.
    std::uint32_t add_message_box(MessageBoxCall call);
    void add_stderr(const std::string& text) { stderr_text_ += text; }
    void set_last_error(std::uint32_t code) { last_error_ = code; }
    void add_load_error(std::string error) { load_errors_.push_back(std::move(error)); }
    std::uint32_t stub_address(const std::string& dll, const std::string& name);  // 0 if no stub
    std::uint32_t stub_module_handle(const std::string& dll) const;  // 0 if not a stub library
    uc_struct* engine() { return uc_; }

    // Loader internals used by the LoadLibraryA/FreeLibrary stubs.
    struct PendingInit {
        std::uint32_t function;
        std::vector<std::uint32_t> args;
        std::uint32_t module;  // handle
        bool is_entry;         // the module's entry point (its result counts)
    };
    // Maps a library and what it imports; lists the entry calls to run.
    std::uint32_t map_library(const std::string& name_or_path, std::vector<PendingInit>& inits, std::string& error,
                              bool as_program = false);
    // Drops a reference; lists the detach calls and the modules to unmap after them.
    void release_library(std::uint32_t handle, std::vector<PendingInit>& detaches, std::vector<std::uint32_t>& unmap);
    void unmap_module(std::uint32_t handle);
    // A library that LoadLibraryA finds by name in library_search_folders(): file and Windows path.
    std::optional<std::pair<std::filesystem::path, std::string>> find_library_file(const std::string& name);
    // A library that LoadLibraryA is given by its Windows path, in a mapped folder: file and Windows path.
    std::optional<std::pair<std::filesystem::path, std::string>> library_file_at(const std::string& windows_path);
    bool resolve_export(const Module& module, const std::string& name, std::uint16_t ordinal, std::uint32_t& address,
                        std::string& error, int depth = 0);

    // Heap for the stubs.
    bool heap_free(std::uint32_t address);
    std::uint32_t heap_size(std::uint32_t address) const;  // 0 if not a live block
    std::uint32_t heap_realloc(std::uint32_t address, std::uint32_t size);
    // VirtualAlloc/VirtualFree/VirtualProtect/VirtualQuery for the stubs.
    std::uint32_t virtual_alloc(std::uint32_t address, std::uint32_t size, std::uint32_t type, std::uint32_t protection);
    bool virtual_free(std::uint32_t address);
    bool virtual_protect(std::uint32_t address, std::uint32_t size, std::uint32_t protection, std::uint32_t& old);
    struct RegionInfo {
        std::uint32_t base, allocation_base, allocation_protect, size, state, protect, type;
    };
    bool virtual_query(std::uint32_t address, RegionInfo& info) const;

    // The end of the process, for the exit stubs: runs the TLS callbacks and
    // DLL entries with reason 0 (as emulated calls after the stub), then ends
    // the run with status Exited.
    void exit_process(CallContext& context, std::uint32_t exit_code);
    // Whether a planned failure hits this call of `function` (counts it).
    std::optional<std::uint32_t> planned_failure(const std::string& function);

private:
    friend class CallContext;
    friend struct HookAccess;
    void map_region(std::uint32_t address, std::uint32_t size, std::uint32_t protection);
    void unmap_region(std::uint32_t address, std::uint32_t size);
    std::uint8_t* backing(std::uint32_t address, std::size_t length) const;  // host memory of a range, or null
    void set_page_protection(std::uint32_t address, std::uint32_t size, std::uint32_t protection);
    std::uint32_t unicorn_protection(std::uint32_t protection) const;
    LoadResult run_inits(std::uint32_t handle, const std::vector<PendingInit>& inits);
    static void mark_attach_at_process_start(std::vector<PendingInit>& inits);
    void setup_segments();
    void map_host_image();
    void setup_stub_libraries();
    std::uint32_t find_free_range(std::uint32_t preferred, std::uint32_t size, std::uint32_t floor) const;
    RunResult run(std::uint32_t start, std::vector<std::uint32_t> exits, std::size_t report_stack_words);
    Registers read_registers() const;
    void write_registers(const Registers& registers);
    Fault make_fault(std::string kind, std::uint32_t address, std::string detail) const;
    void record_fault(Fault fault);
    void invalidate_code(std::uint32_t address, std::size_t length);
    bool executable_range(std::uint32_t address, std::size_t length) const;
    void forget_blocks(std::uint32_t address, std::size_t length);  // their instruction counts
    void drop_translations(std::uint64_t begin, std::uint64_t end);
    void record_host_write(std::uint32_t address, std::vector<std::uint8_t> before, std::vector<std::uint8_t> after,
                           const std::string& module);

    // hooks
    void on_block(std::uint32_t address, std::uint32_t size);
    void on_stub(std::uint32_t address);
    void on_host_routine(std::uint32_t address);
    void on_counted(std::uint32_t address);
    void on_host_write(std::uint32_t address, int size, std::int64_t value);
    bool on_invalid_memory(int type, std::uint32_t address, int size);
    void on_interrupt(std::uint32_t number);
    void on_invalid_instruction();
    void return_from_call(std::uint32_t esp, Convention convention, unsigned arg_count, std::uint32_t eax,
                          std::optional<std::uint32_t> edx);
    void on_thread_exit();
    void push_fpu(double value);
    void reset_fpu();
    std::vector<double> fpu_stack() const;
    void start_chain(CallContext& context, std::uint32_t pop_bytes);
    void continue_chain();

    Options options_;
    uc_struct* uc_ = nullptr;
    std::unique_ptr<Internals> internals_;
    SystemState system_;
    std::uint32_t last_error_ = 0;

    std::vector<std::string> debug_lines_;
    std::function<void(const std::string&)> debug_line_handler_;
    std::vector<MessageBoxCall> message_boxes_;
    std::vector<ElevatedStart> elevated_starts_;
    std::string stderr_text_;
    std::vector<HostWrite> host_writes_;
    std::vector<std::string> load_errors_;
    std::vector<LibrarySearch> library_searches_;
    std::map<std::string, std::uint64_t> routine_calls_;
    std::uint64_t total_instructions_ = 0;
    std::uint32_t refused_heap_size_ = 0;
    ProtectionChangeThread protection_change_thread_;
};

// A process that emulated code started: the stand-in host image of the
// release its program file holds, in an address space of its own that the
// cross-process calls read and write; it never executes. Resuming it only
// records that its thread would run.
struct ChildProcess {
    enum class State : std::uint8_t { Suspended, Running, Ended };
    std::uint32_t process_id = 0, thread_id = 0;
    std::string program;         // full Windows path of its program file
    std::string command_line;
    std::string current_folder;  // full Windows path it was started in
    std::uint32_t creation_flags = 0;
    bool inherit_handles = false;
    std::uint32_t startup_info_size = 0;  // the cb field of the start-up record
    standin::Variant variant = standin::Variant::US10;
    State state = State::Suspended;
    std::uint32_t suspend_count = 0;
    unsigned resumes = 0;           // ResumeThread calls that let its thread run
    std::uint32_t exit_code = 259;  // STILL_ACTIVE until it ends
    unsigned jobs = 0;              // the job objects it was assigned to (it never leaves one)
    std::unique_ptr<Process> memory;  // its address space; none for an elevated start
    bool elevated = false;            // started by ShellExecuteExW "runas": it never runs here
    // Every call on its memory (ReadProcessMemory, WriteProcessMemory,
    // VirtualProtectEx, VirtualQueryEx), in order, with the state the process
    // was in at the call: one made after a resume met a running main thread.
    struct MemoryCall {
        std::string function;
        std::uint32_t address = 0, size = 0;
        State state = State::Suspended;
    };
    std::vector<MemoryCall> memory_calls;
};

}  // namespace emu
