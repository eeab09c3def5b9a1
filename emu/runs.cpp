// Runs of emulated code: calls, site runs and the host's entry as the loader
// starts it; how a run ends (return, stop address, fault, budget); the
// instruction count per block and module; the x87 stack; the faults that the
// processor reports.
#include <capstone/capstone.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "emu/process_internals.hpp"
#include "standin/host/host_image.hpp"

namespace emu {

Registers Process::read_registers() const {
    Registers r;
    uc_reg_read(uc_, UC_X86_REG_EAX, &r.eax);
    uc_reg_read(uc_, UC_X86_REG_ECX, &r.ecx);
    uc_reg_read(uc_, UC_X86_REG_EDX, &r.edx);
    uc_reg_read(uc_, UC_X86_REG_EBX, &r.ebx);
    uc_reg_read(uc_, UC_X86_REG_ESP, &r.esp);
    uc_reg_read(uc_, UC_X86_REG_EBP, &r.ebp);
    uc_reg_read(uc_, UC_X86_REG_ESI, &r.esi);
    uc_reg_read(uc_, UC_X86_REG_EDI, &r.edi);
    uc_reg_read(uc_, UC_X86_REG_EIP, &r.eip);
    uc_reg_read(uc_, UC_X86_REG_EFLAGS, &r.eflags);
    return r;
}

// EIP is left out: the start address reaches the processor through run(), so r.eip has no effect
// here.
void Process::write_registers(const Registers& r) {
    uc_reg_write(uc_, UC_X86_REG_EAX, &r.eax);
    uc_reg_write(uc_, UC_X86_REG_ECX, &r.ecx);
    uc_reg_write(uc_, UC_X86_REG_EDX, &r.edx);
    uc_reg_write(uc_, UC_X86_REG_EBX, &r.ebx);
    uc_reg_write(uc_, UC_X86_REG_ESP, &r.esp);
    uc_reg_write(uc_, UC_X86_REG_EBP, &r.ebp);
    uc_reg_write(uc_, UC_X86_REG_ESI, &r.esi);
    uc_reg_write(uc_, UC_X86_REG_EDI, &r.edi);
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &r.eflags);
}

// Stays 0x1000 bytes below the end of the stack range, so there is room above the first frame of a
// run.
std::uint32_t Process::stack_top() const { return kStackBase + kStackSize - 0x1000; }

// Takes the registers as they are at the call, so call it before the processor moves on. The
// address is the one the caller blames, while eip, module and instruction describe the current
// EIP; the two can differ, as they do for int3.
Fault Process::make_fault(std::string kind, std::uint32_t address, std::string detail) const {
    Fault fault;
    fault.kind = std::move(kind);
    fault.address = address;
    fault.detail = std::move(detail);
    fault.registers = read_registers();
    fault.eip = fault.registers.eip;
    fault.module = describe_address(fault.eip);
    fault.instruction = "(unreadable)";
    if (readable(fault.eip, 1)) {
        // An x86 instruction has at most 15 bytes, so 16 are enough. Near the end of readable
        // memory the length shrinks until the whole range can be read: with 5 bytes left it goes
        // from 16 down to 5.
        std::uint32_t length = 16;
        while (length > 1 && !readable(fault.eip, length)) --length;
        const auto bytes = read(fault.eip, length);
        cs_insn* insn = nullptr;
        const auto capstone = static_cast<csh>(internals_->capstone);
        // Asks for one instruction. Capstone allocates insn only when it decodes something, so
        // cs_free belongs in this branch alone.
        if (cs_disasm(capstone, bytes.data(), bytes.size(), fault.eip, 1, &insn) == 1) {
            fault.instruction = std::string(insn[0].mnemonic) + (insn[0].op_str[0] ? " " : "") + insn[0].op_str;
            cs_free(insn, 1);
        } else {
            fault.instruction = "(not an instruction)";
        }
    }
    return fault;
}

// The first fault of a run is kept, being the nearest to the cause; later ones may just follow
// from it. run() clears it for the next run.
void Process::record_fault(Fault fault) {
    if (!internals_->fault) internals_->fault = std::move(fault);
}

RunResult Process::run(std::uint32_t start, std::vector<std::uint32_t> exits, std::size_t report_stack_words) {
    auto& in = *internals_;
    if (in.running) throw std::logic_error("a run is already in progress");
    for (std::uint32_t old : in.stops) drop_translations(old, old + 1);
    in.running = true;
    in.has_run = true;
    in.stops = std::set<std::uint32_t>(exits.begin(), exits.end());
    in.stopped_at.reset();
    in.fault.reset();
    in.budget_exhausted = false;
    in.exit_code.reset();
    in.window_call.reset();
    in.run_instructions = 0;
    in.continuations.clear();
    RunResult result;
    result.first_host_write = host_writes_.size();

    std::vector<std::uint64_t> exit_list(exits.begin(), exits.end());
    uc_ctl_exits_enable(uc_);
    uc_ctl_set_exits(uc_, exit_list.data(), exit_list.size());
    for (std::uint32_t e : exits) drop_translations(e, e + 1);
    const uc_err err = uc_emu_start(uc_, start, 0, 0, 0);
    in.running = false;

    result.registers = read_registers();
    result.fpu = fpu_stack();
    result.instructions = in.run_instructions;
    result.end_host_write = host_writes_.size();
    if (in.budget_exhausted) {
        result.status = RunStatus::BudgetExhausted;
        result.fault = in.fault;
    } else if (in.fault) {
        result.status = RunStatus::Faulted;
        result.fault = in.fault;
    } else if (in.exit_code) {
        result.status = RunStatus::Exited;
        result.exit_code = *in.exit_code;
        end_jobs_of_process();
    } else if (in.window_call) {
        result.status = RunStatus::NeedsWindow;
        result.window_call = *in.window_call;
    } else if (err != UC_ERR_OK) {
        result.status = RunStatus::Faulted;
        result.fault = make_fault(uc_strerror(err), result.registers.eip, {});
    } else if (in.stops.count(result.registers.eip) != 0) {
        result.status = result.registers.eip == kReturnSentinel ? RunStatus::Returned : RunStatus::Stopped;
        result.stop_address = result.registers.eip;
    } else {
        result.status = RunStatus::Faulted;
        result.fault = make_fault("run ended outside every stop address", result.registers.eip, {});
    }
    for (std::size_t i = 0; i < report_stack_words; ++i) {
        const std::uint32_t at = result.registers.esp + 4 * static_cast<std::uint32_t>(i);
        if (!is_mapped(at, 4)) break;
        result.stack.push_back(read_u32(at));
    }
    return result;
}

// Pushes the arguments from last to first: for {1, 2} the words from ESP upward are the sentinel,
// 1, 2. Registers not set here keep what the last run left, and ecx counts for Thiscall alone.
// Whoever cleans up the arguments, the next call starts from stack_top() again.
RunResult Process::call(std::uint32_t function, const std::vector<std::uint32_t>& args, Convention convention,
                        std::uint32_t ecx) {
    std::uint32_t esp = stack_top();
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        esp -= 4;
        write_u32(esp, *it);
    }
    esp -= 4;
    write_u32(esp, kReturnSentinel);
    Registers r = read_registers();
    r.esp = esp;
    r.ecx = convention == Convention::Thiscall ? ecx : r.ecx;
    // The interrupt flag and the reserved bit that reads as one. The direction flag is clear, as
    // compiled code expects at a call.
    r.eflags = 0x202;
    write_registers(r);
    reset_fpu();
    return run(function, {kReturnSentinel}, 0);
}

// The first word of site.stack lies at ESP and the last just below stack_top(): two words give ESP
// = stack_top() - 8. This replaces any ESP in site.registers. The FPU values are pushed in order,
// so the last one becomes ST(0).
RunResult Process::run_site(const SiteRun& site) {
    std::uint32_t esp = stack_top() - 4 * static_cast<std::uint32_t>(site.stack.size());
    for (std::size_t i = 0; i < site.stack.size(); ++i) write_u32(esp + 4 * static_cast<std::uint32_t>(i), site.stack[i]);
    Registers r = site.registers;
    r.esp = esp;
    write_registers(r);
    reset_fpu();
    for (double value : site.fpu) push_fpu(value);
    return run(site.start, site.stop_at, site.stack_words_reported);
}

// One word below the top, the slot in which the return address of an entry is put.
std::uint32_t Process::entry_stack_pointer() const { return stack_top() - 4; }

RunResult Process::run_host_entry(const EntryRun& entry_run) {
    const Module* host = module(kHostModuleHandle);
    if (host == nullptr) throw std::logic_error("run_host_entry: the process has no host image");
    internals_->first_thread_started = true;
    write_u32(entry_stack_pointer(), kReturnSentinel);
    Registers r = entry_run.registers;
    r.eax = host->entry;
    r.ebx = kPebAddress;
    r.esp = entry_stack_pointer();
    write_registers(r);
    reset_fpu();
    std::vector<std::uint32_t> stops = entry_run.stop_at;
    stops.push_back(translate(standin::kHostStartUpCode));
    stops.push_back(kReturnSentinel);
    return run(host->entry, stops, entry_run.stack_words_reported);
}

// An address that is counted already is left alone: a second hook on it would count each execution
// twice, and its count would start again from 0.
void Process::count_executions(std::uint32_t address) {
    if (internals_->executions.count(address) != 0) return;
    internals_->executions[address] = 0;
    uc_hook hook;
    uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&HookAccess::counted), this, address, address);
    // Blocks translated before the hook was added do not call it, so they have to be translated
    // again.
    drop_translations(address, address + 1);
}

// An address that was not given to count_executions reads as 0, just like one that was not
// reached.
std::uint64_t Process::executions(std::uint32_t address) const {
    auto it = internals_->executions.find(address);
    return it == internals_->executions.end() ? 0 : it->second;
}

void Process::on_counted(std::uint32_t address) { ++internals_->executions[address]; }

// ---------------------------------------------------------------- hook bodies

void Process::on_block(std::uint32_t address, std::uint32_t size) {
    auto& in = *internals_;
    // A block is decoded at its first execution and its count reused while its size stays the
    // same. A rewrite that keeps the size is not noticed here; the entry must be forgotten, as
    // on_host_write does.
    auto& info = in.blocks[address];
    if (!info.known || info.size != size) {
        info.known = true;
        info.size = size;
        // Stays 1 when the bytes cannot be read or decoded, so that a loop over such a block still
        // uses up the budget.
        info.instructions = 1;
        const bool stand_in = in.host_routines.count(address) != 0 ||
                              (address >= kStubCodeBase && address < kStubCodeBase + kStubCodeSize);
        if (stand_in) {
            info.instructions = 0;  // C++ runs there, not the bytes
        } else if (size != 0 && is_mapped(address, size)) {
            const auto bytes = read(address, size);
            cs_insn* insn = nullptr;
            const std::size_t count = cs_disasm(static_cast<csh>(in.capstone), bytes.data(), bytes.size(), address, 0, &insn);
            if (count != 0) {
                info.instructions = static_cast<std::uint32_t>(count);
                cs_free(insn, count);
            }
        }
        const Module* m = module_at(address);
        // Base 0 gathers the instructions of blocks outside all modules.
        info.module_base = m != nullptr ? m->base : 0;
    }
    // The whole block is charged on entry, even if a fault ends it halfway. With a budget of 100
    // and 98 used, a block of 2 still passes and a block of 3 makes 101 and ends the run.
    in.run_instructions += info.instructions;
    total_instructions_ += info.instructions;
    in.instructions_by_module[info.module_base] += info.instructions;
    if (in.run_instructions > options_.instruction_budget) {
        in.budget_exhausted = true;
        record_fault(make_fault("instruction budget exhausted", address,
                                std::to_string(options_.instruction_budget) + " instructions"));
        uc_emu_stop(uc_);
        return;
    }
    if (options_.map_host && standin::HostImage::contains(address, 1) && in.stops.count(address) == 0 &&
        in.host_routines.count(address) == 0) {
        // host_code holds sorted pairs of begin and end. Pairing the address with 0xFFFFFFFF puts
        // the iterator behind all ranges that begin at or before it, so the one in front is the
        // candidate. With (0x1000, 0x1040) and (0x2000, 0x2010), address 0x1020 finds the second,
        // steps back to the first and passes, as 0x1020 < 0x1040.
        auto it = std::upper_bound(in.host_code.begin(), in.host_code.end(), std::make_pair(address, 0xFFFFFFFFu));
        const bool in_code = it != in.host_code.begin() && address < std::prev(it)->second;
        if (!in_code) {
            record_fault(make_fault("no stand-in routine", address,
                                    "host code was entered at " + hex32(address) +
                                        ", which is neither a stand-in routine nor a code place"));
            uc_emu_stop(uc_);
        }
    }
}

// Loads a value onto the FPU stack like `fld`: TOP moves down, ST(0) is the value.
// Every run starts with the x87 unit as `fninit` leaves it: empty stack.
void Process::reset_fpu() {
    // 0x037F masks the x87 exceptions and selects 64-bit precision, rounding to nearest. A tag of
    // 3 marks a register empty, so 0xFFFF empties all eight.
    const std::uint16_t control = 0x037F, status = 0, tags = 0xFFFF;
    uc_reg_write(uc_, UC_X86_REG_FPCW, &control);
    uc_reg_write(uc_, UC_X86_REG_FPSW, &status);
    uc_reg_write(uc_, UC_X86_REG_FPTAG, &tags);
}

std::vector<double> Process::fpu_stack() const {
    std::uint16_t status = 0, tags = 0;
    uc_reg_read(uc_, UC_X86_REG_FPSW, &status);
    uc_reg_read(uc_, UC_X86_REG_FPTAG, &tags);
    // TOP is bits 11 to 13 of the status word. ST(i) is the physical register (TOP + i) & 7, and
    // each physical register has two tag bits: with TOP 6, ST(2) is register 0, whose tag is bits
    // 0 and 1.
    const unsigned top = (status >> 11) & 7;
    std::vector<double> values;
    for (unsigned i = 0; i < 8; ++i) {
        // The first empty register ends the list, so the values are ST(0), ST(1) and so on without
        // gaps.
        if (((tags >> (2 * ((top + i) & 7))) & 3) == 3) break;
        std::uint8_t raw[16] = {};
        uc_reg_read(uc_, UC_X86_REG_ST0 + static_cast<int>(i), raw);
        long double value = 0;
        std::memcpy(&value, raw, 10);
        values.push_back(static_cast<double>(value));
    }
    return values;
}

void Process::push_fpu(double value) {
    std::uint16_t status = 0, tags = 0;
    uc_reg_read(uc_, UC_X86_REG_FPSW, &status);
    uc_reg_read(uc_, UC_X86_REG_FPTAG, &tags);
    // A push moves TOP down modulo 8: from an empty stack with TOP 0 it goes to 7. TOP is written
    // before the value, because ST0 names the register at TOP.
    const unsigned top = ((status >> 11) - 1) & 7;
    status = static_cast<std::uint16_t>((status & ~0x3800) | (top << 11));
    uc_reg_write(uc_, UC_X86_REG_FPSW, &status);
    // 80-bit extended: 64-bit mantissa with explicit integer bit, 15-bit exponent.
    std::uint8_t extended[10] = {};
    const double d = value;
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    const bool negative = bits >> 63;
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mantissa = bits & ((1ull << 52) - 1);
    std::uint16_t high = negative ? 0x8000 : 0;
    std::uint64_t low = 0;
    // Infinity and NaN keep an exponent of all ones in the wider field. A zero takes neither
    // branch and keeps just its sign.
    if (exponent == 0x7FF) {
        high |= 0x7FFF;
        low = (1ull << 63) | (mantissa << 11);
    } else if (exponent != 0) {
        // Changes the exponent bias from 1023 to 16383. The 52 mantissa bits move up by 11 to sit
        // under the explicit integer bit: 1.0 has exponent 1023 and mantissa 0, so high becomes
        // 0x3FFF and low 0x8000000000000000.
        high |= static_cast<std::uint16_t>(exponent - 1023 + 16383);
        low = (1ull << 63) | (mantissa << 11);
    }
    std::memcpy(extended, &low, 8);
    std::memcpy(extended + 8, &high, 2);
    uc_reg_write(uc_, UC_X86_REG_ST0, extended);
    // The tag belongs to the physical register, not to ST(0). Left at 3, it would make fpu_stack
    // end its list here.
    tags = static_cast<std::uint16_t>(tags & ~(3u << (2 * top)));  // valid
    uc_reg_write(uc_, UC_X86_REG_FPTAG, &tags);
}

// The hook runs before the write takes effect, so read() still gives the old bytes while the new
// ones have to be built from value.
void Process::on_host_write(std::uint32_t address, int size, std::int64_t value) {
    if (!writable(address, static_cast<std::size_t>(size))) return;  // faults; reported by on_invalid_memory
    std::vector<std::uint8_t> after(static_cast<std::size_t>(size));
    // Lowest byte first, as the processor stores it: size 2 and value 0x1234 give 34 12.
    for (int i = 0; i < size; ++i) after[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    std::uint32_t eip = 0;
    uc_reg_read(uc_, UC_X86_REG_EIP, &eip);
    const Module* m = module_at(eip);
    record_host_write(address, read(address, static_cast<std::size_t>(size)), std::move(after),
                      m != nullptr ? m->name : hex32(eip));
    // Code rewritten while it may run: the processor's own translations
    // follow the write; the instruction counts of its blocks are made anew.
    if (executable_range(address, static_cast<std::size_t>(size))) forget_blocks(address, static_cast<std::size_t>(size));
}

bool Process::on_invalid_memory(int type, std::uint32_t address, int) {
    const char* kind = "invalid memory access";
    switch (type) {
        case UC_MEM_READ_UNMAPPED: kind = "unmapped read"; break;
        case UC_MEM_WRITE_UNMAPPED: kind = "unmapped write"; break;
        case UC_MEM_FETCH_UNMAPPED: kind = "execution of unmapped memory"; break;
        case UC_MEM_WRITE_PROT: kind = "write to protected page"; break;
        case UC_MEM_READ_PROT: kind = "read of protected page"; break;
        case UC_MEM_FETCH_PROT: kind = "execution of non-executable page"; break;
        default: break;
    }
    std::string detail;
    if (type == UC_MEM_WRITE_PROT || type == UC_MEM_READ_PROT || type == UC_MEM_FETCH_PROT) {
        char text[64];
        std::snprintf(text, sizeof text, "page protection 0x%02X", protection(address));
        detail = text;
        if (module_at(address) != nullptr) detail += ", in " + describe_address(address);
    }
    // A push past the last stack page lands just under kStackBase. Distances from 1 to
    // kAllocationGranularity count as overflow, and anything farther stays a plain unmapped
    // access. The comparison comes first because the subtraction is unsigned.
    if ((type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_READ_UNMAPPED) && address < kStackBase &&
        kStackBase - address <= kAllocationGranularity)
        detail = "below the stack: stack overflow";
    if (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) {
        // Usually a call or return to a bad address: the word at ESP tells from where.
        std::uint32_t esp = 0;
        uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
        // ESP may itself be what went wrong, so it is tested before the word is read.
        if (is_mapped(esp, 4)) {
            const std::uint32_t word = read_u32(esp);
            detail += std::string(detail.empty() ? "" : ", ") + "word at ESP " + hex32(word) + " (" + describe_address(word) + ")";
        }
    }
    // Returning false tells Unicorn that the access was not repaired, which ends the run with an
    // error; run() then reports the fault recorded here in its place.
    record_fault(make_fault(kind, address, detail));
    return false;
}

void Process::on_interrupt(std::uint32_t number) {
    std::string kind = "interrupt " + std::to_string(number);
    if (number == 3) kind = "breakpoint (int3)";
    if (number == 0) kind = "division by zero";
    if (number == 6) kind = "invalid instruction";
    std::uint32_t eip = 0;
    uc_reg_read(uc_, UC_X86_REG_EIP, &eip);
    // int3 reports the address after it.
    record_fault(make_fault(kind, number == 3 ? eip - 1 : eip, {}));
    // Unicorn carries on after an interrupt hook unless it is told to stop.
    uc_emu_stop(uc_);
}

void Process::on_invalid_instruction() {
    std::uint32_t eip = 0;
    uc_reg_read(uc_, UC_X86_REG_EIP, &eip);
    record_fault(make_fault("invalid instruction", eip, {}));
}

}  // namespace emu
