#include "launcher/tests/expected_launch.hpp"

#include <cstdio>
#include <cctype>
#include <cstring>

#include "common/packed_string.hpp"
#include "launcher/Startup.hpp"
#include "launcher/WidthTables.hpp"
#include "launcher/memory/GTAAddresses.hpp"
#include "launcher/memory/GTAGroups.hpp"
#include "launcher/memory/image_process_memory.hpp"

namespace quayside::testing {

namespace {

class Model {
public:
    Model(standin::Variant variant, standin::HostImage image) : variant_(variant), image_(std::move(image)) {}

    HostAddress T(HostAddress base) const { return standin::translate(variant_, base); }
    standin::HostImage& image() { return image_; }

    void bytes(HostAddress at, const std::vector<std::uint8_t>& data) {
        if (at != 0) image_.write(at, data);
    }
    void u8(HostAddress at, std::uint8_t value) { bytes(at, {value}); }
    void u32(HostAddress at, std::uint32_t value) {
        std::vector<std::uint8_t> data(4);
        encode_le(value, 4, data.data());
        bytes(at, data);
    }
    void f32(HostAddress at, float value) {
        std::vector<std::uint8_t> data(4);
        std::memcpy(data.data(), &value, 4);
        bytes(at, data);
    }
    void f64(HostAddress at, double value) {
        std::vector<std::uint8_t> data(8);
        std::memcpy(data.data(), &value, 8);
        bytes(at, data);
    }
    void u16s(HostAddress at, const std::uint16_t* values, std::size_t count) {
        std::vector<std::uint8_t> data(count * 2);
        for (std::size_t i = 0; i < count; ++i) encode_le(values[i], 2, data.data() + 2 * i);
        bytes(at, data);
    }
    // Text into the slot of the packed string that lies there now.
    void repack(HostAddress at, const std::string& text) {
        const std::span<const std::uint8_t> slot = image_.at(at, 256);
        const PackedString current = find_packed_string(slot);
        bytes(at, encode_packed_string(text, current.slot_length));
    }
    std::string text_at(HostAddress at, std::size_t length) {
        const auto span = image_.at(at, length);
        std::string text;
        for (auto c : span) {
            if (c == 0) break;
            text += static_cast<char>(c);
        }
        return text;
    }

private:
    standin::Variant variant_;
    standin::HostImage image_;
};

struct Colour {
    std::uint8_t r, g, b;
};

}  // namespace

SettingsFile ParseSettings(const std::string& text) {
    SettingsFile settings;
    settings.LoadFromText(text);
    return settings;
}

standin::HostImage ExpectedLaunchImage(standin::Variant variant, const SettingsFile& s,
                                       ExpectedLaunchOptions options) {
    Model m(variant, standin::build_host_image(variant));
    ImageProcessMemory unused_system;
    StandinVersionLibrary version(unused_system);
    version.load();
    version.bind();
    const TGTAAddresses a(static_cast<TGTAVersion>(standin::detected_release(variant)), &version);
    const bool lang_rus = s.ReadBool("Exe", "LangRus", false);

    if (lang_rus) {
        m.u16s(a.FontWidthTableAddress(1), kRussianFontWidthsA.data(), 293);
        m.u16s(a.FontWidthTableAddress(2), kRussianFontWidthsB.data(), 144);
        m.bytes(m.T(0x69A4B0), {'R', 'U', 'S', 'S', 'I', 'A', 'N', '.', 'G', 'X', 'T', 0});
        const char* font = "MODELS/FONTRUS.TXD";
        m.bytes(m.T(0x697224), std::vector<std::uint8_t>(font, font + 18));
    }
    if (options.use_debug_scm) {
        const std::vector<std::uint8_t> script{'d', 'b', 'u', 'g', '.', 's', 'c', 'm', 0};
        m.bytes(m.T(0x6886AC), script);
        m.bytes(m.T(0x6D736D), script);
    }
    if (s.ReadBool("Misc", "ChangeStats", true)) m.u32(a.AssassinationContractsCountAddress(), 4);
    if (s.ReadBool("Misc", "DisableScrollObj", true))
        for (HostAddress site : {0x4A6556u, 0x4A45B4u, 0x4A4953u, 0x4A4EC9u})
            m.bytes(m.T(site), std::vector<std::uint8_t>(5, 0x90));

    m.u32(a.BuildingsLimitAddress(), s.ReadInteger("Misc", "Buildings", 9000));
    m.u32(a.DummysLimitAddress(), s.ReadInteger("Misc", "Dummys", 3000));
    m.u32(a.PtrNodeLimitAddress(), s.ReadInteger("Misc", "PtrNode", 50000));
    m.u32(a.EntryInfoNodeLimitAddress(), s.ReadInteger("Misc", "EntryInfoNode", 5400));
    m.u32(a.PedsLimitAddress(), s.ReadInteger("Misc", "Peds", 140));
    m.u8(a.VehiculesLimitAddress(), static_cast<std::uint8_t>(s.ReadInteger("Misc", "Vehicules", 110)));
    m.u8(a.TreadablesLimitAddress(), static_cast<std::uint8_t>(s.ReadInteger("Misc", "Treadables", 100)));
    m.u32(a.ObjectsLimitAddress(), s.ReadInteger("Misc", "Objects", 500));
    m.u32(a.AudioScriptObjLimitAddress(), s.ReadInteger("Misc", "AudioScriptObj", 256));
    m.u32(a.ColModelLimitAddress(), s.ReadInteger("Misc", "ColModel", 6000));

    HostAddress megabytes = 0, byte_count = 0;
    a.StreamingMemoryAddresses(megabytes, byte_count);
    const std::int32_t streaming = s.ReadInteger("Misc", "Streaming", 45);
    m.u8(megabytes, static_cast<std::uint8_t>(streaming));
    m.u32(byte_count, static_cast<std::uint32_t>(streaming & 0xFF) << 20);

    m.repack(a.UserFolderAddress(), s.ReadString("Misc", "UserPath", "\\Quayside User Files"));

    for (const std::string& key : s.ReadSection("CarHandling"))
        for (int i = 0; i < kViceCityHandlingNameCount; ++i) {
            const HostAddress record = a.HandlingNameTableAddress() + 14 * static_cast<HostAddress>(i);
            if (m.text_at(record, 14) != key) continue;
            std::vector<std::uint8_t> data(14, 0);
            const std::string renamed = s.ReadString("CarHandling", key, key);
            std::memcpy(data.data(), renamed.data(), std::min<std::size_t>(13, renamed.size()));
            m.bytes(record, data);
        }

    m.f32(a.HelicopterHeightAddress(), static_cast<float>(s.ReadFloat("Misc", "HeliHeight", 500.0)));
    m.u8(a.CopPrimaryWeaponAddress(), static_cast<std::uint8_t>(s.ReadInteger("Weapons", "Cop1", 17)));
    m.u8(a.CopSecondaryWeaponAddress(), static_cast<std::uint8_t>(s.ReadInteger("Weapons", "Cop2", 17)));
    m.u8(a.ArmyPrimaryWeaponAddress(), static_cast<std::uint8_t>(s.ReadInteger("Weapons", "Army1", 26)));
    m.u8(a.ArmySecondaryWeaponAddress(), static_cast<std::uint8_t>(s.ReadInteger("Weapons", "Army2", 26)));
    const auto entrance = [&](int weapon, const TAddressList& weapons, const TAddressList& models,
                              HostAddress pointer_place) {
        for (HostAddress at : weapons) m.u8(at, static_cast<std::uint8_t>(weapon));
        const std::int32_t model = kWeaponModelTable.at(static_cast<std::size_t>(weapon));
        for (HostAddress at : models) m.u32(at, static_cast<std::uint32_t>(model));
        m.u32(m.T(pointer_place), m.T(0x94DDD0) + 8 + 20 * static_cast<std::uint32_t>(model));
    };
    TAddressList weapons1, weapons2, models1, models2;
    a.Car1EntranceWeaponAddresses(weapons1);
    a.Car2EntranceWeaponAddresses(weapons2);
    a.Car1EntranceModelAddresses(models1);
    a.Car2EntranceModelAddresses(models2);
    entrance(s.ReadInteger("Weapons", "EntWeap1", 21), weapons1, models1, 0x5B894D);
    entrance(s.ReadInteger("Weapons", "EntWeap2", 3), weapons2, models2, 0x5B89AE);

    for (const std::string& key : s.ReadSection("WavePath")) {
        const int index = std::stoi(key);
        m.bytes(a.WavePathTableAddress() + 25 * static_cast<HostAddress>(index),
                encode_packed_string(s.ReadString("WavePath", key, ""), 25));
    }
    const auto rename_record = [&](HostAddress record, const std::string& name) {
        m.repack(m.image().u32(record), name);
    };
    for (const std::string& key : s.ReadSection("WaveTable"))
        rename_record(a.SoundNameTableAddress() + 8 * static_cast<HostAddress>(std::stoi(key)),
                      s.ReadString("WaveTable", key, ""));
    for (const std::string& key : s.ReadSection("Cutscenes")) {
        if (SameText(key, "FIN"))
            m.repack(a.FinaleCutsceneNameAddress(), s.ReadString("Cutscenes", key, ""));
        else if (!key.empty() && std::isdigit(static_cast<unsigned char>(key[0])))
            rename_record(a.CutsceneNameTableAddress() + 8 * static_cast<HostAddress>(std::stoi(key)),
                          s.ReadString("Cutscenes", key, ""));
    }

    if (!s.ReadBool("Misc", "ChangeAppearance", true)) return std::move(m.image());

    // HUD colours, with alpha 255 where the element has an alpha place.
    static const char* const kPrefixes[13] = {"money", "health", "heart", "armor", "shield", "wstar", "wslot",
                                              "zone",  "car",    "time",  "ammo",  "wast",   "wblink"};
    static const Colour kDefaults[13] = {{89, 115, 150},  {186, 101, 50},  {186, 101, 50}, {124, 140, 95},
                                         {124, 140, 95},  {193, 164, 120}, {0, 0, 0},      {152, 154, 82},
                                         {194, 165, 120}, {194, 165, 120}, {0, 0, 0},      {170, 123, 87},
                                         {193, 164, 120}};
    for (int e = 0; e < 13; ++e) {
        const std::string p = kPrefixes[e];
        HostAddress r = 0, g = 0, b = 0, alpha = 0;
        a.HUDColorAddresses(e, r, g, b, alpha);
        m.u8(r, static_cast<std::uint8_t>(s.ReadInteger("HUD", p + "R", kDefaults[e].r)));
        m.u8(g, static_cast<std::uint8_t>(s.ReadInteger("HUD", p + "G", kDefaults[e].g)));
        m.u8(b, static_cast<std::uint8_t>(s.ReadInteger("HUD", p + "B", kDefaults[e].b)));
        m.u8(alpha, 255);
    }
    // HUD layout.
    const auto size = [&](int e, bool width) {
        HostAddress h = 0, w = 0;
        a.HUDSizeAddresses(e, h, w);
        return width ? w : h;
    };
    const auto vertical = [&](int e) {
        HostAddress h = 0, v = 0;
        a.HUDOffsetAddresses(e, h, v);
        return v;
    };
    m.u8(a.HUDShadowOffsetAddress(hudAmmoText), 0);
    m.u8(a.HUDFontAddress(hudAmmoText), 0);
    m.f32(vertical(hudAmmoText), 71.0f);
    m.f32(size(hudAmmoText, false), 0.6f);
    m.f32(size(hudZoneNameText, false), 1.2f);
    m.f32(size(hudZoneNameText, true), 1.2f);
    m.f32(vertical(hudZoneNameText), 30.0f);
    m.f32(a.HUDAngleAddress(hudZoneNameText), 0.0f);
    m.u8(a.HUDShadowOffsetAddress(hudZoneNameText), 1);
    m.u8(a.HUDShadowOffsetAddress(hudCarNameText), 1);
    m.f32(vertical(hudCarNameText), 55.0f);
    m.u8(a.HUDShadowOffsetAddress(hudWastedBustedText), 4);

    if (!lang_rus) m.u16s(a.FontWidthTableAddress(2), kStandardFontWidths.data(), 192);

    // Menu colours.
    const auto menu = [&](int e, Colour c, std::uint8_t alpha_value) {
        HostAddress r = 0, g = 0, b = 0, alpha = 0;
        a.FrontEndColorAddresses(e, r, g, b, alpha);
        m.u8(r, c.r);
        m.u8(g, c.g);
        m.u8(b, c.b);
        m.u8(alpha, alpha_value);
    };
    menu(feLoadingBarBackground, {40, 53, 68}, 255);
    menu(feLoadingBar, {81, 106, 137}, 255);
    menu(feConfirmationMessage, {235, 170, 50}, 255);
    m.u8(a.FrontEndFontAddress(feConfirmationMessage), 0);
    menu(feMenuLocationText, {235, 170, 50}, 255);
    menu(feSelectedItemHighlight, {100, 200, 50}, 50);
    menu(feSelectedItemOnChangeHighlight, {100, 200, 50}, 50);
    menu(feItemHighlightTransition, {100, 200, 50}, 50);
    menu(feDisabledMenuItem, {155, 117, 6}, 255);
    menu(feEnabledMenuItem, {235, 170, 50}, 255);
    menu(feSelectedMenuItem, {255, 217, 106}, 255);
    menu(feMenuItemValue, {235, 170, 50}, 255);

    // The fixed rows of the drawing code, 116 writes.
    const auto colour_row = [&](HostAddress x, HostAddress y, HostAddress z, Colour c) {
        m.u8(m.T(x), c.r);
        m.u8(m.T(y), c.g);
        m.u8(m.T(z), c.b);
    };
    for (HostAddress site : {0x55B712u, 0x55B727u, 0x55B73Fu, 0x55B754u}) m.u32(m.T(site), m.T(0x697D3C));
    m.f32(m.T(0x697D3C), 1.8f);
    m.u8(m.T(0x55B955), 1);
    colour_row(0x55B9DE, 0x55B9D9, 0x55B9D4, {85, 119, 133});
    m.u8(m.T(0x556FAA), 2);
    m.u32(m.T(0x556FD2), m.T(0x697AE8));
    m.u32(m.T(0x55700E), m.T(0x697AE8));
    m.u32(m.T(0x55702C), m.T(0x697AE0));
    m.f64(m.T(0x697AE0), 1.0);
    m.u8(m.T(0x556A39), 0);
    colour_row(0x556A7B, 0x556A76, 0x556A71, {89, 115, 150});
    m.u8(m.T(0x556B50), 0);
    colour_row(0x556B92, 0x556B8D, 0x556B88, {89, 115, 150});
    m.u8(m.T(0x556E36), 0);
    colour_row(0x556E78, 0x556E73, 0x556E6E, {156, 91, 40});
    const Colour blue{89, 115, 150}, orange{235, 170, 50}, pale{200, 200, 50}, light{255, 217, 106};
    colour_row(0x550319, 0x550320, 0x550327, blue);
    colour_row(0x55033A, 0x550341, 0x550348, blue);
    colour_row(0x550564, 0x550568, 0x55056C, blue);
    colour_row(0x550574, 0x550578, 0x55057C, blue);
    colour_row(0x4C2C1E, 0x4C2C19, 0x4C2C14, blue);
    colour_row(0x49C16B, 0x49C166, 0x49C161, orange);
    colour_row(0x4932B9, 0x4932B7, 0x4932B2, pale);
    colour_row(0x4934EA, 0x4934E5, 0x4934E0, orange);
    colour_row(0x4935A5, 0x4935A0, 0x49359B, light);
    colour_row(0x4935DC, 0x4935D7, 0x4935D2, orange);
    colour_row(0x494069, 0x494064, 0x49405F, orange);
    colour_row(0x4942BB, 0x4942B6, 0x4942B1, orange);
    colour_row(0x494A5A, 0x494A55, 0x494A50, light);
    colour_row(0x49555D, 0x495558, 0x495553, orange);
    colour_row(0x49566F, 0x49566D, 0x495668, light);
    colour_row(0x4956A6, 0x4956A1, 0x49569C, orange);
    colour_row(0x4920B4, 0x4920B2, 0x4920AD, pale);
    colour_row(0x491C27, 0x491C22, 0x491C1D, orange);
    colour_row(0x4921D1, 0x4921CC, 0x4921C7, light);
    colour_row(0x492208, 0x492203, 0x4921FE, light);
    colour_row(0x492CC2, 0x492CBD, 0x492CB8, orange);
    colour_row(0x4926A4, 0x49269F, 0x49269A, orange);
    colour_row(0x4926EA, 0x4926E5, 0x4926E0, light);
    colour_row(0x490B01, 0x490AFC, 0x490AFA, orange);
    colour_row(0x490CB3, 0x490CAE, 0x490CAC, orange);
    colour_row(0x49873D, 0x498738, 0x498733, blue);
    colour_row(0x49B3AB, 0x49B3A6, 0x49B3A1, blue);
    colour_row(0x68F95C, 0x68F95D, 0x68F95E, {5, 69, 147});
    colour_row(0x699074, 0x699075, 0x699076, {5, 69, 147});
    colour_row(0x68F958, 0x68F959, 0x68F95A, {5, 69, 147});

    m.f32(a.WaterOpacityAddress(), static_cast<float>(s.ReadFloat("Misc", "VisibleWaterOpacity", 0.0)));
    return std::move(m.image());
}

std::string DescribeDifferences(const standin::HostImage& expected, const standin::HostImage& actual,
                                std::size_t limit) {
    std::string text;
    std::size_t shown = 0;
    for (const standin::ImageChange& change : standin::diff_images(expected, actual)) {
        if (shown++ == limit) {
            text += "...\n";
            break;
        }
        char line[64];
        std::snprintf(line, sizeof line, "0x%06X:", change.address);
        text += line;
        for (auto b : change.before) {
            std::snprintf(line, sizeof line, " %02X", b);
            text += line;
        }
        text += " ->";
        for (auto b : change.after) {
            std::snprintf(line, sizeof line, " %02X", b);
            text += line;
        }
        text += "\n";
    }
    return text;
}

}  // namespace quayside::testing
