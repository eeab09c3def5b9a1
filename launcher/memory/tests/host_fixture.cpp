/*
 * Sets up the in-memory host that the tests attach the memory component to, and supplies two
 * helpers for their checks. Building a Host adds a process of the chosen variant to the fake
 * system and then hands its handle to the component, so a test can use it at once. The address
 * helper flattens the whole address table into one list, including the answers for indices just
 * out of range.
 */
#include "launcher/memory/tests/host_fixture.hpp"

namespace quayside::testing {

Host::Host(standin::Variant variant) : variant(variant) {
    handle = system.add_process(variant);
    // The id is looked up before the component receives the handle, because the component may
    // close it later and image() must still find the process.
    process_id = system.process(handle)->id;
    memory.SetProcessHandle(handle);
}

std::vector<HostAddress> all_addresses(const TGTAAddresses& a) {
    std::vector<HostAddress> out{
        a.AssassinationContractsCountAddress(), a.UserFolderAddress(),        a.BuildingsLimitAddress(),
        a.DummysLimitAddress(),                 a.PtrNodeLimitAddress(),      a.EntryInfoNodeLimitAddress(),
        a.PedsLimitAddress(),                   a.VehiculesLimitAddress(),    a.TreadablesLimitAddress(),
        a.ObjectsLimitAddress(),                a.AudioScriptObjLimitAddress(), a.ColModelLimitAddress(),
        a.HelicopterHeightAddress(),            a.ObjectNamesAddress(),       a.WaterOpacityAddress(),
        a.WavePathTableAddress(),               a.SoundNameTableAddress(),    a.ArmyPrimaryWeaponAddress(),
        a.ArmySecondaryWeaponAddress(),         a.CopPrimaryWeaponAddress(),  a.CopSecondaryWeaponAddress(),
        a.WeaponCar1Address(),                  a.WeaponCar2Address(),        a.CutsceneNameTableAddress(),
        a.FinaleCutsceneIndexAddress(),         a.FinaleCutsceneNameAddress(), a.HandlingNameTableAddress(),
    };
    for (int table = -1; table <= 3; ++table) out.push_back(a.FontWidthTableAddress(table));
    // Runs from -1 up to and including the count, so the list also holds what the getters answer
    // one step outside either end.
    for (int element = -1; element <= kHUDElementCount; ++element) {
        // These start without a value, so each getter must assign its outputs even for an index
        // out of range.
        HostAddress r, g, b, alpha, height, width, horizontal, vertical;
        a.HUDColorAddresses(element, r, g, b, alpha);
        a.HUDSizeAddresses(element, height, width);
        a.HUDOffsetAddresses(element, horizontal, vertical);
        out.insert(out.end(), {r, g, b, alpha, height, width, horizontal, vertical, a.HUDAngleAddress(element),
                               a.HUDFontAddress(element), a.HUDShadowOffsetAddress(element)});
    }
    for (int element = -1; element <= kFrontEndElementCount; ++element) {
        HostAddress r, g, b, alpha;
        a.FrontEndColorAddresses(element, r, g, b, alpha);
        out.insert(out.end(), {r, g, b, alpha, a.FrontEndFontAddress(element)});
    }
    HostAddress megabytes, byte_count;
    a.StreamingMemoryAddresses(megabytes, byte_count);
    out.insert(out.end(), {megabytes, byte_count});
    // The list getters append to the vector directly and come last, so their number of entries
    // does not move any earlier one.
    a.Car1EntranceWeaponAddresses(out);
    a.Car2EntranceWeaponAddresses(out);
    a.Car1EntranceModelAddresses(out);
    a.Car2EntranceModelAddresses(out);
    return out;
}

// Adds no terminator, so callers that need one append it themselves.
std::vector<std::uint8_t> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace quayside::testing
