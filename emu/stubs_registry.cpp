// advapi32's registry calls on the registry of the process
// (emu/registry.hpp): keys opened and created below the predefined root keys,
// values read and written, with the system's error codes: a subkey named with
// a leading backslash is a bad path, a value is read or written only through
// a handle opened with the access for it, and a value query with a buffer
// needs the size of that buffer.
#include <optional>

#include <cstring>

#include "emu/process_internals.hpp"

namespace emu {

namespace {

constexpr std::uint32_t kErrorSuccess = 0, kErrorFileNotFound = 2, kErrorAccessDenied = 5, kErrorInvalidHandle = 6,
                        kErrorInvalidParameter = 87, kErrorBadPathname = 161, kErrorMoreData = 234;
constexpr std::uint32_t kCreatedNewKey = 1, kOpenedExistingKey = 2;
constexpr std::uint32_t kKeyQueryValue = 0x1, kKeySetValue = 0x2, kKeyCreateSubKey = 0x4, kKeyAllAccess = 0xF003F;
constexpr std::uint32_t kGenericRead = 0x80000000, kGenericWrite = 0x40000000, kGenericAll = 0x10000000,
                        kKeyRead = 0x20019, kKeyWrite = 0x20006;

// The full path of a key handle (a root key or an open key), or "".
std::string key_path(Process& p, std::uint32_t handle) {
    if (std::string root = Registry::root_name(handle); !root.empty()) return root;
    const auto& keys = p.internals().registry_keys;
    const auto it = keys.find(handle);
    return it == keys.end() ? std::string() : it->second;
}

// The access a key handle gives: a root key every access, an open key what it was opened with.
std::uint32_t key_access(Process& p, std::uint32_t handle) {
    if (!Registry::root_name(handle).empty()) return kKeyAllAccess;
    const auto& access = p.internals().registry_key_access;
    const auto it = access.find(handle);
    return it == access.end() ? 0 : it->second;
}

// The generic rights as the registry maps them.
std::uint32_t specific_access(std::uint32_t access) {
    if (access & kGenericAll) access |= kKeyAllAccess;
    if (access & kGenericRead) access |= kKeyRead;
    if (access & kGenericWrite) access |= kKeyWrite;
    return access & ~(kGenericAll | kGenericRead | kGenericWrite);
}

// The full path of a subkey of an open key, or "" when the name is bad:
// below a key, a name that starts with a backslash names nothing.
std::optional<std::string> subkey_path(Process& p, std::uint32_t handle, std::uint32_t subkey) {
    const std::string base = key_path(p, handle);
    if (subkey == 0) return base;
    std::string name = p.guest_read_string(subkey);
    if (!name.empty() && name.front() == '\\') return std::nullopt;
    return name.empty() ? base : base + "\\" + name;
}

std::uint32_t open_key(Process& p, const std::string& path, std::uint32_t access) {
    auto& in = p.internals();
    const std::uint32_t handle = in.next_registry_key += 4;
    in.registry_keys[handle] = path;
    in.registry_key_access[handle] = specific_access(access);
    return handle;
}

void write_out(CallContext& c, std::uint32_t pointer, std::uint32_t value) {
    if (pointer != 0) c.process().guest_write_u32(pointer, value, c.caller_module());
}

}  // namespace

void add_advapi32_stubs(std::vector<StubDefinition>& stubs) {
    auto def = [&](const char* name, unsigned args, StubHandler handler) {
        stubs.push_back({"advapi32.dll", name, Convention::Stdcall, args, std::move(handler), 0, {}});
    };
    def("RegOpenKeyExA", 5, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        if (key_path(p, c.arg(0)).empty()) return kErrorInvalidHandle;
        const auto path = subkey_path(p, c.arg(0), c.arg(1));
        if (!path) return kErrorBadPathname;
        if (!p.registry().key_exists(*path)) return kErrorFileNotFound;
        write_out(c, c.arg(4), open_key(p, *path, c.arg(3)));
        return kErrorSuccess;
    });
    def("RegCreateKeyExA", 9, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        if (key_path(p, c.arg(0)).empty()) return kErrorInvalidHandle;
        const auto path = subkey_path(p, c.arg(0), c.arg(1));
        if (!path) return kErrorBadPathname;
        if (!p.registry().key_exists(*path) && (key_access(p, c.arg(0)) & kKeyCreateSubKey) == 0)
            return kErrorAccessDenied;
        const bool created = p.registry().create_key(*path);
        write_out(c, c.arg(7), open_key(p, *path, c.arg(5)));
        write_out(c, c.arg(8), created ? kCreatedNewKey : kOpenedExistingKey);
        return kErrorSuccess;
    });
    // The wide form gives a string value (REG_SZ, REG_EXPAND_SZ, held as
    // UTF-8) in UTF-16, with its zero.
    auto query_value = [](CallContext& c, bool wide) -> std::uint32_t {
        Process& p = c.process();
        const std::string path = key_path(p, c.arg(0));
        if (path.empty()) return kErrorInvalidHandle;
        const std::uint32_t reserved = c.arg(2), data = c.arg(4), size_pointer = c.arg(5);
        // A buffer without its size cannot be filled: refused before anything is looked at.
        if (reserved != 0 || (data != 0 && size_pointer == 0)) return kErrorInvalidParameter;
        if ((key_access(p, c.arg(0)) & kKeyQueryValue) == 0) return kErrorAccessDenied;
        std::string name;
        if (c.arg(1) != 0) name = wide ? utf8_of_wide(p, c.arg(1)) : p.guest_read_string(c.arg(1));
        auto value = p.registry().value(path, name);
        if (!value) return kErrorFileNotFound;
        constexpr std::uint32_t kRegString = 1, kRegExpandString = 2;
        if (wide && (value->type == kRegString || value->type == kRegExpandString)) {
            std::string text(value->data.begin(), value->data.end());
            text.resize(std::strlen(text.c_str()));
            std::vector<std::uint8_t> units;
            for (char16_t unit : utf16_of_utf8(text)) {
                units.push_back(static_cast<std::uint8_t>(unit));
                units.push_back(static_cast<std::uint8_t>(unit >> 8));
            }
            units.insert(units.end(), {0, 0});
            value->data = std::move(units);
        }
        write_out(c, c.arg(3), value->type);
        if (size_pointer == 0) return kErrorSuccess;
        const std::uint32_t capacity = p.guest_read_u32(size_pointer);
        const auto size = static_cast<std::uint32_t>(value->data.size());
        write_out(c, size_pointer, size);
        if (data == 0) return kErrorSuccess;
        if (capacity < size) return kErrorMoreData;
        p.guest_write(data, value->data, c.caller_module());
        return kErrorSuccess;
    };
    def("RegQueryValueExA", 6, [query_value](CallContext& c) { return query_value(c, false); });
    def("RegQueryValueExW", 6, [query_value](CallContext& c) { return query_value(c, true); });
    def("RegSetValueExA", 6, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        const std::string path = key_path(p, c.arg(0));
        if (path.empty()) return kErrorInvalidHandle;
        if ((key_access(p, c.arg(0)) & kKeySetValue) == 0) return kErrorAccessDenied;
        const std::string name = c.arg(1) == 0 ? std::string() : p.guest_read_string(c.arg(1));
        RegistryValue value;
        value.type = c.arg(3);
        value.data = p.guest_read(c.arg(4), c.arg(5));
        p.registry().set_value(path, name, std::move(value));
        return kErrorSuccess;
    });
    def("RegCloseKey", 1, [](CallContext& c) -> std::uint32_t {
        if (!Registry::root_name(c.arg(0)).empty()) return kErrorSuccess;
        c.process().internals().registry_key_access.erase(c.arg(0));
        return c.process().internals().registry_keys.erase(c.arg(0)) != 0 ? kErrorSuccess : kErrorInvalidHandle;
    });
}

}  // namespace emu
