/*
 * Keeps registry keys in one map, indexed by the path in lower case without trailing backslashes,
 * with the spelling of the first creation beside it for listing. Writers go through create_key, so
 * the key and the keys above it exist before a value is stored; readers fold names the same way
 * and create nothing. Text is held as bytes with a zero at the end, which set_string appends and
 * text() cuts off again.
 */
#include "emu/registry.hpp"

#include <cctype>

namespace emu {

namespace {

std::string key_of(std::string path) {
    while (!path.empty() && path.back() == '\\') path.pop_back();
    // tolower is undefined for negative values other than EOF, so bytes above 0x7F pass through
    // unsigned char first.
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path;
}

}  // namespace

std::string RegistryValue::text() const {
    std::string text(data.begin(), data.end());
    if (const auto end = text.find('\0'); end != std::string::npos) text.resize(end);
    return text;
}

bool Registry::create_key(const std::string& key) {
    std::string path = key;
    while (!path.empty() && path.back() == '\\') path.pop_back();
    bool created = false;
    // Walks the prefixes: A\B\C gives A, then A\B, then the full path, where find returns npos and
    // the loop ends. The last pass decides the result, so created speaks of the full path alone.
    for (std::size_t at = path.find('\\');; at = path.find('\\', at + 1)) {
        const std::string part = path.substr(0, at);
        auto [it, added] = keys_.try_emplace(key_of(part));
        if (added) it->second.name = part;
        created = added;
        if (at == std::string::npos) break;
    }
    return created;
}

bool Registry::key_exists(const std::string& key) const { return keys_.count(key_of(key)) != 0; }

void Registry::set_value(const std::string& key, const std::string& name, RegistryValue value) {
    create_key(key);
    keys_[key_of(key)].values[key_of(name)] = {name, std::move(value)};
}

void Registry::set_string(const std::string& key, const std::string& name, const std::string& text) {
    RegistryValue value;
    value.type = kRegString;
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    set_value(key, name, std::move(value));
}

std::optional<RegistryValue> Registry::value(const std::string& key, const std::string& name) const {
    const auto it = keys_.find(key_of(key));
    if (it == keys_.end()) return std::nullopt;
    const auto value = it->second.values.find(key_of(name));
    if (value == it->second.values.end()) return std::nullopt;
    return value->second.second;
}

std::vector<std::string> Registry::keys() const {
    std::vector<std::string> names;
    for (const auto& [lower, key] : keys_) names.push_back(key.name);
    return names;
}

std::string Registry::root_name(std::uint32_t handle) {
    switch (handle) {
        case 0x80000000u: return "HKEY_CLASSES_ROOT";
        case 0x80000001u: return "HKEY_CURRENT_USER";
        case 0x80000002u: return "HKEY_LOCAL_MACHINE";
        case 0x80000003u: return "HKEY_USERS";
        default: return {};
    }
}

}  // namespace emu
