// The registry of the emulated process: keys named by their full path from a
// root key ("HKEY_CURRENT_USER\Software\Microsoft\..."), letter case ignored
// as Windows does, each with named values of a type and bytes. Empty until a
// test (or emulated code) creates keys.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace emu {

inline constexpr std::uint32_t kRegString = 1;        // REG_SZ
inline constexpr std::uint32_t kRegExpandString = 2;  // REG_EXPAND_SZ
inline constexpr std::uint32_t kRegDword = 4;         // REG_DWORD

struct RegistryValue {
    std::uint32_t type = kRegString;
    std::vector<std::uint8_t> data;  // as stored (a string with its zero byte)
    std::string text() const;        // a string value without its zero byte
};

class Registry {
public:
    // Creates the key and the keys above it; true when it did not exist.
    bool create_key(const std::string& key);
    bool key_exists(const std::string& key) const;
    void set_value(const std::string& key, const std::string& name, RegistryValue value);
    // A string value (REG_SZ), its key created when missing.
    void set_string(const std::string& key, const std::string& name, const std::string& text);
    std::optional<RegistryValue> value(const std::string& key, const std::string& name) const;
    // Every key, as created (in its spelling), for a test to look at.
    std::vector<std::string> keys() const;

    // The name of a predefined root key handle (0x80000001 -> "HKEY_CURRENT_USER"), or "".
    static std::string root_name(std::uint32_t handle);

private:
    struct Key {
        std::string name;  // full path as first created
        std::map<std::string, std::pair<std::string, RegistryValue>> values;  // lower-case name -> (name, value)
    };
    std::map<std::string, Key> keys_;  // lower-case full path -> key
};

}  // namespace emu
