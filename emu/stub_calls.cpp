// Calls from emulated code into C++: the stubs of the system libraries, their
// context (arguments, caller, results in EDX and ST(0)), the return to the
// caller, and chains of emulated calls that a stub makes before it returns.
#include <unicorn/unicorn.h>

#include "emu/process_internals.hpp"

namespace emu {

// Finishes a stub as the emulated `ret` would: takes the return address at esp and removes it,
// plus the arguments for every convention but Cdecl. With esp 0x1000 and two Stdcall arguments ESP
// becomes 0x100C; with Cdecl it becomes 0x1004 and the caller drops its own arguments. EDX is
// written only when a value is given.
void Process::return_from_call(std::uint32_t esp, Convention convention, unsigned arg_count, std::uint32_t eax,
                               std::optional<std::uint32_t> edx) {
    const std::uint32_t ret = read_u32(esp);
    const std::uint32_t new_esp = esp + 4 + (convention == Convention::Cdecl ? 0 : 4 * arg_count);
    uc_reg_write(uc_, UC_X86_REG_EAX, &eax);
    if (edx) uc_reg_write(uc_, UC_X86_REG_EDX, &*edx);
    uc_reg_write(uc_, UC_X86_REG_ESP, &new_esp);
    uc_reg_write(uc_, UC_X86_REG_EIP, &ret);
}

// Only records the chain; the calls start once the handler has returned and on_stub finds chain_
// set. The callables therefore run after the handler's locals are gone and must own, or outlive
// nothing shorter than, what they capture. A second call replaces the first chain.
void CallContext::then_call(std::vector<Call> calls, std::function<bool(std::uint32_t, std::size_t)> on_result,
                            std::function<std::uint32_t()> finish) {
    chain_ = Chain{std::move(calls), std::move(on_result), std::move(finish)};
}

// esp_ is the stack pointer at entry to the stub, with the return address still on top, so
// argument 0 lies at esp_ + 4 and argument 2 at esp_ + 12.
std::uint32_t CallContext::arg(unsigned index) const { return process_.read_u32(esp_ + 4 + 4 * index); }
float CallContext::arg_f32(unsigned index) const { return process_.read_f32(esp_ + 4 + 4 * index); }
std::uint32_t CallContext::return_address() const { return process_.read_u32(esp_); }
std::string CallContext::caller_module() const {
    const Module* m = process_.module_at(return_address());
    return m != nullptr ? m->name : "?";
}

namespace {
// Pushes the arguments last to first, so the first ends up just above the return address. That
// address is kContinuation, which brings the function's return back to on_stub. From esp 0x1000,
// two arguments go to 0xFFC and 0xFF8 and the return address to 0xFF4, below the stub's own frame,
// which stays intact.
void begin_chained_call(uc_engine* uc, Process& process, std::uint32_t esp, const CallContext::Call& call) {
    for (auto it = call.args.rbegin(); it != call.args.rend(); ++it) {
        esp -= 4;
        process.write_u32(esp, *it);
    }
    esp -= 4;
    process.write_u32(esp, kContinuation);
    const std::uint32_t function = call.function;
    uc_reg_write(uc, UC_X86_REG_ESP, &esp);
    uc_reg_write(uc, UC_X86_REG_EIP, &function);
}
}  // namespace

// Moves the chain out of the context, which is a local of on_stub and dies before the calls have
// run. The continuations form a stack, since a chained function may call a stub that starts a
// chain of its own; the inner one must finish first.
void Process::start_chain(CallContext& context, std::uint32_t pop_bytes) {
    auto& chain = *context.chain_;
    Internals::Continuation c;
    c.calls = std::move(chain.calls);
    c.esp = context.esp_;
    c.pop_bytes = pop_bytes;
    c.on_result = std::move(chain.on_result);
    c.finish = std::move(chain.finish);
    internals_->continuations.push_back(std::move(c));
    continue_chain();
}

// Runs once to start a chain and again after each call returns. c.next counts the calls begun, so
// zero means there is no result yet, and c.next - 1 is the index of the call that has just
// returned.
void Process::continue_chain() {
    auto& c = internals_->continuations.back();
    if (c.next > 0) {
        std::uint32_t eax = 0;
        uc_reg_read(uc_, UC_X86_REG_EAX, &eax);
        const bool go_on = c.on_result ? c.on_result(eax, c.next - 1) : true;
        // Skips the remaining calls but not finish, which still gives the stub's result.
        if (!go_on) c.next = c.calls.size();
    }
    if (c.next < c.calls.size()) {
        // Each call starts from the saved c.esp and not from the current ESP, so it does not
        // matter whether the previous function removed its arguments.
        begin_chained_call(uc_, *this, c.esp, c.calls[c.next++]);
        return;
    }
    std::uint32_t eax = 0;
    uc_reg_read(uc_, UC_X86_REG_EAX, &eax);
    const std::uint32_t result = c.finish ? c.finish() : eax;
    // Copied first because c refers into the vector and dangles after pop_back.
    const std::uint32_t esp = c.esp, pop = c.pop_bytes;
    internals_->continuations.pop_back();
    // pop_bytes is already zero for a Cdecl stub, so Stdcall fits both cases: 8 bytes give two
    // arguments, 0 gives none.
    return_from_call(esp, Convention::Stdcall, pop / 4, result, std::nullopt);
}

void Process::on_stub(std::uint32_t address) {
    auto& in = *internals_;
    try {
        if (address == kContinuation) {
            if (in.continuations.empty()) throw GuestFault{"stray return", address, "returned to the harness with no call pending"};
            continue_chain();
            return;
        }
        if (address == kThreadExit) {
            on_thread_exit();
            return;
        }
        if (address < kFirstStubEntry) throw GuestFault{"stray jump into the harness", address, {}};
        const std::size_t index = (address - kFirstStubEntry) / kStubSlot;
        if (index >= in.stub_at.size() || (address - kFirstStubEntry) % kStubSlot != 0)
            throw GuestFault{"stray jump into the harness", address, {}};
        const StubDefinition& def = *in.stub_at[index];
        std::uint32_t esp = 0, ecx = 0;
        uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
        uc_reg_read(uc_, UC_X86_REG_ECX, &ecx);
        CallContext context(*this, esp, ecx);
        const std::uint64_t call_number = ++in.stub_call_counts[def.name];
        if (const auto end = in.planned_ends.find(def.name); end != in.planned_ends.end() && end->second.call == call_number)
            throw ProcessExit{end->second.exit_code};
        std::uint32_t eax = 0;
        try {
            eax = def.handler(context);
        } catch (GuestFault& fault) {
            fault.detail = def.dll + "!" + def.name + " called from " + describe_address(context.return_address()) +
                           (fault.detail.empty() ? "" : ": " + fault.detail);
            throw;
        }
        if (context.chain_) {
            start_chain(context, def.convention == Convention::Cdecl ? 0 : 4 * def.arg_count);
            return;
        }
        if (context.fpu_result_) push_fpu(*context.fpu_result_);
        return_from_call(esp, def.convention, def.arg_count, eax, context.edx_);
    } catch (const ProcessExit& exit) {
        in.exit_code = exit.code;
        uc_emu_stop(uc_);
    } catch (const WindowCallStop& stop) {
        in.window_call = stop.call;
        uc_emu_stop(uc_);
    } catch (const GuestFault& fault) {
        record_fault(make_fault(fault.kind, fault.address, fault.detail));
        uc_emu_stop(uc_);
    } catch (const std::exception& error) {
        record_fault(make_fault("harness error", address, error.what()));
        uc_emu_stop(uc_);
    }
}

}  // namespace emu
