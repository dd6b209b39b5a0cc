// The nation and INPS-office lookups on every dialect that can run here: the
// embedded database (no ServerConfig.ini at all), PostgreSQL and MariaDB.
// The reference tables are loaded from the CSV fixtures first.  Codes that
// look like SQL must find nothing and change nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/sql/database_access.h"
#include "framework/sql/lookup_sql_value.h"
#include "framework/sql/reference_data.h"
#include "framework/sql/reference_lookups.h"
#include "platform/sysroot.h"
#include "tests/framework/sql/sql_test_support.h"

namespace qorvan {
namespace {

using testing_db::ServerParams;

// SetUp branches on the name only. The other text fields are left empty.
ServerParams EmbeddedParams() { return ServerParams{"Embedded", "", "", "", "", "", true}; }

// Each entry mixes a code with quotes, comment markers or extra statements. Every lookup of these
// must find nothing, and no table may change.
const char* const kInjections[] = {
    "' OR '1'='1", "7' OR '1'='1", "007' --", "'; DROP TABLE T149Nazioni; --",
    "007'; DELETE FROM T149Nazioni; --", "\\'", "' UNION SELECT 'x', 'y' --",
};

// The parameter is a function that returns the server settings. It is called only in SetUp, when a
// test actually runs.
class LookupsTest : public testing_sql::AdoTest, public ::testing::WithParamInterface<ServerParams (*)()> {
 protected:
  void SetUp() override {
    AdoTest::SetUp();
    params_ = GetParam()();
    if (params_.name == "Embedded") {
      // Without ServerConfig.ini the embedded database is used. Deleting its file makes every test
      // load the fixtures into a fresh database.
      platform::DeleteFile(ClsAccessoAdo::EmbeddedDatabaseFile("KVBD2004TAB"));
    } else {
      QV_REQUIRE_SERVER(params_);
      // The process id in the studio code keeps the database name QXSTUDIO-L<pid> apart from other
      // runs.
      studio_ = std::make_unique<testing_sql::StudioDatabase>(params_, "L" + std::to_string(getpid()));
      ASSERT_TRUE(studio_->ok());
      // The configuration uses the same studio code, so ClsAccessoAdo connects to the database
      // just created.
      WriteConfig(testing_sql::ServerConfigFor(params_, "L" + std::to_string(getpid())));
    }
    // The fixtures hold 4 nations and 3 INPS offices, and loading replaces any rows already there.
    ReferenceLoadResult r = LoadReferenceCsvFiles(std::string(QV_FIXTURES_DIR) + "/reference/nations.csv",
                                                  std::string(QV_FIXTURES_DIR) + "/reference/inps_offices.csv");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.nations, 4);
    EXPECT_EQ(r.offices, 3);
  }
  void TearDown() override {
    // Destroying the studio object drops its server database. For the embedded case the pointer is
    // already null.
    studio_.reset();
    AdoTest::TearDown();
  }
  // The whole nation table as "code=description;" text, to show nothing changed.
  std::string NationTable() {
    // A fresh object for each read, so the snapshot does not depend on any run object.
    ClsAccessoAdo ado;
    ado.SetApplication(37, 0);
    std::optional<Recordset> rs =
        ado.EseguiQuery("SELECT * FROM T149Nazioni ORDER BY PK_CodiceNaz", true, "");
    // A failed query yields a text no real table gives, so a later comparison with a real snapshot
    // fails.
    if (!rs) return "(no result)";
    std::string all;
    for (; !rs->Eof(); rs->MoveNext()) {
      all += rs->Field("PK_CodiceNaz")->ToText() + "=" + rs->Field("T149_Descrizione")->ToText() + ";";
    }
    return all;
  }

  ServerParams params_;
  std::unique_ptr<testing_sql::StudioDatabase> studio_;
};

// Codes are trimmed and left-padded with zeros to three digits, so "7" and " 7 " are both looked
// up as 007. Descriptions come back as the bytes stored, even beyond ASCII.
TEST_P(LookupsTest, NationNames) {
  struct Case {
    const char* code;
    const char* name;
  } cases[] = {
      {"7", "TERRA DI PROVA"},  // looked up as 007
      {" 7 ", "TERRA DI PROVA"},
      {"007", "TERRA DI PROVA"},
      {"215", "FRANCIA"},
      {"404", "COSTA D'AVORIO"},
      {"999", "C\xD4TE DE TEST \x80"},
      {"998", ""},  // no such row
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LookupNationName(c.code), c.name) << "[" << c.code << "]";
  // gtest evaluates the streamed text only on failure, so shown[0] is read only when a message was
  // shown.
  EXPECT_TRUE(messages_.shown.empty()) << messages_.shown[0].whole;
}

// Office codes are four characters. Blanks are trimmed, but "12" is not zero-padded, so it does
// not find 0012.
TEST_P(LookupsTest, InpsOfficeNames) {
  struct Case {
    const char* code;
    const char* name;
  } cases[] = {
      {"0012", "SEDE DI PROVA"},
      {"4900", "MILANO"},
      {" 4900 ", "MILANO"},
      {"7000", "ROMA \"CENTRO\""},
      {"12", ""},  // right-aligned with blanks: "  12" is no code
      {"", ""},    // an office code of zero is stored as blanks
  };
  for (const Case& c : cases) EXPECT_EQ(LookupInpsOfficeName(c.code), c.name) << "[" << c.code << "]";
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_P(LookupsTest, CodesThatLookLikeSqlFindNothingAndChangeNothing) {
  // Snapshot before the injections, to compare the whole table afterwards.
  const std::string before = NationTable();
  ASSERT_NE(before.find("007=TERRA DI PROVA;"), std::string::npos) << before;
  for (const char* code : kInjections) {
    EXPECT_EQ(LookupNationName(code), "") << code;
    EXPECT_EQ(LookupInpsOfficeName(code), "") << code;
  }
  EXPECT_EQ(NationTable(), before);
  // The same lookup still works after the injections, so the empty answers above were not due to a
  // broken connection.
  EXPECT_EQ(LookupNationName("7"), "TERRA DI PROVA");
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_P(LookupsTest, RunObjectGivesTheQualifiedNameAndLookupSqlValueAnswersEmptyWithoutRows) {
  // The run object is made and set up before the lookups. The field name in LookupSqlValue is
  // matched regardless of case, while an unknown field or a query with no rows gives "".
  CreateRunAccessoAdo().SetApplication(37, 0);
  EXPECT_EQ(LookupNationName("215"), "FRANCIA");
  EXPECT_EQ(LookupSqlValue("SELECT * FROM T149Nazioni WHERE 1=0", "T149_Descrizione"), "");
  EXPECT_EQ(LookupSqlValue("SELECT * FROM T149Nazioni WHERE PK_CodiceNaz = '215'", "T149_DESCRIZIONE"), "FRANCIA");
  EXPECT_EQ(LookupSqlValue("SELECT * FROM T149Nazioni WHERE PK_CodiceNaz = '215'", "no_such_field"), "");
  EXPECT_TRUE(messages_.shown.empty());
}

// A run on a database whose INPS-office table was never loaded: its
// descriptions stay empty, with one note in the log instead of a box a record.
TEST_P(LookupsTest, AMissingReferenceTableAnswersEmptyWithOneNoteForTheRun) {
  {
    // The table is dropped through an object in its own scope, which is destroyed before the run
    // object is made.
    ClsAccessoAdo ado;
    ado.SetApplication(37, 0);
    ado.EseguiQuery("DROP TABLE T248CodiciSediInps", false, "");
  }
  // The log is deleted first, so the newline count below covers only this run.
  platform::DeleteFile(platform::SystemRoot() + "/run/messages.log");
  CreateRunAccessoAdo().SetApplication(37, 0);
  // Three records each fail the office lookup, while the nation table keeps answering.
  for (int record = 0; record < 3; ++record) {
    EXPECT_EQ(LookupInpsOfficeName("4900"), "");
    EXPECT_EQ(LookupNationName("215"), "FRANCIA");
  }
  EXPECT_TRUE(messages_.shown.empty()) << messages_.shown[0].whole;
  std::string log;
  platform::ReadWholeFile(platform::SystemRoot() + "/run/messages.log", log);
  // One line for three failed lookups shows the note is written once for the run, not once for
  // each record.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("T248CodiciSediInps non leggibile"), std::string::npos) << log;
  // Also done in TearDown, but released here once the test is over.
  DropRunAccessoAdo();
}

TEST_P(LookupsTest, QueryErrorsShowTheStringWithThePasswordMasked) {
  EXPECT_EQ(LookupSqlValue("SELECT * FROM qv_no_such_table", "x"), "");
  // Message 95197: %2 names the step, %3 holds the query, and %4 holds the connection string with
  // the password masked.
  ASSERT_EQ(messages_.Numbers(), std::vector<int>{95197});
  const testing_sql::ShownMessage& m = messages_.shown[0];
  EXPECT_EQ(m.texts[1], "esecuzione query");
  EXPECT_NE(m.texts[2].find("qv_no_such_table"), std::string::npos) << m.texts[2];
  // The embedded connection has no password to mask, so the rest of the test only applies to
  // servers.
  if (params_.name == "Embedded") return;  // no password there
  ClsAccessoAdo ado;
  ado.SetApplication(37, 0);
  std::string masked = ado.ConnectionString();
  // The expected text replaces the last occurrence of the password in the connection string with
  // ***.
  masked.replace(masked.rfind(params_.password), params_.password.size(), "***");
  EXPECT_EQ(m.texts[3], masked);
  // The password must appear neither in the shown text nor in the run log.
  EXPECT_EQ(m.whole.find(params_.password), std::string::npos);
  std::string log;
  platform::ReadWholeFile(platform::SystemRoot() + "/run/messages.log", log);
  EXPECT_EQ(log.find(params_.password), std::string::npos);
}

// Each instance is named after its ServerParams name, e.g. Embedded or PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Dialects, LookupsTest,
                         ::testing::Values(&EmbeddedParams, &testing_db::PgParams, &testing_db::MariaDbParams),
                         [](const auto& info) { return info.param().name; });

}  // namespace
}  // namespace qorvan
