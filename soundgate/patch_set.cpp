/*
 * Binds the release service, then walks the patch tables and copies each entry over the host's
 * image in memory. Addresses from the tables pass through host(), which calls sg_adjust_offset, a
 * null pointer until bind_release succeeds; so binding comes before everything else. The small
 * write helpers do the translation and end in one unchecked memcpy, which relies on the image
 * being writable already. A second run would translate the host words twice.
 */
#include "soundgate/patch_set.hpp"

#include <windows.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/patch.hpp"
#include "common/release.hpp"
#include "common/version_library.hpp"
#include "soundgate/host_binding.hpp"
#include "soundgate/patch_tables.hpp"

extern "C" {
constinit std::uint32_t sg_release = quayside::kReleaseUnknown;
constinit quayside::AdjustOffsetFn sg_adjust_offset = nullptr;
constinit float* sg_chase_time_step = nullptr;
}

namespace soundgate {
namespace {

// Every host address is translated just before it is used.
HostAddress host(HostAddress base_address) { return sg_adjust_offset(base_address, sg_release); }

// Takes an address that has been through host() already; a base-layout address would land in the
// wrong place on a release whose layout differs.
void write(HostAddress translated, const std::uint8_t* bytes, std::size_t length) {
    std::memcpy(reinterpret_cast<void*>(static_cast<std::uintptr_t>(translated)), bytes, length);
}

// The width is at most 4, the size of the buffer. The low byte goes first: value 0x07D0 with width
// 2 is stored as D0 07.
void write_value(HostAddress translated, std::uint32_t value, unsigned width) {
    std::uint8_t bytes[4];
    quayside::encode_le(value, width, bytes);
    write(translated, bytes, width);
}

void write_patch(const Patch& patch) { write_value(host(patch.address), patch.value, patch.width); }

void write_code_bytes(const CodeBytes& code) { write(host(code.address), code.bytes.data(), code.length); }

void write_own_operand(const OwnOperand& operand) { write_value(host(operand.operand), address_of(operand.value), 4); }

void write_host_operand(const HostOperand& operand) {
    const HostAddress site = host(operand.operand);
    write_value(site, host(operand.place), 4);
}

// A jump or call at `site` (translated) to `target`: the whole instruction,
// or with kKeepOpcode the displacement after the host's own opcode.
void write_branch(HostAddress site, std::uint8_t opcode, HostAddress target) {
    // The displacement starts one byte in, after the opcode, and counts from the end of the
    // five-byte instruction. In base-layout addresses, the branch at 0x59BF18 to 0x59C0FF gets
    // 0x59C0FF - 0x59BF1D = 0x1E2.
    if (opcode == kKeepOpcode) {
        write_value(site + 1, static_cast<std::uint32_t>(quayside::relative_displacement(site, target)), 4);
        return;
    }
    const quayside::RelativeBranch branch = quayside::encode_relative_branch(opcode, site, target);
    write(site, branch.data(), branch.size());
}

// Both ends are translated before the displacement is worked out, since the distance between them
// can differ from one release to another.
void write_host_branch(const HostBranch& branch) {
    const HostAddress site = host(branch.site);
    write_branch(site, branch.opcode, host(branch.target));
}

// ---------------------------------------------------------------- binding

void report(const char* reason) {
    // The prefix takes 39 of the 128 bytes and strcat checks no bounds, so a reason may have at
    // most 88 characters.
    char line[128] = "Soundgate: the game is left unpatched: ";
    std::strcat(line, reason);
    OutputDebugStringA(line);
}

void report_release(std::uint32_t release) {
    char reason[64] = "vcversion.dll reports release ";
    // to_chars writes no terminator, so the zero goes where its digits end; the limit passed to it
    // keeps the last byte free for that.
    const std::size_t length = std::strlen(reason);
    *std::to_chars(reason + length, reason + sizeof reason - 1, release).ptr = 0;
    report(reason);
}

// Loads the release service and asks it for the running release; false (and
// one debug line) when the release is not one that the tables are for.
bool bind_release() {
    HMODULE library = LoadLibraryA("vcversion");
    quayside::VersionExports exports;
    switch (quayside::bind_version_exports(library, exports)) {
        case quayside::VersionBinding::LibraryMissing:
            report("vcversion.dll not found");
            return false;
        case quayside::VersionBinding::DetectVersionMissing:
            report("vcversion.dll has no DetectVersion");
            FreeLibrary(library);
            return false;
        case quayside::VersionBinding::AdjustOffsetMissing:
            report("vcversion.dll has no AdjustOffset");
            FreeLibrary(library);
            return false;
        case quayside::VersionBinding::Bound:
            break;
    }
    const std::uint32_t release = exports.detect_version(GetCurrentProcess());
    if (!quayside::is_supported_release(release)) {
        report_release(release);
        FreeLibrary(library);
        return false;
    }
    // Stored only once the release is accepted, so a failed binding leaves both at their initial
    // values. The library stays loaded from here on, because sg_adjust_offset points into it.
    sg_release = release;
    sg_adjust_offset = exports.adjust_offset;
    return true;
}

// Each word is replaced by its own translation, so this may run only once. Zero words are not
// addresses and stay zero.
void translate_host_words() {
    for (std::uint32_t* word = sg_host_words_begin; word != sg_host_words_end; ++word)
        if (*word != 0) *word = host(*word);
}

// ---------------------------------------------------------------- writes

void write_values() {
    for (const Patch& patch : kValueGroup1) write_patch(patch);
    for (const Patch& patch : kValueGroup2) write_patch(patch);
    for (const Patch& patch : kValueGroup3) write_patch(patch);
    for (const EntryBytes& entry : kValueGroup4) write(host(entry.entry), entry.bytes.data(), entry.bytes.size());
    for (const Patch& patch : kValueGroup5) write_patch(patch);
    for (const Patch& patch : kValueGroup6) write_patch(patch);
    for (const Patch& patch : kValueGroup7) write_patch(patch);
    // The five addresses of a block pair by index with the shared widths and values: in block 1,
    // index 2 writes 0x32 as four bytes at 0x49C69B. Addresses are listed in full because the
    // spacing in block 14 differs.
    for (const auto& block : kValueGroup7Blocks)
        for (std::size_t i = 0; i < block.size(); ++i) write_patch({block[i], kBlockWidths[i], kBlockValues[i]});
    for (const OwnOperand& operand : kOwnOperands) write_own_operand(operand);
    for (const HostOperand& operand : kHostOperands) write_host_operand(operand);
}

// Some of these writes join up: the branch at 0x59BF18 leads to the five-byte mov at 0x59C0FF,
// which ends exactly where the hook jump at 0x59C104 begins. Changing the length of one breaks the
// next.
void write_code_changes() {
    for (const CodeBytes& fill : kFills) write_code_bytes(fill);
    for (const CodeBytes& code : kOpcodeBytes) write_code_bytes(code);
    for (const HostBranch& branch : kHostBranches) write_host_branch(branch);
    for (const HookJump& jump : kHookJumps) write_branch(host(jump.site), quayside::kJumpOpcode, address_of(jump.hook));
    for (const CallRedirect& call : kCallRedirects) write_branch(host(call.site), kKeepOpcode, address_of(call.callee));
    for (const ScriptEntry& entry : kScriptEntries) write_value(host(entry.entry), address_of(entry.routine), 4);
}

// The group around the name "loadsc0", in its order; the draw picks one of
// the loading screens for this run.
void write_loading_group() {
    write_code_bytes(kLoadingName);
    // The push opcode lands at 0x4A4B4F, so its operand is the four bytes at 0x4A4B50 that the
    // next write fills.
    write_code_bytes(kLoadingNamePush);
    write_host_operand(kLoadingNameOperands[0]);
    // The call fills 0x4A5C3F to 0x4A5C43, and the push of its result follows directly at
    // 0x4A5C44.
    write_host_branch(kLoadingCall);
    write_code_bytes(kLoadingCallResult);
    write_host_operand(kLoadingNameOperands[1]);
    write_own_operand(kLoadingOrder);
    write_code_bytes(kLoadingScreenCount);
    // The seed changes once a second, so two starts within the same second draw the same number.
    // The remainder keeps the draw in range: 12345 % 7 gives 4.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const std::uint32_t draw = static_cast<std::uint32_t>(std::rand()) % kLoadingScreenDraws;
    write_value(host(kLoadingScreenDraw), draw, 4);
}

}  // namespace

bool apply_patch_set() {
    if (!bind_release()) return false;
    // Needs the release bound above; after a failed binding the pointer stays null.
    sg_chase_time_step = reinterpret_cast<float*>(static_cast<std::uintptr_t>(host(kFrameTimeStep)));
    translate_host_words();
    write_values();
    write_code_changes();
    write_loading_group();
    return true;
}

}  // namespace soundgate
