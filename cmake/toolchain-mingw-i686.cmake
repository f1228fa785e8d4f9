# Cross build for 32-bit Windows, the shipping build; test programs run under Wine.
#
# Compiled by clang for the mingw-w64 target and linked by lld: at -Oz and with link-time
# optimisation it makes setup.exe a fifth smaller than the mingw-w64 gcc does (whose link-time
# optimisation stops with an internal compiler error on this code). The C++ library, the C runtime
# and the Windows import libraries are mingw-w64's, the same as the gcc build uses.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER   clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET   i686-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET i686-w64-mingw32)
set(CMAKE_RC_COMPILER  i686-w64-mingw32-windres)

# mingw-w64's gcc runtime: its C++ headers and libraries. The -posix variant carries the
# std::thread/std::mutex support GoogleTest needs; setup.exe links the -win32 one (app/).
execute_process(COMMAND i686-w64-mingw32-g++-posix -print-libgcc-file-name
                OUTPUT_VARIABLE libgcc_file OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(KESTRIN_MINGW_RUNTIME_DIR "${libgcc_file}" DIRECTORY)
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem ${KESTRIN_MINGW_RUNTIME_DIR}/include/c++ -isystem ${KESTRIN_MINGW_RUNTIME_DIR}/include/c++/i686-w64-mingw32")

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# -B: the runtime's own crtbegin.o and crtend.o, which register the unwind tables that C++
# exceptions need (the tools and tests throw). (-nostdinc++ above reaches the link line too, where
# it means nothing.)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -fuse-ld=lld -B${KESTRIN_MINGW_RUNTIME_DIR}/ -Wno-unused-command-line-argument")
# The runtime's folder goes at the end of the link line, after any folder a program names itself
# (-L folders are searched in the order given, and setup.exe names the -win32 runtime's). These
# replace the platform's default libraries, which are listed again after it.
set(kestrin_runtime_libraries "-L${KESTRIN_MINGW_RUNTIME_DIR} -lpthread -lkernel32 -luser32 -lgdi32 -lwinspool -lshell32 -lole32 -loleaut32 -luuid -lcomdlg32 -ladvapi32")
set(CMAKE_C_STANDARD_LIBRARIES "${kestrin_runtime_libraries}")
set(CMAKE_CXX_STANDARD_LIBRARIES "${kestrin_runtime_libraries}")
# Wine's 32-bit loader runs it where the kernel can execute 32-bit programs; named by its path, as
# the scripts find wineserver beside it.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
