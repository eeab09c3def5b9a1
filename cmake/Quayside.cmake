# Helpers shared by the folders' build files.

# A DLL without the C runtime: only kernel32 (and what it is linked with), an
# entry point of its own and no exceptions. For small stand-ins.
function(quayside_lean_dll target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-stack-protector)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86")
    set(entry _DllMain@12)
  else()
    set(entry DllMain)
  endif()
  target_link_options(${target} PRIVATE -nostdlib -nostartfiles -Wl,-e,${entry} -Wl,--enable-stdcall-fixup -s)
  target_link_libraries(${target} PRIVATE kernel32)
endfunction()

# A shipped Windows file: C runtime from msvcrt, libgcc and libstdc++ linked
# statically, so that it imports only system DLLs.
function(quayside_windows_binary target)
  target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup -s)
endfunction()

# Assembles a NASM source into a flat binary template; OUTPUT is the .bin path.
# The caller turns it into whatever the consuming code needs.
function(quayside_nasm_flat source output)
  cmake_parse_arguments(ARG "" "" "DEFINES;DEPENDS;INCLUDES" ${ARGN})
  set(defines)
  foreach(d ${ARG_DEFINES})
    list(APPEND defines -D${d})
  endforeach()
  set(includes)
  foreach(i ${ARG_INCLUDES})
    list(APPEND includes -I${i}/)
  endforeach()
  add_custom_command(OUTPUT ${output}
    COMMAND nasm -f bin ${defines} ${includes} -o ${output} ${source}
    DEPENDS ${source} ${ARG_DEPENDS}
    COMMENT "Assembling ${source}")
endfunction()

# Links `target` with delay-import libraries of the system DLLs named (without
# ".dll"): each is loaded when one of its functions is first called, not when
# the program starts. Made from the toolchain's import libraries. Call it once
# per target, after every library that calls these DLLs.
function(quayside_delay_import target)
  string(REGEX REPLACE "g\\+\\+$" "dlltool" dlltool "${CMAKE_CXX_COMPILER}")
  set(decorated OFF)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(decorated ON)
  endif()
  set(delay_dir ${CMAKE_CURRENT_BINARY_DIR}/delay)
  foreach(dll ${ARGN})
    find_library(import_library_${dll} NAMES ${dll} REQUIRED)
    set(output ${delay_dir}/lib${dll}_delay.a)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${dlltool} -DOBJCOPY=${CMAKE_OBJCOPY}
              -DIMPORT_LIBRARY=${import_library_${dll}} -DDLL=${dll}.dll -DDECORATED=${decorated}
              -DDEF=${delay_dir}/${dll}.def -DOUTPUT=${output} -P ${CMAKE_SOURCE_DIR}/cmake/delay_import.cmake
      DEPENDS ${CMAKE_SOURCE_DIR}/cmake/delay_import.cmake VERBATIM)
    add_custom_target(${target}_delay_${dll} DEPENDS ${output})
    add_dependencies(${target} ${target}_delay_${dll})
    target_link_libraries(${target} PRIVATE ${output})
  endforeach()

  # The libraries' descriptors (one per DLL, in .text$2) become one table,
  # ended by a zeroed descriptor, which the data directory then names.
  set(table_end ${delay_dir}/${target}_delay_table_end.cpp)
  file(CONFIGURE OUTPUT ${table_end} CONTENT [[
// Made by the build (quayside_delay_import); do not edit.
// The zeroed descriptor that ends the table of delay-import descriptors.
extern const unsigned delay_import_table_end[8];
__attribute__((used, section(".text$3"), aligned(4))) const unsigned delay_import_table_end[8] = {};
]] @ONLY)
  target_sources(${target} PRIVATE ${table_end})
  set(map ${delay_dir}/${target}.map)
  target_link_options(${target} PRIVATE -Wl,-Map,${map})
  get_property(tool GLOBAL PROPERTY QUAYSIDE_DELAY_DIRECTORY_TOOL)
  add_dependencies(${target} set_delay_import_directory)
  add_custom_command(TARGET ${target} POST_BUILD COMMAND ${tool} $<TARGET_FILE:${target}> ${map} VERBATIM)
endfunction()

# Code templates of a deliverable (common/code_template.hpp): assembles each
# of SOURCES with `nasm -f elf32` (include folders: common/asm and INCLUDES;
# DEPENDS: the files they include; SOURCE_NAME is defined as the source's
# file name without extension) and turns the objects into HEADER, in the
# namespace NAMESPACE. OWN_SYMBOLS names the DLL's own variables and routines
# that the templates may refer to. `target` makes the header.
function(quayside_code_templates target)
  cmake_parse_arguments(ARG "" "NAMESPACE;HEADER" "SOURCES;INCLUDES;DEPENDS;OWN_SYMBOLS" ${ARGN})
  get_property(tool GLOBAL PROPERTY QUAYSIDE_CODE_TEMPLATE_TOOL)
  set(includes -I${PROJECT_SOURCE_DIR}/common/asm/)
  foreach(folder ${ARG_INCLUDES})
    list(APPEND includes -I${folder}/)
  endforeach()
  set(object_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(objects)
  foreach(source ${ARG_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    set(object ${object_dir}/${name}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
      COMMAND nasm -f elf32 ${includes} -DSOURCE_NAME=${name} -o ${object} ${source}
      DEPENDS ${source} ${ARG_DEPENDS} ${PROJECT_SOURCE_DIR}/common/asm/code_template.inc
      COMMENT "Assembling template source ${name}")
    list(APPEND objects ${object})
  endforeach()
  set(own)
  foreach(symbol ${ARG_OWN_SYMBOLS})
    list(APPEND own --own ${symbol})
  endforeach()
  get_filename_component(header_dir ${ARG_HEADER} DIRECTORY)
  add_custom_command(OUTPUT ${ARG_HEADER}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${header_dir}
    COMMAND ${tool} --namespace ${ARG_NAMESPACE} --output ${ARG_HEADER} ${own} ${objects}
    DEPENDS make_code_templates ${tool} ${objects}
    COMMENT "Code templates ${target}")
  add_custom_target(${target} DEPENDS ${ARG_HEADER})
endfunction()

# The one version number of the whole release set: every shipped file carries it.
set(QUAYSIDE_RELEASE_VERSION 1.0.0.0)

# Gives a shipped file its Windows version resource: product "Quayside",
# `description` saying what the file is, its file name, and the release
# set's version number.
function(quayside_version_resource target description file_name)
  string(REPLACE "." "," version_commas ${QUAYSIDE_RELEASE_VERSION})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(file_type VFT_APP)
  else()
    set(file_type VFT_DLL)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  file(CONFIGURE OUTPUT ${rc} CONTENT [[
// Made by the build (quayside_version_resource); do not edit.
#include <winver.h>
VS_VERSION_INFO VERSIONINFO
FILEVERSION @version_commas@
PRODUCTVERSION @version_commas@
FILEFLAGSMASK VS_FFI_FILEFLAGSMASK
FILEFLAGS 0
FILEOS VOS_NT_WINDOWS32
FILETYPE @file_type@
FILESUBTYPE 0
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "FileDescription", "@description@"
      VALUE "FileVersion", "@QUAYSIDE_RELEASE_VERSION@"
      VALUE "InternalName", "@file_name@"
      VALUE "OriginalFilename", "@file_name@"
      VALUE "ProductName", "Quayside"
      VALUE "ProductVersion", "@QUAYSIDE_RELEASE_VERSION@"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
]] @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# Writes to `output` the toolchain's default linker script with one section of
# our own, `.qshost`, placed first at the image base + 0x1000: the stand-in
# host programs carry the stand-in host image there, where the host has it.
function(quayside_host_section_linker_script output)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -Wl,--verbose OUTPUT_VARIABLE ld_verbose ERROR_QUIET)
  string(REGEX REPLACE "^.*\n=+\n(.*)\n=+.*$" "\\1" ld_script "${ld_verbose}")
  string(REGEX REPLACE "  \\.text  __image_base__ \\+ \\([^\n]*\\) :\n"
         "  .qshost __image_base__ + 0x1000 : { KEEP (*(.qshost)) }\n  .text ALIGN(__section_alignment__) :\n"
         ld_script "${ld_script}")
  if(NOT ld_script MATCHES "\\.qshost")
    message(FATAL_ERROR "could not place the host section in the linker's script")
  endif()
  file(WRITE ${output} "${ld_script}")
endfunction()
