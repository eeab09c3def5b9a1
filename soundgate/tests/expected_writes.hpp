// What the patch set must write into the host of one release, built from the
// stand-in host's transcription of the patch set (standin/host/places/
// soundgate_patch_set.hpp, which soundgate does not use) and from the values
// typed here. Bytes whose value is an address of soundgate's own (its
// constants, routines and order table) are listed with what must lie there.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "standin/host/host_image.hpp"

namespace soundgate::test {

// A 32-bit host word that must hold an address inside soundgate.
struct OwnWord {
    enum class Kind {
        Constant,    // a pool constant with `bits`
        ZeroBlock,   // the 8 writable zero bytes
        OrderTable,  // the 16 bytes of the loading screens' order
        Jump,        // E9 and a displacement into soundgate's code (the word is the displacement at site + 1)
        Call,        // a call's displacement into soundgate's code (the host's E8 stays)
        Code,        // a script-table entry: an absolute address of soundgate's code
    };
    Kind kind;
    std::uint32_t bits = 0;
};

struct ExpectedWrites {
    std::map<std::uint32_t, std::uint8_t> bytes;   // translated address -> final value
    std::map<std::uint32_t, OwnWord> own_words;    // translated address of the word -> what it must hold
    std::uint32_t draw = 0;                        // translated address of the loading-screen draw (4 bytes)

    bool covers(std::uint32_t address) const;
};

// The redirected operands (base layout) and what each must point at, typed
// from the patch set's table.
std::map<std::uint32_t, OwnWord> redirected_operands();

ExpectedWrites expected_writes(standin::Variant variant);

class Soundgate;

// After the host's entry ran: soundgate, and only soundgate, wrote exactly
// the bytes of the patch set, each with its value; every word that holds an
// address of soundgate's own leads to what it must; the draw is the one the
// process's pseudo-random generator gives; the entry's bytes are back.
void expect_patch_set_applied(const Soundgate& sg);

}  // namespace soundgate::test
