// kernel32's calls on other processes and on handles: a process that
// CreateProcessA starts holds the stand-in host image of the release its
// program file holds (emu/host_program.hpp) and never executes; reading,
// writing, protecting and querying its memory, resuming, ending and waiting
// for it go through a handle table with the access each handle was given,
// and fail with the system's error codes. Semaphores (waits that no other
// thread could end are a fault) and files share the table.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "emu/host_program.hpp"
#include "emu/process_internals.hpp"

namespace emu {

namespace {

// The guest sees these numbers through fail and set_error, so they must stay equal to the Win32
// error codes.
constexpr std::uint32_t kErrorFileNotFound = 2, kErrorAccessDenied = 5, kErrorInvalidHandle = 6,
                        kErrorBadLength = 24, kErrorInvalidParameter = 87, kErrorBadExeFormat = 193,
                        kErrorDirectory = 267, kErrorPartialCopy = 299, kErrorInvalidAddress = 487,
                        kErrorNoAccess = 998, kErrorAlreadyExists = 183;
// Win32 access bits. The guest passes masks of its own to OpenProcess and DuplicateHandle, and
// they are stored as given, so these values must match what the guest compiled in.
constexpr std::uint32_t kProcessTerminate = 0x1, kProcessVmOperation = 0x8, kProcessVmRead = 0x10,
                        kProcessVmWrite = 0x20, kProcessQueryInformation = 0x400, kProcessQueryLimited = 0x1000,
                        kProcessAllAccess = 0x1FFFFF;
constexpr std::uint32_t kThreadSuspendResume = 0x2, kThreadAllAccess = 0x1FFFFF;
constexpr std::uint32_t kCreateSuspended = 0x4;
// Two of these share a number but not a role: kWaitFailed is a result of a wait, kInfinite is a
// timeout argument.
constexpr std::uint32_t kStillActive = 259, kWaitTimeout = 258, kWaitFailed = 0xFFFFFFFF, kInfinite = 0xFFFFFFFF;
constexpr std::uint32_t kDuplicateCloseSource = 1, kDuplicateSameAccess = 2;
constexpr std::uint32_t kOwnProcessId = 0x1000;  // as the TEB says

using Kind = HandleEntry::Kind;

// Sets the last error and returns the value the stub hands to the guest. The default 0 suits calls
// that return a BOOL or a handle; ResumeThread and WaitForSingleObject pass 0xFFFFFFFF, because 0
// is a success value for them.
std::uint32_t fail(Process& p, std::uint32_t error, std::uint32_t result = 0) {
    set_error(p, error);
    return result;
}

// For optional out parameters: a null pointer is skipped. A bad non-null pointer is not turned
// into an error code here, so a caller that must report one checks writable() first.
void write_out(CallContext& c, std::uint32_t pointer, std::uint32_t value) {
    if (pointer != 0) c.process().guest_write_u32(pointer, value, c.caller_module());
}

// The process a handle names: this one (pseudo-handle or a handle of its
// own), a child, or none.
struct ProcessRef {
    ChildProcess* child = nullptr;  // null: this process
    // The mask belongs to the handle, not to the process: two handles of one child can carry
    // different rights.
    std::uint32_t access = 0;
};
// Gives nothing for an unknown handle and also for a thread, file, semaphore or mutex handle,
// which callers report as ERROR_INVALID_HANDLE. The object of a Process entry is an index into
// children, so that list must not be reordered or shortened. The raw pointer stays good when the
// list grows, since the list holds unique_ptrs.
std::optional<ProcessRef> process_of(Process& p, std::uint32_t handle) {
    if (handle == kCurrentProcessHandle) return ProcessRef{nullptr, kProcessAllAccess};
    auto& in = p.internals();
    const auto it = in.handles.find(handle);
    if (it == in.handles.end()) return std::nullopt;
    if (it->second.kind == Kind::OwnProcess) return ProcessRef{nullptr, it->second.access};
    if (it->second.kind != Kind::Process) return std::nullopt;
    return ProcessRef{in.children[it->second.object].get(), it->second.access};
}

// A child has one thread, so a thread handle leads to the ChildProcess itself, by the same index
// that its process handle uses. `access` is set only when a child is returned.
ChildProcess* thread_of(Process& p, std::uint32_t handle, std::uint32_t& access) {
    auto& in = p.internals();
    const auto it = in.handles.find(handle);
    if (it == in.handles.end() || it->second.kind != Kind::Thread) return nullptr;
    access = it->second.access;
    return in.children[it->second.object].get();
}

// All the needed bits must be there: a handle with 0x20 fails a need of 0x28, because 0x20 & 0x28
// is 0x20.
bool has_access(std::uint32_t granted, std::uint32_t needed) { return (granted & needed) == needed; }

// The address space that a memory call of `function` on `handle` works on:
// when the call is not planned to fail, the handle names a process with
// `access` (every bit of it; with `any_access`, one of them), and that
// process has not ended (its address space is gone). Else null, and `error`.
// Every call that names another process is recorded with that process's state.
Process* memory_of(Process& p, const char* function, std::uint32_t handle, std::uint32_t access, bool any_access,
                   std::uint32_t& error, std::uint32_t address, std::uint32_t size) {
    // The handle is looked up before the planned failure is asked for, so that a call which is
    // made to fail, or lacks the access, still lands in the child's record. The state is stored as
    // it is at the time of the call.
    const auto target = process_of(p, handle);
    if (target && target->child != nullptr)
        target->child->memory_calls.push_back({function, address, size, target->child->state});
    // A planned failure wins over the checks below: its error is reported even for an invalid
    // handle.
    if (auto failure = p.planned_failure(function)) {
        error = *failure;
        return nullptr;
    }
    if (!target) {
        error = kErrorInvalidHandle;
        return nullptr;
    }
    // For VirtualQueryEx either query right is enough: a handle with 0x1000 alone passes a mask of
    // 0x1400 with `any_access`, but would fail has_access.
    const bool allowed = any_access ? (target->access & access) != 0 : has_access(target->access, access);
    if (!allowed || (target->child != nullptr && target->child->state == ChildProcess::State::Ended)) {
        error = kErrorAccessDenied;
        return nullptr;
    }
    // A child's memory is a whole Process object of its own, so callers treat both cases alike.
    // The pointer stays owned by the child.
    return target->child != nullptr ? target->child->memory.get() : &p;
}

// How many bytes from `address` on the pages allow (stops at the first page that does not).
std::uint32_t accessible_length(const Process& memory, std::uint32_t address, std::uint32_t size, bool writing) {
    // Counts page by page. With 4 KiB pages, address 0x1FF0 and size 0x20 give a piece of 0x10
    // bytes up to 0x2000 and then one of 0x10 from there; if the second page refuses, the result
    // is 0x10.
    std::uint32_t done = 0;
    while (done < size) {
        const std::uint32_t at = address + done;
        // Without this test a range at the top would go on at address 0: from 0xFFFFF000 with size
        // 0x2000, the second piece would start at 0.
        if (at < address) break;  // wrapped around the address space
        const std::uint32_t in_page = std::min(size - done, kPageSize - at % kPageSize);
        if (!(writing ? memory.writable(at, in_page) : memory.readable(at, in_page))) break;
        done += in_page;
    }
    return done;
}

// Copies as many leading bytes as the target lets it read. If 0x1000 of 0x1800 bytes are readable,
// those 0x1000 are copied and counted, yet the call returns 0 with ERROR_PARTIAL_COPY.
std::uint32_t read_process_memory(CallContext& c) {
    Process& p = c.process();
    const std::uint32_t handle = c.arg(0), address = c.arg(1), buffer = c.arg(2), size = c.arg(3), done = c.arg(4);
    // The count is written whatever the outcome: 0 when nothing was copied.
    write_out(c, done, 0);
    std::uint32_t error = 0;
    const Process* target = memory_of(p, "ReadProcessMemory", handle, kProcessVmRead, false, error, address, size);
    if (target == nullptr) return fail(p, error);
    const Process& memory = *target;
    const std::uint32_t length = accessible_length(memory, address, size, false);
    // The buffer needs room just for the bytes that will be copied, so it is checked against
    // `length` and not against the size asked for.
    if (!p.writable(buffer, length)) return fail(p, kErrorNoAccess);
    p.guest_write(buffer, memory.read(address, length), c.caller_module());
    // Replaces the 0 written at the start, once the copy is done.
    write_out(c, done, length);
    if (length < size) return fail(p, kErrorPartialCopy);
    return 1;
}

// As the system's: a writable page is written as it is; an execute or
// execute-read page (code) is made writable for the write and given its
// protection back, the first page's to the whole range; a read-only or
// no-access page is refused with ERROR_NOACCESS and nothing is written (a
// writer must change the protection itself).
std::uint32_t write_process_memory(CallContext& c) {
    Process& p = c.process();
    const std::uint32_t handle = c.arg(0), address = c.arg(1), buffer = c.arg(2), size = c.arg(3), done = c.arg(4);
    write_out(c, done, 0);
    std::uint32_t error = 0;
    // Both rights are needed, since the write may have to change the protection of code pages. A
    // handle with kProcessVmWrite alone is refused with ERROR_ACCESS_DENIED.
    Process* target = memory_of(p, "WriteProcessMemory", handle, kProcessVmWrite | kProcessVmOperation, false, error,
                                address, size);
    if (target == nullptr) return fail(p, error);
    Process& memory = *target;
    // The whole source must be readable; a source that is readable in part gives no partial write.
    if (!p.readable(buffer, size)) return fail(p, kErrorNoAccess);
    // The bytes are held in a vector of their own before the target changes. The handle may name
    // this same process, and then source and target may overlap.
    const std::vector<std::uint8_t> bytes = p.read(buffer, size);
    Process::RegionInfo region{};
    // An address in no region, or in a region of another state, fails here, before its protection
    // is looked at.
    if (!memory.virtual_query(address, region) || region.state != 0x1000) return fail(p, kErrorInvalidAddress);
    // The first page decides for the whole range. A protection of 0x104 counts as 0x04 here.
    const std::uint32_t first = memory.protection(address) & 0xFF;  // without the guard and caching bits
    const bool writable = first == kPageReadWrite || first == kPageWriteCopy || first == kPageExecuteReadWrite ||
                          first == kPageExecuteWriteCopy;
    const bool code = first == kPageExecute || first == kPageExecuteRead;
    if (!writable && !code) return fail(p, kErrorNoAccess);
    std::uint32_t old = 0, ignored = 0;
    // This must come before accessible_length, which would otherwise find the code pages not
    // writable and give 0. If the range cannot be changed as a whole, the call fails with nothing
    // written.
    if (code && !memory.virtual_protect(address, size, kPageExecuteReadWrite, old)) return fail(p, kErrorInvalidAddress);
    // When the first page was already writable, later pages keep their own protection, so a
    // read-only page further on cuts the write short and leads to ERROR_PARTIAL_COPY.
    const std::uint32_t length = accessible_length(memory, address, size, true);
    memory.guest_write(address, std::span(bytes.data(), length), c.caller_module());
    // Only after the write, and over the same range as the change above. `ignored` takes the
    // temporary protection, which nobody needs.
    if (code) memory.virtual_protect(address, size, old, ignored);
    write_out(c, done, length);
    if (length < size) return fail(p, kErrorPartialCopy);
    return 1;
}

// The pointer for the old protection is required, and it is checked together with the other
// arguments before the pages change, so a call refused for a bad argument leaves the protection as
// it was.
std::uint32_t virtual_protect_ex(CallContext& c) {
    Process& p = c.process();
    const std::uint32_t handle = c.arg(0), address = c.arg(1), size = c.arg(2), protection = c.arg(3), old_out = c.arg(4);
    std::uint32_t error = 0;
    Process* memory = memory_of(p, "VirtualProtectEx", handle, kProcessVmOperation, false, error, address, size);
    if (memory == nullptr) return fail(p, error);
    if (old_out == 0 || !p.writable(old_out, 4)) return fail(p, kErrorNoAccess);
    const std::uint32_t basic = protection & 0xFF;
    // Exactly one basic protection bit must be set: 0x40 & 0x3F is 0 and passes, 0x06 & 0x05 is 4
    // and is refused. Above the low byte, just the three modifier bits 0x100, 0x200 and 0x400 are
    // let through.
    if (size == 0 || basic == 0 || (basic & (basic - 1)) != 0 || (protection & ~0x7FFu) != 0)
        return fail(p, kErrorInvalidParameter);
    std::uint32_t old = 0;
    if (!memory->virtual_protect(address, size, protection, old)) return fail(p, kErrorInvalidAddress);
    write_out(c, old_out, old);
    return 1;
}

// Returns the number of bytes written, not a BOOL, so success is 28 and failure 0. The call has no
// range, which is why it is recorded with size 0.
std::uint32_t virtual_query_ex(CallContext& c) {
    Process& p = c.process();
    const std::uint32_t handle = c.arg(0), address = c.arg(1), buffer = c.arg(2), length = c.arg(3);
    std::uint32_t error = 0;
    const Process* memory =
        memory_of(p, "VirtualQueryEx", handle, kProcessQueryInformation | kProcessQueryLimited, true, error,
                  address, 0);
    if (memory == nullptr) return fail(p, error);
    // 28 bytes are the seven 32-bit fields of the guest's MEMORY_BASIC_INFORMATION. A longer
    // buffer is accepted, but no more than 28 bytes are filled.
    if (length < 28) return fail(p, kErrorBadLength);
    Process::RegionInfo info{};
    if (!memory->virtual_query(address, info)) return fail(p, kErrorInvalidParameter);
    // The order is the field order of that structure and must not change.
    const std::uint32_t words[7] = {info.base, info.allocation_base, info.allocation_protect, info.size, info.state,
                                    info.protect, info.type};
    std::vector<std::uint8_t> bytes(28);
    // Puts the words down in little-endian order whatever the host uses: 0x00401000 becomes 00 10
    // 40 00.
    for (int i = 0; i < 7; ++i)
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
    p.guest_write(buffer, bytes, c.caller_module());
    return 28;
}

// The program that a command line names: its first word, or its quoted
// first part; without quotes, each longer run of words up to a blank is
// tried in turn (as the system does for a path with blanks), ".exe" added
// when the name has no extension.
std::optional<std::string> program_of(Process& p, const std::string& application, const std::string& command_line) {
    FileSystem& files = p.files();
    // Takes the name by value because it may add ".exe". The result is the full guest path, not
    // the host path, so create_process resolves it again to open the file.
    auto exists = [&](std::string name) -> std::optional<std::string> {
        const std::size_t slash = name.find_last_of('\\');
        // The search for a dot starts at the last backslash, so that a dot in a folder name is not
        // taken for an extension: C:\v1.2\host becomes C:\v1.2\host.exe.
        if (name.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) name += ".exe";
        std::vector<std::string> candidates;
        // A name with a folder or drive part is looked up just there; a bare name goes through the
        // search order below, and the first candidate that is a regular file wins.
        if (name.find_first_of("\\/:") != std::string::npos) {
            candidates.push_back(files.full_path(name));
        } else {
            // The starting program's folder, then the current folder.
            if (const Module* program = p.module(p.main_module()); program != nullptr && !program->windows_path.empty())
                candidates.push_back(files.full_path(FileSystem::folder_of(program->windows_path) + "\\" + name));
            candidates.push_back(files.full_path(name));
        }
        for (const std::string& candidate : candidates) {
            const auto file = files.resolve(candidate);
            std::error_code ignored;
            // The error_code overload keeps a host file system error from throwing; such a
            // candidate counts as not found.
            if (file && std::filesystem::is_regular_file(*file, ignored)) return candidate;
        }
        return std::nullopt;
    };
    // A given application name settles the matter: when it does not exist, the command line is not
    // tried.
    if (!application.empty()) return exists(application);
    std::string line = command_line;
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return std::nullopt;
    line = line.substr(start);
    if (line[0] == '"') {
        const std::size_t end = line.find('"', 1);
        // The text starts at index 1, so its length is end - 1: in "a b" with its quotes, the
        // closing one is at 4 and three characters are taken. With no closing quote the rest of
        // the line is the name.
        return exists(line.substr(1, end == std::string::npos ? std::string::npos : end - 1));
    }
    // For C:\My App\run x the tries are C:\My, then C:\My App\run, then the whole line, each with
    // ".exe" added if it has no extension. At the last try `blank` is npos, so substr takes the
    // full line and the loop ends by returning.
    for (std::size_t blank = line.find_first_of(" \t");; blank = line.find_first_of(" \t", blank + 1)) {
        if (auto found = exists(line.substr(0, blank))) return found;
        if (blank == std::string::npos) return std::nullopt;
    }
}

// CreateProcessA, or CreateProcessW (`wide`: its texts in UTF-16).
std::uint32_t create_process(CallContext& c, bool wide) {
    Process& p = c.process();
    auto& in = p.internals();
    const std::uint32_t information = c.arg(9);
    if (auto failure = p.planned_failure(wide ? "CreateProcessW" : "CreateProcessA")) return fail(p, *failure);
    auto text = [&](unsigned index) {
        if (c.arg(index) == 0) return std::string();
        return wide ? utf8_of_wide(p, c.arg(index)) : p.guest_read_string(c.arg(index));
    };
    const std::string application = text(0);
    const std::string command_line = text(1);
    if (information == 0 || !p.writable(information, 16)) return fail(p, kErrorNoAccess);
    const auto program = program_of(p, application, command_line);
    if (!program) return fail(p, kErrorFileNotFound);
    const std::vector<std::uint8_t> file = [&] {
        std::ifstream in_file(*p.files().resolve(*program), std::ios::binary);
        return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in_file)), std::istreambuf_iterator<char>());
    }();
    if (!is_pe_file(file)) return fail(p, kErrorBadExeFormat);
    const auto variant = standin_host_variant(file);
    if (!variant)
        throw GuestFault{"unsupported call", 0,
                         "CreateProcessA of " + *program + ": the emulator starts only stand-in host programs"};
    std::string folder = p.files().current_folder();
    if (c.arg(7) != 0) {
        folder = p.files().full_path(text(7));
        const auto host_folder = p.files().resolve(folder);
        std::error_code ignored;
        if (!host_folder || !std::filesystem::is_directory(*host_folder, ignored)) return fail(p, kErrorDirectory);
    }

    auto child = std::make_unique<ChildProcess>();
    child->process_id = in.next_process_id += 4;
    child->thread_id = in.next_process_id += 4;
    child->program = *program;
    child->command_line = command_line.empty() ? application : command_line;
    child->current_folder = folder;
    child->creation_flags = c.arg(5);
    child->inherit_handles = c.arg(4) != 0;
    child->startup_info_size = c.arg(8) != 0 ? p.guest_read_u32(c.arg(8)) : 0;
    child->variant = *variant;
    const bool suspended = (c.arg(5) & kCreateSuspended) != 0;
    child->state = suspended ? ChildProcess::State::Suspended : ChildProcess::State::Running;
    child->suspend_count = suspended ? 1 : 0;
    child->memory = std::make_unique<Process>(Process::Options{.variant = *variant});
    const auto index = static_cast<std::uint32_t>(in.children.size());
    const std::uint32_t ids[2] = {child->process_id, child->thread_id};
    in.children.push_back(std::move(child));
    const std::uint32_t process_handle = in.allocate_handle({Kind::Process, index, kProcessAllAccess});
    const std::uint32_t thread_handle = in.allocate_handle({Kind::Thread, index, kThreadAllAccess});
    const std::uint32_t words[4] = {process_handle, thread_handle, ids[0], ids[1]};
    for (std::uint32_t i = 0; i < 4; ++i) p.guest_write_u32(information + 4 * i, words[i], c.caller_module());
    return 1;
}

// ShellExecuteExW: only the "runas" verb, the launcher asking for
// administrator rights. The prompt answers as the test planned; an accepted
// start is a process that has already ended with the planned exit code.
std::uint32_t shell_execute_ex(CallContext& c) {
    constexpr std::uint32_t kErrorCancelled = 1223, kRecordSize = 60, kNoCloseProcess = 0x40;
    Process& p = c.process();
    const std::uint32_t record = c.arg(0);
    if (record == 0 || !p.writable(record, kRecordSize)) return fail(p, kErrorNoAccess);
    const auto wide = [&](std::uint32_t offset) {
        const std::uint32_t address = p.guest_read_u32(record + offset);
        return address == 0 ? std::string() : utf8_of_wide(p, address);
    };
    ElevatedStart start;
    start.size = p.guest_read_u32(record);
    start.mask = p.guest_read_u32(record + 4);
    start.verb = wide(12);
    start.file = wide(16);
    start.parameters = wide(20);
    start.directory = wide(24);
    start.show = p.guest_read_u32(record + 28);
    if (start.verb != "runas")
        throw GuestFault{"unsupported call", 0, "ShellExecuteExW with the verb \"" + start.verb + "\""};
    auto& in = p.internals();
    start.accepted = in.elevation_answer.accepted;
    p.record_elevated_starts().push_back(start);
    if (!start.accepted) return fail(p, kErrorCancelled);
    auto child = std::make_unique<ChildProcess>();
    child->process_id = in.next_process_id += 4;
    child->thread_id = in.next_process_id += 4;
    child->program = start.file;
    child->command_line = "\"" + start.file + "\" " + start.parameters;
    child->current_folder = start.directory;
    child->state = ChildProcess::State::Ended;
    child->exit_code = in.elevation_answer.exit_code;
    child->elevated = true;
    const auto index = static_cast<std::uint32_t>(in.children.size());
    in.children.push_back(std::move(child));
    const std::uint32_t handle =
        (start.mask & kNoCloseProcess) != 0 ? in.allocate_handle({Kind::Process, index, kProcessAllAccess}) : 0;
    p.guest_write_u32(record + 32, 42, c.caller_module());  // hInstApp: above 32, a success
    p.guest_write_u32(record + 56, handle, c.caller_module());
    set_error(p, 0);
    return 1;
}

// The new handle gets exactly the access asked for; later calls test it against their needs. An
// unknown id ends in ERROR_INVALID_PARAMETER.
std::uint32_t open_process(CallContext& c) {
    Process& p = c.process();
    auto& in = p.internals();
    const std::uint32_t access = c.arg(0), id = c.arg(2);
    if (auto failure = p.planned_failure("OpenProcess")) return fail(p, *failure);
    // The object 0 is a filler: process_of answers for this kind without looking at it.
    if (id == kOwnProcessId) return in.allocate_handle({Kind::OwnProcess, 0, access});
    for (std::uint32_t i = 0; i < in.children.size(); ++i) {
        if (in.children[i]->process_id != id) continue;
        // An ended process lasts only as long as a handle of it.
        const bool held = std::any_of(in.handles.begin(), in.handles.end(), [&](const auto& entry) {
            return entry.second.object == i && (entry.second.kind == Kind::Process || entry.second.kind == Kind::Thread);
        });
        // Leaves the loop for the same error as an unknown id. A child that has not ended can be
        // opened even when all its handles are closed.
        if (in.children[i]->state == ChildProcess::State::Ended && !held) break;
        return in.allocate_handle({Kind::Process, i, access});
    }
    return fail(p, kErrorInvalidParameter);
}

// True for the pseudo-handle and for real handles of this process; false for a child and for a
// handle that names no process.
bool is_own_process(Process& p, std::uint32_t handle) {
    const auto target = process_of(p, handle);
    return target && target->child == nullptr;
}

// The last handle of a job is gone: with the kill-on-close limit, every
// process in it ends (exit code 0, as the system ends them).
constexpr std::uint32_t kJobKillOnClose = 0x2000;
void end_job(Process& p, std::uint32_t object) {
    auto& in = p.internals();
    const auto it = in.jobs.find(object);
    if (it == in.jobs.end()) return;
    if ((it->second.limit_flags & kJobKillOnClose) != 0)
        for (const std::uint32_t member : it->second.members) {
            ChildProcess& child = *in.children[member];
            if (child.state == ChildProcess::State::Ended) continue;
            child.state = ChildProcess::State::Ended;
            child.exit_code = 0;
        }
    in.jobs.erase(it);
}

ChildProcess* child_of_handle(Process& p, std::uint32_t handle, std::uint32_t& index) {
    auto& in = p.internals();
    const auto it = in.handles.find(handle);
    if (it == in.handles.end() || it->second.kind != Kind::Process) return nullptr;
    index = it->second.object;
    return in.children[index].get();
}

Process::Internals::JobObject* job_of(Process& p, std::uint32_t handle) {
    auto& in = p.internals();
    const auto it = in.handles.find(handle);
    if (it == in.handles.end() || it->second.kind != Kind::Job) return nullptr;
    const auto job = in.jobs.find(it->second.object);
    return job == in.jobs.end() ? nullptr : &job->second;
}

// Job objects: made unnamed, given limits (the basic or extended limit
// record, its LimitFlags word at offset 16), processes assigned (nested in
// another job as Windows 8 on does), ended with their last handle.
constexpr std::uint32_t kJobBasicLimits = 2, kJobExtendedLimits = 9;
constexpr std::uint32_t kBasicLimitsSize = 48, kExtendedLimitsSize = 112;  // 32-bit layouts
constexpr std::uint32_t kJobAllAccess = 0x1F003F;

std::uint32_t create_job_object(CallContext& c) {
    Process& p = c.process();
    auto& in = p.internals();
    if (auto failure = p.planned_failure("CreateJobObjectA")) return fail(p, *failure);
    if (c.arg(1) != 0) throw GuestFault{"unsupported call", c.arg(1), "a named job object"};
    const std::uint32_t object = in.next_object++;
    in.jobs[object] = {};
    set_error(p, 0);
    return in.allocate_handle({Kind::Job, object, kJobAllAccess});
}

std::uint32_t set_information_job_object(CallContext& c) {
    Process& p = c.process();
    if (auto failure = p.planned_failure("SetInformationJobObject")) return fail(p, *failure);
    auto* job = job_of(p, c.arg(0));
    if (job == nullptr) return fail(p, kErrorInvalidHandle);
    const std::uint32_t kind = c.arg(1), record = c.arg(2), length = c.arg(3);
    if (kind != kJobBasicLimits && kind != kJobExtendedLimits)
        throw GuestFault{"unsupported call", kind, "SetInformationJobObject of information class " + std::to_string(kind)};
    if (length != (kind == kJobBasicLimits ? kBasicLimitsSize : kExtendedLimitsSize)) return fail(p, kErrorBadLength);
    if (!p.readable(record, length)) return fail(p, kErrorNoAccess);
    job->limit_flags = p.guest_read_u32(record + 16);
    return 1;
}

std::uint32_t assign_process_to_job_object(CallContext& c) {
    Process& p = c.process();
    if (auto failure = p.planned_failure("AssignProcessToJobObject")) return fail(p, *failure);
    auto* job = job_of(p, c.arg(0));
    std::uint32_t index = 0;
    ChildProcess* child = child_of_handle(p, c.arg(1), index);
    if (job == nullptr || child == nullptr) return fail(p, kErrorInvalidHandle);
    if (child->state == ChildProcess::State::Ended) return fail(p, kErrorAccessDenied);
    if (std::find(job->members.begin(), job->members.end(), index) == job->members.end()) {
        job->members.push_back(index);
        ++child->jobs;
    }
    return 1;
}

void drop_handle(Process& p, std::uint32_t handle) {
    auto& in = p.internals();
    const HandleEntry entry = in.handles.at(handle);
    in.handles.erase(handle);
    const bool still_held = std::any_of(in.handles.begin(), in.handles.end(), [&](const auto& other) {
        return other.second.kind == entry.kind && other.second.object == entry.object;
    });
    if (still_held) return;
    if (entry.kind == Kind::File) {
        std::fclose(in.open_files.at(entry.object).file);
        in.open_files.erase(entry.object);
    }
    if (entry.kind == Kind::Job) end_job(p, entry.object);
    if (entry.kind == Kind::Semaphore) in.semaphores.erase(entry.object);
    if (entry.kind == Kind::Mutex) in.mutexes.erase(entry.object);  // its name is free again
}

std::uint32_t duplicate_handle(CallContext& c) {
    Process& p = c.process();
    auto& in = p.internals();
    const std::uint32_t source_process = c.arg(0), source = c.arg(1), target_process = c.arg(2), target = c.arg(3),
                        access = c.arg(4), options = c.arg(6);
    if (auto failure = p.planned_failure("DuplicateHandle")) return fail(p, *failure);
    // Both sides must be this process. A handle that names no process ends here as well, with the
    // fault and not with an error code.
    if (!is_own_process(p, source_process) || !is_own_process(p, target_process))
        throw GuestFault{"unsupported call", source_process, "DuplicateHandle between processes"};
    HandleEntry copy;
    // The pseudo-handle is not looked up in the table; duplicating it gives a real handle of this
    // process with full access.
    if (source == kCurrentProcessHandle) {
        copy = {Kind::OwnProcess, 0, kProcessAllAccess};
    } else if (const auto it = in.handles.find(source); it != in.handles.end()) {
        copy = it->second;
    } else {
        return fail(p, kErrorInvalidHandle);
    }
    // Without the same-access option the requested mask replaces the source's mask.
    if ((options & kDuplicateSameAccess) == 0) copy.access = access;
    const std::uint32_t handle = in.allocate_handle(copy);
    if (target != 0) p.guest_write_u32(target, handle, c.caller_module());
    // The source is closed after the copy is in the table. In the other order, a file with a
    // single handle would be closed before its duplicate existed. The lookup leaves out the
    // pseudo-handle, which has no entry.
    if ((options & kDuplicateCloseSource) && in.handles.count(source) != 0) drop_handle(p, source);
    return 1;
}

std::uint32_t close_handle(CallContext& c) {
    Process& p = c.process();
    const std::uint32_t handle = c.arg(0);
    if (auto failure = p.planned_failure("CloseHandle")) return fail(p, *failure);
    // Closing a pseudo-handle succeeds and changes nothing.
    if (handle == kCurrentProcessHandle || handle == kCurrentThreadHandle) return 1;
    if (p.internals().handles.count(handle) == 0) return fail(p, kErrorInvalidHandle);
    drop_handle(p, handle);
    return 1;
}

// Returns the suspend count from before the call: 1 for a child that was started suspended, 0 for
// one that already runs.
std::uint32_t resume_thread(CallContext& c) {
    Process& p = c.process();
    if (auto failure = p.planned_failure("ResumeThread")) return fail(p, *failure, 0xFFFFFFFF);
    std::uint32_t access = 0;
    ChildProcess* child = thread_of(p, c.arg(0), access);
    if (child == nullptr) return fail(p, kErrorInvalidHandle, 0xFFFFFFFF);
    if (!has_access(access, kThreadSuspendResume)) return fail(p, kErrorAccessDenied, 0xFFFFFFFF);
    const std::uint32_t previous = child->suspend_count;
    // The first test keeps the unsigned count from going below 0. The last one keeps an ended
    // child ended: its count may still drop to 0, but it does not run again.
    if (child->suspend_count > 0 && --child->suspend_count == 0 && child->state == ChildProcess::State::Suspended) {
        child->state = ChildProcess::State::Running;
        // Counts real starts, not calls: resuming a running child leaves it alone.
        ++child->resumes;
    }
    return previous;
}

std::uint32_t terminate_process(CallContext& c) {
    Process& p = c.process();
    if (auto failure = p.planned_failure("TerminateProcess")) return fail(p, *failure);
    const auto target = process_of(p, c.arg(0));
    if (!target) return fail(p, kErrorInvalidHandle);
    if (!has_access(target->access, kProcessTerminate)) return fail(p, kErrorAccessDenied);
    if (target->child == nullptr) throw ProcessExit{c.arg(1)};  // ends at once: no exit handlers, no DLL detach
    // A second end is refused, so the first exit code stays.
    if (target->child->state == ChildProcess::State::Ended) return fail(p, kErrorAccessDenied);
    target->child->state = ChildProcess::State::Ended;
    target->child->exit_code = c.arg(1);
    return 1;
}

std::uint32_t get_exit_code_process(CallContext& c) {
    Process& p = c.process();
    if (auto failure = p.planned_failure("GetExitCodeProcess")) return fail(p, *failure);
    const auto target = process_of(p, c.arg(0));
    if (!target) return fail(p, kErrorInvalidHandle);
    // Either query right will do, so the test is for any common bit and not has_access.
    if ((target->access & (kProcessQueryInformation | kProcessQueryLimited)) == 0) return fail(p, kErrorAccessDenied);
    if (c.arg(1) == 0 || !p.writable(c.arg(1), 4)) return fail(p, kErrorNoAccess);
    // This process is by nature still active while it asks. For a child the stored code is given
    // in any state; terminate_process replaces it when the child ends.
    write_out(c, c.arg(1), target->child != nullptr ? target->child->exit_code : kStillActive);
    return 1;
}

std::uint32_t wait_for_single_object(CallContext& c) {
    Process& p = c.process();
    auto& in = p.internals();
    const std::uint32_t handle = c.arg(0), timeout = c.arg(1);
    if (auto failure = p.planned_failure("WaitForSingleObject")) return fail(p, *failure, kWaitFailed);
    const auto never = [&](const std::string& what) -> std::uint32_t {
        if (timeout != kInfinite) return kWaitTimeout;
        throw GuestFault{"deadlock", handle, "an endless wait for " + what + ", which nothing here can end"};
    };
    if (handle == kCurrentProcessHandle) return never("the process itself");
    const auto it = in.handles.find(handle);
    if (it == in.handles.end()) return fail(p, kErrorInvalidHandle, kWaitFailed);
    switch (it->second.kind) {
        case Kind::Semaphore: {
            std::int32_t& count = in.semaphores.at(it->second.object);
            if (count <= 0) return never("a semaphore that no other thread can release");
            --count;
            return 0;
        }
        case Kind::Process:
        case Kind::Thread: {
            const ChildProcess& child = *in.children[it->second.object];
            if (child.state == ChildProcess::State::Ended) return 0;
            return never("a process that never executes in the emulator (" + child.command_line + ")");
        }
        case Kind::OwnProcess: return never("the process itself");
        case Kind::Mutex: return 0;  // the one thread owns it at once, again and again
        case Kind::File: return 0;
        case Kind::Job: return never("a job object, signalled only by the end of a time limit");
    }
    return 0;
}

// Takes the initial count from the second argument and reads no name, so the A and W stubs can
// share it.
std::uint32_t create_semaphore(CallContext& c) {
    auto& in = c.process().internals();
    const std::uint32_t object = in.next_object++;
    in.semaphores[object] = static_cast<std::int32_t>(c.arg(1));
    return in.allocate_handle({Kind::Semaphore, object, 0x1F0003});
}

// A named mutex is one object for the process: creating the name again gives
// a new handle to it and ERROR_ALREADY_EXISTS, until its last handle is
// closed. (Only mutexes have names here.)
std::uint32_t create_mutex(CallContext& c, const std::string& name) {
    auto& in = c.process().internals();
    // Unnamed mutexes are stored with an empty name and must not match each other, so the search
    // is left out for them.
    if (!name.empty())
        for (const auto& [object, known] : in.mutexes)
            if (same_name(known, name)) {
                // Success with a last error set: the caller gets a valid handle and learns from
                // the error that the mutex was there before.
                set_error(c.process(), kErrorAlreadyExists);
                return in.allocate_handle({Kind::Mutex, object, 0x1F0001});
            }
    const std::uint32_t object = in.next_object++;
    in.mutexes[object] = name;
    // The last error is cleared because callers tell a new mutex from an existing one by it; an
    // old value could be ERROR_ALREADY_EXISTS.
    set_error(c.process(), 0);
    return in.allocate_handle({Kind::Mutex, object, 0x1F0001});
}

}  // namespace

// Each call counts as one call of the function, even with no plan set, so a stub must ask exactly
// once per guest call.
std::optional<std::uint32_t> Process::planned_failure(const std::string& function) {
    auto& in = *internals_;
    const std::uint64_t call = ++in.failure_counts[function];
    const auto it = in.failures.find(function);
    if (it == in.failures.end()) return std::nullopt;
    const CallFailure& plan = it->second;
    // Calls are numbered from 1. With from_call 3 and count 2, calls 3 and 4 fail and call 5
    // passes; a count of 0 makes every call from from_call on fail.
    if (call < plan.from_call || (plan.count != 0 && call >= plan.from_call + plan.count)) return std::nullopt;
    return plan.error;
}

void Process::end_at_call(const std::string& function, std::uint64_t call, std::uint32_t exit_code) {
    internals_->planned_ends[function] = {call, exit_code};
}

void Process::end_jobs_of_process() {
    // Every job still held is held by this process's handles, which all go now.
    std::vector<std::uint32_t> held;
    for (const auto& [object, job] : internals_->jobs) held.push_back(object);
    for (const std::uint32_t object : held) end_job(*this, object);
}

// Replaces an earlier plan for the function. The counter starts again, so from_call is counted
// from this moment and not from the start of the run.
void Process::fail_calls(const std::string& function, CallFailure failure) {
    internals_->failures[function] = failure;
    internals_->failure_counts[function] = 0;
}

// Ended children remain in the list, in the order they were created. The reference is to the live
// list, which create_process extends.
const std::vector<std::unique_ptr<ChildProcess>>& Process::children() const { return internals_->children; }

std::vector<OpenHandle> Process::open_handles() const {
    std::vector<OpenHandle> open;
    for (const auto& [value, entry] : internals_->handles) {
        OpenHandle handle{value, {}, {}};
        switch (entry.kind) {
            case Kind::Process:
                handle.kind = "process";
                handle.object = internals_->children[entry.object]->command_line;
                break;
            case Kind::Thread:
                handle.kind = "thread";
                handle.object = internals_->children[entry.object]->command_line;
                break;
            case Kind::OwnProcess:
                handle.kind = "process";
                handle.object = "(this process)";
                break;
            case Kind::File:
                handle.kind = "file";
                handle.object = internals_->open_files.at(entry.object).windows_path;
                break;
            case Kind::Semaphore: handle.kind = "semaphore"; break;
            case Kind::Job: handle.kind = "job"; break;
            case Kind::Mutex:
                handle.kind = "mutex";
                handle.object = internals_->mutexes.at(entry.object);
                break;
        }
        open.push_back(handle);
    }
    for (const auto& [value, key] : internals_->registry_keys) open.push_back({value, "registry key", key});
    return open;
}

void add_process_stubs(std::vector<StubDefinition>& stubs) {
    auto def = [&](const char* name, unsigned args, StubHandler handler) {
        stubs.push_back({"kernel32.dll", name, Convention::Stdcall, args, std::move(handler), 0, {}});
    };
    def("CreateProcessA", 10, [](CallContext& c) { return create_process(c, false); });
    def("CreateProcessW", 10, [](CallContext& c) { return create_process(c, true); });
    stubs.push_back({"shell32.dll", "ShellExecuteExW", Convention::Stdcall, 1, shell_execute_ex, 0, {}});
    stubs.push_back({"shell32.dll", "IsUserAnAdmin", Convention::Stdcall, 0,
                     [](CallContext& c) -> std::uint32_t { return c.process().system().administrator ? 1 : 0; }, 0,
                     {}});
    def("CreateJobObjectA", 2, create_job_object);
    def("SetInformationJobObject", 4, set_information_job_object);
    def("AssignProcessToJobObject", 2, assign_process_to_job_object);
    def("OpenProcess", 3, open_process);
    def("DuplicateHandle", 7, duplicate_handle);
    def("CloseHandle", 1, close_handle);
    def("ReadProcessMemory", 5, read_process_memory);
    def("WriteProcessMemory", 5, write_process_memory);
    def("VirtualProtectEx", 5, virtual_protect_ex);
    def("VirtualQueryEx", 4, virtual_query_ex);
    def("ResumeThread", 1, resume_thread);
    def("TerminateProcess", 2, terminate_process);
    def("GetExitCodeProcess", 2, get_exit_code_process);
    def("WaitForSingleObject", 2, wait_for_single_object);
    def("CreateMutexA", 3, [](CallContext& c) {
        return create_mutex(c, c.arg(2) == 0 ? std::string() : utf8_of_code_page(c.process().guest_read_string(c.arg(2))));
    });
    def("CreateMutexW", 3, [](CallContext& c) {
        return create_mutex(c, c.arg(2) == 0 ? std::string() : utf8_of_wide(c.process(), c.arg(2)));
    });
    def("CreateSemaphoreA", 4, create_semaphore);
    def("CreateSemaphoreW", 4, create_semaphore);
    def("ReleaseSemaphore", 3, [](CallContext& c) -> std::uint32_t {
        auto& in = c.process().internals();
        const auto it = in.handles.find(c.arg(0));
        if (it == in.handles.end() || it->second.kind != Kind::Semaphore) return fail(c.process(), kErrorInvalidHandle);
        std::int32_t& count = in.semaphores.at(it->second.object);
        write_out(c, c.arg(2), static_cast<std::uint32_t>(count));
        count += static_cast<std::int32_t>(c.arg(1));
        return 1;
    });
}

}  // namespace emu
