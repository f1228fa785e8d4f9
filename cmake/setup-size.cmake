# Prints the size of the built setup.exe and, given BUDGET, fails when it is larger.
#   cmake -DFILE=<setup.exe> [-DBUDGET=<bytes>] -P setup-size.cmake
file(SIZE "${FILE}" size)
if(DEFINED BUDGET)
  message(STATUS "setup.exe: ${size} bytes (budget ${BUDGET})")
  if(size GREATER BUDGET)
    message(FATAL_ERROR "setup.exe is ${size} bytes, over its budget of ${BUDGET} bytes")
  endif()
else()
  message(STATUS "setup.exe: ${size} bytes")
endif()
