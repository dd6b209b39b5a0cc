// Concurrent workstations on shared archives.  Each workstation is a system
// root of its own with its own program drive; all map the archive drive D to
// one shared folder, so they share user management, the archive folders and
// the database (the embedded file on the shared drive, or one PostgreSQL
// database).  Every workstation is laid out by the real `qorvan-admin install`;
// then the real `qorvan` runs on two or four of them at once, each for its own
// user on its own generated input set (or on the same files), and the
// reports are compared with the archives read back through `qorvan-admin dump`:
// every record transferred exactly once or reported, no duplicate codes, no
// lost rows, every process ending in time.
#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "tests/support/run_output.h"
#include "tests/support/backend.h"
#include "tests/support/child_process.h"

namespace qorvan::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAccessCode = "318274";
// Every process must end within this time; one that does not is a deadlock.
constexpr int kProcessTimeoutMs = 120000;
constexpr int kFirstUser = 5;
// Declarations per generated input set: enough for workstations to meet
// while numbering new payees and declarations, hundreds of times a run.
constexpr int kDeclarations = 10;

// ---- Input records and report lines ------------------------------------------------

std::string LeftAligned(const std::string& text, size_t length) {
  const size_t first = text.find_first_not_of(' ');
  std::string part = first == std::string::npos ? std::string() : text.substr(first);
  part.resize(length, ' ');
  return part;
}

bool Blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// The keys of the records of one input file, in file order (blank keys left out):
// the taxpayer key (tax code at 4-19, suffix at 20), or for a payee without a
// tax code the alternate key (identifier at 21-42, suffix at 43).
std::vector<std::string> InputKeys(const std::string& path, size_t length, bool alternate) {
  const std::string text = ReadHostFile(path);
  std::vector<std::string> keys;
  for (size_t at = 0; at + length <= text.size(); at += length) {
    const std::string r = text.substr(at, length);
    std::string key = LeftAligned(r.substr(3, 16), 16) + r.substr(19, 1);
    if (alternate && Blank(key)) key = LeftAligned(r.substr(20, 22), 22) + r.substr(42, 1);
    if (!Blank(key)) keys.push_back(key);
  }
  return keys;
}

struct InputSet {
  std::vector<std::string> covers, payees;
  size_t men1 = 0, men2 = 0;
};

InputSet ReadInputSet(const std::string& folder) {
  InputSet s;
  s.covers = InputKeys(folder + "/CU-ANA", 942, false);
  s.payees = InputKeys(folder + "/PERC-ANA", 333, true);
  s.men1 = InputKeys(folder + "/CU-MEN1", 47, false).size();
  s.men2 = InputKeys(folder + "/CU-MEN2", 142, false).size();
  return s;
}

// One line of the table part of a transfer report.
struct ReportLine {
  int number = 0;
  std::string key;  // right blanks removed
  std::string label;
  bool transferred = false;
  std::string reason;  // right blanks removed
};

std::string RightTrimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::vector<ReportLine> ParseReport(const std::string& text) {
  std::vector<ReportLine> lines;
  size_t at = 0;
  int index = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string l = text.substr(at, end - at);
    at = end + 2;
    if (index++ < 6) continue;  // title and the fixed header
    EXPECT_EQ(l.size(), 97u) << l;
    if (l.size() != 97u) continue;
    ReportLine r;
    r.number = std::atoi(l.substr(1, 6).c_str());
    r.key = RightTrimmed(l.substr(8, 23));
    r.label = l.substr(32, 2);
    r.transferred = l.substr(34, 2) == " X";
    r.reason = RightTrimmed(l.substr(37, 59));
    lines.push_back(r);
  }
  return lines;
}

// ---- Dump ------------------------------------------------------------------------------

// The record image of a dump line (each byte written as the code point of the same number).
std::string DumpImage(const std::string& line) {
  const size_t start = line.find("\"image\":\"");
  std::string out;
  if (start == std::string::npos) {
    ADD_FAILURE() << "dump line without image: " << line;
    return out;
  }
  out = testing::DumpStringBytes(line, start + 9);
  return out;
}

// Characters of an image at an offset of the record area's unit (2 x (character - 1)),
// NULs read as blanks.
std::string TextAt(const std::string& image, int offset, int length) {
  std::string s = static_cast<size_t>(offset / 2) < image.size() ? image.substr(static_cast<size_t>(offset / 2), static_cast<size_t>(length)) : "";
  s.resize(static_cast<size_t>(length), ' ');
  for (char& c : s)
    if (c == '\0') c = ' ';
  return s;
}

// ---- Processes --------------------------------------------------------------------------

struct Workstation {
  std::string root;  // its system root
  int user = 0;
  std::string Program() const { return root + "/drives/c/MERA-STD/2023/CU-2023"; }
  std::string Imports() const { return root + "/drives/c/EXP"; }
};

// Starts a program of the build for a workstation: its system root, its ODBC
// driver registry, the program folder as current directory when it exists.
pid_t Start(const Workstation& ws, const std::vector<std::string>& argv, const std::string& output) {
  std::error_code ec;
  fs::create_directories(ws.root, ec);
  ChildOptions options;
  options.cwd = fs::exists(ws.Program()) ? ws.Program() : ws.root;
  options.set_env = {"QORVAN_SYSROOT=" + ws.root, "ODBCSYSINI=" + ws.root + "/odbc"};
  options.unset_env = {"QORVAN_ANSWERS", "DIVARIV_WS"};
  return StartChild(argv, options, output);
}

// Waits for every process; one still running after the time limit is killed
// and counts as a failure (status -1).
std::vector<int> WaitAll(const std::vector<pid_t>& pids, const std::vector<std::string>& outputs) {
  std::vector<int> status;
  for (const ChildResult& r : WaitChildren(pids, outputs, kProcessTimeoutMs)) status.push_back(r.status);
  return status;
}

// ---- The fixture --------------------------------------------------------------------------

class ConcurrencyTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::kPostgres) {
      QV_REQUIRE_POSTGRES();
      const std::string error = CreatePgTestDatabase("QXSTUDIO-CONC", pg_database_);
      ASSERT_TRUE(error.empty()) << error;
    }
    char tmpl[] = "/tmp/qv-conc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    shared_ = base_ + "/shared-d";
    fs::create_directories(shared_);
  }

  void TearDown() override {
    DropPgTestDatabase(pg_database_);
    std::error_code ec;
    if (!base_.empty() && !HasFailure()) fs::remove_all(base_, ec);
  }

  // Runs one program to its end for a workstation.
  int RunOne(const Workstation& ws, const std::vector<std::string>& argv, std::string* out = nullptr) {
    const std::string output = base_ + "/proc-" + std::to_string(++processes_);
    const std::vector<int> st = WaitAll({Start(ws, argv, output)}, {output});
    if (out) *out = ReadHostFile(output + ".out") + ReadHostFile(output + ".err");
    return st[0];
  }

  std::vector<std::string> InstallArgs(const std::string& access_code) const {
    std::vector<std::string> a = {std::string(QV_BINARY_DIR) + "/tools/qorvan-admin", "install",
                                  "--program-drive", "C", "--archive-drive", "D",
                                  "--archive-drive-folder", shared_, "--root", "MERA-STD",
                                  "--admin", "AMMINISTRATORE",
                                  "--access-code", access_code,
                                  "--dictionary", std::string(QV_DICTIONARY_OUT)};
    std::string users;
    for (int u = kFirstUser; u < kFirstUser + 4; ++u)
      users += std::to_string(u) + ":OPERATORE" + std::to_string(u) + ":Op-Test-55" + std::to_string(u) +
               ":STUDIO" + std::to_string(u) + "\n";
    for (const std::string& s : InstallPasswordFiles(base_, "Adm-Test-7731", users)) a.push_back(s);
    if (GetParam() == Backend::kPostgres) {
      for (const std::string& s : {std::string("--postgres"), Env("QV_PG_HOST") + ":" + Env("QV_PG_PORT"),
                                   std::string("--pg-user"), Env("QV_PG_USER"), std::string("--pg-database"),
                                   pg_database_})
        a.push_back(s);
      a = WithPgPassword(a);
    }
    return a;
  }

  // What a second workstation runs to join the first one's archives: the
  // shared folder, nothing else of the installation.
  std::vector<std::string> JoinArgs() const {
    std::vector<std::string> a = {std::string(QV_BINARY_DIR) + "/tools/qorvan-admin", "install", "--join",
                                  "--archive-drive-folder", shared_,
                                  "--dictionary", std::string(QV_DICTIONARY_OUT)};
    return GetParam() == Backend::kPostgres ? WithPgPassword(a) : a;
  }

  // Lays out `count` workstations on the shared archive drive, one after the
  // other as an office would: the first installs user management and the
  // archives, the others join them.
  void InstallWorkstations(int count) {
    for (int i = 0; i < count; ++i) {
      Workstation ws{base_ + "/ws" + std::to_string(i + 1), kFirstUser + i};
      std::string out;
      ASSERT_EQ(RunOne(ws, i == 0 ? InstallArgs(kAccessCode) : JoinArgs(), &out), 0)
          << "install of workstation " << i + 1 << ":\n" << out;
      if (i > 0) {
        EXPECT_NE(out.find("kept: user management"), std::string::npos) << out;
        EXPECT_NE(out.find("and its archives"), std::string::npos) << out;
        // On the server the reference tables are shared; the embedded ones
        // are each workstation's own.
        EXPECT_NE(out.find(GetParam() == Backend::kPostgres ? "kept: reference tables" : "made: reference tables"),
                  std::string::npos)
            << out;
      }
      // Every workstation opens the shared user management with its own setting.
      const std::string ini = ReadHostFile(ws.root + "/qorvan.ini");
      EXPECT_NE(ini.find(std::string("AccessCode=") + kAccessCode), std::string::npos) << ini;
      fs::create_directories(ws.Imports());
      // Workstations here import the same files on purpose: what is tested
      // is the sharing of the archives, not the refusal of a file imported before.
      AllowSameFilesAgain(ws.root);
      workstations_.push_back(ws);
    }
  }

  // Writes a generated input set into a workstation's import folder: the
  // generator's own shapes (10 to 200 payees a declaration, twelve months), at
  // which workstations numbering new payees meet hundreds of times a run.
  void Generate(const Workstation& ws, int declarations, int seed) {
    std::string out;
    const int st = RunOne(ws,
                          {std::string(QV_BINARY_DIR) + "/bench/bench_gen", "--out", ws.Imports(), "--declarations",
                           std::to_string(declarations), "--seed", std::to_string(seed)},
                          &out);
    ASSERT_EQ(st, 0) << out;
  }

  void CopyInputs(const Workstation& from, const Workstation& to) {
    for (const char* name : {"CU-ANA", "PERC-ANA", "CU-MEN1", "CU-MEN2"})
      fs::copy_file(from.Imports() + "/" + name, to.Imports() + "/" + name, fs::copy_options::overwrite_existing);
  }

  // Runs qorvan on every workstation at once (automatic mode, its own user).
  // Every run must end in time with status 0: meeting other workstations
  // never ends a run nor refuses a record for an archive error, and nothing
  // of it reaches a message box (the report says what happened).
  void ImportAtOnce() {
    std::vector<pid_t> pids;
    std::vector<std::string> outputs;
    for (const Workstation& ws : workstations_) {
      outputs.push_back(base_ + "/proc-" + std::to_string(++processes_));
      pids.push_back(Start(ws,
                           {std::string(QV_BINARY_DIR) + "/app/qorvan", "C", "D", "C:\\EXP", "1", "0",
                            std::to_string(ws.user)},
                           outputs.back()));
    }
    const std::vector<int> status = WaitAll(pids, outputs);
    // Figures for the stress command (bench/stress-shared.sh), which reads
    // them from the XML output.
    RecordProperty("stopped", static_cast<int>(std::count_if(status.begin(), status.end(), [](int s) { return s != 0; })));
    for (size_t i = 0; i < status.size(); ++i) {
      EXPECT_NE(status[i], -1) << "workstation " << i + 1 << " did not end within " << kProcessTimeoutMs / 1000
                               << " s (deadlock?)";
      const std::string err = ReadHostFile(outputs[i] + ".err");
      EXPECT_EQ(status[i], 0) << "workstation " << i + 1 << ":\n" << err.substr(0, 4000);
      EXPECT_EQ(StderrBesideSummary(err), "") << "workstation " << i + 1;
      EXPECT_NE(err.find("Riepilogo dell'importazione"), std::string::npos) << "workstation " << i + 1;
      const std::string boxes = ReadHostFile(workstations_[i].root + "/run/messages.log");
      EXPECT_EQ(boxes, "") << "workstation " << i + 1 << ": boxes in automatic mode";
    }
  }

  std::vector<ReportLine> Report(const Workstation& ws) {
    char name[32];
    std::snprintf(name, sizeof name, "QORMD%03d.TXT", ws.user);
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(shared_, ec))
      if (strcasecmp(e.path().filename().c_str(), name) == 0) return ParseReport(ReadHostFile(e.path().string()));
    ADD_FAILURE() << "no report " << name << " on the shared drive";
    return {};
  }

  // The record images of one table of archive 001, read on the first workstation.
  std::vector<std::string> Dump(const std::string& table) {
    std::string out;
    const std::string output = base_ + "/dump-" + table;
    const std::vector<int> st = WaitAll({Start(workstations_[0],
                                               {std::string(QV_BINARY_DIR) + "/tools/qorvan-admin", "dump",
                                                "--archive", "001", "--table", table, "--drive", "D",
                                                "--program-drive", "C"},
                                               output)},
                                        {output});
    EXPECT_EQ(st[0], 0) << ReadHostFile(output + ".err");
    std::vector<std::string> images;
    std::istringstream lines(ReadHostFile(output + ".out"));
    std::string line;
    while (std::getline(lines, line))
      if (!line.empty()) images.push_back(DumpImage(line));
    return images;
  }

  // Declarations (001) and payees (004): every code once, every taxpayer or
  // payee key once, and exactly the keys of the inputs.  Fills the codes by key.
  void CheckNoDuplicates(const std::set<std::string>& cover_keys, const std::set<std::string>& payee_keys,
                         std::map<std::string, int>& cover_code, std::map<std::string, int>& payee_code) {
    std::set<std::string> codes;
    for (const std::string& image : Dump("001")) {
      const std::string code = TextAt(image, 24, 4), key = RightTrimmed(TextAt(image, 112, 17));
      EXPECT_TRUE(codes.insert(code).second) << "declaration code " << code << " twice";
      EXPECT_TRUE(cover_code.emplace(key, std::atoi(code.c_str())).second) << "two declarations for " << key;
    }
    EXPECT_EQ(cover_code.size(), cover_keys.size());
    int lost = 0;
    for (const std::string& k : cover_keys) {
      EXPECT_EQ(cover_code.count(k), 1u) << "no declaration for " << k;
      lost += cover_code.count(k) == 0;
    }
    RecordProperty("lost_declarations", lost);

    codes.clear();
    for (const std::string& image : Dump("004")) {
      const std::string code = TextAt(image, 24, 5);
      std::string key = RightTrimmed(TextAt(image, 114, 17));
      if (key.empty()) key = RightTrimmed(TextAt(image, 148, 23));
      EXPECT_TRUE(codes.insert(code).second) << "payee code " << code << " twice";
      EXPECT_TRUE(payee_code.emplace(key, std::atoi(code.c_str())).second) << "two payees for " << key;
    }
    EXPECT_EQ(payee_code.size(), payee_keys.size());
    lost = 0;
    for (const std::string& k : payee_keys) {
      EXPECT_EQ(payee_code.count(k), 1u) << "no payee for " << k;
      lost += payee_code.count(k) == 0;
    }
    RecordProperty("lost_payees", lost);
  }

  // Rows (037): each names the payee of its CU-MEN2 record by code and name,
  // and belongs to a section (031) that exists; no section twice.
  // Returns the number of rows.
  size_t CheckRows(const std::map<std::string, int>& payee_code) {
    std::set<int> payees;
    for (const auto& [key, code] : payee_code) payees.insert(code);
    std::set<std::string> sections;
    for (const std::string& image : Dump("031"))
      EXPECT_TRUE(sections.insert(TextAt(image, 24, 14)).second) << "section " << TextAt(image, 24, 14) << " twice";
    const std::vector<std::string> rows = Dump("037");
    size_t without_payee = 0;
    for (const std::string& image : rows) {
      EXPECT_EQ(sections.count(TextAt(image, 24, 14)), 1u) << "row without section";
      const std::string code = TextAt(image, 140, 5);
      if (Blank(code) || Blank(TextAt(image, 60, 40)) || payees.count(std::atoi(code.c_str())) == 0) ++without_payee;
    }
    EXPECT_EQ(without_payee, 0u) << "rows that lost their payee's code or name";
    RecordProperty("rows_without_payee", static_cast<int>(without_payee));
    return rows.size();
  }

  void ImportDifferentSets(int count);
  void ImportTheSameFiles(int count);

  std::string base_, shared_, pg_database_;
  std::vector<Workstation> workstations_;
  int processes_ = 0;
};

std::set<std::string> Trimmed(const std::vector<std::string>& keys) {
  std::set<std::string> out;
  for (const std::string& k : keys) out.insert(RightTrimmed(k));
  return out;
}

// ---- Installation -----------------------------------------------------------------------------

TEST_P(ConcurrencyTest, AWorkstationWithAnotherAccessCodeIsRefusedWithoutKeepingThatCode) {
  InstallWorkstations(1);
  ASSERT_FALSE(HasFatalFailure());
  Workstation other{base_ + "/ws-wrong", kFirstUser + 1};
  std::string out;
  EXPECT_NE(RunOne(other, InstallArgs("999999"), &out), 0) << out;
  EXPECT_NE(out.find("Codice di accesso non valido"), std::string::npos) << out;
  EXPECT_EQ(ReadHostFile(other.root + "/qorvan.ini").find("AccessCode=999999"), std::string::npos)
      << "a code that does not open the shared user management is not kept";
  // The right code installs the workstation on the same shared drive.
  EXPECT_EQ(RunOne(other, InstallArgs(kAccessCode), &out), 0) << out;
  EXPECT_NE(out.find("kept: user management"), std::string::npos) << out;
}

// ---- Different input sets at once -----------------------------------------------------------

// `count` workstations import input sets of their own (different seeds) into
// the same archives at once: every record is transferred, under a code no
// other workstation took.
void ConcurrencyTest::ImportDifferentSets(int count) {
  InstallWorkstations(count);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<InputSet> sets;
  for (size_t i = 0; i < workstations_.size(); ++i) {
    Generate(workstations_[i], kDeclarations, 101 + static_cast<int>(i));
    sets.push_back(ReadInputSet(workstations_[i].Imports()));
  }
  ImportAtOnce();

  std::set<std::string> cover_keys, payee_keys;
  size_t men1 = 0, men2 = 0;
  for (size_t i = 0; i < workstations_.size(); ++i) {
    const InputSet& s = sets[i];
    for (const std::string& k : Trimmed(s.covers)) EXPECT_TRUE(cover_keys.insert(k).second) << "taxpayer in two sets";
    for (const std::string& k : Trimmed(s.payees)) payee_keys.insert(k);
    std::map<std::string, std::vector<ReportLine>> by_label;
    size_t refused = 0;
    for (const ReportLine& l : Report(workstations_[i])) {
      // Different taxpayers never meet: every line is a transfer.
      if (!l.transferred && ++refused <= 5)
        ADD_FAILURE() << "workstation " << i + 1 << ": " << l.label << " " << l.key << " " << l.reason;
      by_label[l.label].push_back(l);
    }
    EXPECT_EQ(refused, 0u) << "workstation " << i + 1 << ": records not transferred";
    EXPECT_EQ(by_label["A "].size(), s.covers.size()) << "workstation " << i + 1;
    EXPECT_EQ(by_label["P "].size(), s.payees.size()) << "workstation " << i + 1;
    EXPECT_EQ(by_label["M1"].size(), s.men1) << "workstation " << i + 1;
    EXPECT_EQ(by_label["M2"].size(), s.men2) << "workstation " << i + 1;
    men1 += s.men1;
    men2 += s.men2;
  }
  std::map<std::string, int> cover_code, payee_code;
  CheckNoDuplicates(cover_keys, payee_keys, cover_code, payee_code);
  // The numbers reported are the codes in the archives.
  for (const Workstation& ws : workstations_) {
    for (const ReportLine& l : Report(ws)) {
      const int code = l.label == "P " ? payee_code[l.key] : cover_code[l.key];
      EXPECT_EQ(l.number, code) << l.label << " " << l.key;
    }
  }
  // No lost sections or rows: one section per CU-MEN1 record, one row per
  // CU-MEN2 record, each with its payee.
  const size_t sections = Dump("031").size(), rows = CheckRows(payee_code);
  EXPECT_EQ(sections, men1);
  EXPECT_EQ(rows, men2);
  RecordProperty("lost_sections", static_cast<int>(men1 > sections ? men1 - sections : 0));
  RecordProperty("lost_rows", static_cast<int>(men2 > rows ? men2 - rows : 0));
}

TEST_P(ConcurrencyTest, TwoWorkstationsImportDifferentSetsIntoTheSameArchives) { ImportDifferentSets(2); }
TEST_P(ConcurrencyTest, FourWorkstationsImportDifferentSetsIntoTheSameArchives) { ImportDifferentSets(4); }

// ---- The same files at once -----------------------------------------------------------------

// `count` workstations import the very same files at once: each taxpayer gets
// one declaration (made by one of them; the others find it and, in automatic
// mode, leave it alone), each payee one code, and every other record is
// transferred by each workstation or reported held by another.
void ConcurrencyTest::ImportTheSameFiles(int count) {
  InstallWorkstations(count);
  ASSERT_FALSE(HasFatalFailure());
  Generate(workstations_[0], kDeclarations, 303);
  for (size_t i = 1; i < workstations_.size(); ++i) CopyInputs(workstations_[0], workstations_[i]);
  const InputSet s = ReadInputSet(workstations_[0].Imports());
  ImportAtOnce();

  const std::set<std::string> cover_keys = Trimmed(s.covers), payee_keys = Trimmed(s.payees);
  std::map<std::string, int> cover_code, payee_code;
  CheckNoDuplicates(cover_keys, payee_keys, cover_code, payee_code);

  std::map<std::string, int> created;
  std::map<std::string, size_t> lines;
  size_t rows_transferred = 0;
  for (const Workstation& ws : workstations_) {
    for (const ReportLine& l : Report(ws)) {
      ++lines[l.label];
      if (l.label == "A ") {
        EXPECT_TRUE(l.transferred) << l.key << " " << l.reason;
        ++created[l.key];
        EXPECT_EQ(l.number, cover_code[l.key]) << l.key;
        continue;
      }
      if (!l.transferred) {
        // Payees take no declaration lock; a refused line shows no number.
        EXPECT_NE(l.label, "P ") << l.key << " " << l.reason;
        EXPECT_EQ(l.reason, "Altro utente attivo") << l.label << " " << l.key;
        continue;
      }
      if (l.label == "M2") ++rows_transferred;
      const int code = l.label == "P " ? payee_code[l.key] : cover_code[l.key];
      EXPECT_EQ(l.number, code) << l.label << " " << l.key;
    }
  }
  for (const std::string& k : cover_keys) EXPECT_EQ(created[k], 1) << "declaration of " << k << " made twice or never";
  const size_t n = workstations_.size();
  EXPECT_EQ(lines["P "], n * s.payees.size());
  EXPECT_EQ(lines["M1"], n * s.men1);
  EXPECT_EQ(lines["M2"], n * s.men2);

  // A newer section of the same period replaces the older with its rows
  // (another workstation's, too), so there are no more rows than were written.
  const size_t rows = CheckRows(payee_code);
  EXPECT_LE(rows, rows_transferred);
  EXPECT_GE(rows, 1u);
}

TEST_P(ConcurrencyTest, TwoWorkstationsImportTheSameFilesAtOnce) { ImportTheSameFiles(2); }
TEST_P(ConcurrencyTest, FourWorkstationsImportTheSameFilesAtOnce) { ImportTheSameFiles(4); }

INSTANTIATE_TEST_SUITE_P(Backends, ConcurrencyTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace qorvan::testing
