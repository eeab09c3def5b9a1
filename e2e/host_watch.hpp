// The host processes that a program starts, seen the moment each is created.
//
// The program runs in a job object whose completion port announces every
// process created in it; a thread of its own opens each one at once, while
// the launcher still holds it suspended. Looking at process snapshots from
// time to time misses a host that is created, resumed and gone (together
// with the launcher) between two looks.
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace e2e_driver {

class HostWatch {
public:
    // `image_name`: the file name of the processes to keep (compared without case).
    explicit HostWatch(std::string image_name);
    ~HostWatch();
    HostWatch(const HostWatch&) = delete;
    HostWatch& operator=(const HostWatch&) = delete;

    // False when the job or its port could not be made; the error is in `error()`.
    bool ready() const { return port_ != nullptr; }
    DWORD error() const { return error_; }

    // Puts a process (started suspended) into the job before it runs.
    bool Watch(HANDLE process);
    // Ends every process that the watched one starts the moment it is
    // created (a game that ends before the launcher can write into it).
    void EndOnSight(DWORD watched_id) { end_all_but_ = watched_id; }

    // Waits until every creation announced so far has been handled, then
    // hands over the handles of the processes with the image name, and of
    // those whose name cannot be told (id → handle).
    std::map<DWORD, HANDLE> Collect();

private:
    static DWORD WINAPI ThreadMain(void* self);
    void Run();
    void Opened(DWORD id);

    std::string image_name_;
    HANDLE job_ = nullptr;
    HANDLE port_ = nullptr;
    HANDLE thread_ = nullptr;
    HANDLE drained_ = nullptr;
    DWORD error_ = 0;
    DWORD end_all_but_ = 0;  // EndOnSight: the watched process's id
    SRWLOCK lock_ = SRWLOCK_INIT;  // the toolchain's threads have no std::mutex
    std::map<DWORD, HANDLE> opened_;  // every process of the job, by id
};

}  // namespace e2e_driver
