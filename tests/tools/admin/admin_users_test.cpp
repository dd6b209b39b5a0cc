// qorvan-admin users, run as the real executable on an installed temporary
// system root: every change is allowed by an administrator's password alone
// (none given, a wrong one, or a user who is no administrator change
// nothing), and the clashes of a new user (a name or a number taken, a
// program unknown) are told in words of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/admin/admin_fixture.h"

namespace qorvan {
namespace {

class AdminUsersTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    // Every test starts from a fresh installation that holds one extra user, number 5, named
    // MARIO, with the password pw-mario. The tests below rely on that number, that name and that
    // password.
    ASSERT_EQ(InstallWithAdmin({"--users-file", PrivateFile("users", "5:MARIO:pw-mario:MR\n")}).exit_code, 0);
  }
  // Takes the standard output of "users list" as a snapshot of every user. Comparing two snapshots
  // as whole strings shows whether a command changed any user at all.
  std::string Users() { return Admin({"users", "list"}).out; }
};

TEST_F(AdminUsersTest, ChangesNeedAnAdministratorsPassword) {
  const std::string wrong = PrivateFile("wrong.pw", "not-the-password\n");
  const std::string mario = PrivateFile("mario.pw", "pw-mario\n");
  const std::string new_user = PrivateFile("new.pw", "pw-new\n");
  // The order matters in the allowed pass below. NUOVO is added first, then user 5 gets its
  // attribute, and only then is user 5 removed; removing first would make set-attribute fail for a
  // missing user.
  const std::vector<std::vector<std::string>> changes = {
      {"users", "add", "--name", "NUOVO", "--password-file", new_user},
      {"users", "set-attribute", "5", "CER2023", "FileLav", "009"},
      {"users", "remove", "5"},
  };
  // Each refused caller has the options appended to every change and a part of the message it must
  // produce on standard error. The three changes by four callers give twelve refused runs.
  struct Who {
    const char* name;
    std::vector<std::string> options;
    std::string says;
  } refused[] = {
      {"no password given", {}, "the password of the administrator ADMIN is needed: give --admin-password-file FILE"},
      {"a wrong password", {"--admin-password-file", wrong}, "ADMIN with that password is no administrator"},
      {"a user who is no administrator", {"--admin", "MARIO", "--admin-password-file", mario},
       "MARIO with that password is no administrator"},
      {"an unknown administrator", {"--admin", "NESSUNO", "--admin-password-file", mario},
       "NESSUNO with that password is no administrator"},
  };
  const std::string before = Users();
  for (const auto& change : changes) {
    for (const Who& who : refused) {
      std::vector<std::string> args = change;
      // The caller's options go after the change's own arguments, so the same option list fits
      // add, set-attribute and remove alike.
      args.insert(args.end(), who.options.begin(), who.options.end());
      const Result r = Admin(args);
      EXPECT_EQ(r.exit_code, 1) << change[1] << ", " << who.name;
      EXPECT_NE(r.err.find(who.says), std::string::npos) << change[1] << ", " << who.name << "\n" << r.err;
      // The whole user list must match the snapshot taken before the loop. This holds even for
      // remove, which would otherwise make MARIO disappear.
      EXPECT_EQ(Users(), before) << change[1] << ", " << who.name;
    }
  }
  // The administrator's password, from a file or standard input, allows each.
  for (const auto& change : changes) {
    std::vector<std::string> args = change;
    // Here the administrator's password comes through standard input instead of a file. Each
    // change must succeed with exit code 0.
    args.push_back("--password-stdin");
    const Result r = Admin(args, {}, kAdminPassword + "\n");
    EXPECT_EQ(r.exit_code, 0) << change[1] << "\n" << r.err;
  }
  // The presence of NUOVO and the absence of MARIO show that add and remove really took effect,
  // not merely that they exited with 0.
  EXPECT_NE(Users().find("NUOVO"), std::string::npos);
  EXPECT_EQ(Users().find("MARIO"), std::string::npos);
}

TEST_F(AdminUsersTest, ANewUsersClashesAreToldInWordsOfTheirOwn) {
  const std::string password = PrivateFile("new.pw", "pw-new\n");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--name", "MARIO"}, "a user named MARIO exists already (number 5)"},
      {{"--name", "mario"}, "a user named MARIO exists already (number 5)"},
      {{"--name", "NUOVO", "--number", "5"}, "user number 5 belongs to MARIO"},
      {{"--name", "NUOVO", "--program", "XYZ2023"}, "no program XYZ2023 in user management (known: "},
      {{"--name", "NUOVO", "--number", "99999"}, "--number takes 1 to 9900"},
      {{"--name", "NUOVO", "--password-file", PrivateFile("open.pw", "pw\n", fs::perms(0644))}, "chmod 600"},
  };
  // Every case must leave this list unchanged. The "mario" case is expected to report MARIO, so a
  // name clash is found regardless of the letters' case.
  const std::string before = Users();
  for (const Case& c : cases) {
    std::vector<std::string> args = {"users", "add"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The default password file is added only when a case does not bring its own. The last case
    // brings a file with mode 0644 and expects the refusal to mention chmod 600.
    if (std::find(c.args.begin(), c.args.end(), "--password-file") == c.args.end())
      args.insert(args.end(), {"--password-file", password});
    // The administrator options are appended after the case's own arguments.
    for (const std::string& a : AdminPasswordArgs()) args.push_back(a);
    const Result r = Admin(args);
    EXPECT_EQ(r.exit_code, 1) << ::testing::PrintToString(c.args);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // A clash must be reported in the tool's own words. Raw database constraint wording on
    // standard error fails the case.
    for (const char* database_words : {"FOREIGN KEY", "constraint", "UNIQUE"})
      EXPECT_EQ(r.err.find(database_words), std::string::npos) << r.err;
    EXPECT_EQ(Users(), before) << ::testing::PrintToString(c.args);
  }
  // An unknown program is refused for set-attribute just as it is for add, using the administrator
  // password file directly.
  const Result unknown = Admin({"users", "set-attribute", "5", "XYZ2023", "FileLav", "1", "--admin-password-file",
                                admin_password_file_});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.err.find("no program XYZ2023 in user management"), std::string::npos) << unknown.err;
  // No user has number 77, since the installation holds only user 5 and the administrator.
  const Result nobody = Admin({"users", "set-attribute", "77", "CER2023", "FileLav", "1", "--admin-password-file",
                               admin_password_file_});
  EXPECT_EQ(nobody.exit_code, 1);
  EXPECT_NE(nobody.err.find("no user 77"), std::string::npos) << nobody.err;
}

}  // namespace
}  // namespace qorvan
