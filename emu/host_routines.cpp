// Stand-in host routines: C++ handlers entered by a call to a translated host
// address, and the host code that runs may enter besides the code places.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>

#include "emu/process_internals.hpp"

namespace emu {

// Keeps one code hook for each translated address. Setting a routine where one exists replaces
// only the handler, so the hook is not added twice and the address does not enter on_host_routine
// twice for one call.
void Process::set_host_routine(std::uint32_t base_address, HostRoutine routine) {
    const std::uint32_t address = translate(base_address);
    auto& hooks = internals_->host_routine_hooks;
    if (hooks.find(address) == hooks.end()) {
        uc_hook hook;
        uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&HookAccess::routine), this, address, address);
        hooks[address] = hook;
        // Unicorn keeps translated code, and a block translated before the hook was added would
        // run without calling it.
        drop_translations(address, address + 1);
        internals_->blocks.erase(address);
    }
    internals_->host_routines[address] = std::move(routine);
}

void Process::remove_host_routine(std::uint32_t base_address) {
    const std::uint32_t address = translate(base_address);
    auto it = internals_->host_routine_hooks.find(address);
    if (it == internals_->host_routine_hooks.end()) return;
    uc_hook_del(uc_, it->second);
    drop_translations(address, address + 1);
    internals_->blocks.erase(address);
    internals_->host_routine_hooks.erase(it);
    internals_->host_routines.erase(address);
}

bool Process::has_host_routine(std::uint32_t base_address) const {
    return internals_->host_routines.count(translate(base_address)) != 0;
}

void Process::allow_host_code(std::uint32_t address, std::uint32_t length) {
    internals_->host_code.emplace_back(address, address + length);
    std::sort(internals_->host_code.begin(), internals_->host_code.end());
}

// Runs before the instruction at the address, so ESP still points at the return address the call
// pushed. The address is already translated, as the keys of host_routines are.
void Process::on_host_routine(std::uint32_t address) {
    auto it = internals_->host_routines.find(address);
    if (it == internals_->host_routines.end()) return;
    const HostRoutine& routine = it->second;
    std::uint32_t esp = 0, ecx = 0;
    uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
    uc_reg_read(uc_, UC_X86_REG_ECX, &ecx);
    CallContext context(*this, esp, ecx);
    routine_calls_[routine.name]++;
    // A C++ exception must not unwind through Unicorn's C frames, so failures become a recorded
    // fault and a stop of the emulation.
    try {
        const std::uint32_t eax = routine.handler(context);
        // The handler's result then holds the bits of a float, which the caller expects on the x87
        // stack: 0x3F800000 is pushed as 1.0.
        if (routine.float_result) {
            float value;
            std::memcpy(&value, &eax, 4);
            push_fpu(value);
        }
        return_from_call(esp, routine.convention, routine.arg_count, eax, context.edx_);
    } catch (const GuestFault& fault) {
        record_fault(make_fault(fault.kind, fault.address,
                                "host routine " + routine.name + " called from " + describe_address(context.return_address()) +
                                    (fault.detail.empty() ? "" : ": " + fault.detail)));
        uc_emu_stop(uc_);
    } catch (const std::exception& error) {
        record_fault(make_fault("harness error", address, routine.name + ": " + error.what()));
        uc_emu_stop(uc_);
    }
}

}  // namespace emu
