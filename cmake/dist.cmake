# What a player unpacks into the game folder, and its release archive.
#
# Lay out (the release build's `dist_layout`):
#   cmake -DFILES=<file of set(SOURCES ...) and set(NAMES ...)> -DREADME=<text>
#         -DVERSION=<version> -DOUT=<folder> -P dist.cmake
# makes OUT afresh with each source under its name, the player's readme with
# CR LF line ends, and OUT/quayside-<VERSION>.zip holding exactly those files.
#
# Copy (`make dist`):
#   cmake -DFROM=<layout folder> -DTO=<dist folder> -P dist.cmake
# copies the layout into TO, after taking away an archive of another version
# and a bridge under the game's own name (mss32.dll) that an earlier layout
# may have left there.
cmake_minimum_required(VERSION 3.21)

if(DEFINED FROM)
  file(GLOB stale ${TO}/quayside-*.zip ${TO}/mss32.dll)
  if(stale)
    file(REMOVE ${stale})
  endif()
  file(GLOB files ${FROM}/*)
  file(COPY ${files} DESTINATION ${TO})
  return()
endif()

include(${FILES})
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
foreach(source name IN ZIP_LISTS SOURCES NAMES)
  file(COPY_FILE ${source} ${OUT}/${name})
endforeach()

# Plain text as Notepad shows it: CR LF line ends.
file(READ ${README} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
get_filename_component(readme_name ${README} NAME)
file(WRITE ${OUT}/${readme_name} "${text}")

set(names ${NAMES} ${readme_name})
list(SORT names)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf quayside-${VERSION}.zip --format=zip --mtime=2000-01-01 -- ${names}
                WORKING_DIRECTORY ${OUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the release archive could not be made")
endif()
