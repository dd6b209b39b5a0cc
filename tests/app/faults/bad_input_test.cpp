// Bad input at scale: random bytes, truncated records, NUL bytes and bytes
// above 0x7F, files of a gigabyte.  The run never crashes, its memory stays
// bounded, and the checks of the input files hold (a file of wrong length
// stops the whole import: the report keeps its header only).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <random>

#include "faults_fixture.h"

namespace qorvan::testing {
namespace {

constexpr long kMaxRssKb = 200 * 1024;
constexpr int kLength[4] = {942, 333, 47, 142};  // record lengths with the line end
const char* const kNames[4] = {"CU-ANA", "PERC-ANA", "CU-MEN1", "CU-MEN2"};

class BadInputTest : public FaultsTest {};

std::string RandomBytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

TEST_P(BadInputTest, RandomBytesOfWholeRecordsAreReadWithoutCrashOrGrowth) {
  std::mt19937 rng(7);
  const int records[4] = {40, 150, 150, 1500};
  for (int i = 0; i < 4; ++i) WriteInput(kNames[i], RandomBytes(rng, static_cast<size_t>(kLength[i] * records[i])));
  const ChildResult run = RunImport();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_LT(run.max_rss_kb, kMaxRssKb);
  RecordProperty("max_rss_kb", std::to_string(run.max_rss_kb));
  const std::vector<std::string> report = ReportLines();
  ASSERT_GE(report.size(), 6u);
  // One line per record (a blank key among random bytes is not to be expected).
  EXPECT_EQ(TableLines(report).size(), static_cast<size_t>(records[0] + records[1] + records[2] + records[3]));
  for (const std::string& line : TableLines(report)) EXPECT_EQ(line.size(), 97u) << line;
  const Archives archives = ExpectWholeArchivesFor(report);
  // Random taxpayers have covers and payees; monthly records find none.
  EXPECT_EQ(archives.covers.size(), static_cast<size_t>(records[0]));
  EXPECT_EQ(archives.payees.size(), static_cast<size_t>(records[1]));
  EXPECT_TRUE(archives.sections.empty());
}

TEST_P(BadInputTest, NulBytesAndBytesAbove0x7FInsideRecordsAreTransferred) {
  GenerateInput(2, 99, 3, 5);
  std::mt19937 rng(11);
  // Every text byte after the record type may become NUL or a byte above
  // 0x7F; the keys (characters 4 to 20) and line ends stay as they are.
  for (int i = 0; i < 4; ++i) {
    std::fstream f(InputPath(kNames[i]), std::ios::in | std::ios::out | std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    for (size_t at = 0; at < data.size(); ++at) {
      const size_t col = at % static_cast<size_t>(kLength[i]);
      // Payee keys of the rows (28-67) and the periods (21-27) stay readable.
      if (col < 67 || col >= static_cast<size_t>(kLength[i] - 2)) continue;
      const unsigned r = rng() % 8;
      if (r == 0) data[at] = '\0';
      if (r == 1) data[at] = static_cast<char>(0x80 + rng() % 0x80);
    }
    f.seekp(0);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  const ChildResult run = RunImport();
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> report = ReportLines();
  ASSERT_GT(report.size(), 6u);
  for (const std::string& line : TableLines(report)) EXPECT_TRUE(IsTransferred(line)) << line;
  const Archives archives = ExpectWholeArchivesFor(report);
  EXPECT_FALSE(archives.rows.empty());
}

// A file whose length is not a whole number of records stops the whole
// import, whichever file it is and whether it is cut or has a byte too many.
TEST_P(BadInputTest, TruncatedRecordsStopTheImportWithTheHeaderOnly) {
  struct Case {
    int file;
    long change;  // bytes cut (negative) or appended (positive, 'A')
  };
  const Case cases[] = {{0, -1}, {1, -100}, {2, +1}, {3, -71}, {3, -1}, {3, +2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kNames[c.file]) + " changed by " + std::to_string(c.change));
    GenerateInput(2, 5, 3, 5);
    const std::string path = InputPath(kNames[c.file]);
    const auto size = static_cast<long>(std::filesystem::file_size(path));
    if (c.change < 0)
      ASSERT_EQ(truncate(path.c_str(), size + c.change), 0);
    else
      std::ofstream(path, std::ios::binary | std::ios::app) << std::string(static_cast<size_t>(c.change), 'A');
    const ChildResult run = RunImport();
    EXPECT_EQ(run.status, 1) << "nothing imported\n" << run.err;
    const std::vector<std::string> report = ReportLines();
    ASSERT_EQ(report.size(), 6u) << "the header only";
    EXPECT_EQ(std::vector<std::string>(report.begin() + 1, report.end()), HeaderTail());
    const Archives archives = ReadArchives();
    EXPECT_TRUE(archives.covers.empty() && archives.payees.empty() && archives.sections.empty() &&
                archives.rows.empty());
  }
}

// Only a regular file inside a drive is read: a pipe would hold the run and a
// device feed it records without end, and a link out of every drive reaches a
// file the installation does not hold.  Each is refused as a file of wrong
// length is; a link to a file on another drive is followed.
TEST_P(BadInputTest, InputThatIsNotARegularFileInsideADriveIsRefused) {
  struct Case {
    const char* what;
    int file;
    std::function<void(const std::string& path)> make;
    bool refused;
  };
  const std::string outside = root_ + "/outside-every-drive";
  const std::string other_drive = Host("D:\\ALTRO");
  const Case cases[] = {
      {"a FIFO", 3, [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, true},
      {"a link to /dev/zero", 3, [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }, true},
      {"a link to /dev/urandom", 0, [](const std::string& p) { ASSERT_EQ(symlink("/dev/urandom", p.c_str()), 0); },
       true},
      {"a link out of every drive", 1,
       [&](const std::string& p) {
         std::filesystem::rename(p + ".moved", outside);
         ASSERT_EQ(symlink(outside.c_str(), p.c_str()), 0);
       },
       true},
      {"a link to another drive", 1,
       [&](const std::string& p) {
         std::filesystem::create_directories(other_drive);
         std::filesystem::rename(p + ".moved", other_drive + "/PERC-ANA");
         ASSERT_EQ(symlink((other_drive + "/PERC-ANA").c_str(), p.c_str()), 0);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kNames[c.file]) + " as " + c.what);
    GenerateInput(2, 5, 3, 5);
    const std::string path = InputPath(kNames[c.file]);
    std::filesystem::rename(path, path + ".moved");
    c.make(path);
    const ChildResult run = RunImport();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path + ".moved", ec);
    const std::vector<std::string> report = ReportLines();
    const Archives archives = ReadArchives();
    if (!c.refused) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_FALSE(archives.payees.empty());
      continue;
    }
    EXPECT_EQ(run.status, 1) << "nothing imported\n" << run.err;
    ASSERT_EQ(report.size(), 6u) << "the header only";
    EXPECT_TRUE(archives.covers.empty() && archives.payees.empty() && archives.sections.empty() &&
                archives.rows.empty());
  }
}

TEST_P(BadInputTest, AGigabyteFileIsCheckedWithoutReadingItIntoMemory) {
  GenerateInput(1, 3, 2, 2);
  const std::string path = InputPath("CU-MEN2");
  // 1 GiB of NUL bytes (sparse): not a whole number of 142-byte records.
  ASSERT_EQ(truncate(path.c_str(), 1L << 30), 0);
  const ChildResult run = RunImport();
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_LT(run.max_rss_kb, kMaxRssKb);
  RecordProperty("max_rss_kb", std::to_string(run.max_rss_kb));
  EXPECT_EQ(ReportLines().size(), 6u);
  EXPECT_TRUE(ReadArchives().covers.empty());
}

TEST_P(BadInputTest, AGigabyteOfBlankRecordsIsReadThroughInBoundedMemory) {
  // About 1 GB of NUL bytes in whole records: every record reads as blanks,
  // so every record is skipped without a line.
  const long records = (1L << 30) / 942;
  const std::string path = InputPath("CU-ANA");
  std::ofstream(path, std::ios::binary).close();
  ASSERT_EQ(truncate(path.c_str(), records * 942), 0);
  const ChildResult run = RunImport();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_LT(run.max_rss_kb, kMaxRssKb);
  RecordProperty("max_rss_kb", std::to_string(run.max_rss_kb));
  EXPECT_EQ(ReportLines().size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, BadInputTest, ::testing::Values(Backend::kSqlite), BackendName);

}  // namespace
}  // namespace qorvan::testing
