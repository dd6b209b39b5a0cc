// What the operator is told: a run that can import nothing says why, with the
// Windows path the calling procedure gave and the folder of this computer it
// stands for, and ends with its own exit status; a second instance and a
// system root that cannot be written are named; the summary on standard
// error and the progress line on a terminal; the hint lines after texts that
// speak of Windows; --version without an installation; the files a run makes
// are its owner's alone unless the installation opens them to a group.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "faults_fixture.h"
#include "platform/system.h"
#include "tests/support/run_output.h"
#include "tests/support/terminal_child.h"

namespace qorvan::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kNothingToImport = 6;
const std::string kQorvan = std::string(QV_BINARY_DIR) + "/app/qorvan";
const std::string kAdmin = std::string(QV_BINARY_DIR) + "/tools/qorvan-admin";
constexpr const char* kProgramFolder = "C:\\MERA-STD\\2023\\CU-2023";

class OperatorTest : public FaultsTest {
 protected:
  ChildResult RunWithFolder(const std::string& folder_field, const ChildOptions& options = ChildOptions()) {
    std::error_code ec;
    fs::remove(ReportPath(), ec);
    return RunProgram({kQorvan, "C", "D", folder_field, "1", "0", "5"}, options);
  }

  void AppendIni(const std::string& file, const std::string& text) {
    std::ofstream(root_ + "/" + file, std::ios::app) << text;
  }

  static int Mode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  }
};

// Every way the import folder can fail: exit status 6, one message with
// both paths, the header-only report, and the files of C:\EXP (which a
// climbing path would reach on this computer) left unread.
TEST_P(OperatorTest, AnImportFolderThatCannotBeReadImportsNothingAndSaysWhy) {
  GenerateInput(1, 5, 2, 2);
  const std::string long_folder = "C:\\" + std::string(250, 'A');
  struct Case {
    const char* name;
    std::string field;
    std::string windows;  // the folder as the message names it
    std::string host;     // the host folder the message names
    std::string says;
    std::function<ChildOptions()> prepare;
  } cases[] = {
      {"missing", "C:\\NOPE", "C:\\NOPE\\", Host("C:\\NOPE"), "la cartella non esiste", nullptr},
      {"a file", "C:\\EXP\\CU-ANA", "C:\\EXP\\CU-ANA\\", Host("C:\\EXP\\CU-ANA"), "\xC3\xA8 un file, non una cartella",
       nullptr},
      {"unmapped drive", "Q:\\EXP", "Q:\\EXP\\", root_ + "/drives/q/EXP",
       "l'unit\xC3\xA0 Q: non corrisponde a una cartella esistente di questa postazione", nullptr},
      {"drive on a missing folder", "E:\\EXP", "E:\\EXP\\", root_ + "/gone/EXP", root_ + "/drives.ini",
       [&] {
         AppendIni("drives.ini", "E=" + root_ + "/gone\n");
         return ChildOptions();
       }},
      {"above its drive", "C:\\..\\..\\EXP", "C:\\..\\..\\EXP\\", Host("C:\\EXP"),
       "la cartella risale oltre la radice dell'unit\xC3\xA0 C:", nullptr},
      {"too long", long_folder, long_folder + "\\", "", "il percorso \xC3\xA8 troppo lungo", nullptr},
      {"unreadable", "C:\\LOCKED", "C:\\LOCKED\\", Host("C:\\LOCKED"), "non si pu\xC3\xB2 leggere",
       [&] {
         fs::create_directories(Host("C:\\LOCKED"));
         ChildOptions options = Unprivileged();
         chmod(Host("C:\\LOCKED").c_str(), 0);
         return options;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildOptions options = c.prepare ? c.prepare() : ChildOptions();
    const ChildResult run = RunWithFolder(c.field, options);
    EXPECT_EQ(run.status, kNothingToImport) << run.err;
    EXPECT_NE(run.err.find("Cartella di importazione " + c.windows + " ("), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.host + ")"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Nessun dato da importare."), std::string::npos) << run.err;
    const std::vector<std::string> report = ReportLines();
    EXPECT_EQ(report.size(), 6u) << "the report's header alone";
    EXPECT_TRUE(TableLines(report).empty());
  }
  EXPECT_TRUE(Dump("001").empty()) << "nothing was read from C:\\EXP";

  // A blank inside the folder field shifts the user number out of its place:
  // the run stops before a login or a report under another user.
  fs::remove(ReportPath());
  const ChildResult shifted = RunProgram({kQorvan, "C", "D", "C:\\MY", "EXP", "1", "0", "5"});
  EXPECT_EQ(shifted.status, kNothingToImport) << shifted.err;
  EXPECT_NE(shifted.err.find("La riga di comando ha pi\xC3\xB9 di sei campi (\"5\" dopo il sesto)"), std::string::npos)
      << shifted.err;
  EXPECT_FALSE(fs::exists(ReportPath()));
}

// An input file that is a folder or cannot be read: the import is not run,
// and the message names the file by both paths.
TEST_P(OperatorTest, AnInputFileThatCannotBeReadIsNamedWithBothPaths) {
  GenerateInput(1, 5, 2, 2);
  fs::remove(InputPath("CU-MEN1"));
  fs::create_directory(InputPath("CU-MEN1"));
  ChildResult run = RunImport();
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("Il file C:\\EXP\\CU-MEN1 (" + InputPath("CU-MEN1") + ")"), std::string::npos) << run.err;
  EXPECT_TRUE(TableLines(ReportLines()).empty());

  fs::remove(InputPath("CU-MEN1"));
  const ChildOptions options = Unprivileged();
  chmod(InputPath("PERC-ANA").c_str(), 0);
  run = RunImport(options);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("Il file C:\\EXP\\PERC-ANA (" + InputPath("PERC-ANA") + ")"), std::string::npos) << run.err;
  EXPECT_TRUE(TableLines(ReportLines()).empty());
  EXPECT_TRUE(Dump("001").empty());
}

// A second run on the same workstation waits for nobody: it ends at once with
// exit status 2, naming the process that runs.  So does a system root the
// program may not write.
TEST_P(OperatorTest, ASecondInstanceAndAReadOnlySystemRootAreTold) {
  GenerateInput(1, 5, 2, 2);
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The running instance: holds the workstation's lock until released.
    close(ready[0]);
    close(release[1]);
    std::string detail;
    const bool held = platform::AcquireInstanceLock("qorvan", detail) == platform::InstanceLock::kAcquired;
    char c = held ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1') << "the holder could not take the lock";
  const ChildResult second = RunImport();
  close(release[1]);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(second.status, 2) << second.err;
  EXPECT_NE(second.err.find("Il programma \xC3\xA8 gi\xC3\xA0 in esecuzione su questa postazione (processo " +
                            std::to_string(holder) + ")"),
            std::string::npos)
      << second.err;
  EXPECT_TRUE(StderrBesideSummary(second.err) == second.err) << "no summary: nothing was imported";
  EXPECT_FALSE(fs::exists(ReportPath()));

  const ChildOptions options = Unprivileged();
  chmod(root_.c_str(), 0555);
  chmod((root_ + "/run").c_str(), 0555);
  const ChildResult read_only = RunImport(options);
  chmod((root_ + "/run").c_str(), 0700);
  chmod(root_.c_str(), 0700);
  EXPECT_EQ(read_only.status, 2) << read_only.err;
  EXPECT_NE(read_only.err.find("Impossibile scrivere nella cartella della postazione " + root_), std::string::npos)
      << read_only.err;
}

// The summary on standard error counts each file's records by outcome; the
// progress line is drawn on a terminal only.
TEST_P(OperatorTest, TheSummaryCountsEachFileAndTheProgressLineIsForATerminal) {
  const GeneratedInput input = GenerateInput(2, 9, 3, 3);
  ChildResult run = RunImport();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("Riepilogo dell'importazione nell'archivio 001 ("), std::string::npos) << run.err;
  EXPECT_EQ(SummaryLineOf(run.err, "CU-ANA"), "letti 2, trasferiti 2, non trasferiti 0") << run.err;
  EXPECT_EQ(SummaryLineOf(run.err, "PERC-ANA"), "letti " + std::to_string(input.payees) + ", trasferiti " +
                                                     std::to_string(input.payees) + ", non trasferiti 0")
      << run.err;
  EXPECT_EQ(SummaryLineOf(run.err, "CU-MEN2").rfind("letti " + std::to_string(input.rows) + ", ", 0), 0u) << run.err;
  EXPECT_EQ(run.err.find("\x1b[K"), std::string::npos) << "no progress drawn into a file";

  // The same files again, from a terminal: an automatic run leaves the
  // existing covers alone without a report line, and the summary says so.
  const TerminalResult shown = RunOnTerminal({kQorvan, "C", "D", "C:\\EXP", "1", "0", "5"}, Host(kProgramFolder),
                                             {"TMPDIR=" + root_}, 120000);
  ASSERT_EQ(shown.status, 0) << shown.shown;
  EXPECT_NE(shown.shown.find("\r\x1b[KCU-ANA: 2 di 2 record (100%), "), std::string::npos) << shown.shown;
  EXPECT_NE(shown.shown.find(" record/s, "), std::string::npos) << shown.shown;
  EXPECT_EQ(SummaryLineOf(shown.shown, "CU-ANA"), "letti 2, trasferiti 0, non trasferiti 0, senza riga nel report 2\r")
      << shown.shown;
}

// After the texts that speak of Windows, a line that says what to do on this
// computer.
TEST_P(OperatorTest, TextsThatSpeakOfWindowsAreFollowedByAHint) {
  const std::string program_folder = Host(kProgramFolder);
  ChildOptions elsewhere;
  elsewhere.cwd = root_;
  ChildResult run = RunImport(elsewhere);
  EXPECT_NE(run.err.find("drvArc.ini non trovato"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Suggerimento: qorvan si avvia dalla cartella del programma C:\\MERA-STD\\2023\\CU-2023: cd " +
                         program_folder + " "),
            std::string::npos)
      << run.err;

  run = RunProgram({kQorvan, "C", "X", "C:\\EXP", "1", "0", "5"});
  EXPECT_NE(run.err.find("Nel drive X: non"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Suggerimento: l'unit\xC3\xA0 X: \xC3\xA8 la cartella " + root_ + "/drives/x (riga X=/cartella "
                         "della sezione [Drives] di " + root_ + "/drives.ini)"),
            std::string::npos)
      << run.err;

  // Another access code than user management's: where the code comes from.
  std::ofstream(root_ + "/qorvan.ini") << "[UserManagement]\nAccessCode=111111\n[Printer]\nDefault=PDF\n";
  run = RunImport();
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("Errore chiamata alla gestione utenti (apertura)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(Codice di accesso non valido)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Suggerimento: il codice di accesso della gestione utenti si legge in " +
                         root_ + "/qorvan.ini, sezione [UserManagement], chiave AccessCode"),
            std::string::npos)
      << run.err;

  // No printer: the operator is told where the setting is.
  std::ofstream(root_ + "/qorvan.ini") << "[UserManagement]\nAccessCode=318274\n";
  ChildOptions no_printer;
  no_printer.set_env = {"CUPS_SERVER=/nonexistent/cups.sock"};
  no_printer.unset_env = {"LPDEST", "PRINTER"};
  run = RunImport(no_printer);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("Non esiste nessuna Stampante Predefinita"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Suggerimento: la stampante si indica in " + root_ + "/qorvan.ini, sezione [Printer]: "
                         "Default=PDF"),
            std::string::npos)
      << run.err;
}

// --version answers without a system root, an installation or a printer, and
// makes nothing.
TEST_P(OperatorTest, VersionNeedsNoInstallation) {
  const std::string nowhere = root_ + "/not-a-root";
  for (const std::string& program : {kQorvan, kAdmin}) {
    ChildOptions options;
    options.set_env = {"QORVAN_SYSROOT=" + nowhere, "CUPS_SERVER=/nonexistent/cups.sock"};
    const ChildResult r = RunProgram({program, "--version"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, fs::path(program).filename().string() + " 1.0.0\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(fs::exists(nowhere));
}

// Archives, reports, logs and user management are their owner's alone; an
// installation that sets [Files] GroupAccess=1 opens what runs make to its
// group (workstations whose users share the archive folder).
TEST_P(OperatorTest, FilesAreTheOwnersAloneUnlessTheInstallationOpensThemToAGroup) {
  GenerateInput(1, 5, 2, 2);
  ASSERT_EQ(RunImport().status, 0);
  const std::vector<std::string> made = {Host("D:\\MERA-STD\\qxstudio.db"), Host("D:\\MERA-STD\\Utenti\\utenti.db"),
                                         ReportPath(), Host("D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI\\LOG\\COPYTAB.LOG"),
                                         root_ + "/qorvan.ini", root_ + "/drives.ini"};
  for (const std::string& path : made) EXPECT_EQ(Mode(path), 0600) << path;
  size_t files = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(Host("D:\\MERA-STD"), ec)) {
    ++files;
    EXPECT_EQ(Mode(e.path().string()) & 077, 0) << e.path();
  }
  EXPECT_GT(files, made.size());

  AppendIni("qorvan.ini", "[Files]\nGroupAccess=1\n");
  fs::remove_all(Host("D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI\\001"));
  ASSERT_EQ(RunImport().status, 0);
  EXPECT_EQ(Mode(ReportPath()), 0660);
  EXPECT_EQ(Mode(Host("D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI\\001")), 0770);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, OperatorTest, ::testing::Values(Backend::kSqlite), BackendName);

}  // namespace
}  // namespace qorvan::testing
