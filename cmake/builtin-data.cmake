# setup.exe's own texts and side picture are compressed as it is built (cmake/builtin-data-packer.cpp)
# by a program of the build machine, made here with its own C++ compiler and liblzma.
find_program(KESTRIN_HOST_CXX NAMES c++ g++ clang++-14 REQUIRED)
set(KESTRIN_DATA_PACKER ${CMAKE_BINARY_DIR}/builtin-data-packer)
add_custom_command(OUTPUT ${KESTRIN_DATA_PACKER}
                   COMMAND ${KESTRIN_HOST_CXX} -std=c++20 -O2 -I${PROJECT_SOURCE_DIR}
                           ${PROJECT_SOURCE_DIR}/cmake/builtin-data-packer.cpp
                           ${PROJECT_SOURCE_DIR}/tools/encoder/lzma_encoder.cpp -llzma -o ${KESTRIN_DATA_PACKER}
                   DEPENDS ${PROJECT_SOURCE_DIR}/cmake/builtin-data-packer.cpp ${PROJECT_SOURCE_DIR}/package/messages.h
                           ${PROJECT_SOURCE_DIR}/tools/encoder/lzma_encoder.cpp ${PROJECT_SOURCE_DIR}/tools/encoder/lzma_encoder.h
                   COMMENT "Building the packer of setup.exe's built-in data"
                   VERBATIM)
add_custom_target(kestrin_data_packer DEPENDS ${KESTRIN_DATA_PACKER})
