#include "host/host_children.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "host/host_files_inside.h"

extern char** environ;

namespace host {
namespace {

// The children not yet ended, by their process (and group) number; a plain
// array, so that a signal routine may go through it.
constexpr int kMostChildren = 8;
volatile sig_atomic_t running[kMostChildren];

bool Register(pid_t pid) {
  for (volatile sig_atomic_t& slot : running) {
    if (slot == 0) {
      slot = pid;
      return true;
    }
  }
  return false;
}

void Unregister(pid_t pid) {
  for (volatile sig_atomic_t& slot : running) {
    if (slot == pid) slot = 0;
  }
}

bool HasRoom() {
  for (const volatile sig_atomic_t& slot : running) {
    if (slot == 0) return true;
  }
  return false;
}

// Whether the child has ended; it stays unreaped, so that its group's number
// cannot yet be another's.
bool Ended(pid_t pid) {
  siginfo_t info = {};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return true;
  }
  return info.si_pid == pid;
}

int Reap(pid_t pid) {
  int how = 0;
  while (waitpid(pid, &how, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(how) ? WEXITSTATUS(how) : 128 + WTERMSIG(how);
}

}  // namespace

bool FindProgram(const char* name, std::string* path) {
  const char* variable = std::getenv("PATH");
  const std::string folders = variable != nullptr ? variable : "/usr/local/bin:/usr/bin:/bin";
  for (size_t from = 0;;) {
    const size_t colon = folders.find(':', from);
    const std::string folder =
        folders.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    struct stat status;
    if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      *path = candidate;
      return true;
    }
    if (colon == std::string::npos) return false;
    from = colon + 1;
  }
}

Fault StartChild(const char* program, char* const* arguments, int output_number, Child* child) {
  if (!HasRoom()) return Fault::kTooManyOpen;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return FromErrno(errno, nullptr, false);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output_number != 1) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], output_number);
  // A group of its own, so that whatever it starts in turn ends with it; the
  // signals as a program expects them (a pipe that closes ends it), whatever
  // this process ignores or blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // No ending signal may come between the start and the record that lets the
  // ending kill the child.
  sigset_t before;
  sigprocmask(SIG_BLOCK, &all, &before);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program, &actions, &attributes, arguments, environ);
  if (spawned == 0) Register(pid);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (spawned != 0) {
    close(ends[0]);
    return FromErrno(spawned, program, false);
  }
  child->pid = pid;
  child->output = ends[0];
  return Fault::kNone;
}

Fault ReadChild(const Child& child, void* buffer, uint32_t size, uint32_t* got, int patience_ms) {
  *got = 0;
  for (;;) {
    struct pollfd wait_for = {child.output, POLLIN, 0};
    const int ready = poll(&wait_for, 1, patience_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return FromErrno(errno, nullptr, false);
    if (ready == 0) return Fault::kTimedOut;
    const ssize_t n = read(child.output, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno, nullptr, false);
    *got = static_cast<uint32_t>(n);
    return Fault::kNone;
  }
}

Fault EndChild(Child* child, bool stop, int patience_ms, int* status) {
  *status = -1;
  if (child->output >= 0) close(child->output);
  child->output = -1;
  if (child->pid <= 0) return Fault::kNone;
  const pid_t pid = child->pid;
  child->pid = -1;
  // Its output has ended; a program that then never ends is stopped.
  Fault fault = Fault::kNone;
  constexpr int kStepMs = 10;
  for (int waited = 0; !stop && !Ended(pid); waited += kStepMs) {
    if (waited >= patience_ms) {
      fault = Fault::kTimedOut;
      break;
    }
    struct timespec pause = {0, kStepMs * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  // Whatever it started and left running goes with it.
  kill(-pid, SIGKILL);
  *status = Reap(pid);
  Unregister(pid);
  return fault;
}

void StopChildren() {
  for (const volatile sig_atomic_t& pid : running) {
    if (pid > 0) kill(-pid, SIGKILL);
  }
}

}  // namespace host
