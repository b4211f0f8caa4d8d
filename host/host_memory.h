// Memory of the process's own, for the stand-ins' objects and the host
// layer's signal stack. It sits beneath the host layer's signals and process, so
// that both may take it.
#pragma once

#include <cstddef>

namespace host {

// Memory taken from the system in one piece and never given back (null when
// there is none); it takes no lock, so that a signal routine may ask for it.
void* TakeMemory(size_t size);

}  // namespace host
