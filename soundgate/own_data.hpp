// Values of soundgate's own that host code reads once the patch set has
// pointed host instructions at them: the constant pool and the loading
// screens' order table. Their addresses are soundgate's and never translated.
#pragma once

#include <cstdint>

extern "C" {
// The constant pool.
extern const float sg_constant_72;
extern const float sg_constant_0_4;
extern const float sg_constant_40;
extern const float sg_constant_0_75;
extern const float sg_constant_1_3;
extern const float sg_constant_1000;
extern const float sg_constant_0_00122768;
extern const float sg_constant_0_00223214;
extern std::uint8_t sg_zero_block[8];  // writable

// The order of the loading screens.
extern const std::uint8_t sg_loading_screen_order[16];
}
