# A TEST VEHICLE, not a deliverable: the same Windows console target built for
# 64-bit Windows with the MinGW-w64 cross compiler (Debian's
# g++-mingw-w64-x86-64), as build-windows64/grenlix-win64.exe. The shipped
# program stays the 32-bit build (cmake/mingw-w64-i686.cmake); this one exists
# so that the real Windows API path can be run under 64-bit Wine on machines
# that cannot run 32-bit x86 programs (tests/wine_tests).
#   cmake -S . -B build-windows64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
