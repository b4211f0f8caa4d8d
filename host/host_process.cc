#include "host/host_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "host/host_children.h"
#include "host/host_files.h"
#include "host/host_signals.h"

namespace host {
namespace {

// The signals whose default ends the process, the processor's faults among
// them: a fault that nobody takes drops the pending files too. A target that
// reports its faults itself claims them over these.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGSEGV, SIGBUS,
                                  SIGILL,  SIGTRAP,   SIGFPE,  SIGABRT, SIGSYS};

void EndAtSignal(int signal, siginfo_t* /*info*/, void* /*context*/) { EndBySignal(signal); }

bool closed_at_start[3];

// Where nothing is open on `fd`, the null device is, and stays open in
// programs the process starts.
void OpenOnNullDevice(int fd) {
  if (fcntl(fd, F_GETFD) >= 0) return;
  if (fd <= 2) closed_at_start[fd] = true;
  int held = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (held >= 0 && held != fd) {
    dup2(held, fd);
    close(held);
  } else if (held == fd) {
    fcntl(fd, F_SETFD, 0);
  }
}

}  // namespace

void PrepareProcess() {
  // The standard handles 0 to 2, and 3 and 4 held for the files' numbering.
  for (int fd = 0; fd <= 4; ++fd) OpenOnNullDevice(fd);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // Only where the system's default would end the process: a disposition the
  // process was started with (ignored, or a test's own) stays.
  for (int signal : kEndingSignals) {
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      ClaimSignal(signal, EndAtSignal, kSignalNotHeldBack);
    }
  }
}

// The system closes every file at the end of a process: what waits to be written reaches its file.
void ExitProcess(int status) {
  StopChildren();
  AbandonReplacements();
  FinishAllWrites();
  _exit(status);
}

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

bool ClosedAtStart(int fd) { return fd >= 0 && fd <= 2 && closed_at_start[fd]; }

}  // namespace host
