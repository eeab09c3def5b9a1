// The stand-in host holds what streetflow's patches assume: every hook site
// replaces whole instructions, and every operand streetflow rewrites lies
// exactly at its address; in every release layout.
#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/patch.hpp"
#include "standin/host/host_image.hpp"
#include "streetflow/tests/typed_tables.hpp"

namespace streetflow {
namespace {

class Disassembler {
public:
    Disassembler() { cs_open(CS_ARCH_X86, CS_MODE_32, &handle_); }
    ~Disassembler() { cs_close(&handle_); }

    // Lengths of the instructions from `address` until at least `length` bytes are covered.
    std::vector<std::uint32_t> lengths(const standin::HostImage& image, std::uint32_t address, std::uint32_t length) {
        const auto bytes = image.at(address, 32);
        std::vector<std::uint32_t> result;
        std::uint32_t offset = 0;
        while (offset < length) {
            cs_insn* insn = nullptr;
            if (cs_disasm(handle_, bytes.data() + offset, bytes.size() - offset, address + offset, 1, &insn) != 1)
                return {};
            result.push_back(insn->size);
            offset += insn->size;
            cs_free(insn, 1);
        }
        return result;
    }

private:
    csh handle_{};
};

TEST(StandinHostSites, HookSitesReplaceWholeInstructions) {
    Disassembler disassembler;
    for (standin::Variant variant : standin::kViceCityVariants) {
        const standin::HostImage image = standin::build_host_image(variant);
        for (const test::typed::HookSite& site : test::typed::kHookSites) {
            const auto lengths = disassembler.lengths(image, standin::translate(variant, site.host), site.replaced);
            std::uint32_t covered = 0;
            for (std::uint32_t l : lengths) covered += l;
            EXPECT_EQ(covered, site.replaced) << std::hex << site.host << " in " << standin::variant_name(variant);
        }
    }
}

TEST(StandinHostSites, RewrittenOperandsLieAtTheirAddresses) {
    for (standin::Variant variant : standin::kViceCityVariants) {
        const standin::HostImage image = standin::build_host_image(variant);
        auto at = [&](std::uint32_t a) { return standin::translate(variant, a); };
        // Immediates that take record A's +0x1C and +0x20.
        EXPECT_EQ(image.u8(at(0x53DF62)), 0xB9);  // mov ecx, imm32
        EXPECT_EQ(image.u32(at(0x53DF63)), 2500u);
        EXPECT_EQ(image.u8(at(0x53DF75)), 0x3D);  // cmp eax, imm32
        EXPECT_EQ(image.u32(at(0x53DF76)), 5000u);
        // Addresses of a float, which become record B +0x14's.
        for (std::uint32_t operand : {0x423CDEu, 0x423D61u, 0x425945u}) {
            EXPECT_EQ(image.u16(at(operand - 2)), 0x05D9) << std::hex << operand;  // fld dword [abs]
            EXPECT_EQ(image.u32(at(operand)), at(0x694EC0)) << std::hex << operand;
        }
        // Byte immediates that become 1 and 2, the short branch that becomes 0xEB.
        EXPECT_EQ(image.u8(at(0x53A5F8)), 0x00);
        EXPECT_EQ(image.u8(at(0x539E6E)), 0x01);
        EXPECT_EQ(image.u8(at(0x5B934B)), 0x74);
        // Displaced calls lead to the host routines the hooks call again.
        EXPECT_EQ(quayside::relative_target(at(0x4A4B16), static_cast<std::int32_t>(image.u32(at(0x4A4B17)))),
                  at(0x4A6D80));
        EXPECT_EQ(quayside::relative_target(at(0x50EF73), static_cast<std::int32_t>(image.u32(at(0x50EF74)))),
                  at(0x53A720));
        EXPECT_EQ(quayside::relative_target(at(0x5B9614), static_cast<std::int32_t>(image.u32(at(0x5B9615)))),
                  at(0x4C6AC0));
    }
}

}  // namespace
}  // namespace streetflow
