// What every opcode module shares: its start-up registration and the class
// declaration of a plain hook.
#pragma once

#include "opbridge/uOpcodeHook.hpp"

namespace opbridge {

// The module's start-up code appends its opcode to the opcode list. The
// list's order is load-bearing (a table-extending hook copies a table that
// must already hold the entries of the plain hooks before it), so each
// module's start-up runs at its place in the list, not in link order.
#define OPBRIDGE_REGISTER_OPCODE(opcode, position)                                         \
    namespace {                                                                            \
    struct ModuleStartup {                                                                 \
        ModuleStartup() { ::opbridge::RegisterOpcode(opcode); }                            \
    };                                                                                     \
    ModuleStartup module_startup __attribute__((init_priority(1000 + (position))));        \
    }

// A plain hook: one block in one dispatch slot of the host's own table.
#define OPBRIDGE_PLAIN_HOOK(NNNN, slot_address)                                            \
    class TOpcode##NNNN##Hook final : public TOpcodeHook {                                 \
    protected:                                                                             \
        bool BuildCode() override { return BuildPlain(0x##NNNN, slot_address, blocks::Opcode##NNNN); } \
    };                                                                                     \
    TOpcodeHook* NewOpcode##NNNN##Hook() { return new TOpcode##NNNN##Hook; }

}  // namespace opbridge
