// The stand-in host's entities once the game has freed them, and its world
// clear: a use of a freed entity by emulated code faults, and the world clear
// deletes the mission objects before it runs the reset routine.
#include "emu/standin_host.hpp"
#include "emu/tests/test_support.hpp"

namespace emu::test {
namespace {

class FreedEntities : public ::testing::Test {
protected:
    void SetUp() override { map_snippets(process_); }

    // What emulated code does with an entity.
    enum class Use { Read, Write, GivenToAHostRoutine, GivenAsTheObjectOfAHostRoutine };
    RunResult use(Use how, std::uint32_t entity) {
        switch (how) {
            case Use::Read: return process_.call(snippet(process_, Snippet::ReadWord), {}, Convention::Thiscall, entity);
            case Use::Write: {
                Process::SiteRun site;
                site.start = snippet(process_, Snippet::WriteWord);
                site.registers.ecx = entity + 0x34;
                site.registers.edx = 0x12345678;
                site.stack = {kReturn};
                site.stop_at = {kReturn};
                return process_.run_site(site);
            }
            case Use::GivenToAHostRoutine: {
                // 0x4DB310 (cdecl, the entity) through `push edx; call ecx`.
                Process::SiteRun site;
                site.start = snippet(process_, Snippet::CallEcx);
                site.registers.ecx = process_.translate(0x4DB310);
                site.registers.edx = entity;
                site.stack = {kReturn};
                site.stop_at = {kReturn};
                return process_.run_site(site);
            }
            case Use::GivenAsTheObjectOfAHostRoutine:  // 0x4DF8F0, thiscall on the entity's matrix
                return process_.call(process_.translate(0x4DF8F0), {}, Convention::Thiscall, entity + 4);
        }
        return {};
    }

    static constexpr std::uint32_t kReturn = 0x0CA11E00;
    Process process_;
    StandInHost host_{process_};
};

// Every pool, every kind of use: allowed while the entity lives, a fault
// once the game has freed it (its memory 0xDD), and allowed again for the
// entity that takes the slot next.
TEST_F(FreedEntities, AUseOfAFreedEntityFaults) {
    struct Case {
        Use use;
        const char* name;
        const char* fault;
    };
    const Case cases[] = {
        {Use::Read, "read", "read of protected page"},
        {Use::Write, "write", "write to protected page"},
        {Use::GivenToAHostRoutine, "given to 0x4DB310", "use of freed memory"},
        {Use::GivenAsTheObjectOfAHostRoutine, "the object of 0x4DF8F0", "use of freed memory"},
    };
    for (EntityKind kind : {EntityKind::Vehicle, EntityKind::Character, EntityKind::Object}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", pool " + std::to_string(static_cast<int>(kind)));
            const std::uint32_t handle = host_.add_entity(kind, 1.0f, 2.0f, 3.0f);
            const std::uint32_t entity = host_.entity(kind, handle);
            const RunResult alive = use(c.use, entity);
            EXPECT_TRUE(alive.ok()) << alive.describe();

            ASSERT_TRUE(host_.remove_entity(kind, handle));
            EXPECT_EQ(process_.read_u32(entity + 0x34), 0xDDDDDDDDu) << "the freed memory is marked";
            const RunResult freed = use(c.use, entity);
            ASSERT_EQ(freed.status, RunStatus::Faulted) << freed.describe();
            ASSERT_TRUE(freed.fault.has_value());
            EXPECT_EQ(freed.fault->kind, c.fault) << freed.describe();

            const std::uint32_t next = host_.add_entity(kind);
            ASSERT_EQ(host_.entity(kind, next), entity) << "the next entity takes the slot";
            const RunResult taken = use(c.use, entity);
            EXPECT_TRUE(taken.ok()) << taken.describe();
            ASSERT_TRUE(host_.remove_entity(kind, next));
        }
    }
}

// The entities' destructor frees the slot as the game's removal does.
TEST_F(FreedEntities, ADestroyedEntityIsFreedToo) {
    const std::uint32_t handle = host_.add_entity(EntityKind::Object);
    const std::uint32_t object = host_.entity(EntityKind::Object, handle);
    const RunResult destroyed =
        process_.call(process_.translate(StandInHost::kEntityDestructor), {1}, Convention::Thiscall, object);
    ASSERT_TRUE(destroyed.ok()) << destroyed.describe();
    EXPECT_FALSE(host_.is_alive(EntityKind::Object, handle));
    const RunResult read = use(Use::Read, object);
    EXPECT_EQ(read.status, RunStatus::Faulted) << read.describe();
}

// The game's world clear deletes its mission objects (byte 0x16C is 2) and
// nothing else, and then runs the reset routine 0x43E4B0; the reset routine
// of the unpatched game is a bare return.
TEST_F(FreedEntities, TheWorldClearDeletesTheMissionObjectsThenRunsTheReset) {
    const std::uint32_t own = host_.add_entity(EntityKind::Object);
    std::vector<std::uint32_t> mission;
    for (int n = 0; n < 3; ++n) {
        const std::uint32_t handle = host_.add_entity(EntityKind::Object);
        process_.write_u8(host_.entity(EntityKind::Object, handle) + 0x16C, 2);
        mission.push_back(handle);
    }
    const std::uint32_t vehicle = host_.add_entity(EntityKind::Vehicle);
    process_.write_u8(host_.entity(EntityKind::Vehicle, vehicle) + 0x16C, 2);  // not an object

    // The reset runs once, after the mission objects are gone.
    int resets = 0;
    bool reset_saw_mission_objects = false;
    process_.set_host_routine(0x43E4B0, {"reset", Convention::Cdecl, 0, [&](CallContext&) {
                                             ++resets;
                                             for (std::uint32_t handle : mission)
                                                 reset_saw_mission_objects |= host_.is_alive(EntityKind::Object, handle);
                                             return 0u;
                                         }});
    const RunResult cleared = host_.clear_world();
    ASSERT_TRUE(cleared.ok()) << cleared.describe();
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(reset_saw_mission_objects);
    for (std::uint32_t handle : mission) EXPECT_FALSE(host_.is_alive(EntityKind::Object, handle));
    EXPECT_TRUE(host_.is_alive(EntityKind::Object, own));
    EXPECT_TRUE(host_.is_alive(EntityKind::Vehicle, vehicle));
    EXPECT_EQ(host_.entity_count(EntityKind::Object), 1u);
}

// Without the stand-in routine of the reset, the unpatched game's own: a
// bare return, reached from the world clear.
TEST_F(FreedEntities, TheWorldClearOfTheUnpatchedGameReturns) {
    const std::uint32_t handle = host_.add_entity(EntityKind::Object);
    process_.write_u8(host_.entity(EntityKind::Object, handle) + 0x16C, 2);
    process_.count_executions(process_.translate(0x43E4B0));
    const RunResult cleared = host_.clear_world();
    ASSERT_TRUE(cleared.ok()) << cleared.describe();
    EXPECT_EQ(process_.executions(process_.translate(0x43E4B0)), 1u);
    EXPECT_EQ(host_.entity_count(EntityKind::Object), 0u);
}

}  // namespace
}  // namespace emu::test
