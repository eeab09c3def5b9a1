/*
 * Defines the values whose addresses go into host instructions, with C linkage and constant
 * initialisation, so they are ready before any start-up code runs. Two floats are given by their
 * bits to fix them exactly.
 */
#include "soundgate/own_data.hpp"

#include <bit>

extern "C" {
constinit const float sg_constant_72 = 72.0f;
constinit const float sg_constant_0_4 = 0.4f;
constinit const float sg_constant_40 = 40.0f;
constinit const float sg_constant_0_75 = 0.75f;
constinit const float sg_constant_1_3 = 1.3f;
constinit const float sg_constant_1000 = 1000.0f;
constinit const float sg_constant_0_00122768 = std::bit_cast<float>(0x3AA0EA1Bu);
constinit const float sg_constant_0_00223214 = std::bit_cast<float>(0x3B124918u);
constinit std::uint8_t sg_zero_block[8] = {};

constinit const std::uint8_t sg_loading_screen_order[16] = {1, 2, 3, 7, 4, 5, 8, 6, 10, 9, 13, 12, 11, 14, 2, 15};
}
