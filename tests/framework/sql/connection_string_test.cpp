// The connection string of each dialect, built from ServerConfig.ini exactly
// as the suite builds it, and the messages around it.
#include <gtest/gtest.h>

#include "framework/sql/database_access.h"
#include "platform/server_config.h"
#include "platform/sysroot.h"
#include "tests/framework/sql/sql_test_support.h"

namespace qorvan {
namespace {

using testing_sql::AdoTest;

// One ServerConfig.ini as lines, the program number passed to SetApplication, and the connection
// string it must produce.
struct ConfigCase {
  const char* what;
  std::vector<std::string> lines;
  int program;
  std::string expected;
};

TEST_F(AdoTest, ConnectionStringOfEachConfiguration) {
  // Stored values are encoded with EncodeStoredValue, yet plain values also pass, as with
  // SqlPwd=plain and CodiceStudio=ST01. The decoded password keeps its ';' unescaped in the
  // string.
  const std::string pw = platform::EncodeStoredValue("s3cr;t");
  const std::string studio = platform::EncodeStoredValue("ST01");
  // What the cases show: User ID defaults to sa and Password is omitted without SqlPwd. Section
  // "0" drops the instance from Data Source, and IntegratedAuth=y ignores SqlPwd. Program 46 has
  // an empty catalog. MySQL and PostgreSQL add 3306/5432 unless MachineName already carries a
  // port, and name the database QXSTUDIO-<CodiceStudio>. PostgreSQL always writes PWD=. An unknown
  // TipoSql keeps SQL Server. SQLite uses SystemRoot()/db, with DbUnico selecting the studio
  // database.
  const ConfigCase cases[] = {
      {"SQL Server, default instance section",
       {"[RIRUREVURE]", "MachineName=SRV01", "SqlUser=qv", "SqlPwd=plain"},
       37,
       "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=qv;Password=plain;"
       "Initial Catalog=KVBD2004TAB;Data Source=SRV01\\RIRUREVURE"},
      {"SQL Server, section named by [Instance]",
       {"[Instance]", "Name=STUDIO", "[STUDIO]", "TipoSql=sqlserver", "MachineName=SRV01"},
       26,
       "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Initial Catalog=KVANAGRAARC;"
       "Data Source=SRV01\\STUDIO"},
      {"SQL Server, section 0 keeps the bare server",
       {"[Instance]", "Name=0", "[0]", "MachineName=SRV01", "SqlPwd=" + pw},
       30,
       "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=s3cr;t;"
       "Initial Catalog=KVIMMOBILIARC;Data Source=SRV01"},
      {"SQL Server, Windows authentication, program without catalog",
       {"[Instance]", "Name=0", "[0]", "MachineName=SRV01", "IntegratedAuth=y", "SqlPwd=x"},
       46,
       "Provider=SQLOLEDB.1;Persist Security Info=False;Integrated Security=SSPI;Initial Catalog=;"
       "Data Source=SRV01"},
      {"MySQL, default port",
       {"[Instance]", "Name=0", "[0]", "TipoSql=MySql", "MachineName=db1", "CodiceStudio=" + studio,
        "SqlUser=u", "SqlPwd=" + pw},
       37,
       "DRIVER={MySQL ODBC 5.3 Unicode Driver};SERVER=db1;PORT=3306;DATABASE=QXSTUDIO-ST01;USER=u;"
       "PASSWORD=s3cr;t"},
      {"MySQL, port already given",
       {"[Instance]", "Name=0", "[0]", "TipoSql=MYSQL", "MachineName=db1;port=3307", "CodiceStudio=ST01"},
       37,
       "DRIVER={MySQL ODBC 5.3 Unicode Driver};SERVER=db1;port=3307;DATABASE=QXSTUDIO-ST01;USER=sa;"},
      {"PostgreSQL, default port, empty password still written",
       {"[Instance]", "Name=0", "[0]", "TipoSql=postgresql", "MachineName=pg1", "CodiceStudio=ST01",
        "SqlUser=qv"},
       26,
       "DRIVER={PostgreSQL Unicode};SERVER=pg1;PORT=5432;DATABASE=QXSTUDIO-ST01;UID=qv;PWD="},
      {"PostgreSQL, port already given",
       {"[Instance]", "Name=0", "[0]", "TipoSql=POSTGRESQL", "MachineName=pg1;PORT=5433", "CodiceStudio=ST01",
        "SqlUser=qv", "SqlPwd=" + pw},
       37,
       "DRIVER={PostgreSQL Unicode};SERVER=pg1;PORT=5433;DATABASE=QXSTUDIO-ST01;UID=qv;PWD=s3cr;t"},
      {"an unknown TipoSql leaves SQL Server",
       {"[RIRUREVURE]", "TipoSql=ORACLE", "MachineName=SRV01"},
       37,
       "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Initial Catalog=KVBD2004TAB;"
       "Data Source=SRV01\\RIRUREVURE"},
      {"embedded, the application's catalog",
       {"[RIRUREVURE]", "TipoSql=SQLITE"},
       37,
       "DRIVER={SQLite3};DATABASE=" + platform::SystemRoot() + "/db/KVBD2004TAB.db;"},
      {"embedded with DbUnico, the studio database",
       {"[RIRUREVURE]", "TipoSql=sqlite", "DbUnico=Y", "CodiceStudio=" + studio},
       26,
       "DRIVER={SQLite3};DATABASE=" + platform::SystemRoot() + "/db/QXSTUDIO-ST01.db;"},
  };
  for (const ConfigCase& c : cases) {
    WriteConfig(c.lines);
    ClsAccessoAdo ado;
    ado.SetApplication(c.program, 0);
    EXPECT_EQ(ado.ConnectionString(), c.expected) << c.what;
  }
  // None of these configurations, including the one without a MachineName-less section, raises a
  // message.
  EXPECT_TRUE(messages_.shown.empty());
}

// Without ServerConfig.ini the type falls back to SQLite, which raises no message. The config path
// and the program name "Programma 37" still come from the fixture's program object.
TEST_F(AdoTest, NoConfigurationFileMeansTheEmbeddedDatabase) {
  ClsAccessoAdo ado;
  ado.SetApplication(37, 0);
  EXPECT_EQ(ado.TipoSql(), kTipoSqlite);
  EXPECT_EQ(ado.ConnectionString(), "DRIVER={SQLite3};DATABASE=" + platform::SystemRoot() + "/db/KVBD2004TAB.db;");
  EXPECT_TRUE(messages_.shown.empty());  // the embedded default is not an error
  EXPECT_EQ(ado.ConfigFilePath(), "D:\\MERA-STD\\ServerConfig.ini");
  EXPECT_EQ(ado.ProgramName(), "Programma 37");
}

// The path is the archive drive plus the first folder of CompletePath: E: and \ROOT\2023\CU-2023
// give E:\ROOT\ServerConfig.ini. When no backslash follows the first level, or the path is empty,
// only the bare file name remains.
TEST_F(AdoTest, ConfigurationFileFollowsTheFirstLevelFolderOfTheProgram) {
  struct Case {
    std::string drive, path, expected;
  } cases[] = {
      {"E:", "\\ROOT\\2023\\CU-2023", "E:\\ROOT\\ServerConfig.ini"},
      {"E:", "\\ROOT", "ServerConfig.ini"},  // no "\" after the first level
      {"", "", "ServerConfig.ini"},
  };
  for (const Case& c : cases) {
    ProgramObject p;
    p.ArchiveDrive = c.drive;
    p.CompletePath = c.path;
    SetProgramObjectForTesting(37, 0, p);
    ClsAccessoAdo ado;
    ado.SetApplication(37, 0);
    EXPECT_EQ(ado.ConfigFilePath(), c.expected) << c.drive << c.path;
  }
}

// The file is rewritten after the first SetApplication. A second object, even for another program,
// still sees MachineName=FIRST.
TEST_F(AdoTest, ConfigurationIsReadOncePerProcess) {
  WriteConfig({"[RIRUREVURE]", "MachineName=FIRST"});
  ClsAccessoAdo first;
  first.SetApplication(37, 0);
  platform::WriteFileAtomic(testing_sql::kConfigPath, "[RIRUREVURE]\r\nMachineName=SECOND\r\n");
  ClsAccessoAdo second;
  second.SetApplication(26, 0);
  EXPECT_NE(second.ConnectionString().find("Data Source=FIRST\\RIRUREVURE"), std::string::npos);
}

// Three messages are checked. 95201 comes from querying an object with no application. 95202 comes
// from a SQL Server section without MachineName, and its texts are the program name, the config
// path and the section. 95199 comes from an empty file, which falls back to SQLite.
TEST_F(AdoTest, MessagesOfAMissingApplicationServerOrText) {
  {
    ClsAccessoAdo ado;  // never told its application
    EXPECT_FALSE(ado.EseguiQuery("SELECT 1", false, "").has_value());
    EXPECT_EQ(messages_.Numbers(), std::vector<int>{95201});
  }
  messages_.shown.clear();
  WriteConfig({"[RIRUREVURE]", "SqlUser=sa"});
  {
    ClsAccessoAdo ado;
    ado.SetApplication(37, 0);
    ASSERT_EQ(messages_.Numbers(), std::vector<int>{95202});
    EXPECT_EQ(messages_.shown[0].texts[0], "Programma 37");
    EXPECT_EQ(messages_.shown[0].texts[1], "D:\\MERA-STD\\ServerConfig.ini");
    EXPECT_EQ(messages_.shown[0].texts[2], "RIRUREVURE");
    // SQL Server without a server: nothing, silently.
    EXPECT_FALSE(ado.EseguiQuery("SELECT 1", false, "").has_value());
    EXPECT_EQ(messages_.shown.size(), 1u);
  }
  messages_.shown.clear();
  WriteConfig({});  // a file that is there but empty
  {
    ClsAccessoAdo ado;
    ado.SetApplication(37, 0);
    EXPECT_EQ(messages_.Numbers(), std::vector<int>{95199});
    EXPECT_EQ(ado.TipoSql(), kTipoSqlite);
  }
}

// The catalog passed to EseguiQuery is not written into ConnectionString. The failed connection
// raises 95193, and its connection-string text shows Password=*** both in the box and in
// messages.log.
TEST_F(AdoTest, CatalogOfALaterQueryDoesNotChangeTheStringAndThePasswordIsMasked) {
  // Port 1 on loopback refuses at once, through the FreeTDS translation.
  WriteConfig({"[Instance]", "Name=0", "[0]", "MachineName=127.0.0.1,1", "SqlUser=sa",
               "SqlPwd=" + platform::EncodeStoredValue("Pw-95193")});
  ClsAccessoAdo ado;
  ado.SetApplication(37, 0);
  EXPECT_FALSE(ado.EseguiQuery("SELECT 1", false, "OTHERCATALOG").has_value());
  EXPECT_NE(ado.ConnectionString().find("Initial Catalog=KVBD2004TAB;"), std::string::npos);
  EXPECT_EQ(ado.ConnectionString().find("OTHERCATALOG"), std::string::npos);
  ASSERT_EQ(messages_.Numbers(), std::vector<int>{95193});
  const auto& m = messages_.shown[0];
  EXPECT_EQ(m.texts[1], "connessione database");
  EXPECT_EQ(m.texts[3],
            "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Password=***;"
            "Initial Catalog=KVBD2004TAB;Data Source=127.0.0.1,1");
  EXPECT_EQ(m.whole.find("Pw-95193"), std::string::npos);
  std::string log;
  platform::ReadWholeFile(platform::SystemRoot() + "/run/messages.log", log);
  EXPECT_EQ(log.find("Pw-95193"), std::string::npos);
  EXPECT_NE(log.find("Password=***"), std::string::npos);
}

// Per these expectations, '/', '\' and ':' become '_', and so does the leading '.'. "../../etc/x"
// gives "_._.._etc_x.db", a single file name inside the db folder.
TEST_F(AdoTest, EmbeddedDatabaseFileNamesStayInTheFolder) {
  const std::string folder = platform::SystemRoot() + "/db/";
  EXPECT_EQ(ClsAccessoAdo::EmbeddedDatabaseFile("KVBD2004TAB"), folder + "KVBD2004TAB.db");
  EXPECT_EQ(ClsAccessoAdo::EmbeddedDatabaseFile("../../etc/x"), folder + "_._.._etc_x.db");
  EXPECT_EQ(ClsAccessoAdo::EmbeddedDatabaseFile("a\\b:c"), folder + "a_b_c.db");
}

// The whole password must be masked even when it holds ';', '=' or '}'. Each password also appears
// in free text after the connection string.
TEST_F(AdoTest, MaskedTextsHideThePasswordWhateverItHolds) {
  struct Case {
    const char* tipo;
    const char* password;
  } cases[] = {{"MYSQL", "ab;cd"}, {"POSTGRESQL", "x}y;z"}, {"SQLSERVER", "p=w"}};
  for (const Case& c : cases) {
    WriteConfig({"[Instance]", "Name=0", "[0]", std::string("TipoSql=") + c.tipo, "MachineName=h",
                 "SqlPwd=" + platform::EncodeStoredValue(c.password)});
    ClsAccessoAdo ado;
    ado.SetApplication(37, 0);
    std::string shown = ado.MaskSecrets(ado.ConnectionString() + " / driver said " + c.password);
    EXPECT_EQ(shown.find(c.password), std::string::npos) << shown;
    // The tail is the password after its first separator: "ab;cd" gives "cd". Finding "***cd"
    // would mean masking stopped at the separator.
    std::string tail = std::string(c.password).substr(std::string(c.password).find_first_of(";=}") + 1);
    EXPECT_EQ(shown.find("***" + tail), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace qorvan
