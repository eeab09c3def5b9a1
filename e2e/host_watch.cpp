#include "e2e/host_watch.hpp"

namespace e2e_driver {

namespace {

// Completion keys: the job's own messages, and the marks posted by Collect and the destructor.
constexpr ULONG_PTR kJobKey = 1;
constexpr ULONG_PTR kDrainKey = 2;
constexpr ULONG_PTR kStopKey = 3;

std::string FileNameOf(HANDLE process) {
    char path[MAX_PATH] = {};
    DWORD size = sizeof path;
    if (!QueryFullProcessImageNameA(process, 0, path, &size)) return {};
    const std::string full(path, size);
    const std::size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

}  // namespace

HostWatch::HostWatch(std::string image_name) : image_name_(std::move(image_name)) {
    job_ = CreateJobObjectA(nullptr, nullptr);
    HANDLE port = job_ ? CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1) : nullptr;
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
    association.CompletionKey = reinterpret_cast<void*>(kJobKey);
    association.CompletionPort = port;
    if (port == nullptr || !SetInformationJobObject(job_, JobObjectAssociateCompletionPortInformation, &association,
                                                    sizeof association)) {
        error_ = GetLastError();
        if (port) CloseHandle(port);
        return;
    }
    drained_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    port_ = port;
    thread_ = CreateThread(nullptr, 0, &HostWatch::ThreadMain, this, 0, nullptr);
    if (thread_ == nullptr) {
        error_ = GetLastError();
        CloseHandle(port_);
        port_ = nullptr;
    }
}

HostWatch::~HostWatch() {
    if (thread_) {
        PostQueuedCompletionStatus(port_, 0, kStopKey, nullptr);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    for (auto& [id, process] : opened_) CloseHandle(process);
    if (port_) CloseHandle(port_);
    if (drained_) CloseHandle(drained_);
    if (job_) CloseHandle(job_);
}

bool HostWatch::Watch(HANDLE process) {
    if (!ready()) return false;
    if (AssignProcessToJobObject(job_, process)) return true;
    error_ = GetLastError();
    return false;
}

std::map<DWORD, HANDLE> HostWatch::Collect() {
    if (ready() && PostQueuedCompletionStatus(port_, 0, kDrainKey, nullptr))
        WaitForSingleObject(drained_, 20000);
    std::map<DWORD, HANDLE> opened;
    AcquireSRWLockExclusive(&lock_);
    opened.swap(opened_);
    ReleaseSRWLockExclusive(&lock_);
    // Named only now: wine tells a process's image only once it has started
    // running (or has ended), never while it is held suspended.
    std::map<DWORD, HANDLE> hosts;
    for (auto& [id, process] : opened) {
        const std::string name = FileNameOf(process);
        if (name.empty() || lstrcmpiA(name.c_str(), image_name_.c_str()) == 0)
            hosts[id] = process;
        else
            CloseHandle(process);  // the program itself, or a helper of wine's
    }
    return hosts;
}

DWORD WINAPI HostWatch::ThreadMain(void* self) {
    static_cast<HostWatch*>(self)->Run();
    return 0;
}

void HostWatch::Run() {
    for (;;) {
        DWORD message = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* detail = nullptr;
        if (!GetQueuedCompletionStatus(port_, &message, &key, &detail, INFINITE)) continue;
        if (key == kStopKey) return;
        if (key == kDrainKey) {
            SetEvent(drained_);
            continue;
        }
        // For process messages the "overlapped" pointer carries the process id.
        if (key == kJobKey && message == JOB_OBJECT_MSG_NEW_PROCESS)
            Opened(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(detail)));
    }
}

void HostWatch::Opened(DWORD id) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, id);
    if (process == nullptr) return;  // gone already: a helper of wine's, never a host still held suspended
    if (end_all_but_ != 0 && id != end_all_but_) TerminateProcess(process, 253);
    AcquireSRWLockExclusive(&lock_);
    opened_[id] = process;
    ReleaseSRWLockExclusive(&lock_);
}

}  // namespace e2e_driver
