// The fault fixture (see faults_fixture.h).
#include "faults_fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/db/odbc_registry.h"
#include "platform/sysroot.h"
#include "tests/support/workstation.h"

namespace qorvan::testing {
namespace {

namespace fs = std::filesystem;

// The Windows-style paths below are turned into host paths through Host(). When the program folder
// exists, RunProgram uses it as the child's working directory.
constexpr const char* kProgramFolder = "C:\\MERA-STD\\2023\\CU-2023";
constexpr const char* kInstallRoot = "D:\\MERA-STD";
constexpr const char* kImportFolder = "C:\\EXP";
// RunImport deletes this report before each run, so ReportLines never reads a report left by an
// earlier run.
constexpr const char* kReport = "D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI\\LOG\\QORMD005.TXT";
// RunChild gets this limit of two minutes, and RunProgram treats status -1 as a run that did not
// end in time.
constexpr int kTimeoutMs = 120000;
// ReportLines reads this many lines up to CR LF before it reads lines by length. TableLines skips
// the same count.
constexpr size_t kHeaderLines = 6;

// Decodes the JSON string starting at `at` (just after its opening quote):
// every code point is one record byte.
std::string JsonStringBytes(const std::string& line, size_t at) { return testing::DumpStringBytes(line, at); }

// An empty string is not all digits, so an empty code fails the checks that use this.
bool AllDigits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }
// An empty string counts as blank. Text has already turned NUL bytes into spaces, so a field of
// zeros is blank too.
bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

}  // namespace

// ---- Dump records and report lines --------------------------------------------------------------

std::string DumpRecord::Text(int offset, int length) const {
  // The offset is halved to give the byte index into image: Text(24, 4) reads bytes 12 to 15.
  const size_t at = static_cast<size_t>(offset / 2);
  std::string s = at < image.size() ? image.substr(at, static_cast<size_t>(length)) : std::string();
  // A start past the end gives an empty string and a short tail is cut off. Either way the result
  // is padded with spaces to exactly `length` characters.
  s.resize(static_cast<size_t>(length), ' ');
  for (char& c : s)
    if (c == '\0') c = ' ';
  return s;
}

int16_t DumpRecord::IntegerAt(int offset) const {
  const size_t at = static_cast<size_t>(offset / 2);
  // A record too short to hold two bytes reads as 0. The checks that expect 2 then fail instead of
  // reading past the image.
  if (at + 2 > image.size()) return 0;
  int16_t v;
  // memcpy copies the two bytes in host byte order and needs no aligned address.
  std::memcpy(&v, image.data() + at, 2);
  return v;
}

std::vector<std::string> TableLines(const std::vector<std::string>& report) {
  // A report of six lines or fewer is a header alone and has no table lines.
  if (report.size() <= kHeaderLines) return {};
  return std::vector<std::string>(report.begin() + kHeaderLines, report.end());
}

// Only a full 97-character line counts, and it must hold " X" at columns 34 and 35.
bool IsTransferred(const std::string& line) { return line.size() == 97 && line.substr(34, 2) == " X"; }

// ---- The fixture -----------------------------------------------------------------------------------

void FaultsTest::SetUp() {
  backend_ = GetParam();
  if (backend_ == Backend::kPostgres) {
    QV_REQUIRE_POSTGRES();
    // A non-empty error string stops the setup with its text.
    const std::string error = CreatePgTestDatabase("QXSTUDIO-FLT", pg_database_);
    ASSERT_TRUE(error.empty()) << error;
  }
  char tmpl[] = "/tmp/qv-faults-XXXXXX";
  // mkdtemp fills in the XXXXXX in place and creates the folder with mode 0700.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  root_ = tmpl;
  // The folder is opened to other users so that a child run as another user by Unprivileged can
  // enter the system root.
  chmod(root_.c_str(), 0755);
  setenv("QORVAN_SYSROOT", root_.c_str(), 1);
  // These variables are removed from this process's environment before any child starts.
  unsetenv("QORVAN_ANSWERS");
  unsetenv("DIVARIV_WS");

  std::vector<std::string> install = testing::InstallCommand(backend_ == Backend::kPostgres, pg_database_, root_);
  // The installation must lay out the system root before the remaining setup and any test.
  ChildResult r = RunProgram(install);
  ASSERT_EQ(r.status, 0) << "qorvan-admin install failed:\n" << r.out << r.err;
  // A run after a fault imports the same files again; the refusal of a file
  // imported before has tests of its own.
  AllowSameFilesAgain(root_);
  setenv("ODBCSYSINI", platform::db::OdbcRegistryFolder().c_str(), 1);
  // The import folder must exist before GenerateInput or WriteInput writes files into it.
  fs::create_directories(Host(kImportFolder));
}

void FaultsTest::TearDown() {
  DropPgTestDatabase(pg_database_);
  std::error_code ec;
  // After a failure the temporary root is kept so its files can be examined.
  if (!root_.empty() && !HasFailure()) {
    // A test may have left folders read-only.
    for (const auto& e : fs::recursive_directory_iterator(root_, ec))
      if (e.is_directory(ec)) chmod(e.path().c_str(), 0755);
    // The entries of a read-only folder cannot be removed, so the folders are made writable first.
    fs::remove_all(root_, ec);
  }
  unsetenv("QORVAN_SYSROOT");
  unsetenv("ODBCSYSINI");
}

std::string FaultsTest::Host(const std::string& windows_path) const { return platform::HostPath(windows_path); }

std::string FaultsTest::InputPath(const std::string& name) const {
  return Host(std::string(kImportFolder) + "\\" + name);
}

void FaultsTest::WriteInput(const std::string& name, const std::string& bytes) {
  // Binary mode writes the bytes unchanged.
  std::ofstream(InputPath(name), std::ios::binary) << bytes;
}

GeneratedInput FaultsTest::GenerateInput(int declarations, unsigned seed, int min_payees, int max_payees) {
  GeneratedInput g;
  const std::string gen = std::string(QV_BINARY_DIR) + "/bench/bench_gen";
  if (!fs::exists(gen)) {
    ADD_FAILURE() << gen << " is missing: build the target bench_gen first";
    // Without the generator the result stays empty, and callers that check declaration_keys stop
    // there.
    return g;
  }
  ChildResult r = RunProgram({gen, "--out", Host(kImportFolder), "--declarations", std::to_string(declarations),
                              "--seed", std::to_string(seed), "--min-payees", std::to_string(min_payees),
                              "--max-payees", std::to_string(max_payees)});
  EXPECT_EQ(r.status, 0) << r.err;
  // The keys and counts as the files hold them.
  const std::string ana = ReadHostFile(InputPath("CU-ANA"));
  // CU-ANA holds records of 942 bytes each, and a trailing partial record is ignored.
  for (size_t at = 0; at + 942 <= ana.size(); at += 942) {
    std::string code = ana.substr(at + 3, 16);
    const size_t first = code.find_first_not_of(' ');
    // The 16-byte code is left-trimmed and padded back to 16, then byte 19 is appended. This gives
    // the 17-character key that covers hold at Text(112, 17). For example "   AB" becomes "AB"
    // plus 14 spaces, followed by the byte at 19.
    code = first == std::string::npos ? "" : code.substr(first);
    code.resize(16, ' ');
    g.declaration_keys.push_back(code + ana[at + 19]);
  }
  // Each count is the file size divided by the record length, and any remainder is dropped.
  g.payees = fs::file_size(InputPath("PERC-ANA")) / 333;
  g.sections = fs::file_size(InputPath("CU-MEN1")) / 47;
  g.rows = fs::file_size(InputPath("CU-MEN2")) / 142;
  return g;
}

std::string FaultsTest::ReportPath() const { return Host(kReport); }

ChildResult FaultsTest::RunImport(const ChildOptions& options) {
  std::error_code ec;
  fs::remove(ReportPath(), ec);
  return RunProgram({std::string(QV_BINARY_DIR) + "/app/qorvan", "C", "D", kImportFolder, "1", "0", "5"}, options);
}

ChildResult FaultsTest::RunProgram(const std::vector<std::string>& argv, const ChildOptions& given) {
  // The counter is shared by every call in the process, so each child gets its own proc-N folder
  // under root_.
  static int counter = 0;
  ChildOptions options = given;
  if (options.cwd.empty()) options.cwd = fs::exists(Host(kProgramFolder)) ? Host(kProgramFolder) : root_;
  // The watched file is always the report, whatever the caller passed.
  options.watched_file = ReportPath();
  // A printed report's PDF stays in the temporary folder: the test's own.
  options.set_env.push_back("TMPDIR=" + root_);
  const ChildResult result = RunChild(argv, options, root_ + "/proc-" + std::to_string(++counter), kTimeoutMs);
  if (result.status == -1) ADD_FAILURE() << argv[0] << " did not end in time";
  return result;
}

std::vector<std::string> FaultsTest::ReportLines() {
  // The header lines end at CR LF; the table lines are 97 characters and CR
  // LF each, read by length: a taxpayer key may hold any byte, CR and LF too.
  const std::string text = ReadHostFile(ReportPath());
  std::vector<std::string> lines;
  size_t at = 0;
  while (lines.size() < kHeaderLines) {
    const size_t end = text.find("\r\n", at);
    // A report that ends before its six header lines returns the lines read so far.
    if (end == std::string::npos) return lines;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  // Each table line takes 99 bytes, 97 characters plus CR LF. A bad terminator is reported, but
  // reading still steps by 99, and a tail shorter than 99 bytes is ignored.
  for (; at + 99 <= text.size(); at += 99) {
    EXPECT_EQ(text.substr(at + 97, 2), "\r\n") << "report line " << lines.size() + 1 << " is not 97 characters";
    lines.push_back(text.substr(at, 97));
  }
  return lines;
}

std::vector<DumpRecord> FaultsTest::Dump(const std::string& table) {
  ChildResult r = RunProgram({std::string(QV_BINARY_DIR) + "/tools/qorvan-admin", "dump", "--archive", "001",
                              "--table", table, "--drive", "D", "--program-drive", "C"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<DumpRecord> records;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    // Each non-empty output line carries "pos": followed by a number and "image":" followed by a
    // string. The offsets 6 and 9 are the lengths of these markers.
    const size_t pos = line.find("\"pos\":");
    const size_t image = line.find("\"image\":\"");
    if (pos == std::string::npos || image == std::string::npos) {
      ADD_FAILURE() << "dump line without pos or image: " << line;
      continue;
    }
    DumpRecord rec;
    // stoll reads the digits after the marker and stops at the first character that is not a
    // number.
    rec.pos = std::stoll(line.substr(pos + 6));
    rec.image = JsonStringBytes(line, image + 9);
    records.push_back(rec);
  }
  return records;
}

Archives FaultsTest::ReadArchives() {
  Archives a;
  a.covers = Dump("001");
  a.statuses = Dump("088");
  a.payees = Dump("004");
  a.sections = Dump("031");
  a.rows = Dump("037");
  return a;
}

void FaultsTest::ExpectWholeRecords(const Archives& a) {
  // A cover is inserted as a placeholder ("I", its code, nothing else) and
  // rewritten with the input's fields in the same transaction: a committed
  // cover has its code, its name and its taxpayer key.
  std::set<std::string> codes, keys;
  // Each duplicate is caught by the insert that returns false on an existing member.
  for (const DumpRecord& c : a.covers) {
    const std::string code = c.Text(24, 4);
    EXPECT_TRUE(AllDigits(code)) << "cover at " << c.pos << " has the code '" << code << "'";
    EXPECT_FALSE(Blank(c.Text(112, 17))) << "cover " << code << " is a placeholder without its taxpayer key";
    EXPECT_FALSE(Blank(c.Text(32, 40))) << "cover " << code << " has no name";
    EXPECT_TRUE(codes.insert(code).second) << "cover code " << code << " twice";
    EXPECT_TRUE(keys.insert(c.Text(112, 17)).second) << "taxpayer " << c.Text(112, 17) << " has two covers";
  }
  std::map<std::string, int> status_of;
  for (const DumpRecord& s : a.statuses) ++status_of[s.Text(24, 4)];
  // Every cover must have exactly one status record.
  for (const std::string& code : codes) EXPECT_EQ(status_of[code], 1) << "status records of declaration " << code;
  // A status code that no cover has is an orphan record.
  for (const auto& [code, n] : status_of) EXPECT_TRUE(codes.count(code)) << "status record without cover " << code;

  std::set<std::string> payee_codes;
  for (const DumpRecord& p : a.payees) {
    const std::string code = p.Text(24, 5);
    EXPECT_TRUE(AllDigits(code)) << "payee at " << p.pos << " has the code '" << code << "'";
    EXPECT_FALSE(Blank(p.Text(34, 40))) << "payee " << code << " has no name";
    EXPECT_TRUE(payee_codes.insert(code).second) << "payee code " << code << " twice";
  }

  std::set<std::string> section_keys;
  for (const DumpRecord& s : a.sections) {
    const std::string key = s.Text(24, 14);
    // The first four characters of the 14-character section key are the code of its declaration.
    EXPECT_TRUE(codes.count(s.Text(24, 4))) << "section " << key << " without its declaration";
    EXPECT_EQ(s.Text(32, 6), "031000") << "section " << key;
    EXPECT_TRUE(AllDigits(s.Text(86, 6))) << "section " << key << " without its period";
    EXPECT_EQ(s.IntegerAt(52), 2) << "section " << key << " without its origin";
    EXPECT_TRUE(section_keys.insert(key).second) << "section key " << key << " twice";
  }
  for (const DumpRecord& r : a.rows) {
    // A row's first 14 characters must match the key of a section read above.
    EXPECT_TRUE(section_keys.count(r.Text(24, 14))) << "row at " << r.pos << " without its section " << r.Text(24, 14);
    EXPECT_EQ(r.IntegerAt(150), 2) << "row at " << r.pos << " without its fields";
  }
}

void FaultsTest::ExpectReportedRecordsPresent(const std::vector<std::string>& report, const Archives& a) {
  std::map<std::string, std::string> cover_key;  // code -> taxpayer key
  // If two covers share a code, the later one's key wins. ExpectWholeRecords reports such
  // duplicates separately.
  for (const DumpRecord& c : a.covers) cover_key[c.Text(24, 4)] = c.Text(112, 17);
  std::set<std::string> payees;
  for (const DumpRecord& p : a.payees) payees.insert(p.Text(24, 5));
  for (const std::string& line : TableLines(report)) {
    if (!IsTransferred(line)) continue;
    const std::string label = line.substr(32, 2);
    // Lines labelled "P " at columns 32 and 33 carry a five-character payee code. Any other label
    // carries a four-character cover code and a 17-character key at column 8.
    if (label == "P ") {
      EXPECT_TRUE(payees.count(line.substr(2, 5))) << "reported but not in the archives: " << line;
    } else {
      const std::string code = line.substr(2, 4);
      // ASSERT returns from this function at the first reported cover missing from the archives.
      ASSERT_TRUE(cover_key.count(code)) << "reported but not in the archives: " << line;
      std::string key = cover_key[code];
      EXPECT_EQ(line.substr(8, 17), key) << line;
    }
  }
}

Archives FaultsTest::ExpectWholeArchivesFor(const std::vector<std::string>& report) {
  // The archives are read once and both checks use that same snapshot.
  const Archives archives = ReadArchives();
  ExpectWholeRecords(archives);
  ExpectReportedRecordsPresent(report, archives);
  return archives;
}

std::vector<std::string> FaultsTest::LockFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  // The error code is swallowed, so a missing lock folder yields an empty list.
  for (const auto& e : fs::directory_iterator(Host(std::string(kInstallRoot) + "\\Utenti\\Lock"), ec))
    if (e.path().extension() == ".ope" || e.path().extension() == ".OPE") files.push_back(e.path().filename());
  return files;
}

std::string FaultsTest::TerminatePgSessions() {
  // It ends every other session on the test database and returns libpq's message, or an empty
  // string on success.
  PGconn* c = PQconnectdb(PgConnection().c_str());
  std::string error;
  if (PQstatus(c) != CONNECTION_OK) {
    error = PQerrorMessage(c);
  } else {
    const char* values[1] = {pg_database_.c_str()};
    PGresult* r = PQexecParams(c,
                               "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                               "WHERE datname = $1 AND pid <> pg_backend_pid()",
                               1, nullptr, values, nullptr, nullptr, 0);
    // pg_terminate_backend returns one row per session, so success is PGRES_TUPLES_OK, even with
    // zero rows.
    if (PQresultStatus(r) != PGRES_TUPLES_OK) error = PQerrorMessage(c);
    PQclear(r);
  }
  // libpq requires the connection object to be freed even when the connection failed.
  PQfinish(c);
  return error;
}

void FaultsTest::GiveRootTo(uid_t uid, gid_t gid) {
  std::error_code ec;
  int failures = chown(root_.c_str(), uid, gid) != 0;
  // lchown changes links themselves and never their targets. Each failure adds one to the count.
  for (const auto& e : fs::recursive_directory_iterator(root_, ec)) failures += lchown(e.path().c_str(), uid, gid) != 0;
  EXPECT_EQ(failures, 0) << "could not hand the system root to user " << uid;
}

ChildOptions FaultsTest::Unprivileged() {
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNogroup = 65534;
  ChildOptions options;
  // Only root can hand files to another user. Otherwise the options stay default and the child
  // runs as the current user.
  if (geteuid() == 0) {
    GiveRootTo(kNobody, kNogroup);
    options.uid = kNobody;
    options.gid = kNogroup;
  }
  return options;
}

}  // namespace qorvan::testing
