// Version check and registration of components, version comparison, and the
// stepwise run of an outside process.
#include <chrono>

#include "framework/setup/install_laydown.h"
#include "framework/setup/component_check.h"
#include "framework/users/registry_access.h"
#include "platform/component/component.h"
#include "platform/print/com_print.h"
#include "platform/registry.h"
#include "setup_env.h"
#include "framework/util/framework_hooks.h"

namespace qorvan::testing {
namespace {

// The folder the print component is laid down in on drive C. The registered AppPath and CodeBase
// are checked against it.
const std::string kPrintFolder = "C:\\MERA-STD\\Printvane";
// The registry key whose AppPath and CodeBase values a registration writes.
const std::string kPrintClassKey = "SOFTWARE\\Classes\\Serv_InteropPrintvane.ComPrint";
// The registry key holding LastReg_Version and LastReg_Build, the record of the last registration
// that later creations compare with the installed version.
const std::string kPrintRecordKey = "SOFTWARE\\AutoSetupInfo_Unif\\InstalledProcInfo\\Printvane_Serv_InteropPrintvane\\C:";

// The results are 0 when equal, -1 when the first is newer, 1 when the second is newer, and -2
// when the part counts differ or a part is empty or not a number. Parts compare as numbers, so
// 01.2 equals 1.02.
TEST(CompareVersionsTest, EdgeCases) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } const cases[] = {
      {"", "", 0},
      {"1.2.3.4", "1.2.3.4", 0},
      {"7", "7", 0},
      {"01.2", "1.02", 0},
      {"1.2.3.5", "1.2.3.4", -1},
      {"1.2.3.4", "1.2.3.5", 1},
      {"1.10", "1.9", -1},   // parts compare as numbers, not as text
      {"2.0", "1.9", -1},    // the first part decides before the rest
      {"1.9", "2.0", 1},
      {"10", "9", -1},
      {"1.0.0", "1.0", -2},  // a different number of parts never compares
      {"1.0", "1.0.0", -2},
      {"1", "1.0", -2},
      {"", "1", -2},
      {"1", "", -2},
      {"", "1.0", -2},
      {"a.1", "1.1", -2},
      {"1.x", "1.1", -2},
      {"1..2", "1.1.2", -2},
      {"32767", "32766", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

class ComponentTest : public WorkstationTest {
 protected:
  // Registers the print component's factory, so CreatePrint can make the object in each test.
  void SetUp() override {
    WorkstationTest::SetUp();
    platform::RegisterPrintComponentFactory();
  }
  // CU 2023 is the procedure name that the version prompt asks to install again. force is passed
  // through unchanged.
  std::shared_ptr<platform::Component> CreatePrint(bool force = false) {
    return CreateInteropComponent(kPrintComponent.dll_file, kPrintComponent.prog_id, "CU 2023", "C:",
                                  kPrintComponent.folder, kPrintComponent.registry_key, force);
  }
  static std::string Reg(const std::string& key, const std::string& name) {
    return RegReadValue(RegRoot::kLocalMachine, key, name);
  }
  static void SetReg(const std::string& key, const std::string& name, const std::string& value) {
    RegWriteValue(RegRoot::kLocalMachine, key, name, value);
  }
  // Writes the version file that ReadLastVer reads: an APPLICATION section holding VERSION and
  // Build.
  static void LastVer(const std::string& folder, const std::string& version, const std::string& build) {
    Write(folder + "\\LASTVER.INI", "[APPLICATION]\r\nVERSION=" + version + "\r\nBuild=" + build + "\r\n");
  }
};

TEST_F(ComponentTest, ReadLastVerGivesDefaultsForBlankValues) {
  std::string v, b;
  ReadLastVer("C:\\NONE\\LASTVER.INI", v, b);
  EXPECT_EQ(v, "0.0.0.0");
  EXPECT_EQ(b, "0");
  // Blank entries, even ones made only of spaces, give the same defaults.
  Write("C:\\X\\LASTVER.INI", "[APPLICATION]\r\nVERSION=   \r\nBuild=\r\n");
  ReadLastVer("C:\\X\\LASTVER.INI", v, b);
  EXPECT_EQ(v, "0.0.0.0");
  EXPECT_EQ(b, "0");
  LastVer("C:\\X", "3.4.5.6", "78");
  ReadLastVer("C:\\X\\LASTVER.INI", v, b);
  EXPECT_EQ(v, "3.4.5.6");
  EXPECT_EQ(b, "78");
}

TEST_F(ComponentTest, FirstCreationRegistersAndWritesTheRecordThenFindsItEqual) {
  // Laying down the components writes the files but no registration record.
  ASSERT_TRUE(LayDownComponents("C:"));
  EXPECT_EQ(Reg(kPrintRecordKey, "LastReg_Version"), "");

  // With no record yet, the first creation registers: AppPath and CodeBase go under the class key,
  // and the installed version and build are recorded.
  auto first = CreatePrint();
  ASSERT_NE(first, nullptr) << ::testing::PrintToString(BoxTexts());
  EXPECT_NE(std::dynamic_pointer_cast<platform::ComPrint>(first), nullptr);
  EXPECT_EQ(first->AppPath(), kPrintFolder);
  EXPECT_EQ(Reg(kPrintClassKey, "AppPath"), kPrintFolder);
  EXPECT_EQ(Reg(kPrintClassKey, "CodeBase"), kPrintFolder + "\\Vay.Framework.Base.Serv_InteropPrintvane.dll");
  EXPECT_EQ(Reg(kPrintRecordKey, "LastReg_Version"), "1.0.0.0");
  EXPECT_EQ(Reg(kPrintRecordKey, "LastReg_Build"), "1");

  // The record is equal now: no registration, so a folder recorded by hand
  // (holding the same version) stays recorded.
  LastVer("C:\\ELSEWHERE", "1.0.0.0", "1");
  SetReg(kPrintClassKey, "AppPath", "C:\\ELSEWHERE");
  auto second = CreatePrint();
  ASSERT_NE(second, nullptr);
  // The folder set by hand is still there, so no registration ran.
  EXPECT_EQ(Reg(kPrintClassKey, "AppPath"), "C:\\ELSEWHERE");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ComponentTest, ADifferentRecordRegistersAgain) {
  struct Case {
    const char* name;
    const char* installed_version;
    const char* installed_build;
    const char* record_version;
    const char* record_build;
  } const cases[] = {
      {"newer installed version", "1.1.0.0", "1", "1.0.0.0", "1"},
      {"newer installed build", "1.0.0.0", "2", "1.0.0.0", "1"},
      {"older installed version", "0.9.0.0", "1", "1.0.0.0", "1"},
      {"two parts against the three of the record", "1.0", "1", "1.0.0", "1"},
  };
  // Any difference between the record and the installed version or build triggers a registration.
  // That includes an older version and a different number of parts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case lays the components down again with its own version and build.
    ASSERT_TRUE(LayDownComponents("C:", c.installed_version, c.installed_build));
    SetReg(kPrintRecordKey, "LastReg_Version", c.record_version);
    SetReg(kPrintRecordKey, "LastReg_Build", c.record_build);
    SetReg(kPrintClassKey, "AppPath", "C:\\ELSEWHERE");  // what a registration replaces
    ASSERT_NE(CreatePrint(), nullptr);
    // The registration rewrites AppPath to the installed folder and the record to the installed
    // version and build.
    EXPECT_EQ(Reg(kPrintClassKey, "AppPath"), kPrintFolder);
    EXPECT_EQ(Reg(kPrintRecordKey, "LastReg_Version"), c.installed_version);
    EXPECT_EQ(Reg(kPrintRecordKey, "LastReg_Build"), c.installed_build);
  }
  EXPECT_TRUE(boxes_.empty());
}

// A component whose reported folder is fixed by the test.
class FixedFolderComponent : public platform::Component {
 public:
  explicit FixedFolderComponent(std::string folder) : folder_(std::move(folder)) {}
  std::string AppPath() const override { return folder_; }

 private:
  std::string folder_;
};

// Maps a test DLL to its class and writes that DLL and a 2.0 build 5 version file into C:\TEST.
// Create looks in that folder, so 2.0 (5) is the version each object must report.
class TestComponentTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    platform::SetComponentFileProgIdsForTesting("Qorvan.Test.dll", {"Qorvan.Test.Component"});
    Write("C:\\TEST\\Qorvan.Test.dll", "stand-in");
    LastVer("C:\\TEST", "2.0", "5");
  }
  // The factory counts every object it makes, so a test can see how many attempts a creation took.
  void Factory(const std::string& folder) {
    platform::RegisterComponentFactory("Qorvan.Test.Component", [this, folder] {
      ++created_;
      return std::make_shared<FixedFolderComponent>(folder);
    });
  }
  // Takes the same arguments as CreatePrint, with the test DLL, the \TEST folder and no forcing.
  std::shared_ptr<platform::Component> Create() {
    return CreateInteropComponent("Qorvan.Test.dll", "Qorvan.Test.Component", "CU 2023", "C:", "\\TEST",
                                  "Test_Component", false);
  }
  int created_ = 0;
};

TEST_F(TestComponentTest, FolderOfAnotherVersionThreeTimesGivesThePromptAndNothing) {
  // The object's folder holds 1.9 build 4 rather than the 2.0 build 5 that is needed.
  LastVer("C:\\STALE", "1.9", "4");
  Factory("C:\\STALE");
  EXPECT_EQ(Create(), nullptr);
  // Creation tries three times before it gives up.
  EXPECT_EQ(created_, 3);
  ASSERT_EQ(boxes_.size(), 1u);
  // A single error prompt names the version found and the version needed, and asks for the
  // procedure to be installed again.
  EXPECT_EQ(boxes_[0].text,
            "Versione della funzionalit\xE0 non corrispondente.\r\n"
            "Trovata versione = 1.9 (4).\r\n"
            "Necessaria versione = 2.0 (5).\r\n"
            "Eseguire nuovamente l'installazione della procedura CU 2023.");
  EXPECT_EQ(boxes_[0].style, platform::kMbIconError);
}

TEST_F(TestComponentTest, ClassThatCannotBeMadeGivesTheCreationErrorAfterThreeAttempts) {
  // No factory is registered for this class, so every attempt fails.
  platform::SetComponentFileProgIdsForTesting("Qorvan.NoFactory.dll", {"Qorvan.Test.NoFactory"});
  Write("C:\\TEST\\Qorvan.NoFactory.dll", "stand-in");
  EXPECT_EQ(CreateInteropComponent("Qorvan.NoFactory.dll", "Qorvan.Test.NoFactory", "CU 2023", "C:", "\\TEST",
                                   "Test_NoFactory", false),
            nullptr);
  // The three failures end in a single message that carries the creation error.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Errore in creazione Qorvan.Test.NoFactory\r\n429 Il componente ActiveX non pu\xF2 creare l'oggetto");
}

TEST_F(TestComponentTest, ObjectThatCannotTellItsFolderIsTakenUnchecked) {
  // An empty folder gives no version to read, so the first object is kept without a check.
  Factory("");
  EXPECT_NE(Create(), nullptr);
  EXPECT_EQ(created_, 1);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ComponentTest, MissingComponentFileOrToolGivesNothingAfterItsMessage) {
  ASSERT_TRUE(LayDownComponents("C:"));
  // Removing the DLL makes creation stop at a file-not-found message.
  std::filesystem::remove(platform::HostPath(kPrintFolder + "\\Vay.Framework.Base.Serv_InteropPrintvane.dll"));
  EXPECT_EQ(CreatePrint(), nullptr);
  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>{"File " + kPrintFolder + "\\Vay.Framework.Base.Serv_InteropPrintvane.dll non trovato"});

  boxes_.clear();
  ASSERT_TRUE(LayDownComponents("C:"));
  // With InstallRoot pointing at a folder without Regasm, the registration fails before anything
  // is recorded.
  SetReg("SOFTWARE\\Microsoft\\.NETFramework", "InstallRoot", "C:\\NOWHERE\\");
  EXPECT_EQ(CreatePrint(), nullptr);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"File C:\\NOWHERE\\v4.0.30319\\Regasm.exe non trovato"});
  EXPECT_EQ(Reg(kPrintRecordKey, "LastReg_Version"), "");
}

TEST_F(ComponentTest, SingleDatabaseLogonCreatesWithoutRecordOrRegistration) {
  ASSERT_TRUE(LayDownComponents("C:"));
  // When this logon file exists under LOCALAPPDATA, creation neither registers nor writes the
  // record.
  setenv("LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local", 1);
  Write("C:\\Users\\u\\AppData\\Local\\Tarnwick\\KovaMenuLogon.xml", "<x/>");

  EXPECT_EQ(CreatePrint(), nullptr);  // never registered, and this logon registers nothing
  ASSERT_EQ(boxes_.size(), 1u);
  // The operator is told which service, never the component's internal name.
  EXPECT_EQ(boxes_[0].text.rfind("Errore in creazione del servizio di stampa\r\n429 ", 0), 0u) << boxes_[0].text;
  EXPECT_EQ(boxes_[0].text.find("Serv_InteropPrintvane"), std::string::npos) << boxes_[0].text;
  // Nothing was registered, so the class key does not exist.
  EXPECT_FALSE(platform::RegistryKeyExists(platform::RegRoot::kLocalMachine, kPrintClassKey));

  // A result of -1 means success. After this manual registration the next creation succeeds
  // without writing the record.
  ASSERT_EQ(RegisterComponent(kPrintFolder + "\\" + kPrintComponent.dll_file, false), -1);
  EXPECT_NE(CreatePrint(), nullptr);
  EXPECT_EQ(Reg(kPrintRecordKey, "LastReg_Version"), "");

  // While the database access object exists, its own setting decides.
  Hooks().db_unico_setting = [] { return std::optional<bool>(false); };
  // With the setting false, creation registers as usual and writes the record.
  EXPECT_NE(CreatePrint(), nullptr);
  EXPECT_EQ(Reg(kPrintRecordKey, "LastReg_Version"), "1.0.0.0");
  // Cleared so the hook does not carry over into later tests.
  Hooks().db_unico_setting = nullptr;
}

TEST_F(ComponentTest, RegisterComponentByKindOfFile) {
  ASSERT_TRUE(LayDownComponents("C:"));
  Write("C:\\BIN\\Other.dll", "x");
  Write("C:\\BIN\\Server.EXE", "x");
  Write("C:\\BIN\\notes.txt", "x");
  // Each existing file gives -1, whatever its extension.
  EXPECT_EQ(RegisterComponent("C:\\BIN\\Other.dll", false), -1);
  EXPECT_EQ(RegisterComponent("C:\\BIN\\Server.EXE", false), -1);
  EXPECT_EQ(RegisterComponent("C:\\BIN\\notes.txt", false), -1);
  EXPECT_EQ(RegisterComponent("C:\\BIN\\Other.dll", true), -1);  // forced: as an assembly
  EXPECT_TRUE(boxes_.empty());
  // A missing file gives 0 and shows its message.
  EXPECT_EQ(RegisterComponent("C:\\BIN\\Missing.dll", false), 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"File C:\\BIN\\Missing.dll non trovato"});
}

TEST_F(ComponentTest, RegasmPathFollowsInstallRoot) {
  SetReg("SOFTWARE\\Microsoft\\.NETFramework", "InstallRoot", "C:\\NET\\");
  // Regasm is looked for under InstallRoot, in the v4 folder unless the argument asks for v2.
  EXPECT_EQ(GetRegasmPath(false), "C:\\NET\\v4.0.30319\\Regasm.exe");
  EXPECT_EQ(GetRegasmPath(true), "C:\\NET\\v2.0.50727\\Regasm.exe");
}

TEST(RunProcessStepTest, StartThenWaitForAProcessThatEnds) {
  ProcessStepState state;
  state.command = {"/bin/true"};
  platform::ComponentError error;
  // The first call starts the process, moves to state 2 and sets the process id.
  ASSERT_TRUE(RunProcessStep(state, error)) << error.description;
  EXPECT_EQ(state.state, 2);
  EXPECT_GT(state.process, 0);
  // The second call waits for the process to end and succeeds.
  EXPECT_TRUE(RunProcessStep(state, error));
}

TEST(RunProcessStepTest, TimeLimitStopsTheWaitAndKillsTheProcess) {
  ProcessStepState state;
  state.command = {"/bin/sleep", "30"};
  // Allows one second for the wait.
  state.time_limit = 1;
  platform::ComponentError error;
  ASSERT_TRUE(RunProcessStep(state, error));
  auto start = std::chrono::steady_clock::now();
  // The wait stops at the limit, answers false and kills the process.
  EXPECT_FALSE(RunProcessStep(state, error));
  auto waited = std::chrono::steady_clock::now() - start;
  // The wait lasted at least the full second, and far less than the 30 seconds of the sleep.
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_FALSE(platform::ProcessAlive(static_cast<uint32_t>(state.process)));
}

TEST(RunProcessStepTest, ArgumentsAreNotShellText) {
  // With a shell the ";" would run a second command; as an argument vector it
  // is one argument of sleep, which refuses it and ends at once.
  ProcessStepState state;
  state.command = {"/bin/sleep", "0; sleep 30"};
  state.time_limit = 10;
  platform::ComponentError error;
  ASSERT_TRUE(RunProcessStep(state, error));
  auto start = std::chrono::steady_clock::now();
  // sleep rejects the argument and exits at once, so the wait ends quickly.
  EXPECT_TRUE(RunProcessStep(state, error));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(RunProcessStepTest, ProgramThatCannotStartAndUnknownStatesAnswerFalse) {
  ProcessStepState state;
  state.command = {"/nonexistent/program"};
  platform::ComponentError error;
  // A program that cannot start fails at the first call with kErrFileNotFound.
  EXPECT_FALSE(RunProcessStep(state, error));
  EXPECT_EQ(error.number, platform::kErrFileNotFound);
  // 3 is not a known state, so the call answers false.
  state.state = 3;
  EXPECT_FALSE(RunProcessStep(state, error));
}

}  // namespace
}  // namespace qorvan::testing
