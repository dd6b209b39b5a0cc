// Whole-program benchmark of the import: a fresh installation, the generator's
// input for N declarations, then the real qorvan process, one input file at a
// time (the files are processed strictly in order anyway, so four runs give the
// time split by file).  Prints input records per second, the peak resident
// memory of the import processes and the ratio to the floor: the same number of
// resulting records inserted with their keys through the backend's own C API
// in one transaction; on PostgreSQL also the time of one answer of the server.
//
//   bench_import [--declarations N] [--seed S] [--backend sqlite|postgres] [--bin DIR]
//                [--keep 1] [--wrap "COMMAND ARGS"] [--rtt-us N]
//
// --bin is the build folder (default: the folder two levels above this binary);
// --keep 1 leaves the workstation in place (its folder is printed) so that the
// archives of two builds can be compared.  PostgreSQL uses
// QV_PG_HOST/PORT/USER/PASSWORD/DB: each run installs into a database of its
// own, made for it and dropped at the end (unless kept).  --wrap runs each
// import under a tool, split at blanks (a profiler:
// --wrap "valgrind --tool=callgrind --callgrind-out-file=/tmp/cg.%p").
// Per file it also prints the times the import waited for the server per input
// record (counted by the record store) and the bytes the import made the disk
// write per input record (/proc/<pid>/io).  --rtt-us N puts a relay between the
// programs and the PostgreSQL server that adds N microseconds to every round
// trip (N/2 each way), as a server across a network would.
#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int status = -1;
  double seconds = 0;
  long max_rss_kb = 0;
  long long write_bytes = -1;  // what the process made the disk write (/proc/<pid>/io), -1 unknown
};

// write_bytes of a process that has ended but is not reaped yet.
long long WriteBytes(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
  if (!f) return -1;
  long long bytes = -1;
  char line[256];
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "write_bytes:", 12) == 0) bytes = std::atoll(line + 12);
  std::fclose(f);
  return bytes;
}

RunResult Run(const std::vector<std::string>& argv, const std::string& cwd = "", bool quiet = true) {
  RunResult r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (quiet) {
      FILE* devnull = std::fopen("/dev/null", "w");
      if (devnull) {
        dup2(fileno(devnull), 1);
        dup2(fileno(devnull), 2);
      }
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // Peak memory from the child's own VmHWM, sampled from its exec until it
  // ends: the rusage of a forked child also counts what it shared with this
  // process at the fork, which would hide the import's own figure.
  int st = 0;
  const std::string status_file = "/proc/" + std::to_string(pid) + "/status";
  const std::string cmdline_file = "/proc/" + std::to_string(pid) + "/cmdline";
  bool executed = false;  // before its exec the child is a copy of this process
  for (;;) {
    if (!executed) {
      if (FILE* f = std::fopen(cmdline_file.c_str(), "r")) {
        char first[4096] = {};
        size_t n = std::fread(first, 1, sizeof first - 1, f);
        std::fclose(f);
        executed = n > 0 && argv[0] == first;
      }
    }
    if (FILE* f = executed ? std::fopen(status_file.c_str(), "r") : nullptr) {
      char line[256];
      while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) r.max_rss_kb = std::max(r.max_rss_kb, std::atol(line + 6));
      std::fclose(f);
    }
    // Ended: its I/O counters are read before it is reaped.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      r.write_bytes = WriteBytes(pid);
      waitpid(pid, &st, 0);
      break;
    }
    usleep(5000);
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Refused lines ("| ---- |") of the transfer report of user 5: a sound run of
// the generator's input refuses nothing.
long CountRefused(const std::string& root) {
  FILE* f = std::fopen((root + "/drives/d/MERA-STD/2023/CU-2023/ARCHIVI/LOG/QORMD005.TXT").c_str(), "rb");
  if (!f) return -1;
  long refused = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "| ---- |", 8) == 0) ++refused;
  std::fclose(f);
  return refused;
}

long CountLines(const std::string& path, long record_length) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<long>(size / static_cast<unsigned long>(record_length + 2));
}

// The floor: `rows` records of `len` bytes with a unique key column, in one transaction.
double SqliteFloor(const std::string& db_path, long rows, int len) {
  sqlite3* db = nullptr;
  sqlite3_open(db_path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                   "CREATE TABLE f(pos INTEGER PRIMARY KEY AUTOINCREMENT, Sys_NumArc TEXT, image BLOB,"
                   " k1 BLOB, k2 BLOB, k3 BLOB); CREATE UNIQUE INDEX f_k1 ON f(Sys_NumArc, k1);"
                   "CREATE INDEX f_k2 ON f(Sys_NumArc, k2, pos); CREATE INDEX f_k3 ON f(Sys_NumArc, k3, pos);",
               nullptr, nullptr, nullptr);
  auto start = std::chrono::steady_clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO f(Sys_NumArc, image, k1, k2, k3) VALUES('001', ?, ?, ?, ?)", -1, &st, nullptr);
  std::string image(static_cast<size_t>(len), 'x');
  for (long i = 0; i < rows; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "%014ld", i);
    sqlite3_bind_blob(st, 1, image.data(), len, SQLITE_STATIC);
    sqlite3_bind_blob(st, 2, key, 14, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 3, key + 4, 10, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 4, key + 6, 8, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sqlite3_close(db);
  return s;
}

// A relay on loopback between the programs and the PostgreSQL server that
// holds every piece of data for `one_way_us` microseconds in each direction,
// so that a server across a network is measured on this machine (without
// touching the machine's network settings).  Each connection gets two
// threads, one per direction: read what arrives, pass it on once its time
// has come.
class DelayRelay {
 public:
  // Listens on 127.0.0.1 (a port of the system's choice); false on failure.
  bool Start(const std::string& host, int port, long one_way_us) {
    target_host_ = host;
    target_port_ = port;
    delay_ = std::chrono::microseconds(one_way_us);
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return false;
    port_ = ntohs(a.sin_port);
    std::thread([this] { Accept(); }).detach();
    return true;
  }
  int port() const { return port_; }

 private:
  void Accept() {
    for (;;) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      const int server = Connect();
      if (server < 0) {
        close(client);
        continue;
      }
      for (int fd : {client, server}) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      }
      // Each side closes its own socket once its reading side has ended.
      std::thread([this, client, server] { Pump(client, server); }).detach();
      std::thread([this, client, server] { Pump(server, client); }).detach();
    }
  }
  int Connect() const {
    addrinfo hints{}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(target_host_.c_str(), std::to_string(target_port_).c_str(), &hints, &found) != 0) return -1;
    int fd = socket(found->ai_family, SOCK_STREAM, 0);
    if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
    freeaddrinfo(found);
    return fd;
  }
  void Pump(int from, int to) {
    using Clock = std::chrono::steady_clock;
    // Wake as close to each piece's time as the kernel can (the default slack
    // of 50 us would add to every crossing).
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    std::deque<std::pair<Clock::time_point, std::string>> held;
    bool open = true;
    while (open || !held.empty()) {
      // Keep reading while a piece waits for its time: what arrives meanwhile
      // is on the wire already and starts its own delay now, as the packets
      // of one burst travel a network together.
      timespec wait{}, *timeout = nullptr;
      if (!held.empty()) {
        const long long ns = std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::nanoseconds>(held.front().first - Clock::now()).count());
        wait.tv_sec = static_cast<time_t>(ns / 1000000000);
        wait.tv_nsec = static_cast<long>(ns % 1000000000);
        timeout = &wait;
      }
      pollfd p{from, static_cast<short>(open ? POLLIN : 0), 0};
      if (ppoll(&p, 1, timeout, nullptr) > 0 && (p.revents & (POLLIN | POLLHUP))) {
        char buffer[65536];
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n <= 0) open = false;
        else held.emplace_back(Clock::now() + delay_, std::string(buffer, static_cast<size_t>(n)));
      }
      while (!held.empty() && held.front().first <= Clock::now()) {
        const std::string& data = held.front().second;
        for (size_t at = 0; at < data.size();) {
          const ssize_t w = write(to, data.data() + at, data.size() - at);
          if (w <= 0) {
            open = false;
            held.clear();
            break;
          }
          at += static_cast<size_t>(w);
        }
        if (!held.empty()) held.pop_front();
      }
    }
    shutdown(to, SHUT_WR);
    shutdown(from, SHUT_RD);
  }

  std::string target_host_;
  int target_port_ = 0;
  std::chrono::microseconds delay_{0};
  int listener_ = -1;
  int port_ = 0;
};

// A file of passwords for the installer, readable by its owner alone.
std::string WritePrivateFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    (void)!write(fd, text.data(), text.size());
    close(fd);
  }
  return path;
}

std::string Env(const char* n, const char* d = "") {
  const char* v = std::getenv(n);
  return std::string(v ? v : d);
}

// Connects to `database` (QV_PG_DB when empty); the password goes through the
// environment, never on a command line.
PGconn* PgConnect(const std::string& database = "", const std::string& port = "") {
  std::string conninfo = "host=" + Env("QV_PG_HOST", "127.0.0.1") + " port=" + (port.empty() ? Env("QV_PG_PORT", "5432") : port) +
                         " user=" + Env("QV_PG_USER", "postgres") +
                         " dbname=" + (database.empty() ? Env("QV_PG_DB", "postgres") : database);
  setenv("PGPASSWORD", Env("QV_PG_PASSWORD").c_str(), 1);
  return PQconnectdb(conninfo.c_str());
}

bool PgCommand(const std::string& sql) {
  PGconn* c = PgConnect();
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) std::fprintf(stderr, "%s", PQerrorMessage(c));
    PQclear(r);
  } else {
    std::fprintf(stderr, "%s", PQerrorMessage(c));
  }
  PQfinish(c);
  return ok;
}

double PostgresFloor(long rows, int len) {
  PGconn* c = PgConnect();
  if (PQstatus(c) != CONNECTION_OK) {
    std::fprintf(stderr, "floor: %s", PQerrorMessage(c));
    PQfinish(c);
    return -1;
  }
  PQclear(PQexec(c, "DROP TABLE IF EXISTS qv_bench_floor; CREATE TABLE qv_bench_floor(pos bigserial primary key,"
                    " Sys_NumArc text, image bytea, k1 bytea, k2 bytea, k3 bytea);"
                    "CREATE UNIQUE INDEX ON qv_bench_floor(Sys_NumArc, k1);"
                    "CREATE INDEX ON qv_bench_floor(Sys_NumArc, k2, pos); CREATE INDEX ON qv_bench_floor(Sys_NumArc, k3, pos);"));
  auto start = std::chrono::steady_clock::now();
  PQclear(PQexec(c, "BEGIN"));
  PQclear(PQprepare(c, "ins", "INSERT INTO qv_bench_floor(Sys_NumArc, image, k1, k2, k3) VALUES('001',$1,$2,$3,$4)", 4,
                    nullptr));
  std::string image(static_cast<size_t>(len), 'x');
  for (long i = 0; i < rows; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "%014ld", i);
    const char* vals[4] = {image.data(), key, key + 4, key + 6};
    int lens[4] = {len, 14, 10, 8};
    int fmts[4] = {1, 1, 1, 1};
    PQclear(PQexecPrepared(c, "ins", 4, vals, lens, fmts, 0));
  }
  PQclear(PQexec(c, "COMMIT"));
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  PQclear(PQexec(c, "DROP TABLE qv_bench_floor"));
  PQfinish(c);
  return s;
}

// The time of one answer of the server, the unit every store call on
// PostgreSQL pays at least once: a prepared `SELECT 1`, one at a time.
double PostgresAnswerMicros(int answers = 5000, const std::string& port = "") {
  PGconn* c = PgConnect("", port);
  if (PQstatus(c) != CONNECTION_OK) {
    PQfinish(c);
    return -1;
  }
  PQclear(PQprepare(c, "one", "SELECT 1", 0, nullptr));
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < answers; ++i) PQclear(PQexecPrepared(c, "one", 0, nullptr, nullptr, nullptr, 0));
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  PQfinish(c);
  return s * 1e6 / answers;
}

}  // namespace

int main(int argc, char** argv) {
  long n = 50;
  bool keep = false;
  std::string wrap;
  long rtt_us = 0;
  int relay_port = 0;
  std::string seed = "1", backend = "sqlite";
  std::string bin = fs::canonical("/proc/self/exe").parent_path().parent_path().string();
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--declarations") n = std::atol(argv[i + 1]);
    else if (a == "--seed") seed = argv[i + 1];
    else if (a == "--backend") backend = argv[i + 1];
    else if (a == "--bin") bin = argv[i + 1];
    else if (a == "--wrap") wrap = argv[i + 1];
    else if (a == "--keep") keep = std::string(argv[i + 1]) == "1";
    else if (a == "--rtt-us") rtt_us = std::atol(argv[i + 1]);
  }
  std::string qorvan = bin + "/app/qorvan", admin = bin + "/tools/qorvan-admin", gen = bin + "/bench/bench_gen";
  char tmpl[] = "/tmp/qv-bench-XXXXXX";
  std::string root = mkdtemp(tmpl);
  setenv("QORVAN_SYSROOT", root.c_str(), 1);

  unsetenv("QORVAN_ANSWERS");
  unsetenv("DIVARIV_WS");
  // The program writes its own ODBC driver registry under the system root.
  setenv("ODBCSYSINI", (root + "/odbc").c_str(), 1);

  // Made-up passwords of this throw-away workstation; user 1 is the administrator.
  std::vector<std::string> install = {admin, "install", "--program-drive", "C", "--archive-drive", "D",
                                      "--root", "MERA-STD", "--admin", "AMMINISTRATORE",
                                      "--admin-password-file", WritePrivateFile(root + "/admin-password", "Bench-Adm-4471\n"),
                                      "--users-file", WritePrivateFile(root + "/install-users", "5:BENCH:Bench-Op-5521:BENCH\n"),
                                      "--dictionary",
                                      fs::absolute(bin + "/dictionary/out").string()};
  std::string pg_database;
  if (backend == "postgres") {
    // The server's database of a studio is "QXSTUDIO-" + the studio code.
    pg_database = "QXSTUDIO-BENCH" + std::to_string(getpid());
    if (!PgCommand("CREATE DATABASE \"" + pg_database + "\"")) return 1;
    // The programs reach the server through the relay when a round trip is asked for.
    static DelayRelay relay;
    std::string server = Env("QV_PG_HOST") + ":" + Env("QV_PG_PORT");
    if (rtt_us > 0) {
      if (!relay.Start(Env("QV_PG_HOST"), std::atoi(Env("QV_PG_PORT").c_str()), rtt_us / 2)) {
        std::fprintf(stderr, "the relay could not start\n");
        return 1;
      }
      server = "127.0.0.1:" + std::to_string(relay.port());
      relay_port = relay.port();
    }
    install.insert(install.end(), {"--postgres", server, "--pg-user",
                                   Env("QV_PG_USER"), "--pg-database",
                                   pg_database});
  }
  RunResult r = Run(install);
  if (r.status != 0) {
    std::fprintf(stderr, "install failed (%d)\n", r.status);
    return 1;
  }
  std::string all = root + "/gen", imp = root + "/drives/c/IMPORT";
  fs::create_directories(all);
  fs::create_directories(imp);
  r = Run({gen, "--out", all, "--declarations", std::to_string(n), "--seed", seed});
  if (r.status != 0) return 1;

  const char* files[] = {"CU-ANA", "PERC-ANA", "CU-MEN1", "CU-MEN2"};
  const long lens[] = {940, 331, 45, 140};
  long total_records = 0;
  double total_seconds = 0;
  long peak = 0;
  // The import tells the waits for the server of each file here.
  const std::string stats_file = root + "/store-stats.txt";
  setenv("QORVAN_STORE_STATS", stats_file.c_str(), 1);
  std::printf("backend %s, %ld declarations%s\n", backend.c_str(), n,
              rtt_us > 0 ? (", round trip to the server + " + std::to_string(rtt_us) + " us").c_str() : "");
  std::printf("%-9s %10s %10s %12s %10s %12s %14s\n", "file", "records", "seconds", "records/s", "maxRSS MB",
              "waits/record", "written/record");
  long long total_written = 0, total_waits = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) fs::remove(imp + "/" + files[j]);
    fs::copy_file(all + "/" + files[i], imp + "/" + files[i]);
    long recs = CountLines(imp + "/" + files[i], lens[i]);
    std::vector<std::string> command;
    for (size_t at = 0; at < wrap.size();) {
      size_t end = wrap.find(' ', at);
      if (end == std::string::npos) end = wrap.size();
      if (end > at) command.push_back(wrap.substr(at, end - at));
      at = end + 1;
    }
    if (!command.empty() && command[0].find('/') == std::string::npos) command[0] = "/usr/bin/" + command[0];
    command.insert(command.end(), {qorvan, "C", "D", "C:\\IMPORT", "1", "0", "5"});
    r = Run(command, root + "/drives/c/MERA-STD/2023/CU-2023");
    if (r.status != 0) std::fprintf(stderr, "qorvan exited %d on %s\n", r.status, files[i]);
    if (long refused = CountRefused(root); refused != 0)
      std::fprintf(stderr, "%s: %ld refused report lines (-1: no report)\n", files[i], refused);
    // The waits the import counted for this file (the last line it appended).
    long long waits = 0;
    {
      std::ifstream stats(stats_file);
      std::string line, name;
      long long records = 0, counted = 0;
      while (std::getline(stats, line)) {
        std::istringstream fields(line);
        if (fields >> name >> records >> counted && name == files[i]) waits = counted;
      }
    }
    total_waits += waits;
    if (r.write_bytes > 0) total_written += r.write_bytes;
    std::printf("%-9s %10ld %10.2f %12.0f %10.1f %12.2f %11.0f KB\n", files[i], recs, r.seconds, recs / r.seconds,
                r.max_rss_kb / 1024.0, recs ? static_cast<double>(waits) / recs : 0.0,
                recs && r.write_bytes >= 0 ? r.write_bytes / 1024.0 / recs : -1.0);
    total_records += recs;
    total_seconds += r.seconds;
    if (r.max_rss_kb > peak) peak = r.max_rss_kb;
  }
  std::printf("%-9s %10ld %10.2f %12.0f %10.1f %12.2f %11.1f KB\n", "total", total_records, total_seconds,
              total_records / total_seconds, peak / 1024.0,
              total_records ? static_cast<double>(total_waits) / total_records : 0.0,
              total_records ? total_written / 1024.0 / total_records : 0.0);
  // Resulting records: one cover and one status record per declaration, the
  // payees, 12 sections per declaration and one row per CU-MEN2 record.
  long resulting = total_records + CountLines(all + "/CU-ANA", 940);
  double floor = backend == "postgres" ? PostgresFloor(resulting, 600) : SqliteFloor(root + "/floor.db", resulting, 600);
  if (floor > 0)
    std::printf("floor: %ld records in one transaction through the C API: %.2f s; import / floor = %.1f\n", resulting,
                floor, total_seconds / floor);
  if (backend == "postgres") {
    if (double micros = PostgresAnswerMicros(); micros > 0)
      std::printf("one answer of the server (prepared SELECT 1, waiting in libpq): %.1f us\n", micros);
    if (relay_port > 0)
      if (double micros = PostgresAnswerMicros(1000, std::to_string(relay_port)); micros > 0)
        std::printf("one answer through the relay: %.1f us\n", micros);
  }
  if (keep) {
    std::printf("workstation kept: %s%s%s\n", root.c_str(), pg_database.empty() ? "" : ", database ",
                pg_database.c_str());
    return 0;
  }
  if (!pg_database.empty()) PgCommand("DROP DATABASE IF EXISTS \"" + pg_database + "\" WITH (FORCE)");
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
