#include "runtime/dos_os2/image_offset.h"

// Placed by the linker at the first byte of the loaded image.
extern "C" const char __executable_start[];

uint32_t ImageOffset(const void* code_address) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code_address) -
                               reinterpret_cast<uintptr_t>(__executable_start));
}
