// The input-file check, the sequential record reader and the record keys.
#include "app/input_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "framework/dictionary/descriptors.h"
#include "tests/support/sysroot_fixture.h"

namespace qorvan {
namespace {

constexpr int64_t kLength = 47;  // a 45-character layout plus the line end

std::string Records(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += std::string(kLength - 2, static_cast<char>('a' + i)) + "\r\n";
  return out;
}

class InputFilesTest : public testing::SysrootTest {
 protected:
  void SetUp() override {
    SysrootTest::SetUp();
    LoadMessages(std::string(QV_SOURCE_DIR) + "/dictionary/MESSAGGI.XML");
    std::filesystem::create_directories(Drive('C') + "/EXP");
  }
  int Check(const std::string& name, int status = 0, const std::string& automatic = "0") {
    CheckInputFile("C", "\\EXP\\", name, kLength, status, automatic);
    return status;
  }
};

TEST_F(InputFilesTest, LengthRules) {
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  } cases[] = {
      {"empty", "", 0},
      {"whole records", Records(3), 0},
      {"end-of-file byte alone", Records(3) + "\x1A", 0},
      {"end-of-file byte on an empty file", "\x1A", 0},
      {"one other byte", Records(3) + "A", 1},
      {"two end-of-file bytes", Records(3) + "\x1A\x1A", 1},
      {"end-of-file byte followed by more", Records(3) + "\x1A" + "x", 1},
      {"a partial record", Records(3) + "abcde", 1},
      {"shorter than a record", "abc", 1},
  };
  for (const auto& k : cases) {
    Put("C:\\EXP\\CU-ANA", k.bytes);
    boxes_.clear();
    EXPECT_EQ(Check("CU-ANA"), k.status) << k.what;
    // Interactive runs are told about a wrong length.
    ASSERT_EQ(boxes_.size(), k.status ? 1u : 0u) << k.what;
    if (k.status) {
      EXPECT_NE(boxes_[0].text.find("CU-ANA"), std::string::npos);
    }
  }
}

TEST_F(InputFilesTest, MessageOnlyWhenTheAutomaticModeIsZero) {
  Put("C:\\EXP\\CU-MEN1", "xyz");
  struct Case {
    const char* automatic;
    size_t boxes;
  } cases[] = {{"0", 1}, {"", 1}, {"abc", 1}, {"1", 0}, {" 5", 0}};
  for (const auto& k : cases) {
    boxes_.clear();
    EXPECT_EQ(Check("CU-MEN1", 0, k.automatic), 1) << k.automatic;
    EXPECT_EQ(boxes_.size(), k.boxes) << k.automatic;
  }
}

TEST_F(InputFilesTest, ExtensionRule) {
  EXPECT_EQ(Check("CU-ANA"), 0);  // missing: not an error
  Put("C:\\EXP\\PERC-ANA.TXT", Records(1));
  EXPECT_EQ(Check("PERC-ANA"), 2);
  EXPECT_TRUE(boxes_.empty());
  // With the bare name present too, the directory order puts it first.
  Put("C:\\EXP\\PERC-ANA", "bad");
  EXPECT_EQ(Check("PERC-ANA"), 1);
  Put("C:\\EXP\\cu-men2", Records(2));  // names ignore case
  EXPECT_EQ(Check("CU-MEN2"), 0);
  std::filesystem::create_directories(platform::HostPath("C:\\EXP\\CU-MEN1"));
  EXPECT_EQ(Check("CU-MEN1"), 1);  // a folder cannot be read as a file
}

TEST_F(InputFilesTest, TheLastFailureWinsAndNothingResets) {
  Put("C:\\EXP\\CU-ANA", "bad");
  Put("C:\\EXP\\PERC-ANA", Records(2));
  Put("C:\\EXP\\CU-MEN2.TXT", Records(2));
  int status = 0;
  for (const char* name : {"CU-ANA", "PERC-ANA", "CU-MEN1", "CU-MEN2"})
    CheckInputFile("C", "\\EXP\\", name, kLength, status, "0");
  EXPECT_EQ(status, 2);
  status = 0;
  for (const char* name : {"CU-MEN2", "CU-ANA", "PERC-ANA"}) CheckInputFile("C", "\\EXP\\", name, kLength, status, "1");
  EXPECT_EQ(status, 1);
}

TEST_F(InputFilesTest, ImportFolderAtTheDriveRoot) {
  Put("E:\\CU-ANA", "bad");
  int status = 0;
  CheckInputFile("E", "\\", "CU-ANA", kLength, status, "1");
  EXPECT_EQ(status, 1);
}

TEST_F(InputFilesTest, ReaderCleansRecordsAndStopsAtAShortRead) {
  std::string rec1 = "ABC" + std::string("CF\0NAME", 7) + std::string(kLength - 12, 'x') + "\r\n";
  std::string rec2 = std::string(kLength - 2, '\0') + "\r\n";
  Put("C:\\EXP\\CU-MEN1", rec1 + rec2 + "\x1A");
  SequentialReader reader;
  ASSERT_TRUE(reader.Open("C:\\exp\\cu-men1", kLength));
  std::string r;
  ASSERT_TRUE(reader.ReadRecord(r));
  EXPECT_EQ(r, "ABCCF NAME" + std::string(kLength - 12, 'x'));
  ASSERT_TRUE(reader.ReadRecord(r));
  EXPECT_EQ(r, std::string(kLength - 2, ' '));
  EXPECT_FALSE(reader.ReadRecord(r));  // the lone byte 26 is a short read
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_FALSE(reader.ReadRecord(r));
  EXPECT_FALSE(reader.Open("C:\\EXP\\NONE", kLength));
  EXPECT_FALSE(reader.Open("C:\\EXP\\CU-MEN1", 0));
}

// A large file is read one record at a time: reading 256 MB must not make the
// process 256 MB bigger.
TEST_F(InputFilesTest, ReaderStreamsLargeFiles) {
  constexpr int64_t kRecord = 942;  // a CU-ANA record
  constexpr int64_t kRecords = (256ll << 20) / kRecord;
  std::string host = Drive('C') + "/EXP/BIG";
  {
    platform::File f;
    ASSERT_TRUE(f.Open(host, platform::File::Mode::kWrite));
  }
  ASSERT_EQ(truncate(host.c_str(), kRecords * kRecord), 0);  // sparse: all NUL bytes
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  SequentialReader reader;
  ASSERT_TRUE(reader.Open("C:\\EXP\\BIG", kRecord));
  std::string r;
  int64_t n = 0;
  while (reader.ReadRecord(r)) ++n;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(n, kRecords);
  EXPECT_EQ(r, std::string(kRecord - 2, ' '));
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "KiB grown";
}

TEST(RecordKeysTest, TaxpayerAndAlternateKeys) {
  // Characters 1-3, tax code 4-19 (two leading blanks), suffix 20, alternate
  // identifier 21-42, alternate suffix 43, the rest.
  const std::string rec = std::string("xyz") + "  RSSMRA80A01H50" + "B" + "   ALT-ID             " + "Z" + "rest";
  ASSERT_EQ(rec[19], 'B');
  ASSERT_EQ(rec[42], 'Z');
  EXPECT_EQ(TaxpayerKey(rec), "RSSMRA80A01H50  B");
  EXPECT_EQ(PayeeAlternateKey(rec), "ALT-ID" + std::string(16, ' ') + "Z");
  EXPECT_EQ(TaxpayerKey(std::string(60, ' ')), std::string(17, ' '));
  EXPECT_EQ(TaxpayerKey("abc"), std::string(17, ' '));  // short record: blanks
  EXPECT_EQ(TaxpayerKey("abcDEF"), "DEF" + std::string(13, ' ') + " ");
  EXPECT_EQ(TaxpayerKey(rec).size(), 17u);
  EXPECT_EQ(PayeeAlternateKey(rec).size(), 23u);
  // The same rule for the payee keys of a monthly row (characters 28-44).
  EXPECT_EQ(PaddedRecordKey(std::string(27, '.') + " CF" + std::string(13, ' ') + "S", 28, 16, 44),
            "CF" + std::string(14, ' ') + "S");
}

}  // namespace
}  // namespace qorvan
