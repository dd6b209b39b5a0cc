// A full disk and a read-only archive folder during an import: the run stops
// with a message (exit status 3, not a crash), the report has the lines of
// the records transferred before the failure and the failing record as not
// written, nothing is half-written, and a run after the fault completes.
//
// The full disk is the child's file-size limit (a write past it fails with
// EFBIG); the read-only folder needs a child that is not root, since root
// writes whatever the permission bits say: the system root is handed to
// "nobody" and qorvan runs as that user.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "faults_fixture.h"

namespace qorvan::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWriteFailure = "Errore scrittura archivio (stato ";
constexpr const char* kStopMessage = "Trasferimento interrotto";

class DiskTest : public FaultsTest {
 protected:
  // Checks a run the fault stopped: exit status 3 with the message, and a
  // report whose table lines before the last are transferred records, the
  // last one the record that could not be written.  Gives the report.
  std::vector<std::string> ExpectStopped(const ChildResult& run) {
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find(kStopMessage), std::string::npos) << run.err;
    const std::vector<std::string> report = ReportLines();
    const std::vector<std::string> table = TableLines(report);
    EXPECT_FALSE(table.empty());
    for (size_t i = 0; i + 1 < table.size(); ++i) EXPECT_TRUE(IsTransferred(table[i])) << table[i];
    if (!table.empty()) {
      EXPECT_NE(table.back().find(kWriteFailure), std::string::npos) << table.back();
    }
    return report;
  }

  // A run without the fault completes every record.
  void ExpectRunCompletes() {
    const ChildResult run = RunImport();
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> report = ReportLines();
    ASSERT_GT(report.size(), 6u);
    for (const std::string& line : TableLines(report)) EXPECT_TRUE(IsTransferred(line)) << line;
    ExpectWholeArchivesFor(report);
  }

  std::string ArchiveDrive() const { return Host("D:\\MERA-STD"); }

  // Write permission off (or on again) for the archive drive's folder, its
  // database file and its lock folder.
  void SetArchivesWritable(bool writable) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ArchiveDrive(), ec))
      if (e.path().extension() == ".db") chmod(e.path().c_str(), writable ? 0644 : 0444);
    chmod(Host("D:\\MERA-STD\\Utenti\\Lock").c_str(), writable ? 0755 : 0555);
    chmod(ArchiveDrive().c_str(), writable ? 0755 : 0555);
  }
};

TEST_P(DiskTest, AFullDiskStopsTheRunWithAMessageAndLeavesWholeRecords) {
  GenerateInput(4, 31, 10, 20);
  ChildOptions options;
  // The database is created by the run; a megabyte fills part way.
  options.file_size_limit = 1 << 20;
  const ChildResult run = RunImport(options);
  const std::vector<std::string> report = ExpectStopped(run);
  const Archives archives = ExpectWholeArchivesFor(report);
  // The covers and payees the report says were transferred are all there are.
  size_t transferred = 0;
  for (const std::string& line : TableLines(report))
    transferred += IsTransferred(line) && (line.substr(32, 2) == "A " || line.substr(32, 2) == "P ");
  EXPECT_EQ(archives.covers.size() + archives.payees.size(), transferred);

  ExpectRunCompletes();
}

// The database cannot even be opened for writing: the run says so with the
// database's own words before its first record, and imports nothing.
TEST_P(DiskTest, AReadOnlyArchiveFolderRefusesTheRunBeforeItsFirstRecord) {
  GenerateInput(2, 41, 3, 4);
  ChildOptions options = Unprivileged();
  ASSERT_EQ(RunImport(options).status, 0) << "a first run creates the database";
  SetArchivesWritable(false);
  const ChildResult run = RunImport(options);
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_NE(run.err.find("Archivi non disponibili: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("readonly database"), std::string::npos) << run.err;
  EXPECT_TRUE(TableLines(ReportLines()).empty());
  SetArchivesWritable(true);
  const Archives archives = ReadArchives();
  ExpectWholeRecords(archives);
  ExpectRunCompletes();
}

TEST_P(DiskTest, AnArchiveFolderMadeReadOnlyDuringTheRunLeavesWholeRecords) {
  const GeneratedInput input = GenerateInput(4, 43, 10, 20);
  ChildOptions options = Unprivileged();
  options.trigger_lines = 6 + static_cast<int>(input.declaration_keys.size() + input.payees);
  options.on_trigger = [this](pid_t) { SetArchivesWritable(false); };
  const ChildResult run = RunImport(options);
  SetArchivesWritable(true);
  ASSERT_TRUE(run.triggered);
  // The open database still writes; the declaration's lock file cannot be
  // made, which stops the run as a store that cannot write does (rather
  // than reporting every record as held by another user).
  const std::vector<std::string> report = ExpectStopped(run);
  ExpectWholeArchivesFor(report);
  ExpectRunCompletes();
}

INSTANTIATE_TEST_SUITE_P(Sqlite, DiskTest, ::testing::Values(Backend::kSqlite), BackendName);

class LostServerTest : public DiskTest {};

// The server ends the run's session part way (a restart, an administrator):
// the transfer stops as on a full disk, and the next run completes.
TEST_P(LostServerTest, ALostServerSessionStopsTheRunWithAMessage) {
  const GeneratedInput input = GenerateInput(3, 47, 10, 20);
  ChildOptions options;
  options.trigger_lines = 6 + static_cast<int>(input.declaration_keys.size() + input.payees);
  std::string error;
  options.on_trigger = [this, &error](pid_t) { error = TerminatePgSessions(); };
  const ChildResult run = RunImport(options);
  ASSERT_EQ(error, "");
  ASSERT_TRUE(run.triggered);
  const std::vector<std::string> report = ExpectStopped(run);
  ExpectWholeArchivesFor(report);
  ExpectRunCompletes();
}

INSTANTIATE_TEST_SUITE_P(Postgres, LostServerTest, ::testing::Values(Backend::kPostgres), BackendName);

}  // namespace
}  // namespace qorvan::testing
