// The workstation's PostgreSQL password file: libpq's line format read and
// written, a login stored once and replaced, other lines kept, and the file
// readable by its owner alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/pgpass.h"

namespace qorvan::platform {
namespace {

// Each test gets its own directory from mkdtemp, holding one password file at dir_/pgpass;
// TearDown removes that file first, because rmdir only deletes an empty directory.
class PgPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-pgpass-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/pgpass";
  }
  void TearDown() override {
    unlink(file_.c_str());
    rmdir(dir_.c_str());
  }
  // The stream is binary so the CR LF on one test line reaches the file as written.
  void Put(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string Text() {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_, file_;
};

// Lookup rules shown case by case: the first matching line wins, so "second" is never returned;
// "*" stands for any host or database, but the port must still match; a backslash escapes ":" and
// "\" in every field; after four fields, the rest of the line is the password, colons included;
// and "short:line", with fewer than five fields, matches nothing.
TEST_F(PgPassTest, LookupFollowsLibpqMatching) {
  Put("# comment\n"
      "db1:5432:QXSTUDIO-A:studio:first\n"
      "db1:5432:QXSTUDIO-A:studio:second\n"
      "*:5433:*:studio:any-db\n"
      "db\\:2:5432:QX\\\\B:u\\:1:p\\:a\\\\ss\r\n"
      "short:line\n"
      "db3:5432:QXSTUDIO-C:studio:with:colons\n");
  struct Case {
    const char* host;
    int port;
    const char* database;
    const char* user;
    bool found;
    const char* password;
  } cases[] = {
      {"db1", 5432, "QXSTUDIO-A", "studio", true, "first"},  // the first matching line
      {"other", 5433, "QXSTUDIO-Z", "studio", true, "any-db"},
      {"db:2", 5432, "QX\\B", "u:1", true, "p:a\\ss"},
      {"db3", 5432, "QXSTUDIO-C", "studio", true, "with:colons"},
      {"db1", 5432, "QXSTUDIO-A", "other", false, ""},
      {"db1", 5433, "QXSTUDIO-A", "nobody", false, ""},
      {"short", 0, "line", "", false, ""},
  };
  for (const Case& c : cases) {
    std::string password;
    EXPECT_EQ(LookupPgPassword(file_, c.host, c.port, c.database, c.user, password), c.found) << c.host;
    // On a miss the password is expected to stay empty.
    EXPECT_EQ(password, c.password) << c.host;
  }
  std::string none;
  EXPECT_FALSE(LookupPgPassword(dir_ + "/missing", "db1", 5432, "QXSTUDIO-A", "studio", none));
}

TEST_F(PgPassTest, StoreReplacesTheLoginAndKeepsTheRestOwnerOnly) {
  // The store should replace the db1 line in place, escape the password "n:e\w" as "n\:e\\w", and
  // append db2 as a new last line, keeping the comment and wildcard lines as they were.
  Put("# kept\n*:*:*:backup:b\ndb1:5432:QXSTUDIO-A:studio:old\n");
  ASSERT_TRUE(StorePgPassword(file_, "db1", 5432, "QXSTUDIO-A", "studio", "n:e\\w"));
  ASSERT_TRUE(StorePgPassword(file_, "db2", 5432, "QXSTUDIO-A", "studio", "other"));
  EXPECT_EQ(Text(), "# kept\n*:*:*:backup:b\ndb1:5432:QXSTUDIO-A:studio:n\\:e\\\\w\ndb2:5432:QXSTUDIO-A:studio:other\n");
  std::string password;
  ASSERT_TRUE(LookupPgPassword(file_, "db1", 5432, "QXSTUDIO-A", "studio", password));
  EXPECT_EQ(password, "n:e\\w");
  // After StorePgPassword the permission bits must be exactly 0600, owner read and write only.
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace qorvan::platform
