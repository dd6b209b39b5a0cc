// Connection strings at the platform border: back end by string, the OLE DB
// to FreeTDS translation, and the masked form shown to people.
#include "platform/db/connection_string.h"

#include <gtest/gtest.h>

namespace qorvan::platform::db {
namespace {

// Each case pairs an OLE DB string with the exact FreeTDS string expected, so item order matters.
// In every case here the order is DRIVER, SERVER, DATABASE, then UID and PWD or
// Trusted_Connection, with TDS_Version and ClientCharset last. Provider and Persist Security Info
// are dropped, and empty or absent items are left out. The braced password shows that a value in
// braces passes through whole, with "}}" inside it and its ";" not splitting items.
TEST(ConnectionStringTest, TranslatesTheSqlServerOleDbForm) {
  struct Case {
    const char* oledb;
    const char* freetds;
  } cases[] = {
      {"Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=pw;"
       "Initial Catalog=KVBD2004TAB;Data Source=SRV01\\RIRUREVURE",
       "DRIVER={FreeTDS};SERVER=SRV01\\RIRUREVURE;DATABASE=KVBD2004TAB;UID=sa;PWD=pw;"
       "TDS_Version=7.4;ClientCharset=UTF-8"},
      // No user, no password, no catalog: the items are left out.
      {"Provider=SQLOLEDB.1;Persist Security Info=False;Initial Catalog=;Data Source=SRV01",
       "DRIVER={FreeTDS};SERVER=SRV01;TDS_Version=7.4;ClientCharset=UTF-8"},
      // Windows authentication.
      {"Provider=SQLOLEDB.1;Persist Security Info=False;Integrated Security=SSPI;"
       "Initial Catalog=KVANAGRAARC;Data Source=SRV01",
       "DRIVER={FreeTDS};SERVER=SRV01;DATABASE=KVANAGRAARC;Trusted_Connection=Yes;"
       "TDS_Version=7.4;ClientCharset=UTF-8"},
      // A password in braces (it holds ";") keeps them in the ODBC form.
      {"Provider=SQLOLEDB.1;User ID=sa;Password={a;b}};c};Initial Catalog=X;Data Source=S",
       "DRIVER={FreeTDS};SERVER=S;DATABASE=X;UID=sa;PWD={a;b}};c};TDS_Version=7.4;ClientCharset=UTF-8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TranslateOleDbToFreeTds(c.oledb), c.freetds) << c.oledb;
  }
}

// Provider matching ignores case. DRIVER={SQLite3} is the only form mapped to the embedded kind
// here. Any other driver, and even the empty string, falls back to kOdbc, so that kind alone does
// not prove a string was understood.
TEST(ConnectionStringTest, KindFollowsProviderOrDriver) {
  EXPECT_EQ(KindOfConnectionString("Provider=SQLOLEDB.1;Data Source=S"), ConnectionKind::kOleDbSqlServer);
  EXPECT_EQ(KindOfConnectionString("provider=sqloledb;Data Source=S"), ConnectionKind::kOleDbSqlServer);
  EXPECT_EQ(KindOfConnectionString("DRIVER={SQLite3};DATABASE=/x/y.db;"), ConnectionKind::kEmbedded);
  EXPECT_EQ(KindOfConnectionString("DRIVER={PostgreSQL Unicode};SERVER=a"), ConnectionKind::kOdbc);
  EXPECT_EQ(KindOfConnectionString(""), ConnectionKind::kOdbc);
}

// Key lookup ignores case and strips the braces around a value. A missing key and a key with an
// empty value both give "". A path holding a space and ";" comes back whole from the string
// EmbeddedConnectionString builds.
TEST(ConnectionStringTest, PropertiesIgnoreCaseAndBraces) {
  std::string cs = "DRIVER={MySQL ODBC 5.3 Unicode Driver};SERVER=db;PORT=3306;DATABASE=QXSTUDIO-A;";
  EXPECT_EQ(ConnectionStringProperty(cs, "driver"), "MySQL ODBC 5.3 Unicode Driver");
  EXPECT_EQ(ConnectionStringProperty(cs, "Database"), "QXSTUDIO-A");
  EXPECT_EQ(ConnectionStringProperty(cs, "UID"), "");
  EXPECT_EQ(ConnectionStringProperty("Data Source=", "Data Source"), "");
  EXPECT_EQ(EmbeddedConnectionString("/r/db/KVBD2004TAB.db"), "DRIVER={SQLite3};DATABASE=/r/db/KVBD2004TAB.db;");
  EXPECT_EQ(ConnectionStringProperty(EmbeddedConnectionString("/a b;c/x.db"), "DATABASE"), "/a b;c/x.db");
}

// Both key spellings are masked, PWD and Password, whatever the back end. The whole value becomes
// *** even when it is braced and holds ";" or "}}". An empty password is masked too, so the shown
// form never tells whether one was set. User items stay visible, and a string with no password
// item comes back unchanged.
TEST(ConnectionStringTest, MasksEveryPasswordItemAndNothingElse) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"DRIVER={PostgreSQL Unicode};SERVER=db;PORT=5432;DATABASE=QXSTUDIO-A;UID=u;PWD=s3cret",
       "DRIVER={PostgreSQL Unicode};SERVER=db;PORT=5432;DATABASE=QXSTUDIO-A;UID=u;PWD=***"},
      {"DRIVER={MySQL ODBC 5.3 Unicode Driver};SERVER=db;PORT=3306;DATABASE=Q;USER=u;PASSWORD=s3cret",
       "DRIVER={MySQL ODBC 5.3 Unicode Driver};SERVER=db;PORT=3306;DATABASE=Q;USER=u;PASSWORD=***"},
      {"Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=s3cret;Initial Catalog=K;Data Source=S",
       "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=***;Initial Catalog=K;Data Source=S"},
      {"DRIVER={FreeTDS};SERVER=S;UID=sa;PWD={s;3}}c};TDS_Version=7.4",
       "DRIVER={FreeTDS};SERVER=S;UID=sa;PWD=***;TDS_Version=7.4"},
      {"DRIVER={PostgreSQL Unicode};UID=u;PWD=", "DRIVER={PostgreSQL Unicode};UID=u;PWD=***"},
      {"DRIVER={SQLite3};DATABASE=/r/db/x.db;", "DRIVER={SQLite3};DATABASE=/r/db/x.db;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskConnectionStringPassword(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace qorvan::platform::db
