// The added opcodes through the stand-in script interpreter: each command is
// written into script space and dispatched by its range's routine, which
// must send it to opbridge's case and get it back with the host's frame.
#include <gtest/gtest.h>

#include <functional>

#include "emu/standin_host.hpp"
#include "opbridge/tests/emulated/opbridge_process.hpp"

namespace opbridge::emulated {
namespace {

using emu::EntityKind;
using emu::ScriptArg;

// Each test gets its own fixture object, so entities added, player bytes written or a library
// unloaded in one test do not carry over into another.
class Interpreter : public ::testing::Test {
protected:
    void SetUp() override {
        process.provide_library("vcversion.dll", vcversion_dll());
        const auto loaded = process.load_library(opbridge_asi().string());
        // A fatal failure in SetUp keeps the test body from running, so after a failed load no
        // test goes on with the host's own routines alone.
        ASSERT_TRUE(loaded.ok()) << loaded.error;
        handle = loaded.handle;
    }

    // A failed command is reported here but does not end the test, since EXPECT_TRUE is not fatal;
    // callers still receive the result and go on to compare its condition, results and position.
    emu::CommandResult run(std::uint16_t opcode, const std::vector<ScriptArg>& args) {
        emu::CommandResult r = host.run_command(opcode, args);
        EXPECT_TRUE(r.ok()) << std::hex << opcode << ": " << r.describe();
        return r;
    }

    // Must stay above host: members are constructed in declaration order and destroyed in reverse,
    // so the process exists before host takes it and outlasts it.
    emu::Process process;
    emu::StandInHost host{process};
    std::uint32_t handle = 0;
};

TEST_F(Interpreter, EveryAddedOpcodeRunsAsACaseOfItsRange) {
    const std::uint32_t vehicle = host.add_entity(EntityKind::Vehicle, 1, 2, 3);
    const std::uint32_t vehicle2 = host.add_entity(EntityKind::Vehicle, 4, 5, 6);
    const std::uint32_t character = host.add_entity(EntityKind::Character, 1, 2, 3);
    const std::uint32_t object = host.add_entity(EntityKind::Object, 1, 2, 3);
    // Takes the entity that the handle stands for, not the handle itself.
    host.set_player_character(0, host.entity(EntityKind::Character, character));
    const auto i = [](std::int32_t v) { return ScriptArg::i32(v); };
    const auto f = [](float v) { return ScriptArg::f32(v); };
    struct Case {
        std::uint16_t opcode;
        std::vector<ScriptArg> args;
        // Whether a condition is reported at all; its value is not compared in this test.
        bool condition;
        // Number of values written to variables. The variable that takes a value is also listed in
        // args, so 0x02C5 has one argument and one result.
        unsigned results;
    };
    const std::vector<Case> cases{
        {0x00AC, {i(vehicle)}, true, 0},
        {0x015E, {i(vehicle)}, true, 0},
        {0x0178, {i(0), i(object)}, true, 0},
        {0x0130, {i(0)}, true, 0},
        {0x021D, {i(1)}, false, 0},
        {0x0228, {i(vehicle), i(0)}, true, 0},
        {0x0240, {i(object), i(1)}, false, 0},
        {0x0242, {i(vehicle), i(2)}, false, 0},
        {0x0255, {f(1), f(2), f(3), f(90)}, false, 0},
        {0x0299, {i(3)}, false, 0},
        {0x029C, {i(vehicle)}, true, 0},
        {0x02A0, {i(character)}, true, 0},
        {0x02B9, {i(3)}, false, 0},
        {0x02C3, {i(1)}, false, 0},
        {0x02C5, {ScriptArg::global(0x40)}, false, 1},
        {0x02C6, {}, false, 0},
        {0x02C7, {i(0), i(0), i(0), i(0), i(0)}, false, 0},
        {0x02C8, {ScriptArg::global(0x44)}, false, 1},
        {0x02C9, {}, false, 0},
        {0x02D9, {}, false, 0},
        {0x02EE, {f(0), f(0), f(0), f(10), f(10), f(10)}, true, 0},
        {0x02EF, {f(0), f(0), f(0), f(10), f(10), f(10)}, true, 0},
        {0x02F0, {f(1), f(2), f(3)}, false, 0},
        {0x02F1, {f(1), f(2), f(3)}, false, 0},
        {0x032D, {i(vehicle), i(vehicle2)}, false, 0},
        {0x034A, {}, false, 0},
        {0x034B, {}, false, 0},
        {0x034C, {}, false, 0},
        {0x03A5, {i(1), i(2), i(3)}, false, 0},
        {0x03C9, {i(vehicle)}, true, 0},
        {0x03FB, {i(vehicle), i(1)}, false, 0},
        {0x03FC, {i(character), i(0)}, false, 0},
        {0x041F, {i(7)}, false, 0},
        {0x0420, {i(8)}, false, 0},
        {0x0438, {i(character), i(1)}, false, 0},
        {0x044E, {i(vehicle), i(0)}, false, 0},
        {0x044F, {i(vehicle), i(1)}, false, 0},
        {0x0452, {}, false, 0},
    };
    // An opcode added to opcode_list needs a case here too. Only the sizes are compared, so the
    // opcodes in both lists have to be kept the same by hand.
    ASSERT_EQ(cases.size(), opcode_list().size());
    for (const Case& c : cases) {
        // Prints the opcode in decimal, so 0x00AC appears as 172, while the message from run shows
        // it in hex.
        SCOPED_TRACE(c.opcode);
        const emu::CommandResult r = run(c.opcode, c.args);
        EXPECT_FALSE(r.reached_default());
        EXPECT_EQ(r.condition.has_value(), c.condition);
        EXPECT_EQ(r.results.size(), c.results);
        // the instruction position moved past exactly the command's parameters
        std::uint32_t length = 0;
        // Encoded sizes are summed because they depend on the kind of argument. With no arguments
        // the sum is 0, and the position must still be the one right after the opcode.
        for (const ScriptArg& arg : c.args) length += static_cast<std::uint32_t>(arg.encode().size());
        EXPECT_EQ(r.position, r.position_after_opcode + length);
    }
}

TEST_F(Interpreter, TheEnlargedTablesKeepTheHostsOwnCommands) {
    // 0130 lies below the range the host routine checked; 311 and 657 are
    // the host's own first cases (one parameter, condition := parameter != 0)
    process.write_u8(host.player_record(0) + 0xCC, 2);
    EXPECT_EQ(run(0x0130, {ScriptArg::i32(0)}).condition, std::optional<bool>(true));
    EXPECT_EQ(run(311, {ScriptArg::i32(5)}).condition, std::optional<bool>(true));
    EXPECT_EQ(run(311, {ScriptArg::i32(0)}).condition, std::optional<bool>(false));
    EXPECT_EQ(run(657, {ScriptArg::i32(1)}).condition, std::optional<bool>(true));
    const std::uint32_t vehicle = host.add_entity(EntityKind::Vehicle);
    EXPECT_EQ(run(0x015E, {ScriptArg::i32(vehicle)}).condition, std::optional<bool>(true));
    // opcodes that no case takes still end in the default case
    for (std::uint16_t opcode : {300, 303, 305, 310, 312, 698, 699, 696}) {
        SCOPED_TRACE(opcode);
        // 0x0130 is 304 and 0x02B9 is 697, so 303, 305, 696 and 698 are their direct neighbours:
        // an enlarged table that is off by one entry would send one of them to an added case.
        EXPECT_TRUE(run(opcode, {}).reached_default());
    }
}

TEST_F(Interpreter, AfterUnloadingTheHostsRoutinesAreTheirOwnAgain) {
    ASSERT_TRUE(process.free_library(handle).ok());
    // Covers both ways of being added: 0x0130 and 0x02B9 through an enlarged table, 0x00AC and
    // 0x0452 through a slot in the host's table. No arguments are passed because the default case
    // is expected.
    for (std::uint16_t opcode : {0x0130, 0x02B9, 0x00AC, 0x0452}) {
        SCOPED_TRACE(opcode);
        EXPECT_TRUE(run(opcode, {}).reached_default());
    }
    EXPECT_EQ(run(311, {ScriptArg::i32(5)}).condition, std::optional<bool>(true));
    EXPECT_EQ(run(657, {ScriptArg::i32(0)}).condition, std::optional<bool>(false));
}

TEST_F(Interpreter, ResultsGoToTheScriptsVariables) {
    host.set_result(0x4BC1E0, 0);
    const emu::CommandResult carried = run(0x02C8, {ScriptArg::global(0x48)});
    // Fatal, because the next line indexes the vector.
    ASSERT_EQ(carried.results.size(), 1u);
    // A result is a pair of the address written and the value; global 0x48 must resolve to that
    // offset from the start of script space.
    EXPECT_EQ(carried.results[0], std::make_pair(host.script_space() + 0x48, 0u));
    const emu::CommandResult eaten = run(0x02C5, {ScriptArg::local(2)});
    ASSERT_EQ(eaten.results.size(), 1u);
    EXPECT_EQ(eaten.results[0].second, 0u);
}

}  // namespace
}  // namespace opbridge::emulated
