// KERNEL32 as this host stands in for it. Handles of files are the host's file
// descriptors, moved by one so that no valid handle is null; a mutex or a heap
// is an object of the stand-in's own. A terminal is a console whose window is
// the whole screen buffer. The system's exceptions are the host's signals.
#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <new>

#include "runtime/host/host_files.h"
#include "runtime/host/host_process.h"
#include "runtime/host/host_signals.h"
#include "runtime/win32/kernel32.h"

extern "C" const char __executable_start[];

namespace {

enum : DWORD {
  ERROR_SUCCESS = 0,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_INVALID_NAME = 123,
};

DWORD last_error = ERROR_SUCCESS;
// The command line, kept in place so that starting takes no memory; what does
// not fit is cut, as the system's own limit cuts it.
char command_line[32768];

// The console's cursor as this stand-in tracks it on a terminal.
COORD console_cursor = {0, 0};

int Descriptor(HANDLE handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)) - 1; }
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }

DWORD Code(host::Fault fault) { return host::SystemErrorCode(fault); }

BOOL Outcome(host::Fault fault) {
  last_error = Code(fault);
  return fault == host::Fault::kNone;
}

// Windows refuses the wildcards and the other reserved characters in a name,
// which this host's file names may hold.
bool ValidFileName(LPCSTR name) {
  if (std::strpbrk(name, "\"*<>?|") == nullptr) return true;
  last_error = ERROR_INVALID_NAME;
  return false;
}

bool IsConsole(HANDLE handle) { return host::IsTerminal(Descriptor(handle)); }

void EmitToConsole(HANDLE console, const char* bytes, DWORD size) {
  uint32_t written = 0;
  host::Write(Descriptor(console), bytes, size, &written);
}

}  // namespace

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD /*share*/, LPSECURITY_ATTRIBUTES /*security*/,
                          DWORD creation, DWORD /*flags*/, HANDLE /*template_file*/) {
  if (!ValidFileName(name)) return INVALID_HANDLE_VALUE;
  if (strcasecmp(name, "NUL") == 0) name = "/dev/null";  // the system's null device
  int fd = -1;
  host::Fault fault;
  if (creation == CREATE_ALWAYS || creation == CREATE_NEW) {
    fault = host::CreateFile(name, creation == CREATE_NEW ? host::CreateMode::kKeepExisting : host::CreateMode::kReplace,
                             &fd);
  } else if (access == 0) {
    fault = host::OpenForQuery(name, &fd);
  } else {
    fault = host::OpenExisting(name, (access & GENERIC_WRITE) != 0, &fd);
  }
  return Outcome(fault) ? HandleOf(fd) : INVALID_HANDLE_VALUE;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED /*overlapped*/) {
  uint32_t got = 0;
  BOOL ok = Outcome(host::Read(Descriptor(file), buffer, count, &got));
  *read = got;
  return ok;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED /*overlapped*/) {
  uint32_t done = 0;
  BOOL ok = Outcome(host::Write(Descriptor(file), buffer, count, &done));
  *written = done;
  if (IsConsole(file)) {
    const char* bytes = static_cast<const char*>(buffer);
    for (DWORD i = 0; i < done; ++i) {
      if (bytes[i] == '\r') console_cursor.X = 0;
      else if (bytes[i] == '\n') ++console_cursor.Y;
      else ++console_cursor.X;
    }
  }
  return ok;
}

BOOL WINAPI FlushFileBuffers(HANDLE file) { return Outcome(host::Sync(Descriptor(file))); }

DWORD WINAPI GetFileType(HANDLE file) {
  switch (host::KindOf(Descriptor(file))) {
    case host::FileKind::kDisk: return FILE_TYPE_DISK;
    case host::FileKind::kCharacterDevice: return FILE_TYPE_CHAR;
    case host::FileKind::kPipe: return FILE_TYPE_PIPE;
  }
  return FILE_TYPE_UNKNOWN;
}

// The host's paths are the system's paths.
DWORD WINAPI GetFinalPathNameByHandleA(HANDLE file, LPSTR path, DWORD size, DWORD /*flags*/) {
  char final_path[4096];
  if (!host::FinalPath(Descriptor(file), final_path, sizeof final_path)) {
    Outcome(host::Fault::kInvalidHandle);
    return 0;
  }
  const DWORD length = static_cast<DWORD>(std::strlen(final_path));
  if (length + 1 > size) return length + 1;
  std::memcpy(path, final_path, length + 1);
  return length;
}

BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (!ValidFileName(from) || !ValidFileName(to)) return false;
  host::Fault fault = host::Rename(from, to, (flags & MOVEFILE_REPLACE_EXISTING) != 0);
  // The system tells a taken name by this code when moving.
  if (fault == host::Fault::kFileExists) {
    last_error = ERROR_ALREADY_EXISTS;
    return false;
  }
  return Outcome(fault);
}

BOOL WINAPI CloseHandle(HANDLE object) { return Outcome(host::Close(Descriptor(object))); }
BOOL WINAPI DeleteFileA(LPCSTR name) { return ValidFileName(name) && Outcome(host::Delete(name)); }
DWORD WINAPI GetLastError() { return last_error; }

namespace {

// The standard handles as SetStdHandle leaves them: at first the host's 0, 1 and 2.
HANDLE standard_handles[3] = {HandleOf(0), HandleOf(1), HandleOf(2)};

int StandardIndex(DWORD which) {
  if (which == STD_INPUT_HANDLE) return 0;
  if (which == STD_OUTPUT_HANDLE) return 1;
  if (which == STD_ERROR_HANDLE) return 2;
  return -1;
}

}  // namespace

HANDLE WINAPI GetStdHandle(DWORD which) {
  const int index = StandardIndex(which);
  if (index >= 0) return standard_handles[index];
  last_error = ERROR_INVALID_HANDLE;
  return INVALID_HANDLE_VALUE;
}

BOOL WINAPI SetStdHandle(DWORD which, HANDLE handle) {
  const int index = StandardIndex(which);
  if (index < 0) return Outcome(host::Fault::kInvalidHandle);
  standard_handles[index] = handle;
  return Outcome(host::Fault::kNone);
}

BOOL WINAPI GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
  uint64_t device = 0, index = 0;
  if (!host::FileIdentity(Descriptor(file), &device, &index)) return Outcome(host::Fault::kInvalidHandle);
  *information = BY_HANDLE_FILE_INFORMATION{};
  information->dwVolumeSerialNumber = static_cast<DWORD>(device);
  information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
  information->nFileIndexLow = static_cast<DWORD>(index);
  return Outcome(host::Fault::kNone);
}

BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO information) {
  int columns = 0, rows = 0;
  if (!IsConsole(console) || !host::TerminalSize(Descriptor(console), &columns, &rows)) {
    return Outcome(host::Fault::kInvalidHandle);
  }
  if (console_cursor.Y >= rows) console_cursor.Y = static_cast<SHORT>(rows - 1);
  *information = CONSOLE_SCREEN_BUFFER_INFO{};
  information->dwSize = {static_cast<SHORT>(columns), static_cast<SHORT>(rows)};
  information->dwCursorPosition = console_cursor;
  information->srWindow = {0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
  information->dwMaximumWindowSize = information->dwSize;
  return Outcome(host::Fault::kNone);
}

// A terminal scrolls by itself when a line feed reaches its bottom row.
BOOL WINAPI ScrollConsoleScreenBufferA(HANDLE console, const SMALL_RECT* /*scroll*/, const SMALL_RECT* /*clip*/,
                                       COORD /*destination*/, const CHAR_INFO* /*fill*/) {
  if (!IsConsole(console)) return Outcome(host::Fault::kInvalidHandle);
  EmitToConsole(console, "\n", 1);
  return Outcome(host::Fault::kNone);
}

// The terminal's cursor moves down by line feeds and to the left edge by a
// carriage return: all that the console writer asks of it.
BOOL WINAPI SetConsoleCursorPosition(HANDLE console, COORD position) {
  if (!IsConsole(console)) return Outcome(host::Fault::kInvalidHandle);
  for (; console_cursor.Y < position.Y; ++console_cursor.Y) EmitToConsole(console, "\n", 1);
  if (position.X == 0 && console_cursor.X != 0) EmitToConsole(console, "\r", 1);
  console_cursor = position;
  return Outcome(host::Fault::kNone);
}

BOOL WINAPI SetConsoleMode(HANDLE console, DWORD /*mode*/) {
  return Outcome(IsConsole(console) ? host::Fault::kNone : host::Fault::kInvalidHandle);
}

LPSTR WINAPI GetCommandLineA() { return command_line; }

HMODULE WINAPI GetModuleHandleA(LPCSTR /*name*/) { return const_cast<char*>(__executable_start); }

void WINAPI ExitProcess(UINT status) { host::ExitProcess(static_cast<int>(status)); }

void StartWin32Process(int argc, char** argv) {
  host::PrepareProcess();
  const size_t room = sizeof command_line - 1;
  size_t length = 0;
  auto append = [&](const char* text) {
    for (; *text != '\0' && length < room; ++text) command_line[length++] = *text;
  };
  append("grenlix");
  for (int i = 1; i < argc; ++i) {
    append(" ");
    append(argv[i]);
  }
  command_line[length] = '\0';
}

// ---------------------------------------------------------------------------
// Console control events, from the signals that stand for them.

namespace {

struct ControlSignal {
  int signal;
  DWORD event;
};
constexpr ControlSignal kControlSignals[] = {
    {SIGINT, CTRL_C_EVENT}, {SIGQUIT, CTRL_BREAK_EVENT}, {SIGHUP, CTRL_CLOSE_EVENT}, {SIGTERM, CTRL_SHUTDOWN_EVENT}};

constexpr int kMostControlHandlers = 8;
PHANDLER_ROUTINE control_handlers[kMostControlHandlers];
int control_handler_count = 0;
bool control_signals_taken = false;

void OnControlSignal(int signal_number, siginfo_t* /*info*/, void* /*context*/) {
  for (const ControlSignal& entry : kControlSignals) {
    if (entry.signal != signal_number) continue;
    for (int i = control_handler_count - 1; i >= 0; --i) {
      if (control_handlers[i](entry.event)) return;
    }
  }
  host::EndBySignal(signal_number);
}

}  // namespace

BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  if (handler == nullptr) return Outcome(host::Fault::kNone);
  if (!add) {
    for (int i = 0; i < control_handler_count; ++i) {
      if (control_handlers[i] != handler) continue;
      for (int j = i + 1; j < control_handler_count; ++j) control_handlers[j - 1] = control_handlers[j];
      --control_handler_count;
      return Outcome(host::Fault::kNone);
    }
    return Outcome(host::Fault::kGeneral);
  }
  if (control_handler_count == kMostControlHandlers) return Outcome(host::Fault::kGeneral);
  control_handlers[control_handler_count++] = handler;
  if (!control_signals_taken) {
    control_signals_taken = true;
    // A signal the process was started ignoring (a job in the background) stays ignored.
    for (const ControlSignal& entry : kControlSignals) {
      if (!host::SignalIgnored(entry.signal)) host::ClaimSignal(entry.signal, OnControlSignal, host::kSignalPlain);
    }
  }
  return Outcome(host::Fault::kNone);
}

// ---------------------------------------------------------------------------
// Heaps: private ones, taken from the host in chunks and never given back, so
// that an allocation takes no lock that an interrupted thread may hold. A
// released block is kept for a later allocation of a size it can hold.

namespace {

constexpr uint32_t kBlockMagic = 0x48454150;  // "HEAP"
constexpr size_t kChunkSize = 256 * 1024;

struct BlockHeader {
  size_t size;      // bytes usable after the header
  uint32_t magic;
  uint32_t in_use;
  BlockHeader* next_free;
  uint64_t reserved;
};
static_assert(sizeof(BlockHeader) % 16 == 0, "blocks stay aligned");

struct Chunk {
  Chunk* next;
  size_t size;
};

struct Heap {
  Chunk* chunks = nullptr;
  char* free_from = nullptr;   // the unused rest of the newest chunk
  char* free_end = nullptr;
  BlockHeader* released = nullptr;
};

bool refuse_allocations = false;

bool AddChunk(Heap* heap, size_t at_least) {
  size_t size = kChunkSize;
  while (size < at_least + sizeof(Chunk) + sizeof(BlockHeader)) size *= 2;
  auto* chunk = static_cast<Chunk*>(host::TakeMemory(size));
  if (chunk == nullptr) return false;
  chunk->next = heap->chunks;
  chunk->size = size;
  heap->chunks = chunk;
  heap->free_from = reinterpret_cast<char*>(chunk) + 16;
  heap->free_end = reinterpret_cast<char*>(chunk) + size;
  return true;
}

bool InHeap(const Heap* heap, const void* memory) {
  for (const Chunk* chunk = heap->chunks; chunk != nullptr; chunk = chunk->next) {
    const char* start = reinterpret_cast<const char*>(chunk);
    if (memory > start && memory < start + chunk->size) return true;
  }
  return false;
}

}  // namespace

HANDLE WINAPI HeapCreate(DWORD /*options*/, SIZE_T /*initial*/, SIZE_T /*maximum*/) {
  void* memory = host::TakeMemory(sizeof(Heap));
  if (memory == nullptr) {
    last_error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  return new (memory) Heap;
}

LPVOID WINAPI HeapAlloc(HANDLE handle, DWORD /*flags*/, SIZE_T size) {
  auto* heap = static_cast<Heap*>(handle);
  size = (size + 15) & ~static_cast<SIZE_T>(15);
  if (refuse_allocations || heap == nullptr) {
    last_error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  for (BlockHeader** link = &heap->released; *link != nullptr; link = &(*link)->next_free) {
    BlockHeader* block = *link;
    if (block->size >= size) {
      *link = block->next_free;
      block->in_use = 1;
      block->next_free = nullptr;
      return block + 1;
    }
  }
  if (static_cast<size_t>(heap->free_end - heap->free_from) < size + sizeof(BlockHeader) &&
      !AddChunk(heap, size)) {
    last_error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  auto* block = reinterpret_cast<BlockHeader*>(heap->free_from);
  heap->free_from += sizeof(BlockHeader) + size;
  *block = BlockHeader{size, kBlockMagic, 1, nullptr, 0};
  return block + 1;
}

// A pointer that this heap did not hand out, or handed out and took back
// already, is refused.
BOOL WINAPI HeapFree(HANDLE handle, DWORD /*flags*/, LPVOID memory) {
  auto* heap = static_cast<Heap*>(handle);
  auto* block = static_cast<BlockHeader*>(memory) - 1;
  if (heap == nullptr || memory == nullptr || reinterpret_cast<uintptr_t>(memory) % 16 != 0 ||
      !InHeap(heap, block) || block->magic != kBlockMagic || block->in_use != 1) {
    last_error = ERROR_INVALID_PARAMETER;
    return false;
  }
  block->in_use = 0;
  block->next_free = heap->released;
  heap->released = block;
  return Outcome(host::Fault::kNone);
}

void HostHeapRefuseAllocations(bool refuse) { refuse_allocations = refuse; }

// ---------------------------------------------------------------------------
// Mutexes: recursive for their owner thread, as the system's are.

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES /*security*/, BOOL initial_owner, LPCSTR /*name*/) {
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
DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

void WINAPI Sleep(DWORD milliseconds) {
  struct timespec wait = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// ---------------------------------------------------------------------------
// Exceptions. A signal that the processor raises, or that is sent to the
// process, reaches the unhandled-exception filter as the system's exception of
// that kind, on an alternate stack so that an exhausted stack is reported too.
// A filter that answers "continue execution" has the thread resumed with the
// registers it left in the context; any other answer, or no filter, leaves the
// signal to the host's default, as the system's default handling ends the
// process. The break (SIGINT) is not an exception.

namespace {

constexpr int kExceptionSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
// A fault this close to the stack pointer is the stack running into its guard.
constexpr uintptr_t kStackGuardReach = 64 * 1024;

LPTOP_LEVEL_EXCEPTION_FILTER unhandled_filter = nullptr;
bool signals_installed = false;

CONTEXT ContextOf(const host::Registers& registers) {
  CONTEXT context{};
  context.SegCs = registers.code_segment;
  context.Eip = registers.instruction;
  context.Esp = registers.stack;
  context.Ebp = registers.frame;
  return context;
}

host::Registers RegistersOf(const CONTEXT& context) {
  return {static_cast<uintptr_t>(context.Eip), static_cast<uintptr_t>(context.Esp), static_cast<uintptr_t>(context.Ebp),
          context.SegCs};
}

void OnExceptionSignal(int signal_number, siginfo_t* info, void* signal_context) {
  const host::Registers registers = host::RegistersOf(signal_context);
  const bool from_processor = host::FromProcessor(*info);
  const uintptr_t fault = reinterpret_cast<uintptr_t>(info->si_addr);
  const bool at_stack_guard = signal_number == SIGSEGV && from_processor && fault + kStackGuardReach >= registers.stack &&
                              fault <= registers.stack + kStackGuardReach;

  EXCEPTION_RECORD record{};
  record.ExceptionCode = HostExceptionCode(signal_number, from_processor ? info->si_code : 0, at_stack_guard);
  record.ExceptionAddress = reinterpret_cast<PVOID>(registers.instruction);
  // The processor leaves the instruction pointer after a breakpoint instruction;
  // the system reports the instruction itself.
  if (signal_number == SIGTRAP && info->si_code == SI_KERNEL) {
    record.ExceptionAddress = reinterpret_cast<PVOID>(registers.instruction - 1);
  }
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) {
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = 0;  // the host does not tell reading from writing
    record.ExceptionInformation[1] = from_processor ? fault : 0;
  }
  CONTEXT context = ContextOf(registers);
  EXCEPTION_POINTERS pointers = {&record, &context};

  LPTOP_LEVEL_EXCEPTION_FILTER filter = unhandled_filter;
  if (record.ExceptionCode != 0 && filter != nullptr && filter(&pointers) == EXCEPTION_CONTINUE_EXECUTION) {
    host::ResumeWith(signal_context, RegistersOf(context));
    return;
  }
  host::EndBySignal(signal_number);
}

void InstallExceptionSignals() {
  if (signals_installed) return;
  signals_installed = true;
  for (int number : kExceptionSignals) host::ClaimSignal(number, OnExceptionSignal, host::kSignalOwnStack);
}

}  // namespace

DWORD HostExceptionCode(int signal_number, int detail, bool at_stack_guard) {
  switch (signal_number) {
    case SIGSEGV: return at_stack_guard ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS: return EXCEPTION_IN_PAGE_ERROR;
    case SIGILL: return detail == ILL_PRVOPC || detail == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGTRAP: return detail == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
    case SIGFPE:
      switch (detail) {
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTINV: return EXCEPTION_FLT_INVALID_OPERATION;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default: return EXCEPTION_INT_DIVIDE_BY_ZERO;
      }
    default: return 0;
  }
}

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  LPTOP_LEVEL_EXCEPTION_FILTER previous = unhandled_filter;
  unhandled_filter = filter;
  if (filter != nullptr) InstallExceptionSignals();
  return previous;
}

// Without a debugger a raised exception goes straight to the unhandled-exception
// filter. Continuing with the context unchanged returns to the caller; a changed
// context is resumed where it points.
void WINAPI RaiseException(DWORD code, DWORD flags, DWORD count, const ULONG_PTR* arguments) {
  ucontext_t here;
  getcontext(&here);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = code;
  record.ExceptionFlags = flags & EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = __builtin_extract_return_addr(__builtin_return_address(0));
  record.NumberParameters = count < EXCEPTION_MAXIMUM_PARAMETERS ? count : EXCEPTION_MAXIMUM_PARAMETERS;
  for (DWORD i = 0; i < record.NumberParameters; ++i) record.ExceptionInformation[i] = arguments[i];
  CONTEXT context = ContextOf(host::RegistersOf(&here));
  uint16_t code_segment = 0;
  __asm__("mov %%cs, %0" : "=r"(code_segment));
  context.SegCs = code_segment;  // not among the registers that getcontext keeps
  context.Eip = reinterpret_cast<ULONG_PTR>(record.ExceptionAddress);
  const CONTEXT raised = context;
  EXCEPTION_POINTERS pointers = {&record, &context};
  LPTOP_LEVEL_EXCEPTION_FILTER filter = unhandled_filter;
  if (filter != nullptr && filter(&pointers) == EXCEPTION_CONTINUE_EXECUTION) {
    if (context.Eip == raised.Eip && context.Esp == raised.Esp && context.Ebp == raised.Ebp) return;
    host::ResumeWith(&here, RegistersOf(context));
    setcontext(&here);
  }
  host::EndBySignal(SIGABRT);
  abort();
}
