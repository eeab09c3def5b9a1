// Memory of the own process made writable for one write, its protection
// given back afterwards. A page that holds code (its protection has an
// execute right) stays executable while it is written, PAGE_EXECUTE_READWRITE,
// and its instruction cache is flushed: the game's other threads run on while
// a plug-in patches, and with data execution prevention a thread that ran code
// on a page made PAGE_READWRITE would fault. A data page is made
// PAGE_READWRITE. Each run of pages of one protection is changed and given
// back on its own. Windows only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace quayside {

constexpr bool has_execute_right(DWORD protection) {
    protection &= 0xFF;  // without the guard and caching bits
    return protection == PAGE_EXECUTE || protection == PAGE_EXECUTE_READ || protection == PAGE_EXECUTE_READWRITE ||
           protection == PAGE_EXECUTE_WRITECOPY;
}

constexpr bool has_write_right(DWORD protection) {
    protection &= 0xFF;
    return protection == PAGE_READWRITE || protection == PAGE_WRITECOPY || protection == PAGE_EXECUTE_READWRITE ||
           protection == PAGE_EXECUTE_WRITECOPY;
}

// The protection memory of `protection` is written under: its execute right kept.
constexpr DWORD protection_for_writing(DWORD protection) {
    return has_execute_right(protection) ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE;
}

// A protection change that the system refuses is only a failure where the
// memory is not writable anyway: the write would fault there. A window over
// more runs of differently protected pages than it keeps is refused.
class WritableWindow {
public:
    WritableWindow(void* at, std::size_t length) : at_(at), length_(length) {
        auto* next = static_cast<std::uint8_t*>(at);
        auto* const end = next + length;
        while (next < end) {
            MEMORY_BASIC_INFORMATION info{};
            if (count_ == kMaxRuns || VirtualQuery(next, &info, sizeof info) != sizeof info ||
                info.State != MEM_COMMIT)
                return;
            auto* run_end = static_cast<std::uint8_t*>(info.BaseAddress) + info.RegionSize;
            if (run_end > end) run_end = end;
            Run& run = runs_[count_++];
            run.at = next;
            run.length = static_cast<SIZE_T>(run_end - next);
            run.changed = VirtualProtect(next, run.length, protection_for_writing(info.Protect), &run.old) != 0;
            if (!run.changed && !has_write_right(info.Protect)) return;
            code_ = code_ || has_execute_right(info.Protect);
            next = run_end;
        }
        ok_ = true;
    }
    ~WritableWindow() {
        if (ok_ && code_) FlushInstructionCache(GetCurrentProcess(), at_, length_);
        for (std::size_t i = count_; i-- > 0;) {
            DWORD ignored = 0;
            if (runs_[i].changed) VirtualProtect(runs_[i].at, runs_[i].length, runs_[i].old, &ignored);
        }
    }
    WritableWindow(const WritableWindow&) = delete;
    WritableWindow& operator=(const WritableWindow&) = delete;

    // The whole range can be written now.
    bool ok() const { return ok_; }

private:
    static constexpr std::size_t kMaxRuns = 4;
    struct Run {
        void* at = nullptr;
        SIZE_T length = 0;
        DWORD old = 0;
        bool changed = false;
    };

    void* at_;
    std::size_t length_;
    Run runs_[kMaxRuns];
    std::size_t count_ = 0;
    bool code_ = false;
    bool ok_ = false;
};

}  // namespace quayside
