// advapi32's registry calls on the registry of the process
// (emu/registry.hpp): keys opened and created below the predefined root keys,
// values read and written, with the system's error codes.
#include "emu/process_internals.hpp"

namespace emu {

namespace {

constexpr std::uint32_t kErrorSuccess = 0, kErrorFileNotFound = 2, kErrorInvalidHandle = 6, kErrorMoreData = 234;
constexpr std::uint32_t kCreatedNewKey = 1, kOpenedExistingKey = 2;

// The full path of a key handle (a root key or an open key), or "".
std::string key_path(Process& p, std::uint32_t handle) {
    if (std::string root = Registry::root_name(handle); !root.empty()) return root;
    const auto& keys = p.internals().registry_keys;
    const auto it = keys.find(handle);
    return it == keys.end() ? std::string() : it->second;
}

std::string subkey_path(Process& p, std::uint32_t handle, std::uint32_t subkey) {
    const std::string base = key_path(p, handle);
    if (base.empty() || subkey == 0) return base;
    std::string name = p.guest_read_string(subkey);
    while (!name.empty() && name.front() == '\\') name.erase(name.begin());
    return name.empty() ? base : base + "\\" + name;
}

std::uint32_t open_key(Process& p, const std::string& path) {
    auto& in = p.internals();
    const std::uint32_t handle = in.next_registry_key += 4;
    in.registry_keys[handle] = path;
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
        const std::string path = subkey_path(p, c.arg(0), c.arg(1));
        if (!p.registry().key_exists(path)) return kErrorFileNotFound;
        write_out(c, c.arg(4), open_key(p, path));
        return kErrorSuccess;
    });
    def("RegCreateKeyExA", 9, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        if (key_path(p, c.arg(0)).empty()) return kErrorInvalidHandle;
        const std::string path = subkey_path(p, c.arg(0), c.arg(1));
        const bool created = p.registry().create_key(path);
        write_out(c, c.arg(7), open_key(p, path));
        write_out(c, c.arg(8), created ? kCreatedNewKey : kOpenedExistingKey);
        return kErrorSuccess;
    });
    def("RegQueryValueExA", 6, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        const std::string path = key_path(p, c.arg(0));
        if (path.empty()) return kErrorInvalidHandle;
        const std::string name = c.arg(1) == 0 ? std::string() : p.guest_read_string(c.arg(1));
        const auto value = p.registry().value(path, name);
        if (!value) return kErrorFileNotFound;
        write_out(c, c.arg(3), value->type);
        const std::uint32_t size_pointer = c.arg(5), data = c.arg(4);
        if (size_pointer == 0) return data == 0 ? kErrorSuccess : 998;  // ERROR_NOACCESS
        const std::uint32_t capacity = p.guest_read_u32(size_pointer);
        const auto size = static_cast<std::uint32_t>(value->data.size());
        write_out(c, size_pointer, size);
        if (data == 0) return kErrorSuccess;
        if (capacity < size) return kErrorMoreData;
        p.guest_write(data, value->data, c.caller_module());
        return kErrorSuccess;
    });
    def("RegSetValueExA", 6, [](CallContext& c) -> std::uint32_t {
        Process& p = c.process();
        const std::string path = key_path(p, c.arg(0));
        if (path.empty()) return kErrorInvalidHandle;
        const std::string name = c.arg(1) == 0 ? std::string() : p.guest_read_string(c.arg(1));
        RegistryValue value;
        value.type = c.arg(3);
        value.data = p.guest_read(c.arg(4), c.arg(5));
        p.registry().set_value(path, name, std::move(value));
        return kErrorSuccess;
    });
    def("RegCloseKey", 1, [](CallContext& c) -> std::uint32_t {
        if (!Registry::root_name(c.arg(0)).empty()) return kErrorSuccess;
        return c.process().internals().registry_keys.erase(c.arg(0)) != 0 ? kErrorSuccess : kErrorInvalidHandle;
    });
}

}  // namespace emu
