# Makes a delay-import library for a system DLL from the toolchain's import
# library: a program linked with it imports every function of the DLL, and
# the DLL is loaded only when one of them is first called.
#   cmake -DNM=<nm> -DDLLTOOL=<dlltool> -DOBJCOPY=<objcopy> -DIMPORT_LIBRARY=<libuser32.a> -DDLL=user32.dll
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
set(made ${OUTPUT}.dlltool)
execute_process(COMMAND ${DLLTOOL} --input-def ${DEF} --output-delaylib ${made} --dllname ${DLL} ${kill_at}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${DLLTOOL} could not make ${made}")
endif()
# Each member keeps a function's stub and its delay-load thunk in one code
# section, and the function's import slot starts out pointing at that thunk.
# The i686 linker drops an import member's code section when nothing calls
# the stub by name, which is always the case for code that calls through the
# slot: the slot then points at nothing and holds 0. A section that is not
# marked as code is never taken for such a stub; named .text$delay it still
# lands in the program's code section.
execute_process(COMMAND ${OBJCOPY} --rename-section .text=.text$delay,contents,alloc,load,readonly,data
                        ${made} ${OUTPUT}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJCOPY} could not make ${OUTPUT}")
endif()
file(REMOVE ${made})
