// Reference data: the CSV shape, the built-in sample set in the embedded
// database, loads that replace rows, and a failed load that writes nothing.
#include <gtest/gtest.h>

#include "framework/sql/database_access.h"
#include "framework/sql/reference_data.h"
#include "framework/sql/reference_lookups.h"
#include "platform/db/connection_string.h"
#include "platform/fs.h"
#include "platform/sysroot.h"
#include "tests/framework/sql/sql_test_support.h"

namespace qorvan {
namespace {

// Fields are split at the first semicolon, so A;B stays whole as the description. Codes are
// zero-padded to the given width: 7 becomes 007 at width 3, and 12 becomes 0012 at width 4.
// Descriptions are trimmed and doubled quotes undone. UTF-8 behind a byte-order mark becomes
// Windows-1252 bytes, so C3 94 turns into D4.
TEST(ReferenceCsvTest, AcceptedShapes) {
  struct Case {
    const char* what;
    std::string text;
    int width;
    std::vector<std::pair<std::string, std::string>> rows;
  } cases[] = {
      {"header, comment, blank line, CR LF", "code;description\r\n# note\r\n\r\n7;ITALIA DI PROVA\r\n215; FRANCIA \r\n",
       3, {{"007", "ITALIA DI PROVA"}, {"215", "FRANCIA"}}},
      {"no header, LF, quotes", "12;\"ROMA \"\"EUR\"\"\"\n4900;A;B\n", 4, {{"0012", "ROMA \"EUR\""}, {"4900", "A;B"}}},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" "404;C\xC3\x94TE D'IVOIRE\n", 3, {{"404", "C\xD4TE D'IVOIRE"}}},
      {"Windows-1252", "404;C\xD4TE D'IVOIRE\n", 3, {{"404", "C\xD4TE D'IVOIRE"}}},
      {"empty", "", 3, {}},
  };
  for (const Case& c : cases) {
    std::vector<ReferenceRow> rows;
    std::string error;
    // An empty text parses to zero rows without error.
    ASSERT_TRUE(ParseReferenceCsv(c.text, c.width, rows, error)) << c.what << ": " << error;
    ASSERT_EQ(rows.size(), c.rows.size()) << c.what;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].code, c.rows[i].first) << c.what;
      EXPECT_EQ(rows[i].description, c.rows[i].second) << c.what;
    }
  }
}

// The rejected cases are a code longer than the width, a code that is not a number, a missing or
// empty description, and a description over 100 characters. Rows stay empty on failure, so nothing
// is half-parsed.
TEST(ReferenceCsvTest, RejectedLinesNameTheLine) {
  struct Case {
    std::string text;
    const char* error_start;
  } cases[] = {
      {"7;A\n1234;TOO LONG A CODE\n", "line 2: the code \"1234\""},
      {"7;A\nX1;NOT A NUMBER\n", "line 2: the code \"X1\""},
      {"7\n", "line 1: no description"},
      {"7;\n", "line 1: no description"},
      {"7;" + std::string(101, 'A') + "\n", "line 1: the description is longer"},
      {"' OR 1=1;x\n8;B\n9;'\n10'; DROP;y\n", "line 4: the code \"10'\""},
  };
  for (const Case& c : cases) {
    std::vector<ReferenceRow> rows;
    std::string error;
    EXPECT_FALSE(ParseReferenceCsv(c.text, 3, rows, error)) << c.text;
    // rfind with position 0 checks that error starts with the expected prefix.
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
    EXPECT_TRUE(rows.empty());
  }
}

TEST(ReferenceCsvTest, BuiltInSampleSetHasWellFormedCodes) {
  ASSERT_FALSE(BuiltInNations().empty());
  ASSERT_FALSE(BuiltInInpsOffices().empty());
  // Nation codes are three characters and office codes four, the widths the parser pads to.
  for (const auto& r : BuiltInNations()) EXPECT_EQ(r.code.size(), 3u) << r.code;
  for (const auto& r : BuiltInInpsOffices()) EXPECT_EQ(r.code.size(), 4u) << r.code;
}

class ReferenceLoadTest : public testing_sql::AdoTest {
 protected:
  void SetUp() override {
    AdoTest::SetUp();
    // No configuration is written, so loads use the embedded database, and deleting its file gives
    // each test an empty one.
    platform::DeleteFile(ClsAccessoAdo::EmbeddedDatabaseFile("KVBD2004TAB"));
  }
  static int64_t Count(const char* table) {
    ClsAccessoAdo ado;
    ado.SetApplication(37, 0);
    std::optional<Recordset> rs = ado.EseguiQuery(std::string("SELECT COUNT(*) AS n FROM ") + table, false, "");
    // -1 marks a failed query or an empty result, and never matches a real count.
    return rs && !rs->Eof() ? rs->Field("n")->AsInteger() : -1;
  }
};

TEST_F(ReferenceLoadTest, BuiltInSetFillsTheEmbeddedDatabase) {
  ReferenceLoadResult r = LoadBuiltInReferenceData();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.nations, static_cast<int>(BuiltInNations().size()));
  EXPECT_TRUE(platform::PathExists(ClsAccessoAdo::EmbeddedDatabaseFile("KVBD2004TAB")));
  EXPECT_EQ(LookupNationName("404"), "COSTA D'AVORIO");
  EXPECT_EQ(LookupInpsOfficeName("4900"), "MILANO");
  // Loading again replaces rows, never doubles them.
  ASSERT_TRUE(LoadReferenceTables({{"215", "FRANCE"}}, {}).ok);
  ASSERT_TRUE(LoadBuiltInReferenceData().ok);
  EXPECT_EQ(Count("T149Nazioni"), static_cast<int64_t>(BuiltInNations().size()));
  ASSERT_TRUE(LoadReferenceTables({{"215", "FRANCE"}}, {}).ok);
  EXPECT_EQ(LookupNationName("215"), "FRANCE");
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(ReferenceLoadTest, AFailedLoadWritesNothing) {
  ASSERT_TRUE(LoadReferenceTables({{"215", "FRANCIA"}}, {}).ok);
  // An office table of another shape makes the second half fail.
  ClsAccessoAdo ado;
  ado.SetApplication(37, 0);
  platform::db::Connection c;
  c.SetConnectionString(ado.ConnectionString());
  ASSERT_TRUE(c.Open().ok);
  Recordset none;
  ASSERT_TRUE(c.Execute("DROP TABLE T248CodiciSediInps", {}, none).ok);
  ASSERT_TRUE(c.Execute("CREATE TABLE T248CodiciSediInps (other INTEGER)", {}, none).ok);
  c.Close();
  ReferenceLoadResult r = LoadReferenceTables({{"215", "CHANGED"}, {"216", "GERMANIA"}}, {{"4900", "MILANO"}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("T248CodiciSediInps"), std::string::npos) << r.error;
  // The nation half is not kept either: 215 keeps its old text and 216 is absent, so both tables
  // are written together or not at all.
  EXPECT_EQ(LookupNationName("215"), "FRANCIA");
  EXPECT_EQ(LookupNationName("216"), "");
}

TEST_F(ReferenceLoadTest, UnreadableOrMalformedFilesWriteNothing) {
  std::string bad = platform::SystemRoot() + "/bad.csv";
  ASSERT_TRUE(platform::WriteFileAtomic(bad, "7;A\nnope\n"));
  ReferenceLoadResult r = LoadReferenceCsvFiles(std::string(QV_FIXTURES_DIR) + "/reference/nations.csv", bad);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("line 2"), std::string::npos) << r.error;
  r = LoadReferenceCsvFiles(platform::SystemRoot() + "/missing.csv", "");
  EXPECT_FALSE(r.ok);
  // No database file is created, since the files are read and parsed before anything is written.
  EXPECT_FALSE(platform::PathExists(ClsAccessoAdo::EmbeddedDatabaseFile("KVBD2004TAB")));
}

TEST_F(ReferenceLoadTest, NoServerConfiguredIsAnError) {
  // The section gives a user but no MachineName, so no server is found and the load fails with
  // this exact error.
  WriteConfig({"[RIRUREVURE]", "SqlUser=sa"});  // SQL Server without MachineName
  ReferenceLoadResult r = LoadBuiltInReferenceData();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "no database server configured");
}

}  // namespace
}  // namespace qorvan
