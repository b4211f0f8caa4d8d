# The DOS target as a program for real-mode DOS on a 386 or later: clang's
# 16-bit code (-m16), freestanding, linked by ld.lld with
# runtime/dos/dos_image.ld into one MZ image (build-dos/GRENLIX.EXE).
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(GRENLIX_REAL_DOS ON)

find_program(GRENLIX_CLANG NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_CXX_COMPILER ${GRENLIX_CLANG})
set(CMAKE_ASM_COMPILER ${GRENLIX_CLANG})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# No exceptions, run-time types, heap or hosted library; the few standard
# headers the sources use come from runtime/dos/freestanding. Thread-safe
# statics would need a library; there is one thread.
set(GRENLIX_DOS_FLAGS "-m16 -march=i386 -fno-pic -fno-pie -nostdlibinc -fno-exceptions -fno-rtti")
string(APPEND GRENLIX_DOS_FLAGS " -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-stack-protector")
set(CMAKE_CXX_FLAGS_INIT "${GRENLIX_DOS_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-Os -g")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -static -fuse-ld=lld -Wl,--no-pie -Wno-unused-command-line-argument")
