// HUD and front-end elements: colours split over channel places, shared
// places, missing places.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/memory/tests/host_fixture.hpp"

namespace quayside::testing {
namespace {

using standin::Variant;

// A colour is not stored as one packed value. Each channel is a byte at its own address, and the
// gaps between them differ from element to element.
struct ChannelPlaces {
    HostAddress red, green, blue, alpha;
};

struct ColorWriteCase {
    const char* name;
    Variant variant;
    bool front_end;
    int element;
    ChannelPlaces places;  // base layout; 0 where the element has none
};

class ColorWrite : public ::testing::TestWithParam<ColorWriteCase> {};

// The value holds red in its low byte, so 0x32AAEB splits into red 0xEB (235), green 0xAA (170)
// and blue 0x32 (50). SetColor takes no alpha and writes 255 where the element has a place for it.
TEST_P(ColorWrite, SplitsTheValueIntoChannelsWithOpaqueAlpha) {
    const ColorWriteCase& c = GetParam();
    Host host(c.variant);
    const standin::HostImage before = host.image();
    if (c.front_end)
        host.memory.FrontEnd().GetElement(c.element)->SetColor(0x32AAEB);
    else
        host.memory.HUD().GetElement(c.element)->SetColor(0x32AAEB);
    const std::pair<HostAddress, std::uint8_t> channels[] = {
        {c.places.red, 235}, {c.places.green, 170}, {c.places.blue, 50}, {c.places.alpha, 255}};
    std::size_t written = 0;
    for (const auto& [place, value] : channels) {
        // An address of 0 means the element lacks this channel. It is neither checked nor counted,
        // so an element without alpha may change at most three bytes.
        if (place == 0) continue;
        EXPECT_EQ(host.image().u8(host.at(place)), value) << std::hex << place;
        ++written;
    }
    // Nothing but the channel bytes changes (an unchanged alpha of 255 shows no difference).
    std::size_t changed = 0;
    for (const auto& change : standin::diff_images(before, host.image())) changed += change.after.size();
    EXPECT_LE(changed, written);
    const TColor read = c.front_end ? host.memory.FrontEnd().GetElement(c.element)->Color()
                                    : host.memory.HUD().GetElement(c.element)->Color();
    EXPECT_EQ(read, 0x32AAEB);
}

// The cases mix elements with and without alpha and both spacings of the channel bytes. A gap of
// five or two bytes fits an x86 push with a four-byte or a one-byte operand. Just the low operand
// byte may be written, since a wider write over a one-byte operand would damage the next
// instruction.
INSTANTIATE_TEST_SUITE_P(
    Elements, ColorWrite,
    ::testing::Values(
        ColorWriteCase{"HealthWithAlpha", Variant::US10, false, hudHealthText, {0x558BA9, 0x558BA4, 0x558B9F, 0x558B9A}},
        ColorWriteCase{"MoneyWithoutAlpha", Variant::GER11, false, hudMoneyText, {0x5582AF, 0x5582AA, 0x5582A5, 0}},
        ColorWriteCase{"WantedSlotMixedPushes", Variant::US11, false, hudWantedSlot, {0x559170, 0x55916E, 0x559169, 0}},
        ColorWriteCase{"ZoneNameBytePush", Variant::AUS10, false, hudZoneNameText, {0x559954, 0x55994F, 0x55994D, 0}},
        ColorWriteCase{"LoadingBarBackground", Variant::GER10, true, feLoadingBarBackground,
                       {0x4A6B80, 0x4A6B7E, 0x4A6B7C, 0x4A6B77}},
        ColorWriteCase{"DisabledMenuItem", Variant::US10, true, feDisabledMenuItem, {0x49EDE4, 0x49EDE2, 0x49EDDD, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The top byte of the value has no channel. It is dropped on write and comes back as 0, so a
// colour read back can differ from the one passed in.
TEST(Color, HighBitsAreIgnoredOnWriteAndZeroOnRead) {
    Host host(Variant::US10);
    TGTAHUDElement* money = host.memory.HUD().MoneyText();
    money->SetColor(static_cast<TColor>(0xFF32AAEB));
    EXPECT_EQ(money->Color(), 0x32AAEB);
}

TEST(Color, OriginalColoursReadAsTheHostHasThem) {
    Host host(Variant::GER11);
    EXPECT_EQ(host.memory.HUD().MoneyText()->Color(), RGBColor(0x2A, 0xB0, 0x64));
    EXPECT_EQ(host.memory.HUD().HealthText()->Color(), RGBColor(0xFF, 0x64, 0xD4));
    EXPECT_EQ(host.memory.FrontEnd().LoadingBarBackground()->Color(), RGBColor(0x46, 0x14, 0x32));
}

// White is the fallback for an element with no channel places, so a white result does not prove
// that the host stores white. Both colour setters have to be no-ops here.
TEST(Color, AnElementWithoutPlacesReadsWhiteAndWritesNothing) {
    Host host(Variant::US10);
    const standin::HostImage before = host.image();
    TGTAFrontEndElement* selected = host.memory.FrontEnd().SelectedMenuItem();
    EXPECT_EQ(selected->Color(), 0xFFFFFF);
    selected->SetColor(RGBColor(255, 217, 106));
    selected->SetRGBA(1, 2, 3, 4);
    EXPECT_TRUE(standin::diff_images(before, host.image()).empty());
}

// Unlike SetColor, SetRGBA takes alpha from the caller. Blue and alpha are both 50 here, so the
// separate address checks show that each went to its own byte, while Color still returns just the
// three colour channels.
TEST(Color, SetRGBAWritesItsAlphaWhichColorDoesNotShow) {
    Host host(Variant::US11);
    TGTAFrontEndElement* highlight = host.memory.FrontEnd().SelectedItemHighlight();
    highlight->SetRGBA(100, 200, 50, 50);
    EXPECT_EQ(host.image().u8(host.at(0x49F7D3)), 50);
    EXPECT_EQ(host.image().u8(host.at(0x49F7DF)), 100);
    EXPECT_EQ(host.image().u8(host.at(0x49F7DA)), 200);
    EXPECT_EQ(host.image().u8(host.at(0x49F7D8)), 50);
    EXPECT_EQ(highlight->Color(), RGBColor(100, 200, 50));
}

// Both elements refer to the same host bytes, so they cannot have different colours. Setting one
// and then the other leaves the later colour on both.
TEST(Color, SharedPlacesChangeTogether) {
    Host host(Variant::US10);
    host.memory.FrontEnd().EnabledMenuItem()->SetColor(RGBColor(235, 170, 50));
    EXPECT_EQ(host.memory.FrontEnd().MenuItemValue()->Color(), RGBColor(235, 170, 50));
}

// Each channel starts at 255 and is replaced when its read succeeds, in the order red, green,
// blue. Red gives 0x2A, then green fails and detaches the component, so blue is no longer read and
// keeps 255 as well. The host's own values are 0xB0 for green and 0x64 for blue.
TEST(Color, AFailedChannelReadKeepsThatChannelAt255) {
    Host host(Variant::US10);
    host.system.fail_reads_in(host.handle, 0x5582AA, 1);  // green of the money text
    EXPECT_EQ(host.memory.HUD().MoneyText()->Color(), RGBColor(0x2A, 0xFF, 0xFF)) << "detached after green fails";
}

// An element without a place for a property reads 0 and ignores writes. A result of 0 can thus
// mean either a missing place or a stored zero.
TEST(HUDScalars, MissingAngleReadsZero) {
    Host host(Variant::US10);
    EXPECT_EQ(host.memory.HUD().MoneyText()->Angle(), 0.0f);
    EXPECT_EQ(host.memory.HUD().ZoneNameText()->Angle(), 1.5f);
    const standin::HostImage before = host.image();
    host.memory.HUD().MoneyText()->SetAngle(3.0f);
    host.memory.HUD().WantedBlink()->SetOffsetVertical(9.0f);
    EXPECT_TRUE(standin::diff_images(before, host.image()).empty());
}

// Money and health take their height from one float in the host, so a change through either shows
// in both. Exact comparison works because the same four-byte value is written and read back.
TEST(HUDScalars, HeightOfOneElementIsTheHeightOfThoseSharingItsPlace) {
    Host host(Variant::GER10);
    host.memory.HUD().MoneyText()->SetHeight(0.6f);
    EXPECT_EQ(host.memory.HUD().HealthText()->Height(), 0.6f);
    EXPECT_EQ(host.memory.HUD().ZoneNameText()->Height(), 1.3f) << "zone and car names have their own";
    EXPECT_EQ(host.image().f32(host.at(0x697B50)), 0.6f);
}

// One property of one HUD element, with its setter and getter wrapped as functions. Results are
// passed as double so that byte-sized and float properties can share one table.
struct ScalarCase {
    const char* name;
    int element;
    std::function<void(TGTAHUDElement&)> set;
    std::function<double(TGTAHUDElement&)> get;
    HostAddress place;  // base layout
    unsigned width;
    double expected;
};

class HUDScalar : public ::testing::TestWithParam<ScalarCase> {};

// Checks that a setter touches nothing beyond its own place. The change must lie within the
// place's width but need not fill it: 71.0f is 0x428E0000, and bytes that already held their new
// value do not show as changed.
TEST_P(HUDScalar, WritesItsPlaceAndReadsItBack) {
    const ScalarCase& c = GetParam();
    Host host(Variant::AUS10);
    TGTAHUDElement& element = *host.memory.HUD().GetElement(c.element);
    const standin::HostImage before = host.image();
    c.set(element);
    const auto changes = standin::diff_images(before, host.image(), 4);
    // ASSERT ends the test here, since the lines below index the first change and need it to
    // exist.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_GE(changes[0].address, host.at(c.place));
    EXPECT_LE(changes[0].address + changes[0].after.size(), host.at(c.place) + c.width);
    EXPECT_EQ(c.get(element), c.expected);
}

// A new case must write a value that differs from the host's current one, or no change is found
// and the test fails. The expected width is double(1.2f) because the double 1.2 is a different
// number. FontLowByte shows that a font is cut to one byte: 0x101 is stored as 1.
INSTANTIATE_TEST_SUITE_P(
    Properties, HUDScalar,
    ::testing::Values(
        ScalarCase{"AmmoShadow", hudAmmoText, [](auto& e) { e.SetShadowOffset(0); },
                   [](auto& e) { return e.ShadowOffset(); }, 0x55883D, 1, 0},
        ScalarCase{"AmmoFont", hudAmmoText, [](auto& e) { e.SetFont(0); }, [](auto& e) { return e.Font(); }, 0x55879B,
                   1, 0},
        ScalarCase{"AmmoOffsetVertical", hudAmmoText, [](auto& e) { e.SetOffsetVertical(71.0f); },
                   [](auto& e) { return e.OffsetVertical(); }, 0x697B78, 4, 71.0},
        ScalarCase{"ZoneWidth", hudZoneNameText, [](auto& e) { e.SetWidth(1.2f); },
                   [](auto& e) { return e.Width(); }, 0x697BD0, 4, double(1.2f)},
        ScalarCase{"ZoneAngle", hudZoneNameText, [](auto& e) { e.SetAngle(0.0f); },
                   [](auto& e) { return e.Angle(); }, 0x697BD8, 4, 0.0},
        ScalarCase{"CarOffsetVertical", hudCarNameText, [](auto& e) { e.SetOffsetVertical(55.0f); },
                   [](auto& e) { return e.OffsetVertical(); }, 0x697BE0, 4, 55.0},
        ScalarCase{"WastedShadow", hudWastedBustedText, [](auto& e) { e.SetShadowOffset(4); },
                   [](auto& e) { return e.ShadowOffset(); }, 0x55BBC6, 1, 4},
        ScalarCase{"TimeOffsetHorizontal", hudTimeText, [](auto& e) { e.SetOffsetHorizontal(100.0f); },
                   [](auto& e) { return e.OffsetHorizontal(); }, 0x697BF4, 4, 100.0},
        ScalarCase{"FontLowByte", hudMoneyText, [](auto& e) { e.SetFont(0x101); }, [](auto& e) { return e.Font(); },
                   0x55821D, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The highlight has no font place and reads 0, the same result as the message whose font was
// really set to 0.
TEST(FrontEndFont, IsOneByte) {
    Host host(Variant::US11);
    host.memory.FrontEnd().ConfirmationMessage()->SetFont(0);
    EXPECT_EQ(host.image().u8(host.at(0x49E426)), 0);
    EXPECT_EQ(host.memory.FrontEnd().ConfirmationMessage()->Font(), 0);
    EXPECT_EQ(host.memory.FrontEnd().SelectedItemHighlight()->Font(), 0) << "no font place";
}

// Valid indices are 0 to 12 for the HUD and 0 to 11 for the front end, and anything else gives a
// null pointer that callers must check. The named getters return the same objects as GetElement,
// so comparing pointers is enough to identify an element.
TEST(Elements, IndexOutsideTheRangeGivesNoElement) {
    Host host(Variant::US10);
    EXPECT_EQ(host.memory.HUD().GetElement(13), nullptr);
    EXPECT_EQ(host.memory.HUD().GetElement(-1), nullptr);
    EXPECT_EQ(host.memory.FrontEnd().GetElement(12), nullptr);
    for (int i = 0; i < kHUDElementCount; ++i) EXPECT_EQ(host.memory.HUD().GetElement(i)->Index(), i);
    for (int i = 0; i < kFrontEndElementCount; ++i) EXPECT_EQ(host.memory.FrontEnd().GetElement(i)->Index(), i);
    EXPECT_EQ(host.memory.HUD().WantedBlink(), host.memory.HUD().GetElement(12));
    EXPECT_EQ(host.memory.FrontEnd().MenuItemValue(), host.memory.FrontEnd().GetElement(11));
}

// The test writes blue, green and red itself, at ascending addresses, and reads them back as
// 0x32AAEB. WantedBlink has no colour places in this release, so it reads white.
TEST(GTA3Elements, UseTheGTA3Places) {
    Host host(Variant::GTA3_10);
    host.put(0x505FBA, {50});
    host.put(0x505FBF, {170});
    host.put(0x505FC1, {235});
    EXPECT_EQ(host.memory.HUD().MoneyText()->Color(), 0x32AAEB);
    EXPECT_EQ(host.memory.HUD().WantedBlink()->Color(), 0xFFFFFF);
    host.memory.HUD().HealthText()->SetColor(RGBColor(1, 2, 3));
    // The shift for this release is subtracted by hand instead of going through host.at. Red is
    // therefore expected at 0x5066B4, and alpha, at 0x5066AB, must become 255.
    EXPECT_EQ(host.image().u8(0x506794 - 0xE0), 1);
    EXPECT_EQ(host.image().u8(0x50678B - 0xE0), 255);
}

}  // namespace
}  // namespace quayside::testing
