// The loader of the emulated process: libraries provided by name, PE images
// mapped with relocations, imports, exports, TLS and section protections,
// entry points run on load and unload, and the stub libraries' exports.
#include <algorithm>
#include <filesystem>

#include "emu/process_internals.hpp"

namespace emu {

namespace {

std::string file_name_of(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Only the case of the name is changed here, while map_library adds ".dll" to a name without a dot
// before it looks here. A library provided as "foo" is therefore not found by a request for "foo";
// it must be provided as "foo.dll".
void Process::provide_library(const std::string& name, const std::filesystem::path& file) {
    internals_->provided_libraries[lower(name)] = file;
}
void Process::forget_library(const std::string& name) { internals_->provided_libraries.erase(lower(name)); }

// The handle of a module is its base address, as in the system. The pointer leads into the module
// table and holds only until that module is unmapped.
const Module* Process::module(std::uint32_t handle) const {
    auto it = internals_->modules.find(handle);
    return it == internals_->modules.end() ? nullptr : &it->second;
}

// When copies from different folders share a name, the one at the lowest base is returned, because
// the table is ordered by handle.
const Module* Process::find_module(const std::string& name) const {
    std::string key = lower(name);
    if (key.find('.') == std::string::npos) key += ".dll";
    for (const auto& [handle, m] : internals_->modules)
        if (m.name == key) return &m;
    return nullptr;
}

const Module* Process::module_at(std::uint32_t address) const {
    // upper_bound gives the first module based above the address, so the one before it is the only
    // candidate. With bases 0x10000000 and 0x20000000, address 0x10001234 leads to the second and
    // then back to the first; contains() rejects an address in the gap after a module's end.
    auto it = internals_->modules.upper_bound(address);
    if (it == internals_->modules.begin()) return nullptr;
    const Module& m = std::prev(it)->second;
    return m.contains(address) ? &m : nullptr;
}

std::string Process::describe_address(std::uint32_t address) const {
    if (address >= kStubCodeBase && address < kStubCodeBase + kStubCodeSize) {
        if (address >= kFirstStubEntry) {
            // Each stub owns one slot of kStubSlot bytes, so the division names the right stub for
            // an address inside a slot as well as at its start.
            const std::size_t index = (address - kFirstStubEntry) / kStubSlot;
            if (index < internals_->stub_at.size()) return internals_->stub_at[index]->dll + "!" + internals_->stub_at[index]->name;
        }
        return "harness+" + hex32(address - kStubCodeBase);
    }
    const Module* m = module_at(address);
    if (m == nullptr) return hex32(address);
    char text[32];
    std::snprintf(text, sizeof text, "+0x%X", address - m->base);
    return m->name + text;
}

std::uint32_t Process::export_address(std::uint32_t handle, const std::string& name) const {
    const Module* m = module(handle);
    if (m == nullptr) return 0;
    auto it = m->exports_by_name.find(name);
    return it == m->exports_by_name.end() ? 0 : it->second;
}

// The library name must carry its extension here; unlike stub_module_handle, this adds none.
std::uint32_t Process::stub_address(const std::string& dll, const std::string& name) {
    auto it = internals_->stub_addresses.find({lower(dll), name});
    return it == internals_->stub_addresses.end() ? 0 : it->second;
}

std::uint32_t Process::stub_module_handle(const std::string& dll) const {
    std::string key = lower(dll);
    if (key.find('.') == std::string::npos) key += ".dll";
    auto it = internals_->stub_library_handles.find(key);
    return it == internals_->stub_library_handles.end() ? 0 : it->second;
}

// The result points into the table of stub_definitions and stays valid for the life of the
// program.
const StubDefinition* Process::find_stub(const std::string& dll, const std::string& name) {
    const std::string key = lower(dll);
    for (const auto& def : stub_definitions())
        if (def.dll == key && def.name == name) return &def;
    return nullptr;
}

// Built once, on the first call, and not changed afterwards, so pointers to its entries may be
// kept.
const std::vector<StubDefinition>& Process::stub_definitions() {
    static const std::vector<StubDefinition> definitions = [] {
        std::vector<StubDefinition> all;
        add_kernel32_stubs(all);
        add_process_stubs(all);
        add_file_stubs(all);
        add_user32_stubs(all);
        add_window_stubs(all);
        add_advapi32_stubs(all);
        add_msvcrt_stubs(all);
        add_runtime_startup_stubs(all);
        return all;
    }();
    return definitions;
}

// Finds the address behind an import. An empty name means the import is by ordinal; otherwise a
// forwarder is followed before the module's own exports are tried. On failure the address is left
// alone and the error names the module and the export.
bool Process::resolve_export(const Module& m, const std::string& name, std::uint16_t ordinal, std::uint32_t& address,
                             std::string& error, int depth) {
    if (name.empty()) {
        auto it = m.exports_by_ordinal.find(ordinal);
        if (it == m.exports_by_ordinal.end()) {
            error = m.name + " has no export with ordinal " + std::to_string(ordinal);
            return false;
        }
        address = it->second;
        return true;
    }
    auto forward = m.forwarders.find(name);
    // The depth limit ends a chain of forwarders that lead back to each other.
    if (forward != m.forwarders.end() && depth < 8) {
        const std::string& target = forward->second;
        const auto dot = target.find('.');
        std::vector<PendingInit> inits;
        // A forwarder such as "OTHER.Func" is split at its dot: map_library turns "OTHER" into
        // other.dll and loads it if need be, and "Func" is looked up there.
        const std::uint32_t handle = map_library(target.substr(0, dot), inits, error);
        if (handle == 0) return false;
        return resolve_export(*module(handle), target.substr(dot + 1), 0, address, error, depth + 1);
    }
    auto it = m.exports_by_name.find(name);
    if (it == m.exports_by_name.end()) {
        error = m.kind == Module::Kind::Stub ? m.name + "!" + name + " has no stub in the emulator"
                                             : m.name + " has no export " + name;
        return false;
    }
    address = it->second;
    return true;
}

// LOAD_LIBRARY_SEARCH_* flags.
constexpr std::uint32_t kSearchApplicationDir = 0x200, kSearchUserDirs = 0x400, kSearchDefaultDirs = 0x1000;
constexpr std::uint32_t kSearchFlags = 0x1F00;

std::vector<std::string> Process::library_search_folders(std::uint32_t flags) const {
    const Module* program = module(internals_->main_module);
    if (program == nullptr || !program->program) return {};
    const std::string program_folder = FileSystem::folder_of(program->windows_path);
    const std::optional<std::string>& dll_directory = internals_->dll_directory;
    const std::uint32_t search = (flags & kSearchFlags) != 0 ? flags & kSearchFlags : internals_->default_dll_directories;
    std::vector<std::string> folders;
    if (search == 0) {
        // The standard search: the system's folders lie between the two.
        folders.push_back(program_folder);
        if (!dll_directory)
            folders.push_back(internals_->file_system.current_folder());
        else if (!dll_directory->empty())
            folders.push_back(internals_->file_system.full_path(*dll_directory));
        return folders;
    }
    if ((search & (kSearchApplicationDir | kSearchDefaultDirs)) != 0) folders.push_back(program_folder);
    if ((search & (kSearchUserDirs | kSearchDefaultDirs)) != 0 && dll_directory && !dll_directory->empty())
        folders.push_back(internals_->file_system.full_path(*dll_directory));
    return folders;
}

// A library that a program's LoadLibraryA finds by name, in the folders of
// the process's library search. (With the host image as the main module only
// provided libraries exist.)
std::optional<std::pair<std::filesystem::path, std::string>> Process::find_library_file(const std::string& name) {
    for (const std::string& folder : library_search_folders(internals_->call_search_flags)) {
        const std::string windows_path = internals_->file_system.full_path(folder + "\\" + name);
        const auto file = internals_->file_system.resolve(windows_path);
        std::error_code ignored;
        if (file && std::filesystem::is_regular_file(*file, ignored)) return std::make_pair(*file, windows_path);
    }
    return std::nullopt;
}

// A library given by its Windows path ("C:\\Game\\opbridge.asi"), in a mapped folder.
std::optional<std::pair<std::filesystem::path, std::string>> Process::library_file_at(const std::string& windows_path) {
    if (windows_path.find_first_of("/\\") == std::string::npos) return std::nullopt;
    const std::string full = internals_->file_system.full_path(windows_path);
    const auto file = internals_->file_system.resolve(full);
    std::error_code ignored;
    if (!file || !std::filesystem::is_regular_file(*file, ignored)) return std::nullopt;
    return std::make_pair(*file, full);
}

std::uint32_t Process::map_library(const std::string& name_or_path, std::vector<PendingInit>& inits, std::string& error,
                                   bool as_program) {
    const bool is_path = name_or_path.find_first_of("/\\") != std::string::npos &&
                         std::filesystem::exists(std::filesystem::path(name_or_path));
    std::string name = lower(file_name_of(name_or_path));
    if (name.find('.') == std::string::npos) name += ".dll";
    if (name.ends_with('.')) name.pop_back();  // "name." means: no extension

    // A bare name is the module of that name when one is loaded, as the
    // system's loader takes it; a path is the module of that very file: a
    // copy of a library in another folder is another module.
    const bool names_a_folder = name_or_path.find_first_of("/\\") != std::string::npos;
    if (!as_program) {
        if (const std::uint32_t stub = stub_module_handle(name); stub != 0) return stub;
        if (!names_a_folder)
            for (auto& [handle, m] : internals_->modules)
                if (m.kind == Module::Kind::Pe && !m.program && m.name == name) {
                    ++m.references;
                    return handle;
                }
    }

    std::filesystem::path path;
    std::string windows_path;
    if (is_path) {
        path = name_or_path;
    } else if (auto it = internals_->provided_libraries.find(name); it != internals_->provided_libraries.end()) {
        path = it->second;
    } else if (auto found = names_a_folder ? decltype(find_library_file(name)){} : find_library_file(name)) {
        // A path is that very file: its name is not searched for elsewhere.
        path = found->first;
        windows_path = found->second;
    } else if (auto file = library_file_at(name_or_path)) {
        path = file->first;
        windows_path = file->second;
    } else {
        error = "library not found: " + name;
        last_error_ = 126;
        return 0;
    }
    if (!as_program && names_a_folder) {
        std::error_code ignored;
        const std::filesystem::path file = std::filesystem::weakly_canonical(path, ignored);
        for (auto& [handle, m] : internals_->modules)
            if (m.kind == Module::Kind::Pe && !m.program && std::filesystem::weakly_canonical(m.path, ignored) == file) {
                ++m.references;
                return handle;
            }
    }
    auto pe = read_pe_file(path.string(), error);
    if (!pe) {
        last_error_ = 193;
        return 0;
    }
    if (pe->is_dll() == as_program) {
        error = path.string() + ": " + (as_program ? "a library, not a program" : "a program, not a library");
        last_error_ = 193;
        return 0;
    }
    const std::uint32_t size = round_up(pe->image_size(), kPageSize);
    const std::uint32_t base = find_free_range(pe->image_base(), size, kLibraryFloor);
    if (base == 0 || (base != pe->image_base() && pe->relocations_stripped())) {
        error = name + ": no room at its base and no relocations";
        last_error_ = 193;
        return 0;
    }
    map_region(base, size, kPageReadWrite);
    internals_->allocations[base].type = AllocationRecord::Type::Image;
    internals_->allocations[base].protection = kPageExecuteWriteCopy;  // as the system gives an image's allocation
    write(base, std::span(pe->bytes().data(), std::min<std::size_t>(pe->headers_size(), pe->bytes().size())));
    for (const auto& s : pe->sections())
        if (s.raw_size != 0)
            write(base + s.virtual_address,
                  std::span(pe->bytes().data() + s.raw_offset, std::min(s.raw_size, std::max(s.virtual_size, s.raw_size))));

    const std::uint32_t delta = base - pe->image_base();
    if (delta != 0) {
        std::vector<std::uint32_t> fixups;
        if (!pe->relocations(fixups, error)) {
            unmap_region(base, size);
            error = name + ": " + error;
            last_error_ = 193;
            return 0;
        }
        for (std::uint32_t rva : fixups) write_u32(base + rva, read_u32(base + rva) + delta);
    }

    Module m;
    m.name = name;
    m.path = path.string();
    m.windows_path = windows_path;
    m.program = as_program;
    m.base = base;
    m.size = size;
    m.entry = pe->entry_point_rva() != 0 ? base + pe->entry_point_rva() : 0;
    m.references = 1;
    std::vector<PeExport> exports;
    if (!pe->exports(exports, error)) {
        unmap_region(base, size);
        error = name + ": " + error;
        last_error_ = 193;
        return 0;
    }
    for (const auto& e : exports) {
        m.exports_by_ordinal[e.ordinal] = base + e.rva;
        if (e.name.empty()) continue;
        m.exports_by_name[e.name] = base + e.rva;
        if (!e.forwarder.empty()) m.forwarders[e.name] = e.forwarder;
    }
    internals_->modules[base] = m;
    internals_->module_names[base] = m.name;

    std::vector<PeImport> imports;
    std::vector<PendingInit> own_inits;
    bool imports_ok = pe->imports(imports, error);
    if (!imports_ok) error = name + ": " + error;
    for (const auto& import : imports) {
        if (!imports_ok) break;
        std::string dependency_error;
        const std::uint32_t dependency = map_library(import.dll, own_inits, dependency_error);
        if (dependency == 0) {
            error = name + ": import " + import.display() + ": " + dependency_error;
            imports_ok = false;
            break;
        }
        Module& self = internals_->modules[base];
        if (module(dependency)->kind == Module::Kind::Pe &&
            std::find(self.dependencies.begin(), self.dependencies.end(), dependency) == self.dependencies.end())
            self.dependencies.push_back(dependency);
        else if (module(dependency)->kind == Module::Kind::Pe)
            internals_->modules[dependency].references--;  // one reference per importing module
        std::uint32_t address = 0;
        std::string lookup_error;
        if (!resolve_export(*module(dependency), import.name, import.ordinal, address, lookup_error)) {
            error = name + ": import " + import.display() + ": " + lookup_error;
            last_error_ = 127;
            imports_ok = false;
            break;
        }
        write_u32(base + import.iat_rva, address);
    }
    // Delay-loaded functions are bound by the file's own helper when first
    // called; each must have a stub all the same, so that a missing one is
    // named now rather than when some path first calls it.
    std::vector<PeImport> delayed;
    if (imports_ok && !pe->delay_imports(delayed, error)) {
        error = name + ": " + error;
        imports_ok = false;
    }
    for (const auto& import : delayed) {
        if (!imports_ok) break;
        const std::string dll = lower(import.dll);
        if (stub_module_handle(dll) == 0) continue;  // a DLL of the build: found when it is loaded
        if (import.name.empty() || find_stub(dll, import.name) == nullptr) {
            error = name + ": delay import " + import.display() + ": " + dll + "!" +
                    (import.name.empty() ? "#" + std::to_string(import.ordinal) : import.name) +
                    " has no stub in the emulator";
            last_error_ = 127;
            imports_ok = false;
        }
    }
    if (!imports_ok) {
        std::vector<PendingInit> ignored;
        std::vector<std::uint32_t> unmap;
        internals_->modules[base].references = 1;
        release_library(base, ignored, unmap);
        for (std::uint32_t handle : unmap) unmap_module(handle);
        if (last_error_ != 127) last_error_ = 126;
        return 0;
    }

    // Section protections, as the loader sets them.
    set_page_protection(base, std::max<std::uint32_t>(pe->headers_size(), 1), kPageReadOnly);
    for (const auto& s : pe->sections()) {
        const bool r = s.characteristics & 0x40000000u, w = s.characteristics & 0x80000000u,
                   x = s.characteristics & 0x20000000u;
        const std::uint32_t p = x ? (w ? kPageExecuteReadWrite : kPageExecuteRead)
                                  : (w ? kPageReadWrite : (r ? kPageReadOnly : kPageNoAccess));
        const std::uint32_t span = std::max(s.virtual_size, s.raw_size);
        if (span != 0) set_page_protection(base + s.virtual_address, span, p);
    }

    // Static TLS: a data block per module, its index, its callbacks.
    if (auto tls = pe->tls()) {
        auto moved = [&](std::uint32_t va) { return va == 0 ? 0 : va + delta; };
        const std::uint32_t index = internals_->next_tls_static_index++;
        const std::uint32_t start = moved(tls->raw_data_start), end = moved(tls->raw_data_end);
        const std::uint32_t data_size = (end > start ? end - start : 0) + tls->zero_fill;
        const std::uint32_t block = heap_alloc(std::max<std::uint32_t>(data_size, 4));
        if (end > start) write(block, read(start, end - start));
        write_u32(kTlsArrayAddress + 4 * index, block);
        if (tls->index_address != 0) write_u32(moved(tls->index_address), index);
        if (const std::uint32_t list = moved(tls->callbacks_address); list != 0)
            for (std::uint32_t at = list; read_u32(at) != 0; at += 4)
                internals_->modules[base].tls_callbacks.push_back(read_u32(at));
    }

    inits.insert(inits.end(), own_inits.begin(), own_inits.end());
    for (std::uint32_t callback : internals_->modules[base].tls_callbacks) inits.push_back({callback, {base, 1, 0}, base, false});
    if (m.entry != 0 && !as_program) inits.push_back({m.entry, {base, 1, 0}, base, true});
    internals_->modules[base].load_order = ++internals_->next_load_order;
    return base;
}

// Drops one reference and, when none is left, lists the module and then its dependencies.
// Importers thus come before the libraries they use, the reverse of loading. Nothing is unmapped
// here, because the detach code in the lists still needs its image; callers run the detaches first
// and then call unmap_module on each handle.
void Process::release_library(std::uint32_t handle, std::vector<PendingInit>& detaches, std::vector<std::uint32_t>& unmap) {
    auto it = internals_->modules.find(handle);
    if (it == internals_->modules.end() || it->second.kind != Module::Kind::Pe) return;
    if (--it->second.references > 0) return;
    const Module& m = it->second;
    if (m.entry != 0) detaches.push_back({m.entry, {handle, 0, 0}, handle, true});
    for (std::uint32_t callback : m.tls_callbacks) detaches.push_back({callback, {handle, 0, 0}, handle, false});
    unmap.push_back(handle);
    for (std::uint32_t dependency : std::vector<std::uint32_t>(m.dependencies)) release_library(dependency, detaches, unmap);
}

void Process::unmap_module(std::uint32_t handle) {
    auto it = internals_->modules.find(handle);
    if (it == internals_->modules.end() || it->second.kind != Module::Kind::Pe) return;
    // The size is taken first because the erase destroys the record that holds it.
    const std::uint32_t size = it->second.size;
    internals_->modules.erase(it);
    unmap_region(handle, size);
}

// The attaches of libraries that the loader maps as the process starts get a
// reserved argument that is not null.
void Process::mark_attach_at_process_start(std::vector<PendingInit>& inits) {
    for (PendingInit& init : inits)
        if (init.args.size() == 3 && init.args[1] == 1) init.args[2] = kAttachAtProcessStart;
}

Process::LoadResult Process::load_library(const std::string& name_or_path) {
    LoadResult result;
    std::vector<PendingInit> inits;
    const std::uint32_t handle = map_library(name_or_path, inits, result.error);
    if (handle == 0) {
        add_load_error(result.error);
        return result;
    }
    if (!internals_->first_thread_started) mark_attach_at_process_start(inits);
    return run_inits(handle, inits);
}

// Runs the initialisers in order and stops at the first that fails, so no module is started after
// one it may depend on has failed.
Process::LoadResult Process::run_inits(std::uint32_t handle, const std::vector<PendingInit>& inits) {
    LoadResult result;
    for (const auto& init : inits) {
        RunResult run = call(init.function, init.args, Convention::Stdcall);
        // Looked up after the call; a module that is gone by then is named by its base address.
        const Module* m = module(init.module);
        const std::string name = m != nullptr ? m->name : hex32(init.module);
        if (!run.ok()) {
            result.error = name + ": " + (init.is_entry ? "entry point" : "TLS callback") + " failed: " + run.describe();
            result.failed_run = run;
            add_load_error(result.error);
            return result;
        }
        // Only an entry point can refuse the load; a TLS callback returns nothing, so its EAX is
        // not looked at.
        if (init.is_entry && run.eax() == 0) {
            result.error = name + ": entry point returned FALSE";
            add_load_error(result.error);
            std::vector<PendingInit> ignored;
            std::vector<std::uint32_t> unmap;
            // The refusing module is dropped whatever its count was, and its detach calls are
            // discarded, so it is unmapped without being told.
            internals_->modules[init.module].references = 1;
            release_library(init.module, ignored, unmap);
            for (std::uint32_t h : unmap) unmap_module(h);
            return result;
        }
    }
    result.handle = handle;
    return result;
}

RunResult Process::free_library(std::uint32_t handle) {
    std::vector<PendingInit> detaches;
    std::vector<std::uint32_t> unmap;
    release_library(handle, detaches, unmap);
    RunResult last;
    // This prepared success, with EAX 1, is what the caller gets when no detach code has to run:
    // references remain, or the handle is a stub library or unknown.
    last.status = RunStatus::Returned;
    last.registers.eax = 1;
    for (const auto& detach : detaches) {
        last = call(detach.function, detach.args, Convention::Stdcall);
        // A failed detach skips the remaining ones, but all listed modules are still unmapped
        // below, and the failed run is returned.
        if (!last.ok()) break;
    }
    for (std::uint32_t h : unmap) unmap_module(h);
    return last;
}

}  // namespace emu
