// Program start and end over a real user-management database: the login with
// a temporary user, the start by user number, the program objects and their
// attributes with the administrator rule, the failures the start reports,
// the end of the run and the immediate end of the process.
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/usermgmt/user_management.h"
#include "users_fixture.h"
#include "framework/util/framework_hooks.h"

namespace qorvan::testing_users {
namespace {

TEST_F(UsersTest, TemporaryUserLoginStartsTheRun) {
  ASSERT_TRUE(StartWithTemporaryUser()) << ::testing::PrintToString(Texts());
  EXPECT_TRUE(boxes_.empty()) << ::testing::PrintToString(Texts());
  // The temporary user has number 9901 and name "Temp#01". The login text comes from the
  // configuration, not from the user.
  EXPECT_EQ(UserNumber(), 9901);
  EXPECT_EQ(UserName(), "Temp#01");
  EXPECT_EQ(Alias(), "") << "a temporary user leaves the alias alone";
  EXPECT_EQ(GetLoginUserText(), "VESPRIN");
  EXPECT_TRUE(IsProgramStarted());
  EXPECT_EQ(GetProgramIcon(), std::string("\x89PNG\r\n\x1a\n"));
  // The start-up hook: archive drive of the program, working archive stored.
  EXPECT_EQ(ArchiveDrive(), "D:");
  EXPECT_EQ(CallGetSysNumArc(), "001");
  // The start-up hook stores the working archive as the FileLav attribute, which is what
  // CallGetSysNumArc returns.
  EXPECT_EQ(GetProgramAttribute(46, 1, "FileLav"), std::optional<std::string>("001"));
  const ProgramObject& p = GetCurrentProgram();
  // Key and year are kept separately. Together they form the program key used in file names.
  EXPECT_EQ(p.Key + p.Year, "CER2023");
  EXPECT_EQ(p.CompletePath, "\\MERA-STD\\2023\\CU-2023");
  EXPECT_EQ(p.Id, "46");
  // The id is text, and "0" means no user (see the lock refused for user id 0).
  EXPECT_EQ(GetCurrentUserId() != "0", true);

  EndProgramRun(0);
  EXPECT_FALSE(IsProgramStarted());
  EXPECT_TRUE(boxes_.empty()) << ::testing::PrintToString(Texts());
}

TEST_F(UsersTest, AccessoCfAndTempTextsCreateTheServiceFromTheIniFiles) {
  for (const char* text : {"ACCESSO_CF", "xTemp#07"}) {
    // The run is global, so each login text needs a reset first. Both texts end with the login
    // text "ACCESSO_CF" and a Temp# user name.
    ResetUserManagementForTesting();
    ASSERT_TRUE(LoginAndStartProgram(46, 1, text, "", "")) << text << ::testing::PrintToString(Texts());
    EXPECT_EQ(GetLoginUserText(), "ACCESSO_CF");
    EXPECT_EQ(UserName().rfind("Temp#", 0), 0u) << UserName();
    EndProgramRun(0);
  }
}

TEST_F(UsersTest, NamedUserLogsInWithItsPassword) {
  ASSERT_TRUE(LoginAndStartProgram(46, 1, "mario", "pw-mario", "")) << ::testing::PrintToString(Texts());
  EXPECT_EQ(UserNumber(), mario_);
  EXPECT_EQ(UserName(), "MARIO");
  EXPECT_EQ(Alias(), "MR");
  EndProgramRun(0);
}

TEST_F(UsersTest, RefusedLoginReturnsFalseWithoutAMessage) {
  // A wrong password, an unknown user and an empty name are all refused silently, with no end.
  for (const char* user : {"MARIO", "NOBODY", ""}) {
    ResetUserManagementForTesting();
    boxes_.clear();
    EXPECT_FALSE(LoginAndStartProgram(46, 1, user, "wrong", "")) << user;
    EXPECT_TRUE(boxes_.empty()) << user << ::testing::PrintToString(Texts());
    EXPECT_FALSE(IsProgramStarted());
    EXPECT_EQ(ends_, 0);
  }
}

TEST_F(UsersTest, ProgramMissingFromUserManagementShows95184) {
  // The database exists but lacks program 37. The error box ends the application once.
  ASSERT_TRUE(CreateUserManagement(kData));
  EXPECT_FALSE(LoginAndStartProgram(37, 1, "VESPRIN", "", ""));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text,
            "Il programma ID ProgramKey = 37  ID ProcAnno = 1 non \xE8 presente nella Gestione Utenti.");
  EXPECT_EQ(boxes_[0].style, platform::kMbIconError);
  EXPECT_EQ(ends_, 1);
}

TEST_F(UsersTest, MissingDatabaseOrWrongCodeShows95158) {
  EXPECT_FALSE(CreateUserManagement("D:\\ALTROVE"));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text.rfind("Errore chiamata alla gestione utenti (apertura)\r\n(Archivio utenti non trovato", 0), 0u)
      << boxes_[0].text;
  EXPECT_EQ(ends_, 1);

  // The ini under the system root supplies the access code. A wrong one makes the opening fail
  // with an error.
  PutHost(root_ + "/qorvan.ini", "[UserManagement]\r\nAccessCode=999999\r\n");
  boxes_.clear();
  EXPECT_FALSE(CreateUserManagement(kData));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].style, platform::kMbIconError);
  // ends_ was not reset, so two means one end per failure.
  EXPECT_EQ(ends_, 2);
}

TEST_F(UsersTest, StartByUserNumber) {
  // The attribute is set before the start, so the by-number start reads MARIO's "012" as the
  // working archive.
  ASSERT_TRUE(admin_.SetAttribute(mario_, "CER2023", "FileLav", "012"));
  StartMarioByNumber();
  EXPECT_TRUE(boxes_.empty()) << ::testing::PrintToString(Texts());
  EXPECT_EQ(UserName(), "") << "no login: the name stays empty";
  EXPECT_EQ(Alias(), "MR");
  EXPECT_EQ(ArchiveDrive(), "D:");
  EXPECT_EQ(CallGetSysNumArc(), "012");
  EXPECT_FALSE(IsProgramStarted()) << "no StartProgram on this path";
  EXPECT_EQ(GetLoginUserText(), "");

  // The attributes are MARIO's, and a change goes to the database.
  SetProgramAttribute(46, 1, "FileLav", "034");
  // A separate service object reads the database, which proves the change was written through and
  // not only cached.
  platform::UserManagement um;
  ASSERT_TRUE(um.Initialize(kData, kCode));
  EXPECT_EQ(um.GetUnknownProgram("CER2023", mario_).getAttribute("FileLav"),
            std::optional<std::string>("034"));

  // The end of a run that never registered calls nothing.
  EndProgramRun(0);
  EXPECT_TRUE(boxes_.empty()) << ::testing::PrintToString(Texts());
}

TEST_F(UsersTest, StartByNumberOfAUserWithoutTheProgramReadsItsOwnAttributes) {
  platform::UmUserSpec luca;
  luca.name = "LUCA";
  luca.password = "pw-luca";
  int16_t number = 0;
  // AddUser reports the new user's number through the pointer.
  ASSERT_TRUE(admin_.AddUser(luca, &number));
  ASSERT_TRUE(admin_.SetAttribute(number, "CER2023", "FileLav", "005"));
  SetUserNumber(number);
  // LUCA has no right to the program, yet the start by number still reads LUCA's own attribute.
  StartProgramForUser(46, 1, true);
  EXPECT_EQ(CallGetSysNumArc(), "005");
  EXPECT_EQ(GetProgramObject(46, 1, "").CompletePath, "\\MERA-STD\\2023\\CU-2023");
}

TEST_F(UsersTest, UnknownUserNumberImportsNothing) {
  SetUserNumber(4321);
  StartProgramForUser(46, 1, true);
  // An unknown number is reset to 0 and reported with a warning that quotes it.
  EXPECT_EQ(UserNumber(), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].style, platform::kMbIconWarning);
  EXPECT_NE(boxes_[0].text.find("4321"), std::string::npos);
}

TEST_F(UsersTest, MissingDrvArcIniEndsTheRun) {
  // An empty DbUtenti falls back to drvArc.ini. With that file removed too, the run ends with an
  // error.
  Put("C:\\MERA-STD\\DrvUte.ini", "[Drive]\r\nDbUtenti=\r\n");
  std::filesystem::remove(platform::HostPath("C:\\MERA-STD\\drvArc.ini"));
  SetUserNumber(mario_);
  StartProgramForUser(46, 1, true);
  EXPECT_EQ(UserNumber(), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text,
            "File C:\\MERA-STD\\drvArc.ini non trovato.\r\nE' necessario disinstallare dal pannello di "
            "controllo il programma\r\nGestione Utenti e reinstallare una qualsiasi procedura.");
  EXPECT_EQ(boxes_[0].style, platform::kMbIconError);
  EXPECT_EQ(ends_, 1);
}

TEST_F(UsersTest, DrvUteWithoutDbUtentiFallsBackToDrvArc) {
  Put("C:\\MERA-STD\\DrvUte.ini", "[Drive]\r\nAltro=X:\r\n");
  std::string folder;
  ASSERT_TRUE(GetUserManagementDataFolder(folder));
  // The folder carries a trailing backslash. The same answer comes when DrvUte.ini lacks the key
  // and when it is missing.
  EXPECT_EQ(folder, "D:\\MERA-STD\\");
  std::filesystem::remove(platform::HostPath("C:\\MERA-STD\\DrvUte.ini"));
  ASSERT_TRUE(GetUserManagementDataFolder(folder));
  EXPECT_EQ(folder, "D:\\MERA-STD\\");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(UsersTest, InstallRootAndPaths) {
  EXPECT_EQ(GetInstallRoot("D:"), "MERA-STD");
  EXPECT_TRUE(boxes_.empty());
  // A drive without an installation gives an empty root and a warning.
  EXPECT_EQ(GetInstallRoot("E:"), "");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Nel drive E: non \xE8 stata eseguita nessuna installazione del programma");
  EXPECT_EQ(boxes_[0].style, platform::kMbIconWarning);

  EXPECT_EQ(GetInstallFolder(), "C:\\MERA-STD\\");
  platform::SetCurrentDirectoryForTesting("C:\\MERA-STD");
  // The install folder is derived from the current directory. A folder directly under the drive
  // root yields empty.
  EXPECT_EQ(GetInstallFolder(), "") << "a folder right under the root";
  // Restores the program folder so later tests resolve paths as before.
  platform::SetCurrentDirectoryForTesting(kProgramDir);

  struct Ws {
    const char* value;
    const char* name;
  } ws[] = {{"a/b/WS1/", "WS1"}, {"a/b/WS1", "WS1"}, {"WS2", "WS2"}, {"", ""}};
  for (const Ws& w : ws) {
    setenv("DIVARIV_WS", w.value, 1);
    EXPECT_EQ(GetWorkspaceName(), w.name) << w.value;
  }
  unsetenv("DIVARIV_WS");

  // True only when the logon file exists under LOCALAPPDATA. An unset variable and a missing file
  // both give false.
  unsetenv("LOCALAPPDATA");
  EXPECT_FALSE(IsDbUnicoLogon());
  setenv("LOCALAPPDATA", (root_ + "/appdata").c_str(), 1);
  EXPECT_FALSE(IsDbUnicoLogon());
  PutHost(root_ + "/appdata/Tarnwick/KovaMenuLogon.xml", "<x/>");
  EXPECT_TRUE(IsDbUnicoLogon());
  unsetenv("LOCALAPPDATA");
}

TEST_F(UsersTest, AttributesFollowTheAdministratorRule) {
  ASSERT_TRUE(LoginAndStartProgram(46, 1, "admin", "Adm1n!pw", "")) << ::testing::PrintToString(Texts());
  boxes_.clear();
  // For this administrator login, attributes are neither stored nor shown.
  SetProgramAttribute(46, 1, "FileLav", "099");
  EXPECT_TRUE(boxes_.empty()) << "nothing stored, nothing shown";
  EXPECT_EQ(GetProgramAttribute(46, 1, "Colore"), std::nullopt);
  platform::UserManagement um;
  ASSERT_TRUE(um.Initialize(kData, kCode));
  // No value is stored for user number 1, not even the "001" the start-up hook writes.
  EXPECT_EQ(um.GetUnknownProgram("CER2023", 1).getAttribute("FileLav"), std::nullopt)
      << "not even the start-up hook's 001";
  EndProgramRun(0);

  // User 0 stores nothing either.
  ResetUserManagementForTesting();
  SetUserNumber(0);
  SetProgramAttribute(46, 1, "FileLav", "099");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(UsersTest, ProgramObjectsWithYearTextAndTestObjects) {
  StartMarioByNumber();
  EXPECT_EQ(GetProgramObject(16, 0, "").CompletePath, "\\MERA-STD\\DEVADU");
  const ProgramObject& other_year = GetProgramObject(46, 1, "2021");
  // A year text that the program does not know still forms the key with that year.
  EXPECT_EQ(other_year.Key + other_year.Year, "CER2021") << "unknown program: the key alone";
  EXPECT_EQ(GetProgramObject(46, 0, "2021").Key, "CER") << "year flag 0: no year";

  ProgramObject fake;
  fake.Key = "ANAGRA";
  fake.ArchiveDrive = "E:";
  fake.CompletePath = "\\X\\ANAGRA";
  // The test object replaces the one for program 26. Attributes set on it are read back, and
  // clearing the objects leaves an empty path.
  SetProgramObjectForTesting(26, 0, fake);
  EXPECT_EQ(GetProgramObject(26, 0, "").CompletePath, "\\X\\ANAGRA");
  SetProgramAttribute(26, 0, "A", "1");
  EXPECT_EQ(GetProgramAttribute(26, 0, "A"), std::optional<std::string>("1"));
  ClearProgramObjectsForTesting();
  EXPECT_EQ(GetProgramObject(26, 0, "").CompletePath, "");
}

TEST_F(UsersTest, AnotherRunHoldingTheProgramLockStopsTheStart) {
  platform::UserManagement other;
  ASSERT_TRUE(other.Initialize(kData, kCode));
  ASSERT_TRUE(other.Login("MARIO", "pw-mario"));
  // Held by an open file of another object: for this run it is another holder.
  ASSERT_TRUE(other.LockProgram("CER2023", 46, "CER2023.lck"));
  EXPECT_FALSE(StartWithTemporaryUser());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "E' in corso un'operazione esclusiva sugli archivi dall'utente: MARIO");
  EXPECT_EQ(boxes_[0].style, platform::kMbIconWarning);
  EXPECT_EQ(ends_, 0);
  EXPECT_FALSE(IsProgramStarted());
  other.UnlockProgram("CER2023");
}

TEST_F(UsersTest, StartProgramRefusedWithoutRightIsAWarning) {
  platform::UmUserSpec luca;
  luca.name = "LUCA";
  luca.password = "pw-luca";
  ASSERT_TRUE(admin_.AddUser(luca));
  // A user without the right to the program gets a warning, not an error, so nothing ends.
  EXPECT_FALSE(LoginAndStartProgram(46, 1, "LUCA", "pw-luca", ""));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].style, platform::kMbIconWarning);
  EXPECT_NE(boxes_[0].text.find("non \xE8 abilitato"), std::string::npos) << boxes_[0].text;
  EXPECT_EQ(ends_, 0);
}

TEST_F(UsersTest, ExclusiveProgramLockOfThisRun) {
  ASSERT_TRUE(StartWithTemporaryUser());
  // With -1 the lock is named after the current program, "CER2023.lck", and it records the user
  // name.
  ASSERT_TRUE(LockProgramExclusive(-1, 1)) << ::testing::PrintToString(Texts());
  EXPECT_TRUE(Exists(std::string(kLockFolder) + "\\CER2023.lck"));
  EXPECT_NE(Read(std::string(kLockFolder) + "\\CER2023.lck").find("UserName=Temp#01"), std::string::npos);
  UnlockProgramExclusive(-1, 1);
  EXPECT_FALSE(Exists(std::string(kLockFolder) + "\\CER2023.lck"));

  setenv("DIVARIV_WS", "srv/ws/POSTO3", 1);
  // With DIVARIV_WS set, the workspace name is appended to the key of program 16.
  ASSERT_TRUE(LockProgramExclusive(16, 0)) << ::testing::PrintToString(Texts());
  EXPECT_TRUE(Exists(std::string(kLockFolder) + "\\DEVADU_POSTO3.lck"));
  UnlockProgramExclusive(16, 0);
  EXPECT_FALSE(Exists(std::string(kLockFolder) + "\\DEVADU_POSTO3.lck"));
  unsetenv("DIVARIV_WS");
  EndProgramRun(0);
}

TEST_F(UsersTest, ExclusiveLockRefusedWhileAnotherRunIsRegistered) {
  platform::UserManagement other;
  ASSERT_TRUE(other.Initialize(kData, kCode));
  ASSERT_TRUE(other.Login("MARIO", "pw-mario"));
  bool flag = false;
  // A registration of another live process: the parent of this test.
  ASSERT_TRUE(other.StartProgram(*other.CurrentUser(), "CER2023", getppid(), flag)) << other.LastError();
  ASSERT_TRUE(StartWithTemporaryUser());
  EXPECT_FALSE(LockProgramExclusive(-1, 1));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Funzione non attivabile. Ci sono altri utenti!");
  other.EndProgram(*other.CurrentUser(), "CER2023");
  EndProgramRun(0);
}

TEST_F(UsersTest, EndProgramRunForcedAndFailing) {
  ASSERT_TRUE(StartWithTemporaryUser());
  EndProgramRun(0);
  EXPECT_TRUE(boxes_.empty());
  // Once the run has ended, a second end with 0 calls nothing. With -1 the end is forced, and the
  // service, finding no run, answers with a warning.
  EndProgramRun(0);
  EXPECT_TRUE(boxes_.empty()) << "not started any more: nothing called";
  EndProgramRun(-1);
  ASSERT_EQ(boxes_.size(), 1u) << "forced: the service finds no run";
  EXPECT_EQ(boxes_[0].text.rfind("Errore chiamata alla gestione utenti (fine del programma) ", 0), 0u) << boxes_[0].text;
  EXPECT_EQ(boxes_[0].style, platform::kMbIconWarning);
}

TEST_F(UsersTest, EndApplicationReleasesTheRunOnce) {
  std::vector<std::string> calls;
  FrameworkHooks& h = Hooks();
  h.release_run_areas = [&] { calls.push_back("areas"); };
  h.clear_tab_tmp = [&](bool) { calls.push_back("tabtmp"); };
  h.dispose_record_store = [&] { calls.push_back("dispose"); };
  h.reset_position_blocks = [] { ResizePosBlk(0); };  // as the archive layer installs it
  ASSERT_TRUE(StartWithTemporaryUser());
  ResizePosBlk(5);
  SetCurrentTable(1);
  ASSERT_EQ(LockOperation("K1", 0, 1, ""), 1);
  const std::string lock = GetOperationLockPath("K1", 0, 1, "");
  ASSERT_TRUE(Exists(lock));

  // Calls the hooks in the order areas, tabtmp, dispose; empties the position blocks; deregisters
  // the run; releases held lock files; and exits with kExitEndApplication, which exits_ records.
  EndApplication();
  EXPECT_EQ(calls, (std::vector<std::string>{"areas", "tabtmp", "dispose"}));
  EXPECT_EQ(exits_, std::vector<int>{kExitEndApplication});
  EXPECT_FALSE(IsProgramStarted()) << "deregistered";
  EXPECT_EQ(CountPosBlk(), 0);
  EXPECT_FALSE(Exists(lock)) << "held lock files are released";
  EXPECT_TRUE(boxes_.empty()) << ::testing::PrintToString(Texts());

  // The second call is ignored entirely, with no hooks and no exit.
  EndApplication();
  EXPECT_EQ(calls.size(), 3u) << "a second entry does nothing";
  EXPECT_EQ(exits_.size(), 1u);
}

TEST_F(UsersTest, FatalUserMessageRunsEndApplicationOnce) {
  InstallRunHooks();
  EXPECT_TRUE(Hooks().startup && Hooks().release_run_areas);
  // The error message triggers EndApplication. Shown twice, it still exits only once.
  ShowUserMessage(95185);
  ShowUserMessage(95185);
  EXPECT_EQ(exits_, std::vector<int>{kExitEndApplication});
}

TEST_F(UsersTest, StartConditions) {
  // With a CUPS server that cannot be reached and no printer variables, the printer comes from the
  // configuration under the system root.
  setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  CheckStartConditions();
  EXPECT_TRUE(exits_.empty()) << "configured printer PDF";
  EXPECT_TRUE(boxes_.empty());
  // The first call took the single-instance lock. The second, from the same process, finds it
  // held, exits, and names its own pid.
  CheckStartConditions();
  EXPECT_EQ(exits_, std::vector<int>{kExitEndApplication}) << "another instance holds the lock";
  ASSERT_EQ(boxes_.size(), 1u) << "the operator is told why";
  EXPECT_EQ(boxes_[0].text.rfind("Il programma \xE8 gi\xE0 in esecuzione su questa postazione (processo " +
                                     std::to_string(getpid()) + ")",
                                 0),
            0u)
      << boxes_[0].text;
  boxes_.clear();

  // A workstation without a printer.
  exits_.clear();
  char tmpl[] = "/tmp/qv-usr2-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // A fresh empty system root has no printer configuration, so the start ends with an error.
  setenv("QORVAN_SYSROOT", tmpl, 1);
  CheckStartConditions();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Non esiste nessuna Stampante Predefinita nel Sistema");
  EXPECT_EQ(boxes_[0].style, platform::kMbIconError);
  EXPECT_EQ(exits_, std::vector<int>{kExitEndApplication});
  // Restores the fixture's root before the temporary folder is removed.
  setenv("QORVAN_SYSROOT", root_.c_str(), 1);
  std::filesystem::remove_all(tmpl);
  unsetenv("CUPS_SERVER");
}

}  // namespace
}  // namespace qorvan::testing_users
