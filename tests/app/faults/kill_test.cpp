// qorvan killed with SIGKILL at seeded points of an import: the archives hold
// only whole input records, no lock is left that blocks a new run, and a new
// run completes.  QV_FAULT_SEED picks other points; QV_FAULT_KILLS more of them.
#include <signal.h>

#include <cstdlib>
#include <random>

#include "faults_fixture.h"

namespace qorvan::testing {
namespace {

unsigned EnvNumber(const char* name, unsigned fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

TEST_P(FaultsTest, KilledImportsLeaveWholeRecordsAndANewRunCompletes) {
  const unsigned seed = EnvNumber("QV_FAULT_SEED", 20261213);
  const unsigned kills = EnvNumber("QV_FAULT_KILLS", 4);
  const GeneratedInput input = GenerateInput(6, seed, 10, 25);
  ASSERT_FALSE(input.declaration_keys.empty());
  const size_t lines = input.declaration_keys.size() + input.payees + input.sections + input.rows;

  std::mt19937 rng(seed);
  unsigned killed = 0;
  for (unsigned k = 0; k < kills; ++k) {
    ChildOptions options;
    // A point in the first nine tenths of the report, then a few milliseconds
    // more: the report is written in blocks, the kill lands between them.
    options.trigger_lines = 6 + static_cast<int>(std::uniform_int_distribution<size_t>(0, lines * 9 / 10)(rng));
    options.trigger_delay_ms = std::uniform_int_distribution<int>(0, 40)(rng);
    options.on_trigger = [](pid_t pid) { kill(pid, SIGKILL); };
    SCOPED_TRACE("kill " + std::to_string(k) + " after " + std::to_string(options.trigger_lines) + " lines + " +
                 std::to_string(options.trigger_delay_ms) + " ms (seed " + std::to_string(seed) + ")");
    const ChildResult run = RunImport(options);
    killed += run.triggered;
    if (run.triggered)
      EXPECT_EQ(run.status, 128 + SIGKILL) << run.err;
    else
      EXPECT_EQ(run.status, 0) << "a run not killed must end in order\n" << run.err;
    ExpectWholeArchivesFor(ReportLines());
    if (HasFailure()) return;
  }

  EXPECT_GT(killed, 0u) << "every run ended before its kill";

  // No lock of the killed runs blocks this one: every record is transferred.
  const ChildResult run = RunImport();
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> report = ReportLines();
  ASSERT_GE(report.size(), 6u);
  for (const std::string& line : TableLines(report)) EXPECT_TRUE(IsTransferred(line)) << line;
  const Archives archives = ExpectWholeArchivesFor(report);
  EXPECT_EQ(archives.covers.size(), input.declaration_keys.size());
  std::set<std::string> keys;
  for (const DumpRecord& c : archives.covers) keys.insert(c.Text(112, 17));
  for (const std::string& key : input.declaration_keys) EXPECT_TRUE(keys.count(key)) << "no cover for " << key;
  EXPECT_EQ(archives.payees.size(), input.payees);
  EXPECT_TRUE(LockFiles().empty()) << "operation lock files left: " << LockFiles().front();
}

// An import killed part way is undone exactly: every record it committed
// goes back to what it was before it (what it inserted goes away), and the
// archives are those the run before it left, byte for byte.
TEST_P(FaultsTest, AnImportKilledPartWayIsUndoneToTheArchivesBeforeIt) {
  auto images = [&] {
    std::vector<std::string> all;
    for (const char* table : {"001", "004", "031", "037", "088"})
      for (const DumpRecord& r : Dump(table)) all.push_back(std::string(table) + ":" + std::to_string(r.pos) + ":" + r.image);
    return all;
  };
  GenerateInput(2, 41, 3, 4);
  ASSERT_EQ(RunImport().status, 0);
  const std::vector<std::string> before = images();

  const GeneratedInput input = GenerateInput(5, 43, 10, 20);
  const size_t lines = input.declaration_keys.size() + input.payees + input.sections + input.rows;
  ChildOptions options;
  options.trigger_lines = 6 + static_cast<int>(lines / 2);
  options.on_trigger = [](pid_t pid) { kill(pid, SIGKILL); };
  const ChildResult killed = RunImport(options);
  ASSERT_TRUE(killed.triggered) << "the run ended before its kill";
  ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
  ASSERT_NE(images(), before) << "the killed run committed nothing";

  const std::string admin = std::string(QV_BINARY_DIR) + "/tools/qorvan-admin";
  const ChildResult runs = RunProgram({admin, "runs", "--drive", "D", "--program-drive", "C"});
  EXPECT_NE(runs.out.find("non conclusa (interrotta)"), std::string::npos) << "the killed run is not going on\n"
                                                                          << runs.out << runs.err;
  const ChildResult undo = RunProgram({admin, "undo", "2", "--drive", "D", "--program-drive", "C"});
  ASSERT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(images(), before);
}

// The rows of a section live in a file of their own: a section replaced by a
// later run takes its rows with it, so no row is left without its section.
TEST_P(FaultsTest, ARepeatedImportReplacesSectionsWithTheirRows) {
  const GeneratedInput input = GenerateInput(2, 17, 3, 4);
  for (int run_number = 0; run_number < 2; ++run_number) {
    const ChildResult run = RunImport();
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const Archives archives = ReadArchives();
  ExpectWholeRecords(archives);
  EXPECT_EQ(archives.sections.size(), input.sections);
  EXPECT_EQ(archives.rows.size(), input.rows);
}

INSTANTIATE_TEST_SUITE_P(Backends, FaultsTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace qorvan::testing
