#include "soundgate/tests/chase_world.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace soundgate::test {

std::vector<std::uint8_t> encode_path(const std::vector<PathRecordFields>& records) {
    std::vector<std::uint8_t> bytes;
    for (const PathRecordFields& r : records) {
        // Offsets 0 to 5 hold move, 6 to 14 the three byte triples, 16 to 27 position; for i = 2
        // the position lands at 24.
        std::uint8_t record[28] = {};
        for (int i = 0; i < 3; ++i) {
            std::memcpy(record + 2 * i, &r.move[i], 2);
            record[6 + i] = static_cast<std::uint8_t>(r.row0[i]);
            record[9 + i] = static_cast<std::uint8_t>(r.row1[i]);
            record[12 + i] = static_cast<std::uint8_t>(r.control[i]);
            std::memcpy(record + 16 + 4 * i, &r.position[i], 4);
        }
        record[15] = 0xEE;  // not read
        bytes.insert(bytes.end(), record, record + 28);
    }
    return bytes;
}

TestFolder::TestFolder() : emu::TempFolder("soundgate_chase") { std::filesystem::create_directories(path() / "data" / "paths"); }

void TestFolder::write_path(int slot, const std::vector<std::uint8_t>& bytes) const {
    write("data/paths/chase" + std::to_string(slot) + ".dat",
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

ChaseWorld::ChaseWorld(emu::Process& process, emu::StandInHost& host) : process_(process), host_(host) {
    const std::uint32_t table = process.translate(kVehicleTable);
    // Zeroing 0x40 bytes clears sixteen entries, so this must come before the two entries are
    // written.
    std::vector<std::uint8_t> entries(0x40, 0);
    process.write(table, entries);
    process.write_u32(table + 8, process.translate(kVehicleDestructor));
    process.write_u32(table + 0x20, process.translate(kVehicleRun));

    process.set_host_routine(kVehicleDestructor, {"destroy vehicle", emu::Convention::Thiscall, 1, [this](emu::CallContext& c) {
                                                      const std::uint32_t vehicle = c.ecx();
                                                      const auto outside = std::find(outside_.begin(), outside_.end(), vehicle);
                                                      const bool taken = outside != outside_.end();
                                                      // Erasing one match uses up the admission: a second
                                                      // destruction of the same address goes to the pool's
                                                      // release and faults if that fails.
                                                      if (taken) outside_.erase(outside);
                                                      if (c.arg(0) != 1 || (!taken && !host_.release_entity(emu::EntityKind::Vehicle, vehicle)))
                                                          throw emu::GuestFault{"bad vehicle destruction", vehicle, {}};
                                                      destroyed_.push_back(vehicle);
                                                      return vehicle;
                                                  }});
    process.set_host_routine(kVehicleRun, {"run vehicle", emu::Convention::Thiscall, 0, [this](emu::CallContext& c) {
                                               runs_.push_back(c.ecx());
                                               return 0u;
                                           }});
}

void ChaseWorld::set_time_step(float step) { process_.write_f32(process_.translate(kTimeStep), step); }

void StartedHostTest::SetUp() {
    sg_ = std::make_unique<Soundgate>(soundgate::test::Setup{.variant = GetParam(), .working_folder = folder_.path()});
    // A failed assertion returns from here with host_ and world_ still null, so a derived SetUp
    // must check for failure before using them.
    ASSERT_TRUE(sg_->load().ok()) << sg_->load().error;
    expect_host_started(*sg_, sg_->start());
    host_ = std::make_unique<emu::StandInHost>(sg_->process());
    world_ = std::make_unique<ChaseWorld>(sg_->process(), *host_);
}

}  // namespace soundgate::test
