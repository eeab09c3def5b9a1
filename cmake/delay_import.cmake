# Makes a delay-import library for a system DLL from the toolchain's import
# library: a program linked with it imports every function of the DLL, and
# the DLL is loaded only when one of them is first called.
#   cmake -DNM=<nm> -DDLLTOOL=<dlltool> -DIMPORT_LIBRARY=<libuser32.a> -DDLL=user32.dll
#         -DDECORATED=<ON for i686> -DDEF=<out.def> -DOUTPUT=<out.a> -P delay_import.cmake
execute_process(COMMAND ${NM} ${IMPORT_LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${IMPORT_LIBRARY}")
endif()
# "I __imp_Name" on x86_64, "I __imp__Name@4" (an underscore more) on i686.
string(REGEX MATCHALL " I __imp_[^\n]+" imports "${symbols}")
set(def "LIBRARY ${DLL}\nEXPORTS\n")
foreach(import ${imports})
  string(REGEX REPLACE "^ I __imp_" "" name "${import}")
  if(DECORATED)
    string(REGEX REPLACE "^_" "" name "${name}")
  endif()
  string(APPEND def "${name}\n")
endforeach()
file(WRITE ${DEF} "${def}")
set(kill_at)
if(DECORATED)
  set(kill_at --kill-at)
endif()
execute_process(COMMAND ${DLLTOOL} --input-def ${DEF} --output-delaylib ${OUTPUT} --dllname ${DLL} ${kill_at}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${DLLTOOL} could not make ${OUTPUT}")
endif()
