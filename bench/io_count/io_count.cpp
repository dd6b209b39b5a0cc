// Runs a command and appends what it did to a log, one line a run: the
// counters of /proc/<pid>/io of the finished child, read before it is reaped
// (waitid with WNOWAIT keeps an ended child's counters readable), its CPU
// time (user + system) and its peak resident memory.  bench/import/
// sqlite_writes.sh runs each import through it:
//
//   QV_IO_LOG=/tmp/io.log bench_io_count build/app/qorvan C D 'C:\IMPORT' 1 0 5
//
// A line: the command, then rchar, wchar, syscw, write_bytes,
// cancelled_write_bytes, cpu_ms and maxrss_kb as name=value.  Only the child
// itself is counted, not programs it starts (the import starts none).  The
// exit status is the child's (128 + the signal when one ended it).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: QV_IO_LOG=FILE bench_io_count COMMAND [ARGS...]\n");
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::string counters;
  if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
      char name[64];
      unsigned long long value = 0;
      if (std::sscanf(line, "%63[^:]: %llu", name, &value) != 2) continue;
      if (!std::strcmp(name, "rchar") || !std::strcmp(name, "wchar") || !std::strcmp(name, "syscw") ||
          !std::strcmp(name, "write_bytes") || !std::strcmp(name, "cancelled_write_bytes"))
        counters += " " + std::string(name) + "=" + std::to_string(value);
    }
    std::fclose(f);
  }
  int status = 0;
  struct rusage usage{};
  wait4(pid, &status, 0, &usage);
  // CPU time and peak memory beside the bytes: on a busy machine the CPU
  // time says more about a change than the elapsed time.
  char times[128];
  std::snprintf(times, sizeof times, " cpu_ms=%ld maxrss_kb=%ld",
                usage.ru_utime.tv_sec * 1000L + usage.ru_utime.tv_usec / 1000 +
                    usage.ru_stime.tv_sec * 1000L + usage.ru_stime.tv_usec / 1000,
                usage.ru_maxrss);
  counters += times;
  if (const char* log = std::getenv("QV_IO_LOG")) {
    if (FILE* out = std::fopen(log, "a")) {
      std::fprintf(out, "%s%s\n", argv[1], counters.c_str());
      std::fclose(out);
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
