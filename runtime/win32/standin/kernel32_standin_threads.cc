// KERNEL32 as this system stands in for it: the thread, its mutexes and its
// sleep. A mutex is an object of the stand-in's own.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "host/host_memory.h"
#include "runtime/win32/kernel32.h"
#include "runtime/win32/standin/kernel32_standin.h"

using kernel32_standin::ERROR_INVALID_HANDLE;
using kernel32_standin::ERROR_NOT_ENOUGH_MEMORY;
using kernel32_standin::ERROR_SUCCESS;
using kernel32_standin::last_error;

// Mutexes are recursive for their owner thread, as the system's are.
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES /*security*/, BOOL initial_owner,
                           LPCSTR /*name*/) {
  void* memory = host::TakeMemory(sizeof(pthread_mutex_t));
  if (memory == nullptr) {
    last_error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  auto* mutex = static_cast<pthread_mutex_t*>(memory);
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (initial_owner) pthread_mutex_lock(mutex);
  last_error = ERROR_SUCCESS;
  return mutex;
}

DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD /*milliseconds*/) {
  if (object == nullptr || pthread_mutex_lock(static_cast<pthread_mutex_t*>(object)) != 0) {
    last_error = ERROR_INVALID_HANDLE;
    return WAIT_FAILED;
  }
  return WAIT_OBJECT_0;
}

BOOL WINAPI ReleaseMutex(HANDLE mutex) {
  if (mutex == nullptr || pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex)) != 0) {
    last_error = ERROR_INVALID_HANDLE;
    return false;
  }
  return true;
}

DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

void WINAPI Sleep(DWORD milliseconds) {
  struct timespec wait = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}
