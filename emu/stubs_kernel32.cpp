// kernel32 as the emulated process offers it: one thread, the loader of
// Process, page protection, heaps, TLS, time and the debug output.
#include <algorithm>
#include <map>
#include <memory>

#include "emu/process_internals.hpp"

namespace emu {

// The last error lives in two places: in Process, where the stub of GetLastError reads it, and in
// the TEB at offset 0x34, for emulated code that reads it there directly. Stubs set errors through
// this function so that the two stay equal.
void set_error(Process& p, std::uint32_t code) {
    p.set_last_error(code);
    p.write_u32(kTebAddress + 0x34, code);
}

namespace {

// Encodes one code point in one to four bytes: the first carries the length and the top bits, each
// further byte six bits. 0xE9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9. Surrogates are not
// refused; a lone one becomes three bytes.
void append_utf8(std::string& text, std::uint32_t c) {
    if (c < 0x80) {
        text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (c >> 6)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (c >> 12)));
        text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (c >> 18)));
        text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The code points of UTF-8 text; a malformed byte stands for itself.
std::vector<std::uint32_t> code_points(const std::string& text) {
    std::vector<std::uint32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The first byte tells the length of its sequence. A continuation byte (0x80 to 0xBF) gets
        // length 0 and, like ASCII with 1, is taken alone below, as is the start of a sequence
        // that the end of the text cuts off.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length <= 1 || i + length > text.size()) {
            points.push_back(lead);
            ++i;
            continue;
        }
        // The mask keeps the payload of the first byte: for length 2 it is 0x1F, so C3 A9 starts
        // with 3 and becomes 3 << 6 | 0x29 = 0xE9.
        std::uint32_t c = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        points.push_back(c);
        i += length;
    }
    return points;
}

}  // namespace

// Reads one UTF-16 unit at a time up to the zero unit, so it touches no guest memory past the
// text, except for the unit that follows a high surrogate.
std::string utf8_of_wide(Process& p, std::uint32_t address) {
    std::string text;
    for (std::uint32_t at = address;; at += 2) {
        const auto b = p.guest_read(at, 2);
        std::uint32_t c = b[0] | (b[1] << 8);
        if (c == 0) return text;
        if (c >= 0xD800 && c < 0xDC00) {
            const auto low = p.guest_read(at + 2, 2);
            const std::uint32_t second = low[0] | (low[1] << 8);
            if (second >= 0xDC00 && second < 0xE000) {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra step of `at` then skips the second unit. A high surrogate
                // without its partner is encoded as it stands.
                c = 0x10000 + ((c - 0xD800) << 10) + (second - 0xDC00);
                at += 2;
            }
        }
        append_utf8(text, c);
    }
}

// Takes each byte as the code point of the same number, whatever code page the system settings
// name. Bytes from 0x80 up become two bytes, so the result can be longer than the input.
std::string utf8_of_code_page(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) append_utf8(text, c);
    return text;
}

// The reverse of utf8_of_code_page, with one byte per code point. Code points from 0x100 up have
// no byte and become '?', so only text below that survives the way there and back.
std::string code_page_of_utf8(const std::string& text) {
    std::string bytes;
    for (std::uint32_t c : code_points(text)) bytes.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    return bytes;
}

// Code points above 0xFFFF become two units: 0x1F600 less 0x10000 is 0xF600, whose upper ten bits
// 0x3D give D83D and lower ten 0x200 give DE00.
std::u16string utf16_of_utf8(const std::string& text) {
    std::u16string wide;
    for (std::uint32_t c : code_points(text)) {
        if (c < 0x10000) {
            wide.push_back(static_cast<char16_t>(c));
        } else {
            wide.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return wide;
}

namespace {

constexpr std::uint32_t kUtf8CodePage = 65001;

std::string utf8_of_utf16(const std::u16string& units) {
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
        append_utf8(text, c);
    }
    return text;
}

constexpr std::uint32_t kTlsSlots = 0xE10;  // TEB offset of the 64 TLS slots
// A fixed value handed out as the handle of the heap. The heap stubs below do not look at the
// handle they are given, so the value matters only to the guest.
constexpr std::uint32_t kProcessHeap = 0x00150000;

// Differs from utf8_of_wide in giving exactly one byte per unit, with '?' for units from 0x100 up.
// A surrogate pair thus becomes two question marks.
std::string wide_string(Process& p, std::uint32_t address) {
    std::string text;
    for (std::uint32_t at = address;; at += 2) {
        const auto b = p.guest_read(at, 2);
        const unsigned c = b[0] | (b[1] << 8);
        if (c == 0) return text;
        text.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    }
}

void write_out_u32(CallContext& c, std::uint32_t pointer, std::uint32_t value) {
    if (pointer != 0) c.process().guest_write_u32(pointer, value, c.caller_module());
}

// English Windows' message texts, line end included.
const std::string* system_message(std::uint32_t code) {
    static const std::map<std::uint32_t, std::string> messages = {
        {0, "The operation completed successfully.\r\n"},
        {2, "The system cannot find the file specified.\r\n"},
        {3, "The system cannot find the path specified.\r\n"},
        {5, "Access is denied.\r\n"},
        {6, "The handle is invalid.\r\n"},
        {8, "Not enough memory resources are available to process this command.\r\n"},
        {32, "The process cannot access the file because it is being used by another process.\r\n"},
        {80, "The file exists.\r\n"},
        {87, "The parameter is incorrect.\r\n"},
        {112, "There is not enough space on the disk.\r\n"},
        {122, "The data area passed to a system call is too small.\r\n"},
        {126, "The specified module could not be found.\r\n"},
        {127, "The specified procedure could not be found.\r\n"},
        {183, "Cannot create a file when that file already exists.\r\n"},
        {193, "%1 is not a valid Win32 application.\r\n"},
        {267, "The directory name is invalid.\r\n"},
        {299, "Only part of a ReadProcessMemory or WriteProcessMemory request was completed.\r\n"},
        {487, "Attempt to access invalid address.\r\n"},
        {998, "Invalid access to memory location.\r\n"},
    };
    const auto it = messages.find(code);
    return it == messages.end() ? nullptr : &it->second;
}

// `flags`: LoadLibraryEx's; LOAD_LIBRARY_SEARCH_* ones search as they say
// for this call (0: the process's search).
std::uint32_t load_library(CallContext& c, const std::string& name, std::uint32_t flags = 0) {
    Process& p = c.process();
    std::vector<Process::PendingInit> inits;
    std::string error;
    if (name.find_first_of("/\\") == std::string::npos) p.add_library_search({name, p.library_search_folders(flags)});
    p.internals().call_search_flags = flags;
    const std::uint32_t handle = p.map_library(name, inits, error);
    p.internals().call_search_flags = 0;
    if (handle == 0) {
        p.add_load_error("LoadLibrary(\"" + name + "\"): " + error);
        set_error(p, p.last_error() == 0 ? 126 : p.last_error());
        return 0;
    }
    if (inits.empty()) return handle;
    std::vector<CallContext::Call> calls;
    for (const auto& init : inits) calls.push_back({init.function, init.args, Convention::Stdcall});
    auto failed = std::make_shared<std::optional<std::uint32_t>>();
    c.then_call(
        std::move(calls),
        [inits, failed](std::uint32_t eax, std::size_t index) {
            if (inits[index].is_entry && eax == 0) {
                *failed = inits[index].module;
                return false;
            }
            return true;
        },
        [&p, handle, name, failed]() -> std::uint32_t {
            if (!*failed) return handle;
            const Module* m = p.module(**failed);
            p.add_load_error("LoadLibrary(\"" + name + "\"): " + (m ? m->name : hex32(**failed)) + ": entry point returned FALSE");
            std::vector<Process::PendingInit> ignored;
            std::vector<std::uint32_t> unmap;
            p.release_library(handle, ignored, unmap);
            for (std::uint32_t h : unmap) p.unmap_module(h);
            set_error(p, 1114);
            return 0;
        });
    return 0;
}

std::string narrow_path(CallContext& c, unsigned index) {
    return utf8_of_code_page(c.process().guest_read_string(c.arg(index)));
}

// The Windows path of the module GetModuleFileName asks for (UTF-8), or none.
std::optional<std::string> module_path(CallContext& c) {
    Process& p = c.process();
    // A zero handle stands for the main module, as in GetProcAddress below.
    const std::uint32_t handle = c.arg(0) == 0 ? p.main_module() : c.arg(0);
    const Module* m = p.module(handle);
    // An empty buffer is refused here because put_module_path needs room for at least the zero: it
    // computes capacity - 1, which would wrap.
    if (m == nullptr || c.arg(2) == 0) {
        set_error(p, 126);
        return std::nullopt;
    }
    return m->windows_path.empty() ? "C:\\Game\\" + m->name : m->windows_path;
}

// Writes the path's code units (`unit` bytes each) and a zero into the
// caller's buffer of c.arg(2) units. As the system: a path that does not fit
// is cut, its last unit the zero, with ERROR_INSUFFICIENT_BUFFER.
std::uint32_t put_module_path(CallContext& c, std::vector<std::uint8_t> units, std::size_t unit) {
    Process& p = c.process();
    // Lengths are in units, not bytes, so one routine serves both the narrow and the wide form.
    // The zero needs a unit too: a path of 10 units does not fit a capacity of 10 and is cut to 9,
    // with result 10. With a capacity of 11 the result is also 10, so only the last error tells
    // the cases apart.
    const std::size_t length = units.size() / unit, capacity = c.arg(2);
    const bool fits = length < capacity;
    units.resize(unit * (fits ? length : capacity - 1));
    units.insert(units.end(), unit, 0);
    p.guest_write(c.arg(1), units, c.caller_module());
    if (!fits) {
        set_error(p, 122);
        return static_cast<std::uint32_t>(capacity);
    }
    return static_cast<std::uint32_t>(length);
}

// Looks only at what is present and loads nothing. Libraries made of stubs are tried before mapped
// modules, so a name known as both gives the stub library's handle. A null name means the main
// module.
std::uint32_t module_handle(CallContext& c, std::uint32_t name_pointer, bool wide) {
    Process& p = c.process();
    if (name_pointer == 0) return p.main_module();
    const std::string name = wide ? utf8_of_wide(p, name_pointer) : utf8_of_code_page(p.guest_read_string(name_pointer));
    if (const std::uint32_t stub = p.stub_module_handle(name); stub != 0) return stub;
    if (const Module* m = p.find_module(name)) return m->base;
    set_error(p, 126);
    return 0;
}

}  // namespace

void add_kernel32_stubs(std::vector<StubDefinition>& stubs) {
    auto def = [&](const char* name, unsigned args, StubHandler handler) {
        stubs.push_back({"kernel32.dll", name, Convention::Stdcall, args, std::move(handler), 0, {}});
    };

    // ---- loader
    def("LoadLibraryA", 1, [](CallContext& c) { return load_library(c, narrow_path(c, 0)); });
    def("LoadLibraryW", 1, [](CallContext& c) { return load_library(c, utf8_of_wide(c.process(), c.arg(0))); });
    def("LoadLibraryExA", 3, [](CallContext& c) { return load_library(c, narrow_path(c, 0), c.arg(2)); });
    def("LoadLibraryExW", 3,
        [](CallContext& c) { return load_library(c, utf8_of_wide(c.process(), c.arg(0)), c.arg(2)); });
    // The library search: SetDllDirectory's folder ("" or a folder) takes the
    // current folder's place; NULL goes back to the standard search.
    auto set_dll_directory = [](CallContext& c, bool wide) -> std::uint32_t {
        Process& p = c.process();
        if (c.arg(0) == 0)
            p.internals().dll_directory.reset();
        else
            p.internals().dll_directory =
                wide ? utf8_of_wide(p, c.arg(0)) : utf8_of_code_page(p.guest_read_string(c.arg(0)));
        return 1;
    };
    def("SetDllDirectoryA", 1, [set_dll_directory](CallContext& c) { return set_dll_directory(c, false); });
    def("SetDllDirectoryW", 1, [set_dll_directory](CallContext& c) { return set_dll_directory(c, true); });
    def("SetDefaultDllDirectories", 1, [](CallContext& c) -> std::uint32_t {
        // Only the LOAD_LIBRARY_SEARCH_* flags of the application's, the
        // user's, the system's or the default folders are taken.
        constexpr std::uint32_t kAllowed = 0x200 | 0x400 | 0x800 | 0x1000;
        if (c.arg(0) == 0 || (c.arg(0) & ~kAllowed) != 0) {
            set_error(c.process(), 87);
            return 0;
        }
        c.process().internals().default_dll_directories = c.arg(0);
        return 1;
    });
    def("FreeLibrary", 1, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        const Module* m = p.module(c.arg(0));
        if (m == nullptr) {
            set_error(p, 6);
            return 0;
        }
        std::vector<Process::PendingInit> detaches;
        std::vector<std::uint32_t> unmap;
        p.release_library(c.arg(0), detaches, unmap);
        if (detaches.empty()) {
            for (std::uint32_t h : unmap) p.unmap_module(h);
            return 1;
        }
        std::vector<CallContext::Call> calls;
        for (const auto& d : detaches) calls.push_back({d.function, d.args, Convention::Stdcall});
        c.then_call(std::move(calls), nullptr, [&p, unmap]() -> std::uint32_t {
            for (std::uint32_t h : unmap) p.unmap_module(h);
            return 1;
        });
        return 0;
    });
    def("GetProcAddress", 2, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        const std::uint32_t handle = c.arg(0) == 0 ? p.main_module() : c.arg(0);
        const Module* m = p.module(handle);
        if (m == nullptr) {
            set_error(p, 6);
            return 0;
        }
        const std::uint32_t name_pointer = c.arg(1);
        const bool by_ordinal = name_pointer < 0x10000;
        const std::string name = by_ordinal ? std::string() : p.guest_read_string(name_pointer);
        std::uint32_t address = 0;
        std::string error;
        if (!p.resolve_export(*m, name, static_cast<std::uint16_t>(name_pointer), address, error)) {
            p.add_load_error("GetProcAddress: " + error);
            set_error(p, 127);
            return 0;
        }
        return address;
    });
    def("GetModuleHandleA", 1, [](CallContext& c) { return module_handle(c, c.arg(0), false); });
    def("GetModuleHandleW", 1, [](CallContext& c) { return module_handle(c, c.arg(0), true); });
    def("GetModuleFileNameA", 3, [](CallContext& c) -> std::uint32_t {
        const auto path = module_path(c);
        if (!path) return 0;
        const std::string narrow = code_page_of_utf8(*path);
        std::vector<std::uint8_t> units(narrow.begin(), narrow.end());
        return put_module_path(c, units, 1);
    });
    def("GetModuleFileNameW", 3, [](CallContext& c) -> std::uint32_t {
        const auto path = module_path(c);
        if (!path) return 0;
        std::vector<std::uint8_t> units;
        for (char16_t unit : utf16_of_utf8(*path)) {
            units.push_back(static_cast<std::uint8_t>(unit));
            units.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        return put_module_path(c, units, 2);
    });
    def("DisableThreadLibraryCalls", 1, [](CallContext& c) -> std::uint32_t { return c.process().module(c.arg(0)) != nullptr; });

    // ---- process and thread
    def("GetCurrentProcess", 0, [](CallContext&) { return kCurrentProcessHandle; });
    def("GetCurrentProcessId", 0, [](CallContext&) -> std::uint32_t { return kEmulatedProcessId; });
    def("GetCurrentThread", 0, [](CallContext&) { return kCurrentThreadHandle; });
    def("GetCurrentThreadId", 0, [](CallContext&) -> std::uint32_t { return kEmulatedThreadId; });
    def("GetLastError", 0, [](CallContext& c) { return c.process().last_error(); });
    def("SetLastError", 1, [](CallContext& c) -> std::uint32_t {
        set_error(c.process(), c.arg(0));
        return 0;
    });
    def("ExitProcess", 1, [](CallContext& c) -> std::uint32_t {
        c.process().exit_process(c, c.arg(0));
        return 0;
    });
    def("RaiseException", 4, [](CallContext& c) -> std::uint32_t {
        throw GuestFault{"exception raised", c.arg(0), "RaiseException code " + hex32(c.arg(0))};
    });
    def("SetUnhandledExceptionFilter", 1, [](CallContext&) -> std::uint32_t { return 0; });
    def("GetCommandLineA", 0, [](CallContext& c) -> std::uint32_t {
        auto& strings = c.process().internals().runtime_strings;
        auto [it, added] = strings.try_emplace("command line", 0);
        if (added) it->second = c.process().heap_string(c.process().options().command_line);
        return it->second;
    });
    def("GetStartupInfoA", 1, [](CallContext& c) -> std::uint32_t {
        // Started with nothing special: no window placement, no standard handles.
        std::vector<std::uint8_t> info(68, 0);
        info[0] = 68;
        c.process().guest_write(c.arg(0), info, c.caller_module());
        return 0;
    });
    // Nothing else runs: the wait only moves the system's clock on.
    def("Sleep", 1, [](CallContext& c) -> std::uint32_t {
        c.process().system().tick_count += c.arg(0);
        return 0;
    });

    // ---- memory
    def("VirtualProtect", 4, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        if (c.arg(3) == 0 || !p.writable(c.arg(3), 4)) {
            set_error(p, 998);
            return 0;
        }
        // One basic protection in the low byte (and only the modifier bits
        // above it), else the request itself is invalid.
        const std::uint32_t basic = c.arg(2) & 0xFF;
        if (basic == 0 || (basic & (basic - 1)) != 0 || (c.arg(2) & ~0x7FFu) != 0) {
            set_error(p, 87);
            return 0;
        }
        std::uint32_t old = 0;
        if (!p.virtual_protect(c.arg(0), c.arg(1), c.arg(2), old)) {
            set_error(p, c.arg(1) == 0 ? 87 : 487);
            return 0;
        }
        p.guest_write_u32(c.arg(3), old, c.caller_module());
        // Another thread of the game may run now, under the new protection.
        const std::vector<std::uint32_t> others = p.calls_during_protection_change({c.arg(0), c.arg(1), old, c.arg(2)});
        if (!others.empty()) {
            std::vector<CallContext::Call> calls;
            for (std::uint32_t function : others) calls.push_back({function, {}, Convention::Cdecl});
            c.then_call(std::move(calls), nullptr, [] { return 1u; });
        }
        return 1;
    });
    def("VirtualQuery", 3, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        Process::RegionInfo info{};
        if (c.arg(2) < 28 || !p.virtual_query(c.arg(0), info)) {
            set_error(p, 87);
            return 0;
        }
        const std::uint32_t words[7] = {info.base, info.allocation_base, info.allocation_protect, info.size, info.state,
                                        info.protect, info.type};
        std::vector<std::uint8_t> bytes(28);
        for (int i = 0; i < 7; ++i)
            for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
        p.guest_write(c.arg(1), bytes, c.caller_module());
        return 28;
    });
    def("VirtualAlloc", 4, [](CallContext& c) -> std::uint32_t {
        const std::uint32_t address = c.process().virtual_alloc(c.arg(0), c.arg(1), c.arg(2), c.arg(3));
        if (address == 0) set_error(c.process(), 8);
        return address;
    });
    def("VirtualFree", 3, [](CallContext& c) -> std::uint32_t {
        constexpr std::uint32_t kRelease = 0x8000;
        if ((c.arg(2) & kRelease) == 0) return 1;  // decommit: the pages stay, as harmless
        if (c.arg(1) != 0 || !c.process().virtual_free(c.arg(0))) {
            set_error(c.process(), 487);
            return 0;
        }
        return 1;
    });
    def("FlushInstructionCache", 3, [](CallContext&) -> std::uint32_t { return 1; });
    def("GetProcessHeap", 0, [](CallContext&) { return kProcessHeap; });
    // Local memory is heap memory (FormatMessageA hands out its text in it).
    def("LocalAlloc", 2, [](CallContext& c) -> std::uint32_t {
        constexpr std::uint32_t kZeroInit = 0x40, kMoveable = 0x2;
        if (c.arg(0) & kMoveable) throw GuestFault{"unsupported call", c.arg(0), "LocalAlloc of moveable memory"};
        const std::uint32_t block = c.process().heap_alloc(c.arg(1), (c.arg(0) & kZeroInit) != 0);
        if (block == 0) set_error(c.process(), 8);
        return block;
    });
    def("LocalFree", 1, [](CallContext& c) -> std::uint32_t {
        if (c.arg(0) != 0 && !c.process().heap_free(c.arg(0)))
            throw GuestFault{"heap corruption", c.arg(0), "LocalFree of a pointer that is not a live block"};
        return 0;
    });
    def("HeapCreate", 3, [](CallContext&) { return kProcessHeap; });
    def("HeapAlloc", 3, [](CallContext& c) -> std::uint32_t {
        return c.process().heap_alloc(c.arg(2), true);
    });
    def("HeapFree", 3, [](CallContext& c) -> std::uint32_t {
        if (c.arg(2) == 0) return 1;
        if (!c.process().heap_free(c.arg(2))) throw GuestFault{"heap corruption", c.arg(2), "HeapFree of a pointer that is not a live block"};
        return 1;
    });
    def("HeapReAlloc", 4, [](CallContext& c) -> std::uint32_t {
        if (c.process().heap_size(c.arg(2)) == 0 && c.arg(2) != 0)
            throw GuestFault{"heap corruption", c.arg(2), "HeapReAlloc of a pointer that is not a live block"};
        return c.process().heap_realloc(c.arg(2), c.arg(3));
    });
    def("HeapSize", 3, [](CallContext& c) -> std::uint32_t {
        const std::uint32_t size = c.process().heap_size(c.arg(2));
        return size == 0 ? 0xFFFFFFFF : size;
    });

    // ---- synchronisation: one thread, so nothing ever waits
    for (const char* name : {"InitializeCriticalSection", "EnterCriticalSection", "LeaveCriticalSection", "DeleteCriticalSection"})
        def(name, 1, [](CallContext&) -> std::uint32_t { return 0; });
    def("InitializeCriticalSectionAndSpinCount", 2, [](CallContext&) -> std::uint32_t { return 1; });
    def("TryEnterCriticalSection", 1, [](CallContext&) -> std::uint32_t { return 1; });
    def("InterlockedIncrement", 1, [](CallContext& c) {
        const std::uint32_t v = c.process().guest_read_u32(c.arg(0)) + 1;
        c.process().guest_write_u32(c.arg(0), v, c.caller_module());
        return v;
    });
    def("InterlockedDecrement", 1, [](CallContext& c) {
        const std::uint32_t v = c.process().guest_read_u32(c.arg(0)) - 1;
        c.process().guest_write_u32(c.arg(0), v, c.caller_module());
        return v;
    });
    def("InterlockedExchange", 2, [](CallContext& c) {
        const std::uint32_t old = c.process().guest_read_u32(c.arg(0));
        c.process().guest_write_u32(c.arg(0), c.arg(1), c.caller_module());
        return old;
    });
    def("InterlockedCompareExchange", 3, [](CallContext& c) {
        const std::uint32_t old = c.process().guest_read_u32(c.arg(0));
        if (old == c.arg(2)) c.process().guest_write_u32(c.arg(0), c.arg(1), c.caller_module());
        return old;
    });

    // ---- thread-local storage (slots in the TEB, as the system keeps them)
    def("TlsAlloc", 0, [](CallContext& c) -> std::uint32_t {
        auto& used = c.process().internals().tls_used;
        for (std::uint32_t i = 0; i < used.size(); ++i)
            if (!used[i]) {
                used[i] = true;
                c.process().write_u32(kTebAddress + kTlsSlots + 4 * i, 0);
                return i;
            }
        return 0xFFFFFFFF;
    });
    def("TlsFree", 1, [](CallContext& c) -> std::uint32_t {
        auto& used = c.process().internals().tls_used;
        if (c.arg(0) >= used.size() || !used[c.arg(0)]) return 0;
        used[c.arg(0)] = false;
        return 1;
    });
    def("TlsGetValue", 1, [](CallContext& c) -> std::uint32_t {
        if (c.arg(0) >= 64) {
            set_error(c.process(), 87);
            return 0;
        }
        set_error(c.process(), 0);
        return c.process().read_u32(kTebAddress + kTlsSlots + 4 * c.arg(0));
    });
    def("TlsSetValue", 2, [](CallContext& c) -> std::uint32_t {
        if (c.arg(0) >= 64) return 0;
        c.process().write_u32(kTebAddress + kTlsSlots + 4 * c.arg(0), c.arg(1));
        return 1;
    });

    // ---- time
    def("QueryPerformanceCounter", 1, [](CallContext& c) -> std::uint32_t {
        auto& s = c.process().system();
        if (!s.performance_counter_available) return 0;
        write_out_u32(c, c.arg(0), static_cast<std::uint32_t>(s.performance_counter));
        write_out_u32(c, c.arg(0) + 4, static_cast<std::uint32_t>(s.performance_counter >> 32));
        return 1;
    });
    def("QueryPerformanceFrequency", 1, [](CallContext& c) -> std::uint32_t {
        auto& s = c.process().system();
        if (!s.performance_counter_available) return 0;
        write_out_u32(c, c.arg(0), static_cast<std::uint32_t>(s.performance_frequency));
        write_out_u32(c, c.arg(0) + 4, static_cast<std::uint32_t>(s.performance_frequency >> 32));
        return 1;
    });
    def("GetTickCount", 0, [](CallContext& c) { return c.process().system().tick_count; });
    def("GetSystemTimeAsFileTime", 1, [](CallContext& c) -> std::uint32_t {
        const std::uint64_t ticks = (static_cast<std::uint64_t>(c.process().system().time) + 11644473600ull) * 10000000ull;
        write_out_u32(c, c.arg(0), static_cast<std::uint32_t>(ticks));
        write_out_u32(c, c.arg(0) + 4, static_cast<std::uint32_t>(ticks >> 32));
        return 0;
    });

    // ---- text
    def("OutputDebugStringA", 1, [](CallContext& c) -> std::uint32_t {
        // One line per line of the text; a text without line end is one line.
        const std::string text = c.arg(0) == 0 ? std::string() : c.process().guest_read_string(c.arg(0));
        std::size_t start = 0;
        do {
            const std::size_t end = text.find('\n', start);
            std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (end == std::string::npos && !line.empty() && start != 0) c.process().add_debug_line(std::move(line));
            else if (end != std::string::npos || start == 0) c.process().add_debug_line(std::move(line));
            start = end == std::string::npos ? text.size() + 1 : end + 1;
        } while (start < text.size());
        return 0;
    });
    def("OutputDebugStringW", 1, [](CallContext& c) -> std::uint32_t {
        c.process().add_debug_line(wide_string(c.process(), c.arg(0)));
        return 0;
    });
    def("IsDBCSLeadByteEx", 2, [](CallContext&) -> std::uint32_t { return 0; });
    def("IsDBCSLeadByte", 1, [](CallContext&) -> std::uint32_t { return 0; });
    // Code page 65001 (UTF-8) as UTF-8; any other as single-byte text read as
    // Latin-1, which is what the DLLs' texts are. Back to a single-byte code
    // page, a letter beyond Latin-1 becomes '?', and the used-default flag
    // (when asked for) says so.
    def("MultiByteToWideChar", 6, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        const std::int32_t length = static_cast<std::int32_t>(c.arg(3));
        std::string text = length < 0 ? p.guest_read_string(c.arg(2)) : [&] {
            const auto b = p.guest_read(c.arg(2), static_cast<std::size_t>(length));
            return std::string(b.begin(), b.end());
        }();
        if (length < 0) text.push_back('\0');
        const std::u16string units = utf16_of_utf8(c.arg(0) == kUtf8CodePage ? text : utf8_of_code_page(text));
        const std::uint32_t capacity = c.arg(5);
        if (capacity == 0) return static_cast<std::uint32_t>(units.size());
        if (capacity < units.size()) {
            set_error(p, 122);
            return 0;
        }
        std::vector<std::uint8_t> bytes;
        for (char16_t unit : units) {
            bytes.push_back(static_cast<std::uint8_t>(unit));
            bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        p.guest_write(c.arg(4), bytes, c.caller_module());
        return static_cast<std::uint32_t>(units.size());
    });
    def("WideCharToMultiByte", 8, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        const std::int32_t length = static_cast<std::int32_t>(c.arg(3));
        std::u16string units;
        if (length < 0) {
            units = utf16_of_utf8(utf8_of_wide(p, c.arg(2)));
            units.push_back(u'\0');
        } else {
            const auto b = p.guest_read(c.arg(2), 2 * static_cast<std::size_t>(length));
            for (std::size_t i = 0; i + 1 < b.size(); i += 2) units.push_back(static_cast<char16_t>(b[i] | (b[i + 1] << 8)));
        }
        std::string text;
        bool used_default = false;
        if (c.arg(0) == kUtf8CodePage) {
            text = utf8_of_utf16(units);
        } else {
            for (char16_t unit : units) {
                used_default = used_default || unit > 0xFF;
                text.push_back(unit > 0xFF ? '?' : static_cast<char>(unit));
            }
        }
        if (c.arg(7) != 0 && c.arg(0) != kUtf8CodePage)
            p.guest_write_u32(c.arg(7), used_default ? 1 : 0, c.caller_module());
        const std::uint32_t capacity = c.arg(5);
        if (capacity == 0) return static_cast<std::uint32_t>(text.size());
        if (capacity < text.size()) {
            set_error(p, 122);
            return 0;
        }
        p.guest_write(c.arg(4), std::vector<std::uint8_t>(text.begin(), text.end()), c.caller_module());
        return static_cast<std::uint32_t>(text.size());
    });
    // The system's texts of the error codes a run can meet, as English Windows gives them.
    def("FormatMessageA", 7, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        constexpr std::uint32_t kAllocate = 0x100, kIgnoreInserts = 0x200, kFromSystem = 0x1000;
        const std::uint32_t flags = c.arg(0), code = c.arg(2), buffer = c.arg(4), size = c.arg(5);
        if ((flags & kFromSystem) == 0 || (flags & kIgnoreInserts) == 0)
            throw GuestFault{"unsupported call", flags, "FormatMessageA without FORMAT_MESSAGE_FROM_SYSTEM and IGNORE_INSERTS"};
        const std::string* text = system_message(code);
        if (text == nullptr) {
            set_error(p, 317);  // ERROR_MR_MID_NOT_FOUND
            return 0;
        }
        std::vector<std::uint8_t> bytes(text->begin(), text->end());
        bytes.push_back(0);
        if (flags & kAllocate) {
            const std::uint32_t block = p.heap_alloc(static_cast<std::uint32_t>(std::max<std::size_t>(bytes.size(), size)), false);
            p.write(block, bytes);
            p.guest_write_u32(buffer, block, c.caller_module());
        } else {
            if (size < bytes.size()) {
                set_error(p, 122);
                return 0;
            }
            p.guest_write(buffer, bytes, c.caller_module());
        }
        return static_cast<std::uint32_t>(text->size());
    });
    def("GetACP", 0, [](CallContext& c) { return c.process().system().code_page; });
    def("GetLocaleInfoA", 4, [](CallContext& c) -> std::uint32_t {
        constexpr std::uint32_t kDecimalSeparator = 0x0E;  // LOCALE_SDECIMAL
        if ((c.arg(1) & 0xFFFF) != kDecimalSeparator)
            throw GuestFault{"unsupported call", c.arg(1), "GetLocaleInfoA of a value other than the decimal separator"};
        const std::string value = c.process().system().decimal_separator;
        if (c.arg(3) == 0) return static_cast<std::uint32_t>(value.size() + 1);
        if (c.arg(3) < value.size() + 1) {
            set_error(c.process(), 122);
            return 0;
        }
        std::vector<std::uint8_t> bytes(value.begin(), value.end());
        bytes.push_back(0);
        c.process().guest_write(c.arg(2), bytes, c.caller_module());
        return static_cast<std::uint32_t>(bytes.size());
    });
    // The global atom table (the compiler's runtime keeps a shared pointer under an atom's name).
    def("GlobalAddAtomA", 1, [](CallContext& c) -> std::uint32_t {
        auto& in = c.process().internals();
        const std::string name = c.process().guest_read_string(c.arg(0));
        for (const auto& [atom, known] : in.atoms)
            if (lower(known) == lower(name)) return atom;
        in.atoms[in.next_atom] = name;
        return in.next_atom++;
    });
    def("GlobalFindAtomA", 1, [](CallContext& c) -> std::uint32_t {
        const std::string name = c.process().guest_read_string(c.arg(0));
        for (const auto& [atom, known] : c.process().internals().atoms)
            if (lower(known) == lower(name)) return atom;
        set_error(c.process(), 2);
        return 0;
    });
    def("GlobalGetAtomNameA", 3, [](CallContext& c) -> std::uint32_t {
        const auto& atoms = c.process().internals().atoms;
        const auto it = atoms.find(c.arg(0) & 0xFFFF);
        if (it == atoms.end() || c.arg(2) == 0) {
            set_error(c.process(), 6);
            return 0;
        }
        std::string name = it->second.substr(0, c.arg(2) - 1);
        std::vector<std::uint8_t> bytes(name.begin(), name.end());
        bytes.push_back(0);
        c.process().guest_write(c.arg(1), bytes, c.caller_module());
        return static_cast<std::uint32_t>(name.size());
    });
    def("GlobalDeleteAtom", 1, [](CallContext& c) -> std::uint32_t {
        c.process().internals().atoms.erase(c.arg(0) & 0xFFFF);
        return 0;
    });
    def("lstrlenA", 1, [](CallContext& c) -> std::uint32_t {
        return c.arg(0) == 0 ? 0 : static_cast<std::uint32_t>(c.process().guest_read_string(c.arg(0)).size());
    });
}

}  // namespace emu
