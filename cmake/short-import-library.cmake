# Makes a short import library (one small record per function, as the Microsoft and LLVM tools
# write them) for a DLL whose mingw-w64 import library is of the GNU kind.
#   cmake -DNM=<nm> -DDLLTOOL=<llvm-dlltool> -DMACHINE=<i386|i386:x86-64> -DINPUT=<libfoo.a>
#         -DDLL=<FOO.dll> -DOUTPUT=<libfoo-short.a> -P short-import-library.cmake
#
# Why: every member of a GNU import library carries its function's jump stub in a section of its
# own that lld never drops, so each function a program's objects merely name costs it 8 bytes of
# code, called or not. With a short import record lld makes the stub only when a call needs it.
# The list of functions is taken from the GNU library itself; the imported names are the same
# (without the 32-bit "@N" suffix, as the GNU library's own records have them).
execute_process(COMMAND ${NM} ${INPUT} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not list ${INPUT}")
endif()
# A function's member defines both its stub and its import pointer; a data export only the pointer.
string(REGEX MATCHALL "[^\n]* I __imp_[^\n]*" pointers "${symbols}")
string(REGEX MATCHALL "[^\n]* T [^\n]*" stubs "${symbols}")
set(stub_names "\n")
foreach(line IN LISTS stubs)
  string(REGEX REPLACE ".* T " "" name "${line}")
  string(APPEND stub_names "${name}\n")
endforeach()
# On 32-bit x86 C names carry a leading underscore.
if(MACHINE STREQUAL "i386")
  set(prefix "_")
else()
  set(prefix "")
endif()
set(def "LIBRARY ${DLL}\nEXPORTS\n")
foreach(line IN LISTS pointers)
  string(REGEX REPLACE ".* I __imp_" "" symbol "${line}")
  string(FIND "${stub_names}" "\n${symbol}\n" at)
  if(at EQUAL -1)
    continue()
  endif()
  string(REGEX REPLACE "^${prefix}" "" name "${symbol}")
  string(APPEND def "${name}\n")
endforeach()
file(WRITE ${OUTPUT}.def "${def}")
execute_process(COMMAND ${DLLTOOL} -m ${MACHINE} -k -d ${OUTPUT}.def -l ${OUTPUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${DLLTOOL} could not make ${OUTPUT}")
endif()
