// The stand-in version service's layout and the stand-in host images.
#include <gtest/gtest.h>

#include "common/patch.hpp"
#include "standin/host/host_description.hpp"
#include "standin/host/host_image.hpp"
#include "standin/layout/release_layout.hpp"

namespace {

using standin::Variant;

// Addresses elsewhere in these tests are written in the base layout, so release 1 must map each of
// them to itself.
TEST(StandinLayout, ReleaseOneIsTheBaseLayout) {
    for (std::uint32_t address : {0x402000u, 0x4C0309u, 0x506090u, 0x6D63D8u, 0x7D7438u, 0xA10B6Bu})
        EXPECT_EQ(standin::translate(address, 1), address);
}

TEST(StandinLayout, ReleasesTwoToFiveShiftEachRangeTheirOwnWay) {
    for (std::uint32_t release = 2; release <= 5; ++release) {
        // Collects one shift per range. The adjacent_find below looks for two neighbours that
        // differ; reaching the end would mean that every range moved by the same amount.
        std::vector<std::uint32_t> shifts;
        for (const auto& range : standin::kTranslatedRanges) {
            // Samples the first address, one inside and the last 4-byte word of the range; all
            // three must move by the same distance.
            for (std::uint32_t address : {range.begin, range.begin + 0x1234, range.end - 4}) {
                const std::uint32_t moved = standin::translate(address, release);
                EXPECT_NE(moved, address) << std::hex << address << " release " << release;
                EXPECT_EQ(moved - address, standin::translate(range.begin, release) - range.begin)
                    << "one shift per range";
                // The whole 4-byte word at the moved address has to stay below the end of the
                // image.
                EXPECT_LT(moved + 4, standin::kImageEnd);
            }
            shifts.push_back(standin::translate(range.begin, release) - range.begin);
        }
        // Not one shift for the whole image: a forgotten translation cannot hide.
        EXPECT_NE(std::adjacent_find(shifts.begin(), shifts.end(), std::not_equal_to<>()), shifts.end());
    }
}

TEST(StandinLayout, ShiftedRangesNeverOverlap) {
    for (std::uint32_t release = 1; release <= 5; ++release)
        for (std::size_t i = 1; i < standin::kTranslatedRanges.size(); ++i) {
            const auto& before = standin::kTranslatedRanges[i - 1];
            const auto& after = standin::kTranslatedRanges[i];
            // The end of a range is exclusive, so its last address is end - 1; translating the end
            // itself could apply the next range's shift or none. The order of the table matters
            // too: only neighbours are compared.
            EXPECT_LE(standin::translate(before.end - 1, release), standin::translate(after.begin, release) - 1);
        }
}

TEST(StandinLayout, DefinedResultsOutsideTheTable) {
    struct Case {
        std::uint32_t address;
        std::uint32_t release;
    };
    // Translation has no failure result: an absent address, an unknown release or an address
    // outside the table comes back unchanged. Releases 0 and 6 sit just beside the known 1 to 5.
    const Case untouched[] = {
        {0, 1}, {0, 2}, {0, 5},                 // 0 means absent: never translated
        {0x4C0309, 0}, {0x4C0309, 6}, {0x4C0309, 0xFFFFFFFF},  // unknown release codes
        {0x401000, 3}, {0x400000, 3}, {0x12345678, 4}, {0xA10F00, 5}, {0xFFFFFFFF, 2},  // outside every range
    };
    for (const Case& c : untouched) EXPECT_EQ(standin::translate(c.address, c.release), c.address) << std::hex << c.address;
}

TEST(StandinSignature, OnlyAMatchingMagicAndDigitNameARelease) {
    struct Case {
        std::string bytes;
        std::uint32_t release;
    };
    // Each text is exactly 16 bytes, the length passed below. Release 0 stands for no match,
    // whether the digit is out of range, is no digit, or the magic differs even in the case of one
    // letter.
    const Case cases[] = {
        {"Quayside host r1", 1}, {"Quayside host r5", 5}, {"Quayside host r0", 0}, {"Quayside host r6", 0},
        {"Quayside host rX", 0}, {"quayside host r1", 0}, {std::string(16, '\0'), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(standin::release_from_signature(c.bytes.data(), 16), c.release) << c.bytes;
    // The bytes are right but the length is one short, so the digit must not be looked at and the
    // result is 0.
    EXPECT_EQ(standin::release_from_signature("Quayside host r1", 15), 0u) << "short read";
}

class VariantImageTest : public testing::TestWithParam<Variant> {};

TEST_P(VariantImageTest, SignatureTellsTheVariant) {
    const Variant variant = GetParam();
    const standin::HostImage image = standin::build_host_image(variant);
    const auto signature = image.at(standin::kSignatureAddress, standin::kSignatureLength);
    EXPECT_EQ(standin::release_from_signature(reinterpret_cast<const char*>(signature.data()), 16),
              standin::detected_release(variant));
    const std::uint32_t gta3_word = image.u32(standin::kGTA3SignatureAddress);
    // Comparing two truth values tests both directions: the word must be present in its own
    // variant and absent from all the others.
    EXPECT_EQ(gta3_word == standin::kGTA3_10Word, variant == Variant::GTA3_10);
    EXPECT_EQ(gta3_word == standin::kGTA3_11Word, variant == Variant::GTA3_11);
}

TEST_P(VariantImageTest, PeHeaderIsPE32WithTheEntryPointTranslated) {
    const Variant variant = GetParam();
    const standin::HostImage image = standin::build_host_image(variant);
    ASSERT_EQ(image.u16(0x400000), 0x5A4D);
    // The word at offset 0x3C of the DOS header holds the file offset of the PE signature. The
    // optional header follows 4 signature bytes and a 20-byte file header, hence the 24 in the
    // offsets below.
    const std::uint32_t pe = 0x400000 + image.u32(0x40003C);
    EXPECT_EQ(image.u32(pe), 0x4550u);
    EXPECT_EQ(image.u16(pe + 4), 0x14C) << "i386";
    EXPECT_EQ(image.u16(pe + 24), 0x10B) << "PE32";
    EXPECT_EQ(image.u32(pe + 24 + 28), 0x400000u);
    EXPECT_EQ(image.u32(pe + 24 + 56), standin::kImageSize);
    // The header stores the entry point relative to the image base, so the base is added before
    // comparing it with a translated absolute address.
    const std::uint32_t entry = 0x400000 + image.u32(pe + 24 + 16);
    EXPECT_EQ(entry, standin::translate(variant, standin::kHostEntryPoint));
    const standin::Place* entry_place = standin::host_description().find("host_entry");
    ASSERT_NE(entry_place, nullptr);
    // The entry code is compared with the description's bytes as they are, so they must be the
    // same in every variant; only their address moves.
    const auto code = image.at(entry, entry_place->bytes.size());
    EXPECT_TRUE(std::equal(code.begin(), code.end(), entry_place->bytes.begin()));
}

TEST_P(VariantImageTest, EveryDataPlaceLiesAtItsTranslatedAddress) {
    const Variant variant = GetParam();
    const standin::HostImage image = standin::build_host_image(variant);
    for (const standin::Place& place : standin::host_description().places()) {
        // The word at this address depends on the variant and is checked with the signature above,
        // so it cannot be compared with one fixed description.
        if (place.type == standin::PlaceType::Code || place.address == standin::kGTA3SignatureAddress) continue;
        SCOPED_TRACE(place.name);
        const std::uint32_t address = standin::translate(variant, place.address);
        const auto bytes = image.at(address, place.bytes.size());
        for (std::size_t i = 0; i < place.bytes.size(); ++i) {
            // True for the four bytes from each listed offset: with offset 8, bytes 8 to 11. These
            // hold an address that changes with the layout, so they are left out of the plain
            // comparison and checked as whole words below.
            const bool address_word =
                std::find_if(place.address_words.begin(), place.address_words.end(), [&](std::uint32_t offset) {
                    return i >= offset && i < offset + 4;
                }) != place.address_words.end();
            if (!address_word) {
                // ASSERT ends the test at the first wrong byte, so a misplaced block does not
                // report every one of its bytes.
                ASSERT_EQ(bytes[i], place.bytes[i]) << "offset " << i;
            }
        }
        // The description holds these words as base-layout addresses. Both the place and the
        // address stored in it must be translated; moving only the place would leave the word
        // pointing into the old layout.
        for (std::uint32_t offset : place.address_words)
            EXPECT_EQ(image.u32(address + offset),
                      standin::translate(variant, quayside::decode_le(place.bytes.data() + offset, 4)));
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, VariantImageTest, testing::ValuesIn(standin::kAllVariants),
                         [](const testing::TestParamInfo<Variant>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so a dash has to be replaced. The results must also
                             // stay distinct, or the suite is refused.
                             std::string name(standin::variant_name(info.param));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(HostDescription, PlacesAreSortedAndDisjoint) {
    const auto& places = standin::host_description().places();
    ASSERT_FALSE(places.empty());
    // An end equal to the next start is allowed: places may touch but not share a byte.
    for (std::size_t i = 1; i < places.size(); ++i) EXPECT_LE(places[i - 1].end(), places[i].address) << places[i].name;
    const standin::Place* entry = standin::host_description().find("host_entry");
    ASSERT_NE(entry, nullptr);
    // Looks up an address one past the start, so the search has to go by the range a place covers
    // and not by its first address alone. An address in no place gives null.
    EXPECT_EQ(standin::host_description().place_at(entry->address + 1), entry);
    EXPECT_EQ(standin::host_description().place_at(0x401000), nullptr);
}

TEST(DiffImages, ReportsRunsOfChangedBytes) {
    const standin::HostImage before = standin::build_host_image(Variant::US10);
    // A full copy is needed: the writes below must leave the first image as it was, or there would
    // be no difference to report.
    standin::HostImage after = before;
    after.write_u32(0x500000, 0x11223344);
    after.write(0x500010, std::vector<std::uint8_t>{0xAA});
    const auto changes = standin::diff_images(before, after);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].address, 0x500000u);
    // The word is stored little-endian, so the run lists its lowest byte first. A run of four also
    // needs every written byte to differ from the old one; an equal byte would split it.
    EXPECT_EQ(changes[0].after, (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(changes[1].address, 0x500010u);
    // The first run ends at 0x500004 and the second starts at 0x500010, leaving 12 unchanged
    // bytes. A permitted gap of 16 joins them, while the default keeps them apart.
    EXPECT_EQ(standin::diff_images(before, after, 16).size(), 1u) << "runs joined across a small gap";
    EXPECT_TRUE(standin::diff_images(before, before).empty());
}

}  // namespace
