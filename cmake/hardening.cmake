# Hardening of everything this build compiles and links, as Debian builds its
# packages: a stack protector, stack clash probes, control-flow protection
# where the processor has it, checked string and memory calls, executables
# loaded at a random address, and relocations resolved and made read-only
# before the program runs.
#
# Included from the root CMakeLists.txt after project() and the sanitizer
# option and before the first target, so that every target gets the flags.

# The cross build for Windows keeps MinGW's own defaults: its stack protector
# and checked calls need libssp, which the single static image does not link.
if(WIN32)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

add_compile_options(-fstack-protector-strong)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "GRENLIX_HAS${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported})
    add_compile_options(${flag})
  endif()
endforeach()

# The checked calls need optimisation (Debug has none), and they would hide
# the calls that AddressSanitizer intercepts. A toolchain that defines the
# macro itself is overruled rather than warned about.
if(NOT GRENLIX_SANITIZE)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()

# Position-independent executables. The DOS and OS/2 images are linked with
# -static, which the compiler driver documents as overriding -pie: they come
# out as plain static images, whose failure addresses are image offsets.
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_link_options(LINKER:-z,relro LINKER:-z,now)
