// soundgate's machine code as C++ sees it: routines of its assembly (asm/)
// that host code enters by a jump, a call or a script-table entry, with the
// host's registers and stack. C++ only takes their addresses.
#pragma once

namespace soundgate {

using HostCode = void();

}  // namespace soundgate
