// A program as the main module of the emulated process: loaded from its EXE
// file, started as the loader starts a process's first thread, and ended as
// a process ends (its TLS callbacks and its DLLs' entries with reason 0),
// which ends the run with the exit code as its status.
#include <algorithm>
#include <stdexcept>

#include "emu/process_internals.hpp"

namespace emu {

std::uint32_t Process::main_module() const { return internals_->main_module; }

Process::LoadResult Process::load_program(const std::filesystem::path& file, const std::string& windows_path) {
    LoadResult result;
    if (const Module* current = module(internals_->main_module); current != nullptr && current->program) {
        result.error = "a program is loaded already: " + current->name;
        add_load_error(result.error);
        return result;
    }
    std::vector<PendingInit> inits;
    const std::uint32_t handle = map_library(file.string(), inits, result.error, true);
    if (handle == 0) {
        add_load_error(result.error);
        return result;
    }
    internals_->modules[handle].windows_path = internals_->file_system.full_path(windows_path);
    internals_->main_module = handle;
    write_u32(kPebAddress + 0x08, handle);
    mark_attach_at_process_start(inits);
    return run_inits(handle, inits);
}

RunResult Process::run_program() {
    const Module* program = module(internals_->main_module);
    if (program == nullptr || !program->program) throw std::logic_error("run_program: no program is loaded");
    // The first thread's start: when the entry returns, the process ends with its result.
    write_u32(entry_stack_pointer(), kThreadExit);
    internals_->first_thread_started = true;
    Registers r;
    r.eax = program->entry;
    r.ebx = kPebAddress;
    r.esp = entry_stack_pointer();
    write_registers(r);
    reset_fpu();
    return run(program->entry, {kReturnSentinel}, 8);
}

void Process::exit_process(CallContext& context, std::uint32_t exit_code) {
    // The DLLs last loaded first, each its TLS callbacks then its entry (the
    // reserved argument not null: the process ends), then the program's TLS
    // callbacks.
    std::vector<const Module*> modules;
    for (const auto& [handle, m] : internals_->modules)
        if (m.kind == Module::Kind::Pe && m.references > 0) modules.push_back(&m);
    std::sort(modules.begin(), modules.end(), [](const Module* a, const Module* b) {
        if (a->program != b->program) return b->program;
        return a->load_order > b->load_order;
    });
    std::vector<CallContext::Call> calls;
    for (const Module* m : modules) {
        for (std::uint32_t callback : m->tls_callbacks) calls.push_back({callback, {m->base, 0, 1}, Convention::Stdcall});
        if (m->entry != 0 && !m->program) calls.push_back({m->entry, {m->base, 0, 1}, Convention::Stdcall});
    }
    if (calls.empty()) throw ProcessExit{exit_code};
    context.then_call(std::move(calls), nullptr, [exit_code]() -> std::uint32_t { throw ProcessExit{exit_code}; });
}

void Process::on_thread_exit() {
    std::uint32_t eax = 0, esp = 0, ecx = 0;
    uc_reg_read(uc_, UC_X86_REG_EAX, &eax);
    uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
    uc_reg_read(uc_, UC_X86_REG_ECX, &ecx);
    // As if the entry had called ExitProcess(result): a frame for the detach calls below ESP.
    esp -= 8;
    write_u32(esp, kThreadExit);
    write_u32(esp + 4, eax);
    CallContext context(*this, esp, ecx);
    exit_process(context, eax);
    start_chain(context, 0);
}

}  // namespace emu
