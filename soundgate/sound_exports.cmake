# The one list of the sound library's functions (sound_exports.txt), read for
# the two libraries made from it: soundgate's forwarders and the stand-in of
# the real library.
#
# sound_exports_read(<prefix>) sets <prefix>_NAMES (in list order) and, per
# name, <prefix>_BYTES_<name>: the decorated byte count, or "variable".
set(SOUND_EXPORTS_FILE ${CMAKE_CURRENT_LIST_DIR}/sound_exports.txt)

function(sound_exports_read prefix)
  file(STRINGS ${SOUND_EXPORTS_FILE} lines REGEX "^[A-Za-z]")
  set(names)
  foreach(line ${lines})
    if(NOT line MATCHES "^([A-Za-z0-9_]+)[ \t]+([0-9]+|variable)[ \t]*$")
      message(FATAL_ERROR "sound_exports.txt: bad line: ${line}")
    endif()
    set(name ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_2 STREQUAL "variable")
      set(bytes variable)
    else()
      math(EXPR bytes "${CMAKE_MATCH_2} * 4")
    endif()
    list(APPEND names ${name})
    set(${prefix}_BYTES_${name} ${bytes} PARENT_SCOPE)
  endforeach()
  set(${prefix}_NAMES ${names} PARENT_SCOPE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SOUND_EXPORTS_FILE})
endfunction()

# The export name of a function: _name@bytes, or the name itself for the
# undecorated variadic ones.
function(sound_export_decorated prefix name out)
  if(${prefix}_BYTES_${name} STREQUAL "variable")
    set(${out} ${name} PARENT_SCOPE)
  else()
    set(${out} _${name}@${${prefix}_BYTES_${name}} PARENT_SCOPE)
  endif()
endfunction()
