// DLL entry of streetflow: reads streetflow.cfg into the settings records,
// publishes them to the host, translates its host addresses for the running
// release, copies settings into host variables, patches host bytes and
// splices the hooks of groups 1 to 7 into host code.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/code_memory.hpp"
#include "common/code_template.hpp"
#include "common/copy_marker.hpp"
#include "common/patch.hpp"
#include "common/version_library.hpp"
#include "common/writable_window.hpp"
#include "streetflow/config_reader.hpp"
#include "streetflow/generated_templates.hpp"
#include "streetflow/patch_tables.hpp"
#include "streetflow/settings.hpp"

namespace streetflow {
namespace {

// The host text that the configuration file's name is appended to; the same
// address in every release.
constexpr std::uint32_t kConfigFolderText = 0x68BD50;

constinit TrafficSettings g_settings = default_traffic_settings();

// Writable copies of every host address streetflow uses, translated in place
// while the version library is bound.
constinit std::uint32_t g_host_words[generated::kHostAddresses.size()] = {};
constinit HookSite g_hook_sites[std::size(kHookSites)] = {};
constinit BytePatch g_byte_patches[std::size(kBytePatches)] = {};

template <class T>
std::uint32_t address_of(const T* object) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object));
}

void* host_pointer(std::uint32_t address) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)); }

void copy_address_tables() {
    for (std::size_t i = 0; i < generated::kHostAddresses.size(); ++i) g_host_words[i] = generated::kHostAddresses[i];
    for (std::size_t i = 0; i < std::size(kHookSites); ++i) g_hook_sites[i] = kHookSites[i];
    for (std::size_t i = 0; i < std::size(kBytePatches); ++i) g_byte_patches[i] = kBytePatches[i];
}

void link_settings_records() {
    TrafficSettings& s = g_settings;
    s.master.zero_block = address_of(s.zero_block);
    s.master.record_a = address_of(&s.record_a);
    s.master.record_b = address_of(&s.record_b);
    s.master.classes = address_of(s.classes);
    s.master.factor_list = address_of(&s.factor_list);
    s.master.routine_table = address_of(s.routine_table);
    s.master.bands = address_of(s.bands);
    s.record_a.table_a = address_of(s.table_a);
    s.record_b.table_b = address_of(s.table_b);
    s.record_b.table_c = address_of(s.table_c);
    for (std::size_t n = 0; n < kClassRecords; ++n) s.classes[n].shorts = address_of(s.class_shorts[n]);
}

// Every host write: the bytes made writable (code stays executable, its
// instruction cache is flushed), copied, the old protection back. Nothing is
// written when the memory cannot be made writable.
template <class Copy>
bool write_host_with(std::uint32_t address, std::size_t length, Copy copy) {
    const quayside::WritableWindow window(host_pointer(address), length);
    if (!window.ok()) return false;
    copy(host_pointer(address));
    return true;
}

bool write_host(std::uint32_t address, const void* bytes, std::size_t length) {
    return write_host_with(address, length, [&](void* target) { std::memcpy(target, bytes, length); });
}

// A 32-bit value in one store, so that a host thread reading it meanwhile
// sees the old value or the new one.
bool write_host_word(std::uint32_t address, std::uint32_t value) {
    return write_host_with(address, sizeof value, [&](void* target) { std::memcpy(target, &value, sizeof value); });
}

void read_configuration() {
    char path[kMaxPathLength];
    const std::span<const char> folder(static_cast<const char*>(host_pointer(kConfigFolderText)), kMaxPathLength);
    if (build_config_path(folder, path)) read_traffic_config_file(path, g_settings);
}

void publish_master_record() {
    const std::uint32_t master = address_of(&g_settings.master);
    write_host_word(kMasterRecordWord, master);
}

void translate_addresses(const quayside::VersionExports& exports, std::uint32_t release) {
    for (std::size_t n = kFirstHostEntry + 1; n <= kLastHostEntry; ++n)
        host_entry(g_settings, n) = quayside::translate_address(exports, host_entry(g_settings, n), release);
    for (std::uint32_t& word : g_host_words) word = quayside::translate_address(exports, word, release);
    for (HookSite& site : g_hook_sites) site.address = quayside::translate_address(exports, site.address, release);
    for (BytePatch& patch : g_byte_patches)
        patch.address = quayside::translate_address(exports, patch.address, release);
}

constexpr std::uint32_t kFirstKnownRelease = 1;
constexpr std::uint32_t kLastKnownRelease = 5;

// "VCVersion::DetectVersion() reported release N; no traffic patch written"
void report_unknown_release(std::uint32_t release) {
    char line[96] = "VCVersion::DetectVersion() reported release ";
    char* end = line + std::strlen(line);
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + release % 10);
        release /= 10;
    } while (release != 0);
    while (count > 0) *end++ = digits[--count];
    std::strcpy(end, "; no traffic patch written");
    OutputDebugStringA(line);
}

enum class Layout {
    Base,           // no usable library: the addresses stay as the base layout has them
    Translated,     // translated for a release the library knows
    UnknownRelease  // the library knows no such release: patching would hit foreign code
};

// Without the library or an export, the addresses stay in the base layout.
Layout bind_version_library() {
    HMODULE library = LoadLibraryA(quayside::kVersionLibraryFile);
    quayside::VersionExports exports;
    switch (quayside::bind_version_exports(library, exports)) {
        case quayside::VersionBinding::LibraryMissing:
            OutputDebugStringA("VCVersion not correctly loaded");
            return Layout::Base;
        case quayside::VersionBinding::DetectVersionMissing:
            OutputDebugStringA("VCVersion::DetectVersion() not correctly loaded");
            FreeLibrary(library);
            return Layout::Base;
        case quayside::VersionBinding::AdjustOffsetMissing:
            OutputDebugStringA("VCVersion::AdjustOffset() not correctly loaded");
            FreeLibrary(library);
            return Layout::Base;
        case quayside::VersionBinding::Bound:
            break;
    }
    const std::uint32_t release = exports.detect_version(GetCurrentProcess());
    if (release < kFirstKnownRelease || release > kLastKnownRelease) {
        report_unknown_release(release);
        FreeLibrary(library);
        return Layout::UnknownRelease;
    }
    translate_addresses(exports, release);
    FreeLibrary(library);
    return Layout::Translated;
}

std::uint32_t value_of(const ValuePatch& patch) {
    const auto* field = reinterpret_cast<const std::uint8_t*>(&g_settings) + patch.field;
    std::uint32_t bits;
    std::memcpy(&bits, field, 4);
    switch (patch.source) {
        case ValueSource::Field:
            return bits;
        case ValueSource::FieldPlus40: {
            float value;
            std::memcpy(&value, &bits, 4);
            value += 40.0f;
            std::memcpy(&bits, &value, 4);
            return bits;
        }
        case ValueSource::FieldAddress:
            return address_of(field);
    }
    return bits;
}

void apply_value_patches() {
    for (const ValuePatch& patch : kValuePatches) {
        write_host_word(host_entry(g_settings, patch.entry), value_of(patch));
    }
}

void apply_byte_patches() {
    for (const BytePatch& patch : g_byte_patches) {
        std::uint8_t bytes[8];
        std::memset(bytes, patch.value, patch.length);
        write_host(patch.address, bytes, patch.length);
    }
}

// The templates that live in streetflow's memory, one after another, each
// on a 16-byte boundary.
constexpr std::uint32_t kTemplateAlignment = 16;
constexpr std::size_t kLongestSite = 16;

bool placed_in_host(std::size_t code) {
    for (const HookSite& site : kHookSites)
        if (site.code == code && site.in_place) return true;
    return false;
}

// The translated word of a host address that the templates refer to.
std::uint32_t host_word(std::uint32_t base_address) {
    const auto* found = std::lower_bound(generated::kHostAddresses.begin(), generated::kHostAddresses.end(), base_address);
    return g_host_words[found - generated::kHostAddresses.begin()];
}

// Everything the hooks need, made before the first host write: the code
// block, linked and executable, and the bytes each hook site receives.
struct PreparedHooks {
    std::uint8_t* memory = nullptr;
    std::uint32_t bases[generated::kTemplateCount] = {};
    std::uint8_t site_bytes[std::size(kHookSites)][kLongestSite] = {};

    quayside::LinkTargets targets() const { return {host_word, bases, {}}; }
};

std::uint32_t code_block_size() {
    std::uint32_t size = 0;
    for (std::size_t i = 0; i < generated::kTemplateCount; ++i)
        if (!placed_in_host(i))
            size += (generated::kTemplates[i].size + kTemplateAlignment - 1) & ~(kTemplateAlignment - 1);
    return size;
}

void place_templates(PreparedHooks& hooks, std::uint8_t* memory) {
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < generated::kTemplateCount; ++i) {
        if (placed_in_host(i)) continue;
        hooks.bases[i] = address_of(memory + offset);
        offset += (generated::kTemplates[i].size + kTemplateAlignment - 1) & ~(kTemplateAlignment - 1);
    }
    for (const HookSite& site : g_hook_sites)
        if (site.in_place) hooks.bases[site.code] = site.address;
}

bool link_code_block(const PreparedHooks& hooks, std::uint8_t* memory) {
    for (std::size_t i = 0; i < generated::kTemplateCount; ++i) {
        if (placed_in_host(i)) continue;
        const quayside::CodeTemplate& code = generated::kTemplates[i];
        const std::span<std::uint8_t> out{memory + (hooks.bases[i] - address_of(memory)), code.size};
        if (!quayside::link_template(code, hooks.bases[i], out, hooks.targets()).ok()) return false;
    }
    return true;
}

// A jump to the site's template and 0x90 up to its length, or the template
// itself linked for the site's address.
bool prepare_site_bytes(PreparedHooks& hooks) {
    for (std::size_t n = 0; n < std::size(g_hook_sites); ++n) {
        const HookSite& site = g_hook_sites[n];
        std::uint8_t* bytes = hooks.site_bytes[n];
        if (site.length > kLongestSite) return false;
        if (site.in_place) {
            const quayside::CodeTemplate& code = generated::kTemplates[site.code];
            if (code.size != site.length ||
                !quayside::link_template(code, site.address, {bytes, site.length}, hooks.targets()).ok())
                return false;
        } else {
            const quayside::RelativeBranch jump = quayside::encode_relative_jump(site.address, hooks.bases[site.code]);
            if (site.length < jump.size()) return false;
            std::memcpy(bytes, jump.data(), jump.size());
            std::memset(bytes + jump.size(), quayside::kNopByte, site.length - jump.size());
        }
    }
    return true;
}

void fill_routine_table(const PreparedHooks& hooks) {
    for (std::size_t i = 0; i < kRoutines; ++i) g_settings.routine_table[i] = hooks.bases[kRoutineTemplates[i]];
}

// The code block ends execute-read, and on any failure it is given back and
// nothing of the host has been touched.
bool prepare_hooks(PreparedHooks& hooks) {
    hooks.memory = quayside::build_code(code_block_size(), [&](std::span<std::uint8_t> memory) {
        place_templates(hooks, memory.data());
        return link_code_block(hooks, memory.data()) && prepare_site_bytes(hooks);
    });
    if (hooks.memory == nullptr) return false;
    fill_routine_table(hooks);
    return true;
}

void install_hook_groups(const PreparedHooks& hooks) {
    for (std::uint8_t group = 1; group <= 7; ++group)
        for (std::size_t n = 0; n < std::size(g_hook_sites); ++n)
            if (g_hook_sites[n].group == group)
                write_host(g_hook_sites[n].address, hooks.site_bytes[n], g_hook_sites[n].length);
}

constinit PreparedHooks g_hooks;

// The version library is bound and the hooks are prepared before anything
// is written, so that a failure on the way leaves the host as it was.
void start() {
    copy_address_tables();
    link_settings_records();
    read_configuration();
    if (bind_version_library() == Layout::UnknownRelease) {
        publish_master_record();
        return;
    }
    if (!prepare_hooks(g_hooks)) return;
    publish_master_record();
    apply_value_patches();
    apply_byte_patches();
    install_hook_groups(g_hooks);
}

}  // namespace
}  // namespace streetflow

// A second copy in the process (a plug-in loader's, from another folder)
// attaches without reading, publishing or patching anything. The working
// copy keeps its marker for the life of the process, as its patches stay.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(module);
        if (quayside::take_copy_marker(L"streetflow").second_copy) {
            OutputDebugStringA("Streetflow: a copy of it is attached in this process already; this one installs nothing.");
            return TRUE;
        }
        streetflow::start();
    }
    return TRUE;
}
