// The host sites of opbridge and streetflow as the tool knows them: their
// build-time code tables are the DLLs' own, so the sites are listed here.
#include <cstdio>

#include "manifest/named_sites.hpp"

namespace manifest {

// Sites are tried in the order they were added, so the first match wins. A fixed site is compared
// with the address as written in the release, the others with the base-layout address, because
// their table addresses are base layout.
const NamedSite* SiteNames::find(std::uint32_t base_address, std::uint32_t address) const {
    for (const NamedSite& site : sites_) {
        const std::uint32_t at = site.fixed ? address : base_address;
        // The lower bound is tested first because the subtraction is unsigned and would wrap below
        // the site. A site of length 5 at 0x43E4B0 holds 0x43E4B0 to 0x43E4B4. The result points
        // into sites_, so a later add can leave it dangling.
        if (at >= site.address && at - site.address < site.length) return &site;
    }
    return nullptr;
}

namespace {

// Four upper-case hexadecimal digits, zero-padded: command 100 becomes 0064.
std::string opcode_text(std::uint32_t opcode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", opcode);
    return text;
}

std::string hook_of(std::uint32_t opcode) { return "TOpcode" + opcode_text(opcode) + "Hook"; }

SiteNames make_opbridge_sites() {
    SiteNames sites;
    // The host's dispatch tables: table, first command, entries.
    struct DispatchTable {
        std::uint32_t table, first, entries;
    };
    // The first command is decimal here, while the site names carry it in hexadecimal. A row
    // covers first to first + entries - 1, so the second covers 311 to 399 and the last 1100 to
    // 1197.
    static constexpr DispatchTable kTables[] = {
        {0x688D0C, 100, 100}, {0x6896A4, 311, 89}, {0x689B1C, 500, 100}, {0x689A7C, 657, 40}, {0x6898EC, 700, 100},
        {0x68A100, 800, 100}, {0x689F58, 900, 100}, {0x6D7504, 1000, 100}, {0x6D737C, 1100, 98},
    };
    for (const DispatchTable& table : kTables)
        for (std::uint32_t i = 0; i < table.entries; ++i) {
            // An entry is a 4-byte pointer, and each gets its own site so that a write is named
            // after a single command. In the second table i = 1 gives command 312, named 0138, at
            // 0x6896A8.
            const std::uint32_t opcode = table.first + i;
            sites.add(hook_of(opcode) + ": dispatch entry of " + opcode_text(opcode), table.table + 4 * i, 4);
        }
    // The table-extending hooks: the routine's range check, its subtrahend
    // and the address of the table it jumps through.
    sites.add(hook_of(0x0130) + ": range check of the 300-399 routine", 0x45368A, 1);
    // 0x0130 is 304, below the 311 where the second dispatch table starts, so this command needs
    // the routine's own bytes changed rather than an existing entry.
    sites.add(hook_of(0x0130) + ": first command of the 300-399 routine", 0x453684, 1);
    sites.add(hook_of(0x0130) + ": table of the 300-399 routine", 0x45368A + 10, 4);
    sites.add(hook_of(0x02B9) + ": range check of the 600-699 routine", 0x456E35, 1);
    // 0x02B9 is 697, just past the 657 to 696 of the fourth table. The 4 bytes at 0x456E41 are the
    // table address.
    sites.add(hook_of(0x02B9) + ": table of the 600-699 routine", 0x456E35 + 12, 4);
    // The collectables' host routines, taken over by a jump, and the render switch.
    sites.add(hook_of(0x02C3) + ": reset routine taken over", 0x43E4B0, 5);
    // Five bytes are an x86 near jump: one opcode byte and a 4-byte displacement.
    sites.add(hook_of(0x02C3) + ": render routine taken over", 0x43E490, 5);
    sites.add(hook_of(0x02C3) + ": render switch", 0x531A6E, 1);
    sites.add(hook_of(0x02C6) + ": update routine taken over", 0x43E4A0, 5);
    return sites;
}

SiteNames make_streetflow_sites() {
    SiteNames sites;
    // The host word that publishes the settings is the same in every release.
    sites.add_fixed("master record published", 0x6DFFD0, 4);
    struct Value {
        std::uint32_t address;
        const char* source;
    };
    static constexpr Value kValues[] = {
        {0x694DC8, "record A +0x00"}, {0x694DCC, "record A +0x04"}, {0x694EBC, "record A +0x0C"},
        {0x694EB0, "record A +0x10"}, {0x694EB4, "record A +0x14"}, {0x694E88, "record A +0x18"},
        {0x53DF76, "record A +0x1C"}, {0x53DF63, "record A +0x20"}, {0x69A1E4, "record A +0x24"},
        {0x694E78, "record A +0x28"}, {0x694DDC, "record A +0x2C"}, {0x694ECC, "record A +0x34"},
        {0x686FCC, "record B +0x00"}, {0x6871F8, "record B +0x04"}, {0x687138, "record B +0x08"},
        {0x68703C, "record B +0x0C"}, {0x687D00, "record B +0x0C plus 40.0"}, {0x69A1D8, "record B +0x10"},
        {0x425945, "address of record B +0x14"}, {0x423CDE, "address of record B +0x14"},
        {0x423D61, "address of record B +0x14"}, {0x69BC88, "master record +0x28"},
    };
    // Several addresses can share one source text, as the three for record B +0x14 do, so the name
    // alone does not identify a site.
    for (const Value& value : kValues) sites.add(std::string("value patch: ") + value.source, value.address, 4);
    struct Bytes {
        std::uint32_t address, length;
    };
    static constexpr Bytes kBytes[] = {{0x628138, 5}, {0x62816E, 5}, {0x628190, 5}, {0x53C244, 5}, {0x53C1F3, 2},
                                       {0x53C42B, 2}, {0x5B934B, 1}, {0x53A5F8, 1}, {0x539E6E, 1}};
    // The number in the name is the position in kBytes, counted from 1; inserting a row in the
    // middle renames those after it.
    for (std::size_t i = 0; i < std::size(kBytes); ++i)
        sites.add("byte patch " + std::to_string(i + 1), kBytes[i].address, kBytes[i].length);
    struct Hook {
        std::uint32_t site, length, group;
    };
    static constexpr Hook kHooks[] = {
        {0x48C5DE, 8, 1}, {0x4A4B16, 5, 1}, {0x426EAE, 6, 2}, {0x53BEBB, 6, 2}, {0x5B2EF1, 5, 3}, {0x5B2ECD, 6, 3},
        {0x41BFB9, 6, 3}, {0x50EF73, 5, 4}, {0x5B8896, 6, 4}, {0x428DA8, 7, 4}, {0x428E76, 15, 4}, {0x428EC1, 7, 4},
        {0x5B943A, 7, 5}, {0x5B9614, 5, 5}, {0x53C213, 6, 6}, {0x53C44B, 6, 6}, {0x455E46, 7, 7},
    };
    for (const Hook& hook : kHooks) {
        char name[64];
        std::snprintf(name, sizeof name, "hook group %u at 0x%06X", hook.group, hook.site);
        sites.add(name, hook.site, hook.length);
    }
    return sites;
}

}  // namespace

const SiteNames& opbridge_sites() {
    // Built on the first call and const from then on, so pointers that find returns stay valid
    // until the program ends.
    static const SiteNames kSites = make_opbridge_sites();
    return kSites;
}

const SiteNames& streetflow_sites() {
    static const SiteNames kSites = make_streetflow_sites();
    return kSites;
}

}  // namespace manifest
