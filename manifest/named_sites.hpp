// The host sites that each DLL's tables name: a write that the emulator sees
// is given the name of the table row whose bytes it falls in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace manifest {

struct NamedSite {
    std::string name;
    std::uint32_t address = 0;  // base layout
    std::uint32_t length = 0;
    bool drawn = false;  // its value is drawn anew at each start
    bool fixed = false;  // the same address in every release: never translated
};

class SiteNames {
public:
    void add(std::string name, std::uint32_t address, std::uint32_t length, bool drawn = false) {
        sites_.push_back({std::move(name), address, length, drawn, false});
    }
    void add_fixed(std::string name, std::uint32_t address, std::uint32_t length) {
        sites_.push_back({std::move(name), address, length, false, true});
    }
    // The first site that holds a byte written at `address` in a release
    // whose base layout puts it at `base_address`, or null.
    const NamedSite* find(std::uint32_t base_address, std::uint32_t address) const;
    const std::vector<NamedSite>& sites() const { return sites_; }

private:
    std::vector<NamedSite> sites_;
};

// soundgate's patch set, from its own tables.
const SiteNames& soundgate_sites();
// opbridge's hooks: the dispatch entries of the host's script tables and the
// host bytes of its table-extending and routine-taking hooks.
const SiteNames& opbridge_sites();
// streetflow's value patches, byte patches, hook sites and published word.
const SiteNames& streetflow_sites();

}  // namespace manifest
