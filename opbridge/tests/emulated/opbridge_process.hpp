// An emulated host process with the shipped opbridge.asi: loading and
// unloading it, a small script host (parameters, results, condition, the
// three entity pools) as stand-in host routines, and running one opcode's
// case in its dispatch routine's frame.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emu/process.hpp"

namespace opbridge::emulated {

// An empty variable counts as unset, and then the directory fixed at build time is used.
inline std::filesystem::path release_dir() {
    if (const char* value = std::getenv("QUAYSIDE_RELEASE_DIR"); value != nullptr && *value != 0) return value;
    return OPBRIDGE_RELEASE_DIR;
}
inline std::filesystem::path opbridge_asi() { return release_dir() / "opbridge/opbridge.asi"; }
inline std::filesystem::path vcversion_dll() { return release_dir() / "standin/vcversion/vcversion.dll"; }

// The added opcodes in list order, with their dispatch slots (base layout;
// 0 for the two that live in an enlarged table).
struct OpcodeSlot {
    std::uint16_t opcode;
    std::uint32_t slot;
};
// Built on the first call and kept until the program ends, so the returned reference stays valid.
// A slot of 0 is not an address: case_address handles those two opcodes before it searches this
// list.
inline const std::vector<OpcodeSlot>& opcode_list() {
    static const std::vector<OpcodeSlot> list{
        {0x00AC, 0x688E2C}, {0x015E, 0x689740}, {0x0178, 0x6897A8}, {0x0130, 0},        {0x021D, 0x689BC0},
        {0x0228, 0x689BEC}, {0x0240, 0x689C4C}, {0x0242, 0x689C54}, {0x0255, 0x689CA0}, {0x0299, 0x689A9C},
        {0x029C, 0x689AA8}, {0x02A0, 0x689AB8}, {0x02B9, 0},        {0x02C3, 0x689908}, {0x02C5, 0x689910},
        {0x02C6, 0x689914}, {0x02C7, 0x689918}, {0x02C8, 0x68991C}, {0x02C9, 0x689920}, {0x02D9, 0x689960},
        {0x02EE, 0x6899B4}, {0x02EF, 0x6899B8}, {0x02F0, 0x6899BC}, {0x02F1, 0x6899C0}, {0x032D, 0x68A134},
        {0x034A, 0x68A1A8}, {0x034B, 0x68A1AC}, {0x034C, 0x68A1B0}, {0x03A5, 0x689FDC}, {0x03C9, 0x68A06C},
        {0x03FB, 0x6D7550}, {0x03FC, 0x6D7554}, {0x041F, 0x6D75E0}, {0x0420, 0x6D75E4}, {0x0438, 0x6D7644},
        {0x044E, 0x6D7384}, {0x044F, 0x6D7388}, {0x0452, 0x6D7394},
    };
    return list;
}

// The frame of each range's dispatch routine at case entry.
enum class Reg { Ebx, Esi, Edi, Ebp };
// Describes the stack and registers that run_opcode has to lay out before it enters a case, and
// what it may expect of them afterwards.
struct RangeFrame {
    // Size in bytes, a multiple of 4, of the area between ESP at case entry and the first saved
    // register.
    std::uint32_t locals;
    std::vector<Reg> popped;  // in the order the exit sequence pops them
    // Where the case finds the script: in a register, or in the local at ESP + 0x18 or ESP + 8.
    enum class ScriptAt { Ebp, Esi, Ebx, Esp18, Esp8 } script_at;
    bool matrix_cleanup = false;  // 800-899: the local object at ESP + 0x120 is released
};
// Ranges are hundreds in decimal although opcodes are written in hex: 0x0240 is 576 and takes case
// 5. The default serves 0x044E, 0x044F and 0x0452 (1102, 1103 and 1106), but it also answers for a
// range that has no case of its own, so an opcode from a new range needs its frame added here.
inline RangeFrame frame_of(std::uint16_t opcode) {
    using S = RangeFrame::ScriptAt;
    const std::vector<Reg> four{Reg::Ebp, Reg::Edi, Reg::Esi, Reg::Ebx};
    switch (opcode / 100) {
        case 1: return {0x188, four, S::Ebp};
        // EBP is not among the popped registers here, and EDI is not for 500-599, so run_opcode
        // expects the case to leave that register as it was.
        case 3: return {0x168, {Reg::Edi, Reg::Esi, Reg::Ebx}, S::Esi};
        case 5: return {0x1D0, {Reg::Ebp, Reg::Esi, Reg::Ebx}, S::Ebp};
        case 6: return {0x58, four, S::Ebp};
        case 7: return {0x1A8, four, S::Ebp};
        case 8: return {0x2D0, four, S::Esp18, true};
        case 9: return {0x208, four, S::Ebp};
        case 10: return {0x70, four, S::Ebx};
        default: return {0x108, four, S::Esp8};
    }
}

// Copies the bit pattern instead of converting the value: 1.0f gives 0x3F800000, not 1.
inline std::uint32_t f32_bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// A host routine call as the tests see it.
struct HostCall {
    // Arguments are kept as raw 32-bit words, since a recorded call does not know their types;
    // f(i) reads word i as a float and throws if the call had fewer arguments.
    std::string name;
    std::uint32_t ecx;
    std::vector<std::uint32_t> args;
    float f(unsigned i) const {
        float value;
        std::memcpy(&value, &args.at(i), 4);
        return value;
    }
};

// Tests fill the entity maps, load the library and call run_opcode, then inspect results,
// condition, calls and destroyed. The host routines installed here capture this object's address,
// so it must not be copied or moved while its process is in use.
class OpbridgeProcess {
public:
    // The range check bytes and the script host are in place before a test can call load(), which
    // matters because the table-extending hooks read those bytes.
    explicit OpbridgeProcess(standin::Variant variant = standin::Variant::US10, bool with_version_library = true)
        : process_(emu::Process::Options{.variant = variant}) {
        if (with_version_library) process_.provide_library("vcversion.dll", vcversion_dll());
        provide_range_checks();
        install_script_host();
    }

    emu::Process& process() { return process_; }
    // Turns a base layout address into the one of the chosen variant. Direct memory reads and
    // writes need it; set_host_routine is given base addresses as they are.
    std::uint32_t t(std::uint32_t base) const { return process_.translate(base); }

    emu::Process::LoadResult load() {
        // The handle is stored even when loading failed, so callers should look at the returned
        // result before they use unload().
        auto result = process_.load_library(opbridge_asi().string());
        handle_ = result.handle;
        return result;
    }
    emu::RunResult unload() { return process_.free_library(handle_); }
    std::uint32_t handle() const { return handle_; }

    // ---- the script host
    std::uint32_t script() const { return script_; }
    std::vector<std::uint32_t> params;       // what the next parameter read delivers
    std::vector<std::uint32_t> results;      // what the last result write took
    std::optional<std::uint8_t> condition;   // what the last condition report said
    std::vector<HostCall> calls;             // other host routines, in order
    // The lookup routines hold references to these maps, so entries added or removed later take
    // effect at the next lookup. A handle that is not listed yields 0.
    std::map<std::uint32_t, std::uint32_t> vehicles, characters, objects;  // handle -> entity

    // A fresh entity of `size` zero bytes whose virtual table's third entry
    // is a destructor that the tests observe.
    std::uint32_t new_entity(std::uint32_t size = 0x600) {
        // The entity is not entered in a map; a case can find it only after the test has stored it
        // under a handle in vehicles, characters or objects.
        const std::uint32_t entity = process_.heap_alloc(size);
        process_.write_u32(entity, vtable_);
        return entity;
    }
    void set_position(std::uint32_t entity, float x, float y, float z) {
        process_.write_f32(entity + 0x34, x);
        process_.write_f32(entity + 0x38, y);
        process_.write_f32(entity + 0x3C, z);
    }
    // Lists only routines set up through record_routine or record_float_routine. Parameter reads,
    // result writes, condition reports and pool lookups leave no entry in calls.
    std::vector<std::string> call_names() const {
        std::vector<std::string> names;
        for (const HostCall& call : calls) names.push_back(call.name);
        return names;
    }
    int count_calls(const std::string& name) const {
        int n = 0;
        for (const HostCall& call : calls) n += call.name == name;
        return n;
    }

    // A host routine that records its calls and answers `result`.
    void record_routine(std::uint32_t address, const std::string& name, emu::Convention convention, unsigned args,
                        std::function<std::uint32_t(emu::CallContext&)> answer = nullptr) {
        // The name and the answer are captured by value because the routine is called long after
        // this function has returned.
        process_.set_host_routine(address, {name, convention, args, [this, name, args, answer](emu::CallContext& c) {
                                                HostCall call{name, c.ecx(), {}};
                                                for (unsigned i = 0; i < args; ++i) call.args.push_back(c.arg(i));
                                                // Recorded before the answer runs, so an answer that
                                                // looks at calls finds its own call last. Without an
                                                // answer the routine returns 0.
                                                calls.push_back(call);
                                                return answer ? answer(c) : 0u;
                                            }});
    }

    // As record_routine, for a host routine that gives back a float on the
    // FPU stack.
    void record_float_routine(std::uint32_t address, const std::string& name, emu::Convention convention,
                              unsigned args, float result) {
        process_.set_host_routine(address, {name, convention, args,
                                            [this, name, args, result](emu::CallContext& c) {
                                                HostCall call{name, c.ecx(), {}};
                                                for (unsigned i = 0; i < args; ++i) call.args.push_back(c.arg(i));
                                                calls.push_back(call);
                                                // The float travels as its bit pattern; the flag
                                                // that follows the lambda is what sets this routine
                                                // apart from one that returns an integer.
                                                return f32_bits(result);
                                            },
                                            true});
    }

    // The address the opcode's dispatch entry leads to.
    std::uint32_t case_address(std::uint16_t opcode) const {
        // Reads the table address out of the dispatch jump itself, then the entry. The enlarged
        // table starts at opcode 300, so 0x0130 (304) is entry 4, at byte 16. This holds only
        // after load(), as the host's own table starts at 311.
        if (opcode == 0x0130) return process_.read_u32(process_.read_u32(t(0x45368A) + 10) + 4 * (0x130 - 300));
        // This table still starts at 657, so 0x02B9 (697) is entry 40, at byte 160.
        if (opcode == 0x02B9) return process_.read_u32(process_.read_u32(t(0x456E35) + 12) + 4 * (0x2B9 - 657));
        for (const OpcodeSlot& entry : opcode_list())
            if (entry.opcode == opcode) return process_.read_u32(t(entry.slot));
        // Reached for an opcode that is not in the list; there is no case to run then.
        return 0;
    }

    // Runs the opcode's case as its dispatch routine would enter it, with
    // `args` as the script's parameters, and checks the frame on return:
    // back at the routine's caller, AL 0, ESP past the routine's argument,
    // the saved registers popped and the others unchanged.
    emu::RunResult run_opcode(std::uint16_t opcode, std::vector<std::uint32_t> args) {
        // Everything a single run reports is cleared first. destroyed and removal_notices are not,
        // so they add up over several runs in one test.
        params = std::move(args);
        results.clear();
        condition.reset();
        calls.clear();
        const RangeFrame frame = frame_of(opcode);
        // Stands in for the address of the routine's caller; the run stops when execution returns
        // to it.
        constexpr std::uint32_t kReturn = 0x7EEE0000;
        // Indexed by Reg, so the order must match that enum. The values differ from the initial
        // register values below, which lets the checks tell a popped register from one left alone.
        constexpr std::uint32_t kMarks[4] = {0xB0B0B0B0, 0x5151515A, 0xD1D1D1D1, 0xBEBEBEBE};  // ebx esi edi ebp
        // Element 0 is the word at ESP on entry and later elements lie at higher addresses. The
        // filler makes a local that was never set easy to recognise.
        std::vector<std::uint32_t> stack(frame.locals / 4, 0x0C0C0C0C);
        emu::Registers r;
        r.eax = opcode;
        r.ecx = 0x0ECC0ECC;
        r.ebx = 0x11111111;
        r.esi = 0x22222222;
        r.edi = 0x33333333;
        r.ebp = 0x44444444;
        switch (frame.script_at) {
            case RangeFrame::ScriptAt::Ebp: r.ebp = script_; break;
            case RangeFrame::ScriptAt::Esi: r.esi = script_; break;
            case RangeFrame::ScriptAt::Ebx: r.ebx = script_; break;
            // Byte offsets become word indexes: 0x18 / 4 is element 6, and 8 / 4 below is element
            // 2.
            case RangeFrame::ScriptAt::Esp18: stack[0x18 / 4] = script_; break;
            case RangeFrame::ScriptAt::Esp8: stack[8 / 4] = script_; break;
        }
        // The first register popped lies at the lowest address and so goes in first. For 300-399
        // that makes 0x168 / 4 = 90 words of locals, the marks for EDI, ESI and EBX, the return
        // address and the opcode: 95 words, or 380 bytes.
        for (Reg reg : frame.popped) stack.push_back(kMarks[static_cast<int>(reg)]);
        stack.push_back(kReturn);
        stack.push_back(opcode);
        // Taken after the script has been put in its register, so that an unpopped register is
        // compared with what the case really received.
        const emu::Registers before = r;
        // Cleared so that a release from an earlier run cannot satisfy the check at the end.
        matrix_released_at_ = 0;
        emu::Process::SiteRun site;
        site.start = case_address(opcode);
        site.registers = r;
        site.stack = stack;
        site.stop_at = {kReturn};
        // The stack vector ends at stack_top, so ESP at entry lies below it by the vector's size
        // in bytes.
        const std::uint32_t entry_esp = process_.stack_top() - 4 * static_cast<std::uint32_t>(stack.size());
        emu::RunResult result = process_.run_site(site);
        // After a run that failed, the registers say nothing about the exit sequence, so the frame
        // checks are skipped. ADD_FAILURE is used because the fatal macros cannot appear in a
        // function that returns a value.
        if (!result.ok()) {
            ADD_FAILURE() << "opcode " << std::hex << opcode << ": " << result.describe();
            return result;
        }
        EXPECT_EQ(result.stop_address, kReturn);
        const emu::Registers& after = result.registers;
        // Reaching the top means that locals, saved registers, return address and the routine's
        // one argument are all gone from the stack.
        EXPECT_EQ(after.esp, process_.stack_top()) << "ESP after the return of opcode " << std::hex << opcode;
        // Only the low byte counts; the upper bits of EAX may hold anything.
        EXPECT_EQ(after.eax & 0xFF, 0u) << "AL of opcode " << std::hex << opcode;
        auto expect_reg = [&](Reg reg, std::uint32_t value, std::uint32_t initial) {
            // A popped register must hold its mark from the stack, and any other one its value
            // from before the run.
            const bool popped = std::find(frame.popped.begin(), frame.popped.end(), reg) != frame.popped.end();
            EXPECT_EQ(value, popped ? kMarks[static_cast<int>(reg)] : initial)
                << "register " << static_cast<int>(reg) << " after opcode " << std::hex << opcode;
        };
        expect_reg(Reg::Ebx, after.ebx, before.ebx);
        expect_reg(Reg::Esi, after.esi, before.esi);
        expect_reg(Reg::Edi, after.edi, before.edi);
        expect_reg(Reg::Ebp, after.ebp, before.ebp);
        if (frame.matrix_cleanup) {
            EXPECT_EQ(matrix_released_at_, entry_esp + 0x120) << "the local object of opcode " << std::hex << opcode;
        }
        return result;
    }

    std::vector<std::uint32_t> destroyed;  // entities whose destructor ran (after the host's notice)
    std::vector<std::uint32_t> removal_notices;

private:
    // The table-extending hooks read the range check of the 300-399 and
    // 600-699 dispatch routines. Until the stand-in interpreter provides
    // those routines, the bytes they rely on are written here: the check
    // (`add eax, -311`, `cmp eax, 88`, `ja near`, `jmp [eax*4 + table]`).
    void provide_range_checks() {
        // 0x0F here is the first byte of the `ja`, so the process already has the check; then the
        // bytes for both routines are left as they are.
        if (process_.read_u8(t(0x45368B)) == 0x0F) return;
        const std::uint32_t a = t(0x453683);
        const std::uint8_t check300[] = {0x05, 0xC9, 0xFE, 0xFF, 0xFF, 0x83, 0xF8, 0x58, 0x0F, 0x87};
        process_.write(a, check300);
        process_.write_u32(a + 10, 0x100);  // default case somewhere after
        const std::uint8_t jump[] = {0xFF, 0x24, 0x85};
        process_.write(a + 14, jump);
        // Entry 0 belongs to opcode 311. As a cross-check with opcode_list, 0x015E is 350, entry
        // 39, and 0x6896A4 + 4 * 39 gives its slot 0x689740.
        process_.write_u32(a + 17, t(0x6896A4));
        const std::uint32_t b = t(0x456E33);
        const std::uint8_t check600[] = {0x83, 0xF8, 0x27, 0x0F, 0x87};
        process_.write(b, check600);
        process_.write_u32(b + 5, 0x80);
        const std::uint8_t jump600[] = {0x8B, 0xD0, 0xFF, 0x24, 0x95};
        process_.write(b + 9, jump600);
        // Entry 0 belongs to opcode 657: 0x0299 is 665, entry 8, and 0x689A7C + 4 * 8 gives its
        // slot 0x689A9C.
        process_.write_u32(b + 14, t(0x689A7C));
    }

    void install_script_host() {
        script_ = process_.heap_alloc(0x100);
        // The script's instruction position. It moves on by 4 for each parameter read and is not
        // reset between runs.
        process_.write_u32(script_ + 0x10, 0x1000);
        using emu::Convention;
        process_.set_host_routine(0x451010, {"read parameters", Convention::Thiscall, 2, [this](emu::CallContext& c) {
                                                 EXPECT_EQ(c.ecx(), script_);
                                                 EXPECT_EQ(c.arg(0), script_ + 0x10);
                                                 const std::uint32_t count = c.arg(1);
                                                 // The count the case asks for must equal the number
                                                 // of values the test supplied. On a mismatch the
                                                 // loop stops at the smaller of the two, so the
                                                 // failure is reported without reading past params.
                                                 EXPECT_EQ(count, params.size()) << "parameters read";
                                                 for (std::uint32_t i = 0; i < count && i < params.size(); ++i)
                                                     process_.write_u32(t(0x7D7438) + 4 * i, params[i]);
                                                 process_.write_u32(script_ + 0x10,
                                                                    process_.read_u32(script_ + 0x10) + 4 * count);
                                                 return 0u;
                                             }});
        process_.set_host_routine(0x450E50, {"write results", Convention::Thiscall, 2, [this](emu::CallContext& c) {
                                                 EXPECT_EQ(c.ecx(), script_);
                                                 EXPECT_EQ(c.arg(0), script_ + 0x10);
                                                 results.clear();
                                                 // Results are taken from the same array at 0x7D7438
                                                 // that parameters are delivered in, so a case that
                                                 // writes results without storing them there would
                                                 // hand back its own parameters.
                                                 for (std::uint32_t i = 0; i < c.arg(1); ++i)
                                                     results.push_back(process_.read_u32(t(0x7D7438) + 4 * i));
                                                 return 0u;
                                             }});
        process_.set_host_routine(0x463F00, {"set condition", Convention::Thiscall, 1, [this](emu::CallContext& c) {
                                                 EXPECT_EQ(c.ecx(), script_);
                                                 // run_opcode resets the condition, so a value found
                                                 // here means that the same case has already reported
                                                 // one.
                                                 EXPECT_FALSE(condition.has_value()) << "condition set twice";
                                                 condition = static_cast<std::uint8_t>(c.arg(0));
                                                 return 0u;
                                             }});
        pool(0xA0FDE4, 0x451C70, "vehicle lookup", vehicles);
        pool(0x97F2AC, 0x451CB0, "character lookup", characters);
        pool(0x94DBE0, 0x451C30, "object lookup", objects);
        process_.set_host_routine(0x4DB310, {"removal notice", Convention::Cdecl, 1, [this](emu::CallContext& c) {
                                                 removal_notices.push_back(c.arg(0));
                                                 return 0u;
                                             }});
        process_.set_host_routine(0x4DFAE0, {"local object release", Convention::Thiscall, 0,
                                             [this](emu::CallContext& c) {
                                                 // ECX is the object being released; run_opcode
                                                 // compares it with the address ESP + 0x120 had at
                                                 // case entry.
                                                 matrix_released_at_ = c.ecx();
                                                 return 0u;
                                             }});
        // Entities' virtual tables: the third entry destroys (thiscall, 1 argument).
        // The destructor is a stand-in routine at an otherwise unused host address.
        vtable_ = process_.heap_alloc(16);
        destructor_ = 0x4FF000;
        // Offset 8 is the third 4-byte entry. The table holds the translated address because
        // emulated code calls through it, while set_host_routine below takes the base address.
        process_.write_u32(vtable_ + 8, t(destructor_));
        process_.set_host_routine(destructor_, {"destroy", Convention::Thiscall, 1, [this](emu::CallContext& c) {
                                                    EXPECT_EQ(c.arg(0), 1u);
                                                    // The most recent notice must name this very entity;
                                                    // an earlier notice followed by one for another
                                                    // entity does not count.
                                                    EXPECT_FALSE(removal_notices.empty() ||
                                                                 removal_notices.back() != c.ecx())
                                                        << "destroyed without the host's notice first";
                                                    destroyed.push_back(c.ecx());
                                                    return 0u;
                                                }});
    }

    // Sets up one pool: the host variable points to a fresh pool object, and the lookup expects
    // that object in ECX, so a case that loads the wrong pool's variable fails even if the handle
    // is known.
    void pool(std::uint32_t variable, std::uint32_t lookup, const std::string& name,
              std::map<std::uint32_t, std::uint32_t>& entities) {
        const std::uint32_t pool_object = process_.heap_alloc(0x20);
        process_.write_u32(t(variable), pool_object);
        process_.set_host_routine(lookup, {name, emu::Convention::Thiscall, 1,
                                           [this, pool_object, &entities](emu::CallContext& c) {
                                               EXPECT_EQ(c.ecx(), pool_object);
                                               const auto it = entities.find(c.arg(0));
                                               return it == entities.end() ? 0u : it->second;
                                           }});
    }

    emu::Process process_;
    std::uint32_t handle_ = 0;
    std::uint32_t script_ = 0;
    std::uint32_t vtable_ = 0;
    std::uint32_t destructor_ = 0;
    // 0 means that no local object has been released during the current run.
    std::uint32_t matrix_released_at_ = 0;
};

}  // namespace opbridge::emulated
