// soundgate's tables compiled into the tool. They name soundgate's own
// constants and routines, which live in the DLL; here each such symbol is a
// stand-in object whose only use is to tell, by its address, which name a
// table row refers to.
#include <cstdio>
#include <utility>

#include "manifest/named_sites.hpp"
#include "soundgate/patch_tables.hpp"
#include "standin/host/host_image.hpp"

// Each routine stores its own name, so no two bodies are alike. A linker that folds identical
// functions could otherwise give several of them one address, and own_name could no longer tell
// them apart. The marker is declared further down, which works because the macro is expanded only
// after that.
#define MANIFEST_OWN_CODE(name) \
    extern "C" void name() { own_symbol_marker = #name; }

namespace {
// The pointer itself is volatile, so the compiler has to keep the store in every routine; it is
// the stores that make the routines differ.
const char* volatile own_symbol_marker = nullptr;
}

extern "C" {
// own_name looks only at the addresses of these objects; their types and values have no part in
// the name it returns.
const float sg_constant_72 = 72.0f;
const float sg_constant_0_4 = 0.4f;
const float sg_constant_40 = 40.0f;
const float sg_constant_0_75 = 0.75f;
const float sg_constant_1_3 = 1.3f;
const float sg_constant_1000 = 1000.0f;
const float sg_constant_0_00122768 = 0.00122768f;
const float sg_constant_0_00223214 = 0.00223214f;
std::uint8_t sg_zero_block[8] = {};
const std::uint8_t sg_loading_screen_order[16] = {};
}

// Each routine declared here also needs an entry in own_name's list. Without one the program still
// builds, but the site is described as "an own symbol".
MANIFEST_OWN_CODE(sg_chase_vehicle_pass)
MANIFEST_OWN_CODE(sg_chase_update)
MANIFEST_OWN_CODE(sg_skip_filter)
MANIFEST_OWN_CODE(sg_script_start_hook)
MANIFEST_OWN_CODE(sg_loading_group_hook)
MANIFEST_OWN_CODE(sg_command_vehicle_flag_test)
MANIFEST_OWN_CODE(sg_command_chase_start)
MANIFEST_OWN_CODE(sg_command_chase_stop)
MANIFEST_OWN_CODE(sg_command_chase_vehicle_removal)
MANIFEST_OWN_CODE(sg_command_text_call)
MANIFEST_OWN_CODE(sg_command_skip_counter_set)
MANIFEST_OWN_CODE(sg_command_host_value_test)
MANIFEST_OWN_CODE(sg_command_character_into_vehicle)
MANIFEST_OWN_CODE(sg_command_vehicle_occupant_query)
MANIFEST_OWN_CODE(sg_damage_entry_hook)
MANIFEST_OWN_CODE(sg_damage_state_test_hook)
MANIFEST_OWN_CODE(sg_damage_reward_hook)
MANIFEST_OWN_CODE(sg_destruction_direct_hook)
MANIFEST_OWN_CODE(sg_destruction_by_player_hook)
MANIFEST_OWN_CODE(sg_offset_hook)
MANIFEST_OWN_CODE(sg_threshold_hook)
MANIFEST_OWN_CODE(sg_text_colour_hook)

namespace manifest {

namespace {

using namespace soundgate;

// Finds a symbol's name by comparing addresses one after the other. The NAME macro takes address
// and spelling from the same token, so the two cannot drift apart, and it is undefined again right
// after the list.
std::string own_name(const void* own) {
    static const std::pair<const void*, const char*> kNames[] = {
#define NAME(symbol) {reinterpret_cast<const void*>(&symbol), #symbol}
        NAME(sg_constant_72), NAME(sg_constant_0_4), NAME(sg_constant_40), NAME(sg_constant_0_75),
        NAME(sg_constant_1_3), NAME(sg_constant_1000), NAME(sg_constant_0_00122768), NAME(sg_constant_0_00223214),
        NAME(sg_zero_block), NAME(sg_loading_screen_order), NAME(sg_chase_vehicle_pass), NAME(sg_chase_update),
        NAME(sg_skip_filter), NAME(sg_script_start_hook), NAME(sg_loading_group_hook),
        NAME(sg_command_vehicle_flag_test), NAME(sg_command_chase_start), NAME(sg_command_chase_stop),
        NAME(sg_command_chase_vehicle_removal), NAME(sg_command_text_call), NAME(sg_command_skip_counter_set),
        NAME(sg_command_host_value_test), NAME(sg_command_character_into_vehicle),
        NAME(sg_command_vehicle_occupant_query), NAME(sg_damage_entry_hook), NAME(sg_damage_state_test_hook),
        NAME(sg_damage_reward_hook), NAME(sg_destruction_direct_hook), NAME(sg_destruction_by_player_hook),
        NAME(sg_offset_hook), NAME(sg_threshold_hook), NAME(sg_text_colour_hook),
#undef NAME
    };
    for (const auto& [address, name] : kNames)
        if (address == own) return name;
    // Reached for a null pointer as well as for an unlisted symbol: the site keeps its address and
    // width and loses only the exact name.
    return "an own symbol";
}

// A function pointer does not convert to const void* by itself, so this overload casts it and
// hands it to the same list.
std::string own_name(HostCode* code) { return own_name(reinterpret_cast<const void*>(code)); }

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", value);
    return text;
}

// Rows are named from one while the index starts at zero: index 0 of "value group 1" becomes
// "value group 1 row 1".
std::string numbered(const char* table, std::size_t index) { return std::string(table) + " row " + std::to_string(index + 1); }

// Taking the array by reference lets the compiler deduce its length, so a table that grows is
// covered in full without a count to maintain.
template <std::size_t N>
void add_patches(SiteNames& sites, const char* table, const quayside::Patch (&patches)[N]) {
    for (std::size_t i = 0; i < N; ++i) sites.add(numbered(table, i), patches[i].address, patches[i].width);
}

SiteNames make_sites() {
    SiteNames sites;
    // For branches, jumps and calls the site spans the whole instruction, opcode included, unlike
    // the operands below, which start behind the opcode.
    sites.add("host entry point (diverted when loaded, put back at start-up)", standin::kHostEntryPoint,
              quayside::kRelativeBranchLength);
    add_patches(sites, "value group 1", kValueGroup1);
    add_patches(sites, "value group 2", kValueGroup2);
    add_patches(sites, "value group 3", kValueGroup3);
    // The rows of this table have an entry address but no width, so it cannot go through
    // add_patches; each row is three bytes wide.
    for (std::size_t i = 0; i < std::size(kValueGroup4); ++i)
        sites.add(numbered("value group 4", i), kValueGroup4[i].entry, 3);
    add_patches(sites, "value group 5", kValueGroup5);
    add_patches(sites, "value group 6", kValueGroup6);
    add_patches(sites, "value group 7", kValueGroup7);
    // The addresses of a block run parallel to kBlockWidths: write i of every block has width i,
    // so a new write needs a place in both. Block index 0 and write index 2 give "value group 7
    // block 1 write 3".
    for (std::size_t b = 0; b < std::size(kValueGroup7Blocks); ++b)
        for (std::size_t i = 0; i < kBlockWidths.size(); ++i)
            sites.add("value group 7 block " + std::to_string(b + 1) + " write " + std::to_string(i + 1),
                      kValueGroup7Blocks[b][i], kBlockWidths[i]);
    // Four bytes hold a 32-bit address. The site is named after what the operand points to, not
    // after its row, so several operands to one constant share a name.
    for (const OwnOperand& operand : kOwnOperands) sites.add("operand to " + own_name(operand.value), operand.operand, 4);
    // Places in the host have no symbol here, so the address itself serves as the name.
    for (const HostOperand& operand : kHostOperands) sites.add("operand to host " + hex(operand.place), operand.operand, 4);
    for (std::size_t i = 0; i < std::size(kFills); ++i) sites.add(numbered("code fill", i), kFills[i].address, kFills[i].length);
    for (std::size_t i = 0; i < std::size(kOpcodeBytes); ++i)
        sites.add(numbered("opcode bytes", i), kOpcodeBytes[i].address, kOpcodeBytes[i].length);
    for (const HostBranch& branch : kHostBranches)
        sites.add("branch to host " + hex(branch.target), branch.site, quayside::kRelativeBranchLength);
    for (const HookJump& jump : kHookJumps) sites.add("jump to " + own_name(jump.hook), jump.site, quayside::kRelativeBranchLength);
    for (const CallRedirect& call : kCallRedirects)
        sites.add("call re-aimed at " + own_name(call.callee), call.site, quayside::kRelativeBranchLength);
    // An entry is a four-byte routine address in a table, not code, so neither opcode nor
    // displacement is counted. The entry at 0x689740 covers 0x689740 to 0x689743.
    for (const ScriptEntry& entry : kScriptEntries) sites.add("script entry of " + own_name(entry.routine), entry.entry, 4);
    sites.add("loading group: name \"loadsc0\"", kLoadingName.address, kLoadingName.length);
    sites.add("loading group: push of the name", kLoadingNamePush.address, kLoadingNamePush.length);
    // Every operand in this table gets the same text, since all of them point to the one name; the
    // address is what tells them apart.
    for (const HostOperand& operand : kLoadingNameOperands) sites.add("loading group: operand to the name", operand.operand, 4);
    sites.add("loading group: call of host " + hex(kLoadingCall.target), kLoadingCall.site, quayside::kRelativeBranchLength);
    sites.add("loading group: push of the call's result", kLoadingCallResult.address, kLoadingCallResult.length);
    sites.add("loading group: operand to " + own_name(kLoadingOrder.value), kLoadingOrder.operand, 4);
    sites.add("loading group: screen count", kLoadingScreenCount.address, kLoadingScreenCount.length);
    // This constant is a bare address, so the width is given here. It is also the one call that
    // passes a fourth argument; all other sites leave it at its default.
    sites.add("loading group: screen drawn", kLoadingScreenDraw, 4, true);
    return sites;
}

}  // namespace

// The list is built on the first call and then kept until the program ends, so callers may hold
// the reference. Building it on demand also keeps it from depending on the order in which static
// objects of different source files are initialised.
const SiteNames& soundgate_sites() {
    static const SiteNames kSites = make_sites();
    return kSites;
}

}  // namespace manifest
