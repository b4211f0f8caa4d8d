#include "list_input/archive_library.h"

#include <dlfcn.h>

namespace list_input {

const ArchiveLibrary* LoadArchiveLibrary(std::string* reason) {
  static ArchiveLibrary library;
  static bool loaded = false;
  static std::string failure;
  if (loaded) return &library;
  if (!failure.empty()) {
    *reason = failure;
    return nullptr;
  }
  void* handle = dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    failure =
        std::string("libarchive cannot be loaded: ") + (why != nullptr ? why : "unknown error");
    *reason = failure;
    return nullptr;
  }
#define GRENLIX_ARCHIVE_LOOKUP(name)                                        \
  library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  if (library.name == nullptr) {                                            \
    failure = "libarchive cannot be loaded: it lacks " #name;               \
    *reason = failure;                                                      \
    return nullptr;                                                         \
  }
  GRENLIX_ARCHIVE_FUNCTIONS(GRENLIX_ARCHIVE_LOOKUP)
#undef GRENLIX_ARCHIVE_LOOKUP
  loaded = true;
  return &library;
}

}  // namespace list_input
