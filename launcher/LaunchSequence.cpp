#include "launcher/LaunchSequence.hpp"

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#include "launcher/ErrorReport.hpp"
#include "launcher/Startup.hpp"
#include "launcher/WidthTables.hpp"
#include "launcher/memory/GTAMemory.hpp"

namespace quayside {

namespace {

// A fatal report stops the sequence; it is not the "exception while
// applying" of code 100.
struct LaunchStopped {
    int code;
};

// Key conversion of the sections whose keys are numbers; a key that does not
// convert raises, which ends the launch with the general error.
std::int32_t KeyToInt(const std::string& key) {
    // WavePaths and SoundNames convert their keys here. What it throws is caught by the catch-all
    // in RunLaunchSequence, which turns it into errGeneral; entries written before the bad key
    // stay written in the suspended host.
    const auto value = SettingsFile::ParseInteger(key);
    if (!value) throw std::invalid_argument("'" + key + "' is not a valid integer value");
    return *value;
}

// With `with_zero` the closing zero is part of the patch, so "dbug.scm" gives 9 bytes. Without it,
// whatever the host holds after the text stays and decides where the string ends.
std::vector<std::uint8_t> TextBytes(const char* text, bool with_zero) {
    std::vector<std::uint8_t> bytes(text, text + std::strlen(text));
    if (with_zero) bytes.push_back(0);
    return bytes;
}

class Launch {
public:
    Launch(LaunchSystem& system, TGTAMemory& memory, SettingsFile& settings, LaunchOutcome& outcome)
        : system_(system), memory_(memory), settings_(settings), outcome_(outcome) {}

    // From here on the component must keep holding `host`; losing it (a failed
    // read or protection change detaches it) ends the launch.
    void Hold(HostHandle host) { held_ = host; }
    // Before Hold, held_ is 0 and this is false, so a failure to start or to recognise the host
    // keeps its own code. Afterwards a change of the component's handle, to none or to another,
    // counts as a loss.
    bool LostTheHost() const { return held_ != 0 && memory_.ProcessHandle() != held_; }

    // A value that reads back wrong because the host was lost says nothing
    // about that value: the launch ends with the general error instead.
    // `reason`: given, or else what the system refused in this step.
    void Fatal(int code, std::string reason = {}) {
        if (LostTheHost()) {
            memory_.SystemCalls().debug_output("The launch lost the host's memory; it stops here.");
            code = errGeneral;
        }
        if (reason.empty()) reason = RefusalInThisStep();
        outcome_.fatal_code = code;
        outcome_.fatal_reason = reason;
        system_.ReportError(code, reason);
        throw LaunchStopped{code};
    }
    void Warn(int code, std::string reason = {}) {
        if (LostTheHost()) Fatal(errGeneral);
        if (reason.empty()) reason = RefusalInThisStep();
        outcome_.warnings.push_back(code);
        system_.ReportError(code, reason);
        // A later warning of the same step has a cause of its own.
        memory_.ClearRefusal();
    }
    void EnsureTheHostIsHeld() {
        if (LostTheHost()) Fatal(errGeneral);
    }

    void Step(const std::string& name) {
        // A refusal that lost the host stays the reason, with its step, for
        // the report that a later step makes of it.
        if (!LostTheHost()) {
            step_ = name;
            memory_.ClearRefusal();
        }
        system_.BeginStep(name);
    }
    // "Step "Map limits: Buildings": writing 4 bytes into the game's memory
    // at 0x4C0309 failed: Access is denied. (error 5)"; "" when the system
    // refused nothing.
    std::string RefusalInThisStep() const {
        const std::optional<MemoryRefusal>& refusal = memory_.LastRefusal();
        if (!refusal) return {};
        return (step_.empty() ? std::string() : "Step \"" + step_ + "\": ") + refusal->Describe();
    }

    // Raw patch: translate, write, not read back.
    int Raw(HostAddress base_address, const std::vector<std::uint8_t>& bytes) {
        // The result is the number of bytes written, which Escalators compares with the size of
        // its patch. The other callers drop it and rely on EnsureTheHostIsHeld to notice a host
        // lost on the way.
        return memory_.WriteTranslated(base_address, bytes);
    }

    void RussianLanguage();
    void DebugScript();
    void Stats();
    void Escalators();
    void MapLimits();
    void StreamingMemory();
    void UserFolder();
    void HandlingNames();
    void GameParameters();
    void WavePaths();
    void SoundNames();
    void CutsceneNames();
    void Appearance(bool lang_rus);

private:
    LaunchSystem& system_;
    TGTAMemory& memory_;
    SettingsFile& settings_;
    LaunchOutcome& outcome_;
    HostHandle held_ = 0;
    std::string step_;
};

// ---- switches ----

void Launch::RussianLanguage() {
    // Has to run before Appearance, which is told of the language so that it leaves font table 2
    // as written here.
    Step("Russian language");
    memory_.System().SetFontWidths(1, kRussianFontWidthsA.data(), static_cast<int>(kRussianFontWidthsA.size()));
    memory_.System().SetFontWidths(2, kRussianFontWidthsB.data(), static_cast<int>(kRussianFontWidthsB.size()));
    // Eleven characters and the zero, 12 bytes, so nothing of a longer old name can show behind
    // it.
    Raw(0x69A4B0, TextBytes("RUSSIAN.GXT", true));
    // Eighteen characters and no zero: the byte after the text is left as the host has it.
    Raw(0x697224, TextBytes("MODELS/FONTRUS.TXD", false));
}

void Launch::DebugScript() {
    Step("Debug script");
    // The script's name is patched at two addresses, and both must get the same name.
    Raw(0x6886AC, TextBytes("dbug.scm", true));
    Raw(0x6D736D, TextBytes("dbug.scm", true));
}

// ---- game settings ----

void Launch::Stats() {
    Step("Stats");
    // The change is on by default: a settings file without this key gets it, and only an explicit
    // "off" skips it.
    if (!settings_.ReadBool("Misc", "ChangeStats", true)) return;
    memory_.Stats().SetAssassinationContractsCount(4);
    if (memory_.Stats().AssassinationContractsCount() != 4) Warn(errAssassinationContracts);
}

void Launch::Escalators() {
    Step("Escalators");
    if (!settings_.ReadBool("Misc", "DisableScrollObj", true)) return;
    static constexpr std::array<HostAddress, 4> kSites{0x4A6556, 0x4A45B4, 0x4A4953, 0x4A4EC9};
    // Five bytes are blanked at each site. A write that reports any other count adds a warning of
    // its own, so a bad run can give up to four of them, and the remaining sites are still
    // patched.
    const std::vector<std::uint8_t> nops(5, kNopByte);
    for (const HostAddress site : kSites)
        if (Raw(site, nops) != 5) Warn(errEscalators);
}

void Launch::MapLimits() {
    struct Limit {
        const char* key;
        std::int32_t default_value;
        void (TGTAMap::*set)(std::int32_t);
        std::int32_t (TGTAMap::*get)() const;
        int code;
    };
    // A row ties a settings key to its default, its setter and getter, and the code reported on a
    // mismatch; the loop below needs no change for a new row. The keys are looked up as spelled
    // here, so correcting "Dummys" or "Vehicules" would make existing settings files fall back to
    // the defaults.
    static const Limit kLimits[] = {
        {"Buildings", 9000, &TGTAMap::SetBuildingsLimit, &TGTAMap::BuildingsLimit, errBuildings},
        {"Dummys", 3000, &TGTAMap::SetDummysLimit, &TGTAMap::DummysLimit, errDummys},
        {"PtrNode", 50000, &TGTAMap::SetPtrNodeLimit, &TGTAMap::PtrNodeLimit, errPtrNode},
        {"EntryInfoNode", 5400, &TGTAMap::SetEntryInfoNodeLimit, &TGTAMap::EntryInfoNodeLimit, errEntryInfoNode},
        {"Peds", 140, &TGTAMap::SetPedsLimit, &TGTAMap::PedsLimit, errPeds},
        // One byte: the low byte is written, the whole value compared.
        {"Vehicules", 110, &TGTAMap::SetVehiculesLimit, &TGTAMap::VehiculesLimit, errVehicules},
        {"Treadables", 100, &TGTAMap::SetTreadablesLimit, &TGTAMap::TreadablesLimit, errTreadables},
        {"Objects", 500, &TGTAMap::SetObjectsLimit, &TGTAMap::ObjectsLimit, errObjects},
        {"AudioScriptObj", 256, &TGTAMap::SetAudioScriptObjLimit, &TGTAMap::AudioScriptObjLimit, errAudioScriptObj},
        {"ColModel", 6000, &TGTAMap::SetColModelLimit, &TGTAMap::ColModelLimit, errColModel},
    };
    TGTAMap& map = memory_.Map();
    for (const Limit& limit : kLimits) {
        Step(std::string("Map limits: ") + limit.key);
        const std::int32_t value = settings_.ReadInteger("Misc", limit.key, limit.default_value);
        (map.*limit.set)(value);
        // A limit that did not take ends the launch at once, and the rows after it are not
        // applied. This also stops values too large for their field: Vehicules=300 is stored as
        // its low byte, 44, which is not 300.
        if ((map.*limit.get)() != value) Fatal(limit.code);
    }
}

void Launch::StreamingMemory() {
    Step("Streaming memory");
    const std::int32_t megabytes = settings_.ReadInteger("Misc", "Streaming", 45);
    // Only the low byte is passed on, but the check below compares with the whole setting. 45
    // reads back as 45 and passes; 300 is written as 44 and ends the launch with errStreaming,
    // rather than running with an amount nobody asked for.
    memory_.System().SetStreamingMemory(megabytes & 0xFF);
    if (memory_.System().StreamingMemory() != megabytes) Fatal(errStreaming);
}

void Launch::UserFolder() {
    Step("User folder");
    const std::string value = settings_.ReadString("Misc", "UserPath", kModUserFolder);
    // The game reads the name in the system's code page: a name it cannot
    // be given there would name another folder, so the game keeps its own.
    const std::optional<std::string> in_game =
        system_.InGameCodePage(value, settings_.Encoding() == SettingsEncoding::Utf8WithMark);
    if (!in_game) {
        Warn(errUserFolder, "\"UserPath\" of [Misc] is \"" + value +
                                "\", which has letters that the system's code page, the game's, does not have.");
        return;
    }
    const std::string& folder = *in_game;
    memory_.System().SetUserFolder(folder);
    if (!SameText(memory_.System().UserFolder(), folder)) Warn(errUserFolder);
}

void Launch::HandlingNames() {
    Step("Handling identifiers");
    const std::vector<std::string> keys = settings_.ReadSection("CarHandling");
    // With no section there is nothing to rename, and the host's names are not even read.
    if (keys.empty()) return;
    // The section maps names, not indices: a key is a name the host has now, its value the name to
    // put in its place.
    auto listed = [&keys](const std::string& name) {
        for (const std::string& key : keys)
            if (SameText(key, name)) return true;
        return false;
    };
    TGTASystem& system = memory_.System();
    for (int i = 0; i < system.HandlingNameCount(); ++i) {
        // Each entry is read when its turn comes and renamed at most once, so renames do not
        // chain. With A=B and B=C in the section, the entry A becomes B and stays B, while the
        // entry that was B becomes C.
        const std::string current = system.GetHandlingName(i);
        if (!listed(current)) continue;
        // The current name is also the default, so a lookup that finds no value writes the name
        // back unchanged.
        const std::string renamed = settings_.ReadString("CarHandling", current, current);
        system.SetHandlingName(i, renamed);
        if (!SameText(system.GetHandlingName(i), renamed)) Fatal(errHandling);
    }
}

void Launch::GameParameters() {
    Step("Game parameters");
    TGTAGameParameters& parameters = memory_.GameParameters();
    // None of the values in this method is read back. A write that loses the host shows at the
    // next Warn or Fatal, or at the latest in EnsureTheHostIsHeld.
    parameters.SetHelicopterHeight(static_cast<float>(settings_.ReadFloat("Misc", "HeliHeight", 500.0)));
    // The weapons are one byte each in the host.
    parameters.SetCopPrimaryWeapon(settings_.ReadLowByte("Weapons", "Cop1", 17));
    parameters.SetCopSecondaryWeapon(settings_.ReadLowByte("Weapons", "Cop2", 17));
    parameters.SetArmyPrimaryWeapon(settings_.ReadLowByte("Weapons", "Army1", 26));
    parameters.SetArmySecondaryWeapon(settings_.ReadLowByte("Weapons", "Army2", 26));
    parameters.SetWeaponIndexOnCar1Entrance(settings_.ReadLowByte("Weapons", "EntWeap1", 21));
    parameters.SetWeaponIndexOnCar2Entrance(settings_.ReadLowByte("Weapons", "EntWeap2", 3));
}

void Launch::WavePaths() {
    Step("Wave paths");
    TGTAAudio& audio = memory_.Audio();
    // Each value is read before its key is converted, so that the last key
    // read is the one a failed conversion stops at (the setup check relies on it).
    for (const std::string& key : settings_.ReadSection("WavePath")) {
        const std::string path = settings_.ReadString("WavePath", key, "");
        const std::int32_t index = KeyToInt(key);
        audio.SetPath(index, path);
        // A path that did not take is only a warning, and the loop goes on. SoundNames runs the
        // same way but ends the launch on a mismatch.
        if (!SameText(audio.GetPath(index), path)) Warn(errWavePath);
    }
}

void Launch::SoundNames() {
    Step("Sound names");
    TGTAAudio& audio = memory_.Audio();
    for (const std::string& key : settings_.ReadSection("WaveTable")) {
        const std::string name = settings_.ReadString("WaveTable", key, "");
        // The name is read above before this can throw, in the same order as in WavePaths.
        const std::int32_t index = KeyToInt(key);
        audio.SetSoundName(index, name);
        if (!SameText(audio.GetSoundName(index), name)) Fatal(errSoundName);
    }
}

void Launch::CutsceneNames() {
    Step("Cutscene names");
    TGTAAudio& audio = memory_.Audio();
    // Only the keys that are used are read: the setup check tells the others apart by that.
    for (const std::string& key : settings_.ReadSection("Cutscenes")) {
        // Unlike WavePaths and SoundNames, a key that is not a number does not raise here: it is
        // either FIN or passed over without being read.
        if (const auto index = SettingsFile::ParseInteger(key)) {
            const std::string name = settings_.ReadString("Cutscenes", key, "");
            audio.SetCutsceneName(*index, name);
            if (!SameText(audio.GetCutsceneName(*index), name)) Fatal(errSoundName);
        } else if (SameText(key, "FIN")) {
            const std::string name = settings_.ReadString("Cutscenes", key, "");
            // The finale has a setter of its own and no index. Its mismatch gives the same
            // errSoundName as the numbered cutscenes and the sound names, so it is the step name
            // that tells the two steps apart.
            audio.SetFinaleCutsceneName(name);
            if (!SameText(audio.FinaleCutsceneName(), name)) Fatal(errSoundName);
        }
    }
}

// ---- appearance ----

void Launch::Appearance(bool lang_rus) {
    // 1. HUD colours, read back.
    Step("Appearance: HUD colours");
    TGTAHUD& hud = memory_.HUD();
    for (int element = 0; element < kHUDElementCount; ++element) {
        int channels[3];
        for (int channel = 0; channel < 3; ++channel) {
            const HUDColorKey& key = HUDColorKeyOf(element, channel);
            // Keeping a channel to one byte matters for the sum below: a larger value would spill
            // into the next channel.
            channels[channel] = settings_.ReadLowByte("HUD", key.key, key.default_value);
        }
        // Red is the lowest byte, then green, then blue. The defaults for money, 89, 115 and 150,
        // give 89 + 29440 + 9830400 = 9859929, or 0x967359.
        const TColor colour = channels[0] + channels[1] * 256 + channels[2] * 65536;
        TGTAHUDElement* item = hud.GetElement(element);
        item->SetColor(colour);
        // A colour that did not take is a warning for that element alone; the others are still
        // set.
        if (item->Color() != colour) Warn(errHUDColors);
    }

    // 2. HUD layout, not read back.
    Step("Appearance: HUD layout");
    // Just the properties named here are set; whatever else these elements have stays as the host
    // defines it.
    TGTAHUDElement& ammo = *hud.AmmoText();
    ammo.SetShadowOffset(0);
    ammo.SetFont(0);
    ammo.SetOffsetVertical(71.0f);
    ammo.SetHeight(0.6f);
    TGTAHUDElement& zone = *hud.ZoneNameText();
    zone.SetHeight(1.2f);
    zone.SetWidth(1.2f);
    zone.SetOffsetVertical(30.0f);
    zone.SetAngle(0.0f);
    zone.SetShadowOffset(1);
    TGTAHUDElement& car = *hud.CarNameText();
    car.SetShadowOffset(1);
    car.SetOffsetVertical(55.0f);
    hud.WastedBustedText()->SetShadowOffset(4);

    // 3. Standard font widths, unless the Russian ones are in place.
    Step("Appearance: font widths");
    // `lang_rus` must be the value that decided whether RussianLanguage ran. Were it false after
    // that step, the Russian widths in table 2 would be replaced here while those in table 1
    // stayed.
    if (!lang_rus)
        memory_.System().SetFontWidths(2, kStandardFontWidths.data(), static_cast<int>(kStandardFontWidths.size()));

    // 4. Menu colours.
    Step("Appearance: menu colours");
    TGTAFrontEnd& front = memory_.FrontEnd();
    front.LoadingBarBackground()->SetColor(RGBColor(40, 53, 68));
    front.LoadingBar()->SetColor(RGBColor(81, 106, 137));
    front.ConfirmationMessage()->SetColor(RGBColor(235, 170, 50));
    front.ConfirmationMessage()->SetFont(0);
    front.MenuLocationText()->SetColor(RGBColor(235, 170, 50));
    front.SelectedItemHighlight()->SetRGBA(100, 200, 50, 50);
    front.SelectedItemOnChangeHighlight()->SetRGBA(100, 200, 50, 50);
    front.ItemHighlightTransition()->SetRGBA(100, 200, 50, 50);
    front.DisabledMenuItem()->SetColor(RGBColor(155, 117, 6));
    front.EnabledMenuItem()->SetColor(RGBColor(235, 170, 50));
    front.SelectedMenuItem()->SetColor(RGBColor(255, 217, 106));
    front.MenuItemValue()->SetColor(RGBColor(235, 170, 50));

    // 5. Raw patches of the drawing code, not read back.
    int row_number = 0;
    // Counted from 1 to agree with the numbers at the ends of the rows in AppearanceRows, so a
    // step name leads straight to its row.
    for (const AppearanceRow& row : AppearanceRows()) {
        Step("Appearance: raw patch row " + std::to_string(++row_number));
        for (std::size_t i = 0; i < row.sites.size(); ++i) {
            std::vector<std::uint8_t> bytes;
            switch (row.kind) {
            case AppearanceRow::Kind::Bytes:
                // Site i gets byte i, so a row of this kind needs as many bytes as sites. The
                // other kinds write one value to all of the row's sites.
                bytes = {row.bytes[i]};
                break;
            case AppearanceRow::Kind::Float32: {
                // The table keeps numbers as double. The host's field here is four bytes wide, so
                // the value is narrowed first; copying the double itself would write eight bytes
                // and run over what follows.
                const float value = static_cast<float>(row.number);
                bytes.resize(4);
                std::memcpy(bytes.data(), &value, 4);
                break;
            }
            case AppearanceRow::Kind::Float64:
                bytes.resize(8);
                std::memcpy(bytes.data(), &row.number, 8);
                break;
            case AppearanceRow::Kind::AddressOf:
                bytes.resize(4);
                // What is written is an address, not a value. It goes through AdjustOffset because
                // the table's addresses are untranslated: Raw translates the site, but knows
                // nothing of an address inside the bytes.
                encode_le(memory_.AdjustOffset(row.target), 4, bytes.data());
                break;
            }
            Raw(row.sites[i], bytes);
        }
    }

    // 6. Water.
    Step("Appearance: water");
    // Without the key the opacity is set to 0.0, not left as the host has it.
    memory_.WaterProperties().SetVisibleLayerOpacity(
        static_cast<float>(settings_.ReadFloat("Misc", "VisibleWaterOpacity", 0.0)));
}

}  // namespace

// The caller must keep `element` between 0 and kHUDElementCount - 1 and `channel` between 0 and 2.
// The returned reference stays valid, as the table is static.
const HUDColorKey& HUDColorKeyOf(int element, int channel) {
    // Element * 3 + channel, red first. The green and blue keys of the
    // wanted-level blink follow the pattern of every other element.
    static constexpr HUDColorKey kKeys[kHUDElementCount * 3] = {
        {"moneyR", 89},   {"moneyG", 115},  {"moneyB", 150},  {"healthR", 186}, {"healthG", 101},
        {"healthB", 50},  {"heartR", 186},  {"heartG", 101},  {"heartB", 50},   {"armorR", 124},
        {"armorG", 140},  {"armorB", 95},   {"shieldR", 124}, {"shieldG", 140}, {"shieldB", 95},
        {"wstarR", 193},  {"wstarG", 164},  {"wstarB", 120},  {"wslotR", 0},    {"wslotG", 0},
        {"wslotB", 0},    {"zoneR", 152},   {"zoneG", 154},   {"zoneB", 82},    {"carR", 194},
        {"carG", 165},    {"carB", 120},    {"timeR", 194},   {"timeG", 165},   {"timeB", 120},
        {"ammoR", 0},     {"ammoG", 0},     {"ammoB", 0},     {"wastR", 170},   {"wastG", 123},
        {"wastB", 87},    {"wblinkR", 193}, {"wblinkG", 164}, {"wblinkB", 120},
    };
    // Element 5, channel 1 gives index 16, which is "wstarG" with the default 164. The table's
    // order is therefore the order of the host's HUD elements as GetElement numbers them, and a
    // key moved in it would colour another element.
    return kKeys[element * 3 + channel];
}

// Some rows belong together. Row 1 points four places in the code at 0x697D3C and row 2 puts the
// 1.8 there; row 7 points at 0x697AE0 and row 8 fills it with 1.0. Row 8 writes eight bytes, up to
// 0x697AE7, and so ends just before 0x697AE8, the target of row 6.
const std::vector<AppearanceRow>& AppearanceRows() {
    using K = AppearanceRow::Kind;
    // The sites are given in the order red, green, blue, whatever their addresses. In row 4 red
    // goes to the highest address, 0x55B9DE, and in row 15 to the lowest, 0x550319, so sorting a
    // row's sites would swap its colours.
    auto colour = [](std::vector<HostAddress> sites, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return AppearanceRow{K::Bytes, std::move(sites), {r, g, b}, 0, 0};
    };
    auto byte = [](HostAddress site, std::uint8_t value) { return AppearanceRow{K::Bytes, {site}, {value}, 0, 0}; };
    // Built on the first call and shared afterwards. A row put in between shifts the numbers of
    // those after it, both in these comments and in the step names.
    static const std::vector<AppearanceRow> kRows{
        {K::AddressOf, {0x55B712, 0x55B727, 0x55B73F, 0x55B754}, {}, 0, 0x697D3C},  // 1
        {K::Float32, {0x697D3C}, {}, 1.8, 0},                                      // 2
        byte(0x55B955, 1),                                                         // 3
        colour({0x55B9DE, 0x55B9D9, 0x55B9D4}, 85, 119, 133),                      // 4
        byte(0x556FAA, 2),                                                         // 5
        {K::AddressOf, {0x556FD2, 0x55700E}, {}, 0, 0x697AE8},                     // 6
        {K::AddressOf, {0x55702C}, {}, 0, 0x697AE0},                               // 7
        {K::Float64, {0x697AE0}, {}, 1.0, 0},                                      // 8
        byte(0x556A39, 0),                                                         // 9
        colour({0x556A7B, 0x556A76, 0x556A71}, 89, 115, 150),                      // 10
        byte(0x556B50, 0),                                                         // 11
        colour({0x556B92, 0x556B8D, 0x556B88}, 89, 115, 150),                      // 12
        byte(0x556E36, 0),                                                         // 13
        colour({0x556E78, 0x556E73, 0x556E6E}, 156, 91, 40),                       // 14
        colour({0x550319, 0x550320, 0x550327}, 89, 115, 150),                      // 15
        colour({0x55033A, 0x550341, 0x550348}, 89, 115, 150),                      // 16
        colour({0x550564, 0x550568, 0x55056C}, 89, 115, 150),                      // 17
        colour({0x550574, 0x550578, 0x55057C}, 89, 115, 150),                      // 18
        colour({0x4C2C1E, 0x4C2C19, 0x4C2C14}, 89, 115, 150),                      // 19
        colour({0x49C16B, 0x49C166, 0x49C161}, 235, 170, 50),                      // 20
        colour({0x4932B9, 0x4932B7, 0x4932B2}, 200, 200, 50),                      // 21
        colour({0x4934EA, 0x4934E5, 0x4934E0}, 235, 170, 50),                      // 22
        colour({0x4935A5, 0x4935A0, 0x49359B}, 255, 217, 106),                     // 23
        colour({0x4935DC, 0x4935D7, 0x4935D2}, 235, 170, 50),                      // 24
        colour({0x494069, 0x494064, 0x49405F}, 235, 170, 50),                      // 25
        colour({0x4942BB, 0x4942B6, 0x4942B1}, 235, 170, 50),                      // 26
        colour({0x494A5A, 0x494A55, 0x494A50}, 255, 217, 106),                     // 27
        colour({0x49555D, 0x495558, 0x495553}, 235, 170, 50),                      // 28
        colour({0x49566F, 0x49566D, 0x495668}, 255, 217, 106),                     // 29
        colour({0x4956A6, 0x4956A1, 0x49569C}, 235, 170, 50),                      // 30
        colour({0x4920B4, 0x4920B2, 0x4920AD}, 200, 200, 50),                      // 31
        colour({0x491C27, 0x491C22, 0x491C1D}, 235, 170, 50),                      // 32
        colour({0x4921D1, 0x4921CC, 0x4921C7}, 255, 217, 106),                     // 33
        colour({0x492208, 0x492203, 0x4921FE}, 255, 217, 106),                     // 34
        colour({0x492CC2, 0x492CBD, 0x492CB8}, 235, 170, 50),                      // 35
        colour({0x4926A4, 0x49269F, 0x49269A}, 235, 170, 50),                      // 36
        colour({0x4926EA, 0x4926E5, 0x4926E0}, 255, 217, 106),                     // 37
        colour({0x490B01, 0x490AFC, 0x490AFA}, 235, 170, 50),                      // 38
        colour({0x490CB3, 0x490CAE, 0x490CAC}, 235, 170, 50),                      // 39
        colour({0x49873D, 0x498738, 0x498733}, 89, 115, 150),                      // 40
        colour({0x49B3AB, 0x49B3A6, 0x49B3A1}, 89, 115, 150),                      // 41
        colour({0x68F95C, 0x68F95D, 0x68F95E}, 5, 69, 147),                        // 42
        colour({0x699074, 0x699075, 0x699076}, 5, 69, 147),                        // 43
        colour({0x68F958, 0x68F959, 0x68F95A}, 5, 69, 147),                        // 44
    };
    return kRows;
}

LaunchOutcome RunLaunchSequence(LaunchSystem& system, TGTAMemory& memory, SettingsFile& settings,
                                bool use_debug_scm) {
    LaunchOutcome outcome;
    Launch launch(system, memory, settings, outcome);
    try {
        // 1 to 3: off the screen; the mod's user folder, seeded once.
        system.HideLauncher();
        // Without a personal folder there is no user folder to prepare:
        // "\Quayside User Files" alone would name one on the drive's root.
        const std::string personal = system.GetPersonalFolder();
        if (!personal.empty()) {
            const std::string user_folder = personal + kModUserFolder;
            if (!system.DirectoryExists(user_folder)) system.MakeDirectory(user_folder);
            system.CopyFileIfAbsent(personal + kHostUserFolder + kHostSettingsFile, user_folder + kHostSettingsFile);
        }

        // 4 to 7: the host, suspended, and its release.
        if (!system.StartHostSuspended()) launch.Fatal(errCreateProcess, system.HostStartFailure());
        system.SetKeepHost(false);
        // The component holds a copy of the handle, so that losing the host
        // never closes the launcher's own, which ends the host on a fatal
        // report. A host that it refuses is never written to, nor is another
        // one that it held before (a game that was already running).
        launch.Step("Release");
        if (!memory.AttachCopyOf(system.HostProcess()) || !memory.IsViceCity()) launch.Fatal(errVersion);
        launch.Hold(memory.ProcessHandle());

        // 8: everything the settings ask for. A file that could not be read
        // is never written back over.
        settings.DeleteKey("Exe", "ShowConfig");
        if (!settings.Unreadable()) system.SaveSettings(settings);
        const bool lang_rus = settings.ReadBool("Exe", "LangRus", false);
        try {
            if (lang_rus) launch.RussianLanguage();
            if (use_debug_scm) launch.DebugScript();
            launch.Stats();
            launch.Escalators();
            launch.MapLimits();
            launch.StreamingMemory();
            launch.UserFolder();
            launch.HandlingNames();
            launch.GameParameters();
            launch.WavePaths();
            launch.SoundNames();
            launch.CutsceneNames();
            if (settings.ReadBool("Misc", "ChangeAppearance", true)) launch.Appearance(lang_rus);
        } catch (const LaunchStopped&) {
            throw;
        } catch (...) {
            launch.Fatal(errGeneral);
        }

        // 9 and 10: let the host run, and end.
        launch.EnsureTheHostIsHeld();
        outcome.resumed = system.ResumeHost();
        system.SetKeepHost(outcome.resumed);
        system.Terminate();
    } catch (const LaunchStopped&) {
    }
    return outcome;
}

}  // namespace quayside
