// Runs the dictionary builder on small sources: a good one builds its files,
// each bad one is refused with a non-zero exit, a message naming the problem,
// and no file written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/system.h"

// posix_spawn takes the environment explicitly; passing environ lets the builder inherit the
// test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// QV_BINARY_DIR is a compile definition, so the test runs the builder from the build tree.
const std::string kBuilder = std::string(QV_BINARY_DIR) + "/tools/qv-dictbuild";

struct Result {
  // This stays -1 when the spawn fails or the child ends without a normal exit, for example by a
  // signal.
  int exit_code = -1;
  std::string messages;  // standard error
};

// A missing or unreadable file yields an empty string, because the stream fails and the iterator
// range is empty.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = qorvan::platform::TempFolder() + "qv-dictbuild-test.XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, which is why it gets the string's own buffer.
    // Each test therefore works in a fresh directory.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // Only the source folder is created. The out folder is left for the builder to make, so the
    // refusal tests can check that nothing was written there.
    fs::create_directories(dir_ / "source");
  }
  // Removes the temporary directory, including the sources, the output and the captured standard
  // error.
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& text) {
    // Binary mode keeps the text byte-for-byte, so the line numbers the builder reports match the
    // source as written.
    std::ofstream(dir_ / "source" / name, std::ios::binary) << text;
  }

  // The builder as the build runs it, its standard error caught in a file.
  Result Run() {
    const std::string err = (dir_ / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptor 2 goes to a truncated stderr.txt and descriptor 1 to /dev/null, so
    // only the messages are kept.
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string src = (dir_ / "source").string(), out = (dir_ / "out").string();
    // The builder takes its program name, the source folder and the output folder, with a null
    // entry ending the list.
    std::vector<char*> argv = {const_cast<char*>(kBuilder.c_str()), src.data(), out.data(),
                               nullptr};
    pid_t pid = 0;
    Result r;
    if (posix_spawn(&pid, kBuilder.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      // waitpid blocks until the builder ends. An abnormal end is recorded as -1 so it can never
      // pass for exit code 0 or 1.
      r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The file is read only after the child has ended, so it holds all of its messages. If the
    // spawn failed, the file may not exist and the messages are empty.
    r.messages = Slurp(err);
    return r;
  }

  fs::path dir_;
};

// A small dictionary that builds: one file with two keys, one table.
const char kFileHead[] = R"(set TST
file 001 PROVA.DAT path=ARC "File di prova"
  key 01 unique
    seg 13 4
  key 02 dup mod
    seg 17 20 nocase
)";
// Positions after @ are 1-based characters. Field 2 covers characters 13-16, matching key 01's
// segment "seg 13 4"; field 3 covers 17-36, matching key 02; field 4 covers 37-38, inside the
// record length of 40.
const char kTable[] = R"(table 001 file=1 len=40 "Tabella di prova"
field 1 StatoRecord text   1 @1
field 2 Codice      digits 4 @13
field 3 Nome        text  20 @17 "Nome"
field 4 Tipo        int    2 @37 values="0|1" "Tipo"
)";

TEST_F(BuilderTest, GoodSourceBuildsEveryFile) {
  Write("tst.dict", std::string(kFileHead) + kTable);
  Result r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.messages;
  for (const char* name : {"FIL_TST.XML", "IND_TST.XML", "TAB_TST.XML", "CMB_TST.XML",
                           "VET_TST.TAB", "ILI_TST.TAB", "CODCAMPIQVD.XML"}) {
    EXPECT_TRUE(fs::exists(dir_ / "out" / name)) << name;
  }
  // One unused descriptor, then the table's four fields; table 1 starts at 1.
  const std::string vet = Slurp(dir_ / "out" / "VET_TST.TAB");
  const std::string ili = Slurp(dir_ / "out" / "ILI_TST.TAB");
  // The vector holds five 8-byte descriptors: descriptor 0 unused plus the four fields. The index
  // always has 999 eight-byte entries, one per table number.
  ASSERT_EQ(vet.size(), 5u * 8);
  ASSERT_EQ(ili.size(), 999u * 8);
  // The entry for table 1 is two 32-bit little-endian numbers: first descriptor 1, count 4.
  EXPECT_EQ(ili.substr(0, 8), std::string("\1\0\0\0\4\0\0\0", 8));
  // Field 4: number 4, combo Integer (106), 2 characters, offset 72.
  EXPECT_EQ(vet.substr(4 * 8, 8), std::string("\0\4\0\x6a\2\0\x48\0", 8));
  // Key 02's only segment, "seg 17 20", appears in the index file as segment 01 at position 17
  // with length 20.
  EXPECT_NE(Slurp(dir_ / "out" / "IND_TST.XML")
                .find("<SEG ID=\"01\" POS=\"17\" LEN=\"20\" ATTR=\"35\" TYPE=\"0\"/>"),
            std::string::npos);
}

struct BadSource {
  const char* what;
  std::string source;
  const char* message;  // a part of the refusal
};

// If the text to replace is missing, a failure is reported and the source comes back unchanged.
// Without this, an edit that no longer matches would silently test the good source.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class BuilderRefusalTest : public BuilderTest, public ::testing::WithParamInterface<BadSource> {};

TEST_P(BuilderRefusalTest, RefusesWithAClearMessageAndWritesNothing) {
  Write("tst.dict", GetParam().source);
  Result r = Run();
  // A refusal must exit with 1, contain its message, name the source file followed by a colon, and
  // leave FIL_TST.XML unwritten.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.messages.find(GetParam().message), std::string::npos) << r.messages;
  EXPECT_NE(r.messages.find("tst.dict:"), std::string::npos) << "no source line in: " << r.messages;
  EXPECT_FALSE(fs::exists(dir_ / "out" / "FIL_TST.XML"));
}

// This is the same source that builds cleanly in GoodSourceBuildsEveryFile, so each bad case below
// differs from a good build by a single edit.
const std::string kGood = std::string(kFileHead) + kTable;

// Worked cases: field 3 at @30 with length 20 covers 30-49, past length 40. At @15 it covers 15-34
// and meets field 2 at 13-16. "seg 5 4" covers 5-8, but character 5 lies between field 1
// (character 1) and field 2 (from 13). "seg 13 2" then "seg 17 2" breaks key 01, because 13 + 2 =
// 15, not 17.
INSTANTIATE_TEST_SUITE_P(
    Sources, BuilderRefusalTest,
    ::testing::Values(
        BadSource{
            "FieldOutsideRecord",
            Replace(kGood, "field 3 Nome        text  20 @17", "field 3 Nome        text  20 @30"),
            "field 3 (Nome, characters 30-49) lies outside the record of table 001 (length 40)"},
        BadSource{"OverlappingFields", Replace(kGood, "text  20 @17", "text  20 @15"),
                  "field 3 (Nome, characters 15-34) overlaps field 2 (Codice, characters 13-16)"},
        BadSource{"KeySegmentOutsideRecord", Replace(kGood, "seg 17 20 nocase", "seg 37 8"),
                  "key 02 segment 01 of file 001 (characters 37-44) lies outside the record of "
                  "file 001 (length 40)"},
        BadSource{"KeySegmentNotCovered", Replace(kGood, "seg 17 20 nocase", "seg 5 4"),
                  "key 02 segment 01 of file 001 (characters 5-8) is not covered by a field of "
                  "table 001 (character 5)"},
        BadSource{"DuplicateTableId", kGood + "\n" + kTable, "duplicate table id: table 001"},
        BadSource{"DuplicateFileId",
                  Replace(kGood, "table 001",
                          "file 001 ALTRO.DAT path=ARC\n  key 01 unique\n    seg 13 4\ntable 001"),
                  "duplicate file id: file 001"},
        BadSource{"KeyOneInPieces", Replace(kGood, "seg 13 4\n", "seg 13 2\n    seg 17 2\n"),
                  "must follow the segment before it"},
        BadSource{"KeyOneWithDuplicates", Replace(kGood, "key 01 unique", "key 01 dup"),
                  "key 01 of file 001 identifies a record and must be unique"},
        BadSource{"TextValueNotAtFullLength",
                  Replace(kGood, "field 4 Tipo        int    2 @37 values=\"0|1\"",
                          "field 4 Tipo        text   2 @37 values=\"A|B\""),
                  "value \"A\" must be written at the field's full length (2 characters"},
        BadSource{"GapInFieldNumbers", Replace(kGood, "field 4 Tipo", "field 5 Tipo"),
                  "field numbers must run from 1 without a gap; 4 is missing"},
        BadSource{"UnknownType", Replace(kGood, "digits 4 @13", "number 4 @13"),
                  "unknown field type \"number\""},
        BadSource{"ReservedColumnName", Replace(kGood, "field 3 Nome ", "field 3 image"),
                  "the name image is the record store's own column"}),
    [](const ::testing::TestParamInfo<BadSource>& info) { return std::string(info.param.what); });

TEST_F(BuilderTest, DuplicateTableAcrossSourceFilesNamesBothPlaces) {
  Write("a.dict", std::string(kFileHead) + kTable);
  Write("b.dict", std::string("set TST\n") + kTable);
  Result r = Run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(
      r.messages.find("b.dict:2: duplicate table id: table 001 is already defined at a.dict:7"),
      std::string::npos)
      << r.messages;
}

TEST_F(BuilderTest, CustomPartMustFitItsSegment) {
  // A child keyed by parent + custom part: file 040 appends "000" to "002".
  Write("tst.dict", std::string(kFileHead) + kTable + R"(
file 040 FIGLI.DAT path=ARC
  key 01 unique
    seg 13 4
    seg 17 3
table 002 file=40 len=30 parent=1 flags=2
field 1 StatoRecord text   1 @1
field 2 ChiavePadre digits 4 @13
field 3 IdTabella   text   3 @17
)");
  // The custom part reported is "002000": table 2's three-digit number followed by "000". Its six
  // characters do not fit key 01's second segment, "seg 17 3".
  Result r = Run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(
      r.messages.find("the custom part \"002000\" does not fit key 01 segment 02 of file 040 (3 "
                      "characters)"),
      std::string::npos)
      << r.messages;
}

}  // namespace
