# Turns one assembled code block into a C++ header: its bytes and its named
# fix-up points, read from the assembler's map file.
#
# Fix-up labels (made by the macros of blocks/block.inc):
#   fx_ah_<address>_<n>  absolute, host address (base layout), at the label
#   fx_ao_<symbol>_<n>   absolute, address of an opbridge symbol, at the label
#   fx_rh_<address>_<n>  relative, host routine, displacement ends at the label
#   fx_ro_<symbol>_<n>   relative, opbridge block or routine, ends at the label
#
# Usage: cmake -DBIN=... -DMAP=... -DNAME=... -DOUT=... -P block_header.cmake
foreach(var BIN MAP NAME OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "block_header.cmake: ${var} not set")
  endif()
endforeach()

file(READ ${BIN} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")

file(STRINGS ${MAP} map_lines REGEX "fx_(a|r)(h|o)_")
set(fixups "")
set(count 0)
foreach(line ${map_lines})
  if(NOT line MATCHES "^ *([0-9A-Fa-f]+) +[0-9A-Fa-f]+ +fx_(a|r)(h|o)_(.+)_([0-9]+)$")
    message(FATAL_ERROR "block_header.cmake: unreadable fix-up line '${line}' in ${MAP}")
  endif()
  set(offset "0x${CMAKE_MATCH_1}")
  if(CMAKE_MATCH_2 STREQUAL "a")
    set(kind_word "Absolute")
  else()
    set(kind_word "Relative")
  endif()
  if(CMAKE_MATCH_3 STREQUAL "h")
    string(APPEND fixups "    {FixupKind::${kind_word}Host, ${offset}, ${CMAKE_MATCH_4}u, nullptr},\n")
  else()
    string(APPEND fixups "    {FixupKind::${kind_word}Own, ${offset}, 0, \"${CMAKE_MATCH_4}\"},\n")
  endif()
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  set(fixups "    {FixupKind::AbsoluteHost, 0, 0, nullptr},  // unused: the block has no fix-ups\n")
endif()

file(WRITE ${OUT}.tmp "// Made by the build from blocks/${NAME}.asm; do not edit.
#pragma once

#include \"opbridge/block_template.hpp\"

namespace opbridge::blocks {

inline constexpr std::uint8_t k${NAME}Code[${size}] = {
    ${bytes}
};

inline constexpr FixupPoint k${NAME}Fixups[] = {
${fixups}};

inline constexpr BlockTemplate k${NAME}{\"${NAME}\", k${NAME}Code, ${size}, k${NAME}Fixups, ${count}};

}  // namespace opbridge::blocks
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
