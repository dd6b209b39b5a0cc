// The end-to-end fixture (see import_fixture.h).
#include "import_fixture.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/db/odbc_registry.h"
#include "platform/recordstore/record_store.h"
#include "platform/sysroot.h"
#include "platform/system.h"
#include "tests/support/workstation.h"

namespace qorvan::testing {
namespace {

namespace fs = std::filesystem;

// The Windows-style folder of the program: children start in its host form once it exists, and the
// record store is given it.
constexpr const char* kProgramFolder = "C:\\MERA-STD\\2023\\CU-2023";
// The install root holds the SQLite database file and the ARCHIVI\LOG report folder that the
// checks read.
constexpr const char* kInstallRoot = "D:\\MERA-STD";
constexpr const char* kImportFolder = "C:\\EXP";
// Each child process may run for up to three minutes; past that, RunChild reports status -1.
constexpr int kTimeoutMs = 180000;

// Checks every 20 ms, so a 30000 ms limit means at most 1500 checks. A limit of zero or less
// returns false without checking at all.
bool WaitForFile(const std::string& path, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Decodes the JSON string starting at `at` (just after its opening quote);
// code points above 255 cannot be record bytes and fail the test.
std::string JsonStringBytes(const std::string& line, size_t at) {
  bool beyond_byte = false;
  std::string bytes = testing::DumpStringBytes(line, at, &beyond_byte);
  EXPECT_FALSE(beyond_byte) << "image character beyond U+00FF";
  return bytes;
}

}  // namespace

// ---- Input records ----------------------------------------------------------------------

InputRecord::InputRecord(int length, const std::string& type) : text_(static_cast<size_t>(length), ' ') {
  // The record starts as all blanks, and the three-character type fills columns 1 to 3.
  Put(1, 3, type);
}

// Positions count from 1, and the range must fit inside the record. Text shorter than length is
// padded with blanks and longer text is cut: Put(4, 5, "AB") writes "AB   " into bytes 3 to 7.
InputRecord& InputRecord::Put(int position, int length, const std::string& text) {
  for (int i = 0; i < length; ++i)
    text_[static_cast<size_t>(position - 1 + i)] = i < static_cast<int>(text.size()) ? text[static_cast<size_t>(i)] : ' ';
  return *this;
}

// Fixed record lengths per input type, without the line end: 940 for CU-ANA, 331 for PERC-ANA, 45
// for CU-MEN1 and 140 for CU-MEN2.
InputRecord AnaRecord() { return InputRecord(940, "CUA"); }
InputRecord PercRecord() { return InputRecord(331, "CUP"); }
InputRecord Men1Record() { return InputRecord(45, "CU1"); }
InputRecord Men2Record() { return InputRecord(140, "CU2"); }

// Each record is followed by CR LF; an empty list gives an empty file.
std::string InputFile(const std::vector<InputRecord>& records) {
  std::string out;
  for (const InputRecord& r : records) out += r.text() + "\r\n";
  return out;
}

// ---- Dump records ----------------------------------------------------------------------------

std::string DumpRecord::At(int offset, int length) const {
  // Dump offsets count twice the byte index, so At(10, 4) reads bytes 5 to 8. A range that starts
  // past the image gives NULs, and a range that runs past it is padded with NULs, so the result
  // always has the requested length.
  size_t at = static_cast<size_t>(offset / 2);
  if (at >= image.size()) return std::string(static_cast<size_t>(length), '\0');
  std::string s = image.substr(at, static_cast<size_t>(length));
  s.resize(static_cast<size_t>(length), '\0');
  return s;
}

// The same bytes as At, with each NUL turned into a blank so the text compares with blank-padded
// strings.
std::string DumpRecord::Text(int offset, int length) const {
  std::string s = At(offset, length);
  for (char& c : s)
    if (c == '\0') c = ' ';
  return s;
}

// The 8 bytes are copied in host byte order; past the image they are all zero, which reads as 0.0.
double DumpRecord::DoubleAt(int offset) const {
  std::string b = At(offset, 8);
  double v;
  std::memcpy(&v, b.data(), 8);
  return v;
}

// The two bytes are read in host byte order, and missing bytes read as 0.
int16_t DumpRecord::IntegerAt(int offset) const {
  std::string b = At(offset, 2);
  int16_t v;
  std::memcpy(&v, b.data(), 2);
  return v;
}

// ---- Report lines --------------------------------------------------------------------------------

namespace {
// Pads with blanks or cuts to exactly n characters.
std::string Fit(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}
}  // namespace

// number6 must already be the six-character number column; the label is the two-character type
// followed by " X".
std::string TransferredLine(const std::string& number6, const std::string& key, const std::string& label) {
  return "|" + number6 + "|" + Fit(key, 23) + "|" + label + " X|" + std::string(59, ' ') + "|";
}

std::string RefusedLine(const std::string& key, const std::string& label, const std::string& reason) {
  return "| ---- |" + Fit(key, 23) + "|" + label + "  |" + Fit(reason, 59) + "|";
}

// ---- The fixture ---------------------------------------------------------------------------------------

void ImportTest::SetUp() {
  // The backend comes from the test parameter; on PostgreSQL the test needs a reachable server and
  // a new database, or it stops here.
  backend_ = GetParam();
  if (backend_ == Backend::kPostgres) {
    QV_REQUIRE_POSTGRES();
    // The shared server's database is "QXSTUDIO-" + the studio code.
    const std::string error = CreatePgTestDatabase("QXSTUDIO-IMP", pg_database_);
    ASSERT_TRUE(error.empty()) << error;
  }
  // Each test gets its own root, and the variables a caller may have set are cleared so they
  // cannot reach the program.
  char tmpl[] = "/tmp/qv-import-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  root_ = tmpl;
  setenv("QORVAN_SYSROOT", root_.c_str(), 1);
  unsetenv("QORVAN_ANSWERS");
  unsetenv("DIVARIV_WS");

  // The program is installed into the new root before any import; every later run depends on this.
  std::vector<std::string> install = testing::InstallCommand(backend_ == Backend::kPostgres, pg_database_, root_);
  ProcessResult r = RunProgram(install);
  ASSERT_EQ(r.status, 0) << "qorvan-admin install failed:\n" << r.out << r.err;
  // The ODBC driver registry of this workstation (written by the install) for
  // the programs started here: an earlier test's root, which a variable
  // inherited from this process could name, is gone.
  setenv("ODBCSYSINI", platform::db::OdbcRegistryFolder().c_str(), 1);
  // The import folder must exist before WriteInput, which does not create folders.
  fs::create_directories(Host(kImportFolder));
}

void ImportTest::TearDown() {
  // The database is dropped on every backend; the root is kept after a failure so its files can be
  // inspected.
  DropPgTestDatabase(pg_database_);
  std::error_code ec;
  if (!root_.empty() && !HasFailure()) fs::remove_all(root_, ec);
  unsetenv("QORVAN_SYSROOT");
  unsetenv("ODBCSYSINI");
}

std::string ImportTest::Host(const std::string& windows_path) const { return platform::HostPath(windows_path); }

void ImportTest::WriteInput(const std::string& name, const std::string& bytes) {
  // Written in binary mode so CR LF and any other bytes reach the file unchanged.
  std::ofstream(Host(std::string(kImportFolder) + "\\" + name), std::ios::binary) << bytes;
}

void ImportTest::RemoveInputs() {
  std::error_code ec;
  // Only the folder's entries are removed and errors are ignored, so a missing folder is not a
  // failure.
  for (const auto& e : fs::directory_iterator(Host(kImportFolder), ec)) fs::remove(e.path(), ec);
}

ProcessResult ImportTest::RunProgram(const std::vector<std::string>& argv) {
  // The counter gives each child its own proc-N folder under the root for the whole run of the
  // test program.
  static int counter = 0;
  ChildOptions options;
  // Before the install has made the program folder (for the install itself), the child starts in
  // the root.
  options.cwd = fs::exists(Host(kProgramFolder)) ? Host(kProgramFolder) : root_;
  // A printed report's PDF stays in the temporary folder: the test's own.
  options.set_env = {"TMPDIR=" + root_};
  // Status -1 is the timeout from RunChild; the result is still returned so the caller can check
  // what output there was.
  const ProcessResult result = RunChild(argv, options, root_ + "/proc-" + std::to_string(++counter), kTimeoutMs);
  if (result.status == -1) ADD_FAILURE() << argv[0] << " did not end in time";
  return result;
}

// Arguments in order: program drive C, data drive D, the import folder, the archive, "0", then the
// user number.
ProcessResult ImportTest::RunImport(int user_number, const std::string& archive) {
  return RunProgram({std::string(QV_BINARY_DIR) + "/app/qorvan", "C", "D", kImportFolder, archive, "0",
                     std::to_string(user_number)});
}

// User 7 reads QORMD007.TXT. User 0 takes the QORMD file written most recently. The text is split
// on CR LF, and a tail with no CR LF fails the test.
std::vector<std::string> ImportTest::ReportLines(int user_number) {
  const std::string folder = Host(std::string(kInstallRoot) + "\\2023\\CU-2023\\ARCHIVI\\LOG");
  std::string path;
  if (user_number != 0) {
    char name[32];
    std::snprintf(name, sizeof name, "/QORMD%03d.TXT", user_number);
    path = folder + name;
  } else {
    // Starting from the minimum time means the first matching file always wins the comparison.
    fs::file_time_type newest = fs::file_time_type::min();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("QORMD", 0) == 0 && e.last_write_time() > newest) {
        newest = e.last_write_time();
        path = e.path().string();
      }
    }
  }
  EXPECT_TRUE(fs::exists(path)) << "no transfer report in " << folder;
  const std::string text = ReadHostFile(path);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "report line without CR LF: " << text.substr(at);
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  if (!lines.empty()) {
    const std::string& first = lines[0];
    // The fixed head is 75 characters, so a 96-character first line leaves 21 characters for
    // "DD/MM/YYYY ORA: HH:MM".
    const std::string head = " IMPORT MENSILIZZAZIONE DA CONTABILITA'/PAGHE" + std::string(24, ' ') + "DATA: ";
    EXPECT_EQ(first.size(), 96u);
    EXPECT_EQ(first.substr(0, head.size()), head);
    // DD/MM/YYYY ORA: HH:MM
    const std::string stamp = first.substr(std::min(first.size(), head.size()));
    EXPECT_EQ(stamp.size(), 21u) << first;
    // Stops here on a wrong length, because the checks below index the stamp up to position 20.
    if (stamp.size() != 21u) return lines;
    // Digits at 0-1 (day), 3-4 (month), 6-9 (year), 16-17 (hours) and 19-20 (minutes); the
    // separators, checked next, sit at 2, 5, 10-15 and 18.
    for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u, 16u, 17u, 19u, 20u}) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(stamp[i]))) << first;
    EXPECT_EQ(stamp.substr(2, 1) + stamp.substr(5, 1) + stamp.substr(10, 6) + stamp.substr(18, 1), "// ORA: :") << first;
  }
  return lines;
}

// Each non-empty output line must be a JSON object that begins with this table's name. The number
// after "pos": and the string after "image":" are taken by searching the text, not by a full
// parse.
std::vector<DumpRecord> ImportTest::Dump(const std::string& table, const std::string& archive) {
  ProcessResult r = RunProgram({std::string(QV_BINARY_DIR) + "/tools/qorvan-admin", "dump", "--archive", archive,
                                "--table", table, "--drive", "D", "--program-drive", "C"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<DumpRecord> records;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    DumpRecord rec;
    EXPECT_EQ(line.rfind("{\"table\":\"" + table + "\"", 0), 0u) << line;
    size_t pos = line.find("\"pos\":");
    size_t image = line.find("\"image\":\"");
    if (pos == std::string::npos || image == std::string::npos) {
      ADD_FAILURE() << "dump line without pos or image: " << line;
      continue;
    }
    // stoll reads the digits that follow "pos": and stops at the first character that is not part
    // of the number.
    rec.pos = std::stoll(line.substr(pos + 6));
    rec.image = JsonStringBytes(line, image + 9);
    records.push_back(rec);
  }
  return records;
}

// File 2 gives "f002"; on PostgreSQL the name carries the schema prefix.
std::string ImportTest::StoreTable(int file) const {
  char name[16];
  std::snprintf(name, sizeof name, "f%03d", file);
  return backend_ == Backend::kPostgres ? std::string("qxstudio.") + name : std::string(name);
}

// Returns an empty string on success, otherwise the error text. For SQLite the .db file in the
// install root is used; if there are several, the last one listed wins.
std::string ImportTest::ExecSql(const std::string& sql) {
  if (backend_ == Backend::kPostgres) return PgExec(PgConnection(pg_database_), sql);
  std::string file;
  for (const auto& e : fs::directory_iterator(Host(kInstallRoot)))
    if (e.path().extension() == ".db") file = e.path().string();
  if (file.empty()) return "no database file in " + Host(kInstallRoot);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::string e = db ? sqlite3_errmsg(db) : "open failed";
    sqlite3_close(db);
    return e;
  }
  // Waits up to 10 s for locks held by other connections instead of failing at once.
  sqlite3_busy_timeout(db, 10000);
  char* msg = nullptr;
  std::string error;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) error = msg ? msg : "error";
  sqlite3_free(msg);
  sqlite3_close(db);
  return error;
}

namespace {
// The store as the import opens it on this workstation.
std::unique_ptr<platform::RecordStore> OpenStore(int16_t user) {
  // Set up with this process's id and the given user number; on failure the test is failed and
  // null is returned.
  auto s = platform::CreateRecordStore();
  s->SetPartialNameDB("qxstudio");
  s->SetSys_NumArc("001");
  s->SetSys_UserNumber(user);
  s->SetSys_ProcessId(static_cast<int32_t>(platform::ProcessId()));
  s->SetPathProgramma(kProgramFolder);
  if (s->Initialize(kInstallRoot, "CER", "QVD") != 0) {
    ADD_FAILURE() << "record store: " << s->TextERRORSQL();
    return nullptr;
  }
  return s;
}
}  // namespace

// The create result is not checked and only the open is asserted, so a file that already exists is
// fine. The code goes at offset 12 and the tax key at offset 57 of a 600-blank image.
void ImportTest::SeedPayee(const std::string& code, const std::string& tax_key) {
  auto s = OpenStore(7);
  ASSERT_NE(s, nullptr);
  std::string blk(platform::kPosBlockSize, ' ');
  s->MyBtrCall_CreateExt(2, false, blk);
  ASSERT_EQ(s->MyBtrCall_OpenExt(2, 0, blk), 0) << s->TextERRORSQL();
  std::string image(600, ' ');
  image.replace(12, code.size(), code);
  image.replace(57, tax_key.size(), tax_key);
  std::string key;
  int32_t len = static_cast<int32_t>(image.size());
  ASSERT_EQ(s->Dispatch(2, blk, image, len, key, 5, 0), 0) << s->TextERRORSQL();
  s->Dispose();
}

// The file must already exist; the image is inserted as given.
void ImportTest::SeedRecord(int file, const std::string& image) {
  auto s = OpenStore(7);
  ASSERT_NE(s, nullptr);
  std::string blk(platform::kPosBlockSize, ' ');
  ASSERT_EQ(s->MyBtrCall_OpenExt(static_cast<int16_t>(file), 0, blk), 0) << s->TextERRORSQL();
  std::string data = image, key;
  int32_t len = static_cast<int32_t>(data.size());
  ASSERT_EQ(s->Dispatch(platform::kOpInsert, blk, data, len, key, 0, 0), 0) << s->TextERRORSQL();
  s->Dispose();
}

// Forks a child that runs this same test binary again with the lock spec in QV_IMPORT_CHILD, with
// stdin on /dev/null. It waits up to 30 s for lock.ready and expects "0" in it. The pid is
// returned even on failure so StopLockHolder can still end the child.
int ImportTest::StartLockHolder(const std::string& code) {
  const std::string ready = root_ + "/lock.ready";
  const std::string spec = "lock|" + code + "|" + root_;
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QV_IMPORT_CHILD", spec.c_str(), 1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    // The kChild initializer below picks up the variable before any test runs; if exec fails, the
    // child leaves with status 127.
    execl("/proc/self/exe", "import-lock-holder", nullptr);
    _exit(127);
  }
  if (pid < 0 || !WaitForFile(ready, 30000)) {
    ADD_FAILURE() << "the lock holder did not start";
    return pid;
  }
  EXPECT_EQ(ReadHostFile(ready), "0") << "the lock holder could not lock declaration " << code;
  return pid;
}

// Asks the holder to let go through lock.release, polls for 30 s for it to end, then kills it and
// reaps it.
void ImportTest::StopLockHolder(int pid) {
  if (pid <= 0) return;
  std::ofstream(root_ + "/lock.release") << "1";
  int st = 0;
  for (int waited = 0; waited < 30000; waited += 20) {
    if (waitpid(pid, &st, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
}

// ---- The other workstation ------------------------------------------------------------------------------
// When this test program is started with QV_IMPORT_CHILD="lock|CODE|ROOT", it
// locks declaration CODE of archive 001 through the record store, writes
// ROOT/lock.ready with the status, and holds the lock until ROOT/lock.release
// appears (at most a minute); it never reaches the tests.

namespace {
// "lock|0042|/tmp/r" gives the code "0042" and the root "/tmp/r". The status goes to a temporary
// file that is then renamed, so the parent, which polls for lock.ready, never reads a half-written
// file.
int RunLockHolder(const std::string& spec) {
  const size_t a = spec.find('|'), b = spec.find('|', a + 1);
  const std::string code = spec.substr(a + 1, b - a - 1);
  const std::string root = spec.substr(b + 1);
  auto note = [&](const std::string& text) {
    std::ofstream(root + "/lock.ready.tmp") << text;
    std::rename((root + "/lock.ready.tmp").c_str(), (root + "/lock.ready").c_str());
  };
  auto s = platform::CreateRecordStore();
  s->SetPartialNameDB("qxstudio");
  s->SetSys_NumArc("001");
  // User 9 differs from the user 7 of the seeding helpers, so the lock belongs to another
  // workstation user.
  s->SetSys_UserNumber(9);
  s->SetSys_ProcessId(static_cast<int32_t>(platform::ProcessId()));
  s->SetPathProgramma(kProgramFolder);
  if (s->Initialize(kInstallRoot, "CER", "QVD") != 0) {
    note("init " + s->TextERRORSQL());
    return 1;
  }
  std::string blk(platform::kPosBlockSize, ' ');
  s->MyBtrCall_OpenExt(1, 0, blk);
  std::string data(4096, '\0'), key = code;
  int32_t len = static_cast<int32_t>(data.size());
  // The status returned by the locking call becomes the content of lock.ready.
  note(std::to_string(s->Dispatch(405, blk, data, len, key, 4, 0)));
  // 3000 waits of 20 ms cap the hold at one minute even if no release ever comes.
  for (int i = 0; i < 3000 && access((root + "/lock.release").c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  s->Dispose();
  return 0;
}

// A static initializer runs before main, so a process started with the variable becomes the lock
// holder and exits with its status without reaching the tests.
const int kChild = [] {
  const char* spec = std::getenv("QV_IMPORT_CHILD");
  if (spec && *spec) _exit(RunLockHolder(spec));
  return 0;
}();
}  // namespace

}  // namespace qorvan::testing
