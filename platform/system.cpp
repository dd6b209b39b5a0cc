/*
 * Wraps POSIX calls for the clock, processes, environment, the single-instance lock, the
 * file-creation mask and secret prompts in plain functions. Two function-local statics let tests
 * replace Now and IsInteractive; an empty function or nullopt falls back to the real system. Every
 * child is started by one posix_spawnp helper: RunProcess waits for it itself, while a pid from
 * SpawnDetached is reaped later through WaitProcess or KillProcess. AcquireInstanceLock and
 * ApplyFileAccessPolicy both work under SystemRoot from sysroot.h.
 */
#include "platform/system.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "platform/profile.h"
#include "platform/sysroot.h"

// Handed to posix_spawnp so each child inherits this process's environment.
extern char** environ;

namespace qorvan::platform {
namespace {
// Function-local static, so its construction never depends on the order of static initialization
// across files.
std::function<DateTime()>& ClockOverride() {
  static std::function<DateTime()> f;
  return f;
}
}  // namespace

DateTime Now() {
  if (ClockOverride()) return ClockOverride()();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm lt{};
  localtime_r(&ts.tv_sec, &lt);
  DateTime d;
  d.year = lt.tm_year + 1900;
  d.month = lt.tm_mon + 1;
  d.day = lt.tm_mday;
  d.hour = lt.tm_hour;
  d.minute = lt.tm_min;
  d.second = lt.tm_sec;
  // Nanoseconds become whole milliseconds, truncated: 123999999 ns gives 123.
  d.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return d;
}

void SetClockForTesting(std::function<DateTime()> clock) { ClockOverride() = std::move(clock); }

uint32_t TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The 64-bit count is cut to 32 bits, so the value wraps to 0 about every 49.7 days.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

double SecondsSinceMidnight() {
  DateTime d = Now();
  // Example: 01:02:03.450 gives 3600 + 120 + 3 + 0.45 = 3723.45.
  return d.hour * 3600.0 + d.minute * 60.0 + d.second + d.millisecond / 1000.0;
}

void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

bool ProcessAlive(uint32_t pid) {
  // Pid 0 would probe the whole process group, so it is refused first.
  if (pid == 0) return false;
  if (kill(static_cast<pid_t>(pid), 0) == 0) return true;
  // Signal 0 only checks existence; EPERM means the process exists but may not be signalled by us,
  // so it counts as alive.
  return errno == EPERM;
}

std::string GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

bool HasEnv(const std::string& name) { return std::getenv(name.c_str()) != nullptr; }

std::string TempFolder() {
  std::string t = GetEnv("TMPDIR");
  if (t.empty()) t = "/tmp";
  // TMPDIR "/var/tmp" becomes "/var/tmp/", so callers can append a file name directly.
  if (t.back() != '/') t += '/';
  return t;
}

InstanceLock AcquireInstanceLock(const std::string& program, std::string& detail) {
  detail.clear();
  // The run rewrites the registry and settings files beside the lock (each
  // through a new file renamed into place): a root it may not write would
  // fail later with words about something else.
  const std::string root = SystemRoot();
  for (const std::string& folder : {root, root + "/run"}) {
    // A folder that does not exist yet passes: MakeHostDirs below creates it.
    if (access(folder.c_str(), W_OK) != 0 && errno != ENOENT) {
      detail = folder + ": " + std::strerror(errno);
      return InstanceLock::kUnavailable;
    }
  }
  std::string dir = root + "/run";
  MakeHostDirs(dir);
  std::string path = dir + "/" + program + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    detail = path + ": " + std::strerror(errno);
    return InstanceLock::kUnavailable;
  }
  // Non-blocking, so a second instance learns at once that the lock is held instead of waiting.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char buf[32] = {};
    // At most 31 bytes are read, leaving buf NUL-terminated; the holder's trailing newline and
    // blanks are stripped next.
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    detail = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    close(fd);
    return InstanceLock::kHeldByAnother;
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  // Truncating first keeps a longer pid from an earlier holder from leaving stray digits after the
  // new one.
  if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The lock holds all the same; only the holder's name is missing.
  }
  return InstanceLock::kAcquired;  // fd stays open (and locked) for the life of the process
}

bool ApplyFileAccessPolicy() {
  const bool group = GetProfileString("Files", "GroupAccess", "0", 16, SystemRoot() + "/qorvan.ini") == "1";
  // Mask 007 turns mode 0666 into 0660; mask 077 turns it into 0600.
  umask(group ? 007 : 077);
  return group;
}

namespace {
pid_t Spawn(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  // posix_spawnp takes non-const char*; the strings of argv live until the call returns.
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}
}  // namespace

int RunProcess(const std::vector<std::string>& argv, int timeout_ms) {
  pid_t pid = Spawn(argv);
  if (pid < 0) return -1;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid, &st, timeout_ms > 0 ? WNOHANG : 0);
    // A child ended by a signal reports 128 plus its number: SIGKILL gives 137, as a shell does.
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
    if (r < 0 && errno != EINTR) return -1;
    if (timeout_ms > 0) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start).count();
      if (ms > timeout_ms) {
        // The killed child is reaped at once so no zombie remains.
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        return -2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

int SpawnDetached(const std::vector<std::string>& argv) { return Spawn(argv); }

namespace {
std::optional<bool>& InteractiveOverride() {
  static std::optional<bool> v;
  return v;
}
}  // namespace

bool IsInteractive() {
  if (InteractiveOverride()) return *InteractiveOverride();
  return isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO); }

void SetInteractiveForTesting(std::optional<bool> interactive) { InteractiveOverride() = interactive; }

int WaitProcess(int pid, int timeout_ms, int* exit_status) {
  if (pid <= 0) return -1;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    int st = 0;
    pid_t r = waitpid(static_cast<pid_t>(pid), &st, WNOHANG);
    if (r == pid) {
      if (exit_status) *exit_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
      return 1;
    }
    if (r < 0 && errno != EINTR) return -1;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // With timeout_ms 0 the loop looks once and answers 0 for a running child.
    if (ms >= timeout_ms) return 0;
    // Sleeps 10 ms at most, less when the deadline is nearer.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(10, timeout_ms - ms)));
  }
}

bool KillProcess(int pid) {
  if (pid <= 0) return false;
  if (kill(static_cast<pid_t>(pid), SIGKILL) != 0) return false;
  int st = 0;
  while (waitpid(static_cast<pid_t>(pid), &st, 0) < 0 && errno == EINTR) {
  }
  return true;
}


bool AskSecret(const std::string& prompt, std::string& secret) {
  secret.clear();
  if (!IsInteractive()) return false;
  // Echo off before the prompt shows: whatever is typed after it is never seen.
  termios before{};
  const bool quiet = tcgetattr(STDIN_FILENO, &before) == 0;
  if (quiet) {
    termios silent = before;
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // TCSAFLUSH also drops input typed before the prompt appeared.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  const bool read = static_cast<bool>(std::getline(std::cin, secret));
  if (quiet) tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
  // The Enter key was not echoed, so the newline is written by hand.
  std::fputc('\n', stderr);
  // Strips a carriage return left by terminals that send CR LF.
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  return read;
}

}  // namespace qorvan::platform
