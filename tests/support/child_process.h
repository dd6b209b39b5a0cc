// The one runner of the programs the end-to-end tests start: the real
// `qorvan`, `qorvan-admin` and the generator, each with its standard output
// and error caught in files, standard input empty (or a descriptor the test
// feeds), in a folder of the test's
// choice, with variables of the environment added or removed, and, for the
// fault tests, a limit on file sizes, another user, and an action taken once a
// watched file (the transfer report) has grown to a number of lines.  Header
// only, as the rest of tests/support.
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/workstation.h"

namespace qorvan::testing {

struct ChildOptions {
  std::string cwd;                     // "" = this process's own
  std::vector<std::string> set_env;    // "NAME=value"
  std::vector<std::string> unset_env;  // names
  // Standard input: this descriptor (the test keeps and closes its own),
  // or -1 for an empty one.
  int stdin_fd = -1;
  // Largest file the child may write (RLIMIT_FSIZE; SIGXFSZ ignored, so a
  // write beyond it fails with EFBIG as on a full disk).
  rlim_t file_size_limit = RLIM_INFINITY;
  // Runs the child as this user and group (0: as the test's own user).
  uid_t uid = 0;
  gid_t gid = 0;
  // Once `watched_file` holds at least `trigger_lines` lines, wait
  // `trigger_delay_ms` and call `on_trigger` with the child's pid (-1: never).
  // A child that ends first leaves the action undone.
  std::string watched_file;
  int trigger_lines = -1;
  int trigger_delay_ms = 0;
  std::function<void(pid_t)> on_trigger;
};

struct ChildResult {
  int status = -1;  // exit status; 128 + signal when killed; -1 when it did not end in time
  bool triggered = false;
  std::string out;
  std::string err;
  long max_rss_kb = 0;  // the child's peak resident set
};

// Lines ending with CR LF (the transfer report's line end) in a file.
inline size_t CountFileLines(const std::string& path) {
  const std::string text = ReadHostFile(path);
  size_t n = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
  return n;
}

// Starts `argv` (argv[0] a path) with its output in `output_base` + ".out"
// and ".err"; the pid, or -1.
inline pid_t StartChild(const std::vector<std::string>& argv, const ChildOptions& options,
                        const std::string& output_base) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const std::string& name : options.unset_env) unsetenv(name.c_str());
  for (const std::string& entry : options.set_env) {
    const size_t eq = entry.find('=');
    setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
  const int out = open((output_base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int err = open((output_base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int in = options.stdin_fd >= 0 ? options.stdin_fd : open("/dev/null", O_RDONLY);
  dup2(out, 1);
  dup2(err, 2);
  dup2(in, 0);
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
  if (options.file_size_limit != RLIM_INFINITY) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{options.file_size_limit, options.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  }
  if (options.uid != 0 && (setgroups(0, nullptr) != 0 || setgid(options.gid) != 0 || setuid(options.uid) != 0))
    _exit(124);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

inline int StatusOf(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + (WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0);
}

// Waits for every child; one still running after `timeout_ms` is killed and
// gets status -1.  The trigger of `options` (when set) watches the first.
inline std::vector<ChildResult> WaitChildren(const std::vector<pid_t>& pids, const std::vector<std::string>& bases,
                                             int timeout_ms, const ChildOptions& options = ChildOptions()) {
  std::vector<ChildResult> results(pids.size());
  std::vector<bool> done(pids.size(), false);
  size_t left = pids.size();
  const auto start = std::chrono::steady_clock::now();
  auto reached = std::chrono::steady_clock::time_point::max();
  for (size_t i = 0; i < pids.size(); ++i)
    if (pids[i] < 0) done[i] = true, --left;
  while (left > 0) {
    for (size_t i = 0; i < pids.size(); ++i) {
      if (done[i]) continue;
      int st = 0;
      rusage usage{};
      if (wait4(pids[i], &st, WNOHANG, &usage) == pids[i]) {
        results[i].status = StatusOf(st);
        results[i].max_rss_kb = usage.ru_maxrss;
        done[i] = true;
        --left;
      }
    }
    if (left == 0) break;
    const auto now = std::chrono::steady_clock::now();
    if (!results[0].triggered && options.trigger_lines >= 0 && options.on_trigger && !done[0]) {
      if (reached == std::chrono::steady_clock::time_point::max() &&
          CountFileLines(options.watched_file) >= static_cast<size_t>(options.trigger_lines))
        reached = now;
      if (reached != std::chrono::steady_clock::time_point::max() &&
          now - reached >= std::chrono::milliseconds(options.trigger_delay_ms)) {
        options.on_trigger(pids[0]);
        results[0].triggered = true;
      }
    }
    if (now - start > std::chrono::milliseconds(timeout_ms)) {
      for (size_t i = 0; i < pids.size(); ++i) {
        if (done[i]) continue;
        kill(pids[i], SIGKILL);
        waitpid(pids[i], nullptr, 0);
        results[i].status = -1;
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (size_t i = 0; i < pids.size(); ++i) {
    results[i].out = ReadHostFile(bases[i] + ".out");
    results[i].err = ReadHostFile(bases[i] + ".err");
  }
  return results;
}

// Runs one child to its end (or kills it after `timeout_ms`).
inline ChildResult RunChild(const std::vector<std::string>& argv, const ChildOptions& options,
                            const std::string& output_base, int timeout_ms) {
  return WaitChildren({StartChild(argv, options, output_base)}, {output_base}, timeout_ms, options)[0];
}

}  // namespace qorvan::testing
