// A thread of the game that runs host code while a plug-in changes page
// protection, as the game's threads run while an outside loader attaches a
// plug-in: a stand-in routine at each of some host code addresses, called
// after every VirtualProtect of emulated code that changes the page it lies
// on, before VirtualProtect returns. A routine on a page that the change left
// without an execute right faults there, as that thread would under data
// execution prevention. Every protection change is recorded.
// Its code is a stand-in routine, so the bytes there are never run: the
// fetch of its first instruction is what the page's protection decides.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emu/process.hpp"

namespace emu {

class GameThread {
public:
    // `base_addresses`: where the thread's code lies, in the base layout. The
    // thread runs for the rest of the process's life; this object may go
    // before or after the process.
    GameThread(Process& process, const std::vector<std::uint32_t>& base_addresses) : state_(std::make_shared<State>()) {
        for (std::uint32_t base : base_addresses) {
            state_->routines.emplace_back(base, process.translate(base));
            state_->runs[base] = 0;
            process.set_host_routine(base, {"game thread at " + hex(base), Convention::Cdecl, 0,
                                            [state = state_, base](CallContext&) -> std::uint32_t {
                                                ++state->runs[base];
                                                return 0;
                                            }});
        }
        process.run_during_protection_changes([state = state_](const Process::ProtectionChange& change) {
            state->changes.push_back(change);
            std::vector<std::uint32_t> calls;
            for (const auto& [base, at] : state->routines)
                if (on_changed_page(at, change)) calls.push_back(at);
            return calls;
        });
    }

    // How often the code at `base_address` ran.
    std::uint64_t runs(std::uint32_t base_address) const {
        const auto it = state_->runs.find(base_address);
        return it == state_->runs.end() ? 0 : it->second;
    }
    const std::vector<Process::ProtectionChange>& changes() const { return state_->changes; }

private:
    static constexpr std::uint32_t kPage = 0x1000;

    struct State {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> routines;  // base layout, translated
        std::map<std::uint32_t, std::uint64_t> runs;
        std::vector<Process::ProtectionChange> changes;
    };

    static bool on_changed_page(std::uint32_t at, const Process::ProtectionChange& change) {
        const std::uint64_t first = change.address & ~(kPage - 1);
        const std::uint64_t last = static_cast<std::uint64_t>(change.address) + change.size - 1;
        const std::uint64_t end = (last | (kPage - 1)) + 1;
        return at >= first && at < end;
    }
    static std::string hex(std::uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%06X", value);
        return text;
    }

    std::shared_ptr<State> state_;
};

}  // namespace emu
