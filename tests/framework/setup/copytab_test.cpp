// Table copy on release: the BUILD decision, the copy rules of Setup.Xml, the
// copy log and ArcVer.Ini, on a temporary workstation whose program lies on
// C: and whose archives lie on D:.
#include <sys/stat.h>

#include "framework/archive/keyed_operations.h"
#include "framework/util/work_files.h"
#include "framework/setup/install_laydown.h"
#include "framework/setup/table_copy.h"
#include "setup_env.h"

namespace qorvan::testing {
namespace {

const std::string kProgram = "C:\\MERA-STD\\2023\\CU-2023";
const std::string kSetup = kProgram + "\\SETUP";
// The archive folder on D: receives the copied tables, so VALUE "TABELLE\SUB\NAZIONI.TAB" lands at
// kArchives + "\TABELLE\SUB\NAZIONI.TAB". Its LOG subfolder and ArcVer.Ini are the other outputs
// the tests check.
const std::string kArchives = "D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI";
const std::string kLog = kArchives + "\\LOG\\COPYTAB.LOG";
const std::string kArcVer = kArchives + "\\ArcVer.Ini";
// Each release writes one kBegin line and one kEnd line to the log, with the release VALUE between
// the prefix and kDashes. The timestamp matches the clock fixed in WorkstationTest::SetUp, so
// whole logs can be compared byte for byte.
const std::string kBegin = "--- 13/12/2024 10:11:12 - Inizio Aggiornamento versione: ";
const std::string kEnd = "--- 13/12/2024 10:11:12 - Fine   Aggiornamento versione: ";
const std::string kDashes = " -----------------------------\r\n";
// A run with failed copies expects one error box with this text. The six refused values in
// ValueLeavingItsFolderIsRefusedAsCopyError still yield a single box.
const std::string kFinalMessage =
    "Copia dei files delle tabelle non avvenuta. Riavviare tutte le postazioni client/server e riaccedere al "
    "programma.";

class CopyTabTest : public WorkstationTest {
 protected:
  // Registers program object 16 under key DEVADU, with program drive C: and archive drive D:. The
  // DEVADU="Y" test reads from C:\MERA-STD\DEVADU_SETUP and writes to D:\MERA-STD\DEVADU.
  void SetUp() override {
    WorkstationTest::SetUp();
    SetRunFolders("MERA-STD");
    SetArchiveDrive("D:");
    ProgramObject shared;
    shared.Key = "DEVADU";
    shared.Drive = "C:";
    shared.ArchiveDrive = "D:";
    shared.CompletePath = "\\MERA-STD\\DEVADU";
    SetProgramObjectForTesting(16, 0, shared);
    // The LOG folder exists before every test. NothingToDoLeavesEverythingAlone shows that the
    // folder alone does not make a COPYTAB.LOG appear.
    platform::MakeDirs(kArchives + "\\LOG");
  }

  // A negative build skips writing that file, so -1 stands for an absent LASTVER.INI or
  // ArcVer.Ini. Versions(6, 5) puts the application BUILD ahead of the archive BUILD, and that is
  // the case in which tables get copied.
  static void Versions(int app_build, int archive_build, const std::string& app_version = "2.1.0.0") {
    if (app_build >= 0)
      Write(kProgram + "\\LASTVER.INI",
            "[APPLICATION]\r\nVERSION=" + app_version + "\r\nBUILD=" + std::to_string(app_build) + "\r\n");
    if (archive_build >= 0)
      Write(kArcVer, "[ARCHIVE]\r\nVERSION=1.0.0.0\r\nBUILD=" + std::to_string(archive_build) + "\r\n");
  }
  static void SetupXml(const std::string& releases) {
    Write(kSetup + "\\Setup.Xml", "<?xml version=\"1.0\"?>\n<Files><Releases>" + releases + "</Releases></Files>\n");
  }
  static std::string Log() { return Read(kLog); }
};

// Every case here must return true and copy nothing. Each must also leave no log and leave
// ArcVer.Ini exactly as it was.
TEST_F(CopyTabTest, NothingToDoLeavesEverythingAlone) {
  struct Case {
    const char* name;
    bool setup_folder, setup_xml;
    int app_build, archive_build;
    const char* app_version;
  };
  // "equal BUILD, other VERSION" shows that the decision compares BUILD only. "archive BUILD
  // ahead" (4 against 5) shows that only a newer application BUILD triggers copying.
  const Case cases[] = {
      {"no SETUP folder", false, false, 6, 5, "2.1.0.0"},
      {"SETUP without Setup.Xml", true, false, 6, 5, "2.1.0.0"},
      {"no LASTVER.INI", true, true, -1, -1, ""},
      {"equal BUILD, other VERSION", true, true, 5, 5, "9.9.9.9"},
      {"archive BUILD ahead", true, true, 4, 5, "2.1.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by all iterations, so each case first removes the whole C:\MERA-STD
    // tree and ArcVer.Ini left by the previous one.
    std::filesystem::remove_all(platform::HostPath("C:\\MERA-STD"));
    std::filesystem::remove(platform::HostPath(kArcVer));
    if (c.setup_folder) platform::MakeDirs(kSetup);
    if (c.setup_xml) {
      Write(kSetup + "\\NAZIONI.TAB", "new");
      SetupXml("<R VALUE=\"2.1.0.0\"><F VALUE=\"NAZIONI.TAB\" OVERWRITE=\"Y\"/></R>");
    }
    Versions(c.app_build, c.archive_build, c.app_version);
    // The file is read before the call, so the comparison holds both when ArcVer.Ini exists and
    // when the case left it absent.
    const std::string arcver_before = Read(kArcVer);
    EXPECT_TRUE(UpdateTablesIfNeeded("C:"));
    EXPECT_FALSE(Exists(kArchives + "\\NAZIONI.TAB"));
    EXPECT_FALSE(Exists(kLog));
    EXPECT_EQ(Read(kArcVer), arcver_before);
  }
  EXPECT_TRUE(boxes_.empty());
}

// Several parsing rules are exercised here. Element names vary (Rel, R, File, F) and attribute
// names vary in case, as does the "y" of overwrite. XML comments are skipped. An F with an empty
// VALUE is skipped without a log line. A release with an empty VALUE is skipped entirely.
TEST_F(CopyTabTest, NewerBuildAppliesEveryReleaseInOrderAndBringsArcVerLevel) {
  Versions(6, 5);
  Write(kSetup + "\\A.TAB", "table a");
  Write(kSetup + "\\TABELLE\\SUB\\NAZIONI.TAB", "nazioni");
  Write(kSetup + "\\B.TAB", "table b");
  SetupXml(
      "<!-- releases -->"
      "<Rel VALUE=\"2.0.0.0\"><F VALUE=\"A.TAB\"/><!-- a comment --><F VALUE=\"\"/></Rel>"
      "<Rel VALUE=\"\"><F VALUE=\"B.TAB\"/></Rel>"
      "<Rel value=\"2.1.0.0\"><File Value=\"TABELLE\\SUB\\NAZIONI.TAB\" overwrite=\"y\"/></Rel>");

  EXPECT_TRUE(UpdateTablesIfNeeded("C:"));

  EXPECT_EQ(Read(kArchives + "\\A.TAB"), "table a");
  EXPECT_EQ(Read(kArchives + "\\TABELLE\\SUB\\NAZIONI.TAB"), "nazioni");
  EXPECT_FALSE(Exists(kArchives + "\\B.TAB"));  // its release has no VALUE
  // Each applied release gets its own begin/end pair in document order, with one OK line per
  // copied file between them. B.TAB's release produces no block at all.
  EXPECT_EQ(Log(), kBegin + "2.0.0.0" + kDashes + "OK: copia del file A.TAB avvenuta correttamente\r\n" + kEnd +
                       "2.0.0.0" + kDashes + kBegin + "2.1.0.0" + kDashes +
                       "OK: copia del file TABELLE\\SUB\\NAZIONI.TAB avvenuta correttamente\r\n" + kEnd + "2.1.0.0" +
                       kDashes);
  // VERSION takes the VALUE of the last applied release and BUILD takes the application's 6. The
  // next run therefore sees equal BUILDs and does nothing.
  EXPECT_EQ(platform::GetProfileString("ARCHIVE", "VERSION", "", 255, platform::HostPath(kArcVer)), "2.1.0.0");
  EXPECT_EQ(platform::GetProfileString("ARCHIVE", "BUILD", "", 255, platform::HostPath(kArcVer)), "6");
  EXPECT_TRUE(boxes_.empty());
}

// OVERWRITE="N" keeps an existing target and writes nothing to the log about it. NEW.TAB has no
// OVERWRITE attribute and is still copied, because its target is absent.
TEST_F(CopyTabTest, ExistingTargetWithoutOverwriteIsLeftAloneWithoutLogLine) {
  Versions(6, 5);
  Write(kSetup + "\\KEEP.TAB", "new keep");
  Write(kSetup + "\\NEW.TAB", "new");
  Write(kArchives + "\\KEEP.TAB", "old keep");
  SetupXml("<R VALUE=\"2.1.0.0\"><F VALUE=\"KEEP.TAB\" OVERWRITE=\"N\"/><F VALUE=\"NEW.TAB\"/></R>");

  EXPECT_TRUE(UpdateTablesIfNeeded("C:"));
  EXPECT_EQ(Read(kArchives + "\\KEEP.TAB"), "old keep");
  EXPECT_EQ(Read(kArchives + "\\NEW.TAB"), "new");
  EXPECT_EQ(Log().find("KEEP.TAB"), std::string::npos);
  EXPECT_NE(Log().find("OK: copia del file NEW.TAB avvenuta correttamente\r\n"), std::string::npos);
}

// The old target is read-only and still gets replaced. READONLY="Y" then sets it read-only again.
// The mask 0222 covers the owner, group and other write bits.
TEST_F(CopyTabTest, ReadOnlyTargetIsReplacedAndMadeReadOnlyAgain) {
  Versions(6, 5);
  Write(kSetup + "\\RO.TAB", "new");
  Write(kArchives + "\\RO.TAB", "old");
  platform::SetReadOnly(kArchives + "\\RO.TAB", true);
  SetupXml("<R VALUE=\"2.1.0.0\"><F VALUE=\"RO.TAB\" OVERWRITE=\"Y\" READONLY=\"Y\"/></R>");

  EXPECT_TRUE(UpdateTablesIfNeeded("C:"));
  EXPECT_EQ(Read(kArchives + "\\RO.TAB"), "new");
  struct stat st {};
  ASSERT_EQ(stat(platform::HostPath(kArchives + "\\RO.TAB").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "no write permission bit left";
}

// A missing source makes the run return false and log an error line. Later files in the same
// release are still copied. ArcVer.Ini is not advanced, so the second call at the end retries and
// again shows one box.
TEST_F(CopyTabTest, MissingSourceIsLoggedReportedAndArcVerStaysBehind) {
  Versions(6, 5);
  Write(kSetup + "\\THERE.TAB", "there");
  SetupXml("<R VALUE=\"2.1.0.0\"><F VALUE=\"GONE.TAB\"/><F VALUE=\"THERE.TAB\"/></R>");
  const std::string arcver_before = Read(kArcVer);

  EXPECT_FALSE(UpdateTablesIfNeeded("C:"));
  EXPECT_NE(Log().find("* Errore: il file GONE.TAB non \xE8 presente nella cartella setup\r\n"), std::string::npos);
  EXPECT_EQ(Read(kArchives + "\\THERE.TAB"), "there");  // files already copied stay copied
  EXPECT_EQ(Read(kArcVer), arcver_before);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, kFinalMessage);
  EXPECT_EQ(boxes_[0].style, platform::kMbIconError);

  // The next run tries again.
  boxes_.clear();
  EXPECT_FALSE(UpdateTablesIfNeeded("C:"));
  EXPECT_EQ(boxes_.size(), 1u);
}

// After a successful run, ArcVer BUILD equals the application BUILD. Changing the source, even
// with OVERWRITE="Y", therefore copies nothing and adds nothing to the log.
TEST_F(CopyTabTest, SecondRunAfterTheSameReleaseCopiesNothing) {
  Versions(6, 5);
  Write(kSetup + "\\A.TAB", "first");
  SetupXml("<R VALUE=\"2.1.0.0\"><F VALUE=\"A.TAB\" OVERWRITE=\"Y\"/></R>");
  ASSERT_TRUE(UpdateTablesIfNeeded("C:"));
  const std::string log_after_first = Log();

  Write(kSetup + "\\A.TAB", "second");
  EXPECT_TRUE(UpdateTablesIfNeeded("C:"));
  EXPECT_EQ(Read(kArchives + "\\A.TAB"), "first");
  EXPECT_EQ(Log(), log_after_first);
}

TEST_F(CopyTabTest, ValueLeavingItsFolderIsRefusedAsCopyError) {
  Versions(6, 5);
  // Resolving "..\..\ESCAPE.TAB" from SETUP gives C:\MERA-STD\2023\ESCAPE.TAB, because SETUP goes
  // up to CU-2023 and then to 2023. The same walk from ARCHIVI gives D:\MERA-STD\2023\ESCAPE.TAB,
  // which the test checks stays absent.
  Write("C:\\MERA-STD\\2023\\ESCAPE.TAB", "escape");
  Write(kSetup + "\\OK.TAB", "ok");
  // The values leave SETUP in several ways: parent steps, parent steps after a subfolder, a
  // leading backslash, a drive letter, and forward-slash forms. Each one must produce its own copy
  // error line.
  const char* values[] = {"..\\..\\ESCAPE.TAB", "SUB\\..\\..\\ESCAPE.TAB", "\\ESCAPE.TAB", "C:\\ESCAPE.TAB",
                          "/etc/ESCAPE.TAB", "../ESCAPE.TAB"};
  std::string files;
  for (const char* v : values) files += std::string("<F VALUE=\"") + v + "\" OVERWRITE=\"Y\"/>";
  SetupXml("<R VALUE=\"2.1.0.0\">" + files + "<F VALUE=\"OK.TAB\"/></R>");
  const std::string arcver_before = Read(kArcVer);

  EXPECT_FALSE(UpdateTablesIfNeeded("C:"));
  for (const char* v : values)
    EXPECT_NE(Log().find(std::string("* Errore: impossibile copiare il file ") + v + "\r\n"), std::string::npos) << v;
  EXPECT_FALSE(Exists("D:\\MERA-STD\\2023\\ESCAPE.TAB"));
  EXPECT_FALSE(Exists("D:\\ESCAPE.TAB"));
  EXPECT_FALSE(Exists("C:\\ESCAPE.TAB"));
  // The refused values do not stop the valid OK.TAB after them. Yet ArcVer.Ini stays behind, as it
  // does for any failed copy.
  EXPECT_EQ(Read(kArchives + "\\OK.TAB"), "ok");
  EXPECT_EQ(Read(kArcVer), arcver_before);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kFinalMessage});
}

// DEVADU="Y" redirects both ends to the shared database folders of program object 16. The file
// must not reach the archive folder.
TEST_F(CopyTabTest, SharedDatabaseFileGoesBetweenTheSharedDatabaseFolders) {
  Versions(6, 5);
  Write("C:\\MERA-STD\\DEVADU_SETUP\\COMUNI.TAB", "comuni");
  SetupXml("<R VALUE=\"2.1.0.0\"><F VALUE=\"COMUNI.TAB\" DEVADU=\"Y\"/></R>");
  // The target folder is created beforehand, so the test does not depend on the copy creating it.
  platform::MakeDirs("D:\\MERA-STD\\DEVADU");

  EXPECT_TRUE(UpdateTablesIfNeeded("C:"));
  EXPECT_EQ(Read("D:\\MERA-STD\\DEVADU\\COMUNI.TAB"), "comuni");
  EXPECT_FALSE(Exists(kArchives + "\\COMUNI.TAB"));
}

// Setup.Xml is truncated and cannot be parsed. The run returns false with its own box text instead
// of kFinalMessage.
TEST_F(CopyTabTest, UnreadableSetupXmlIsReported) {
  Versions(6, 5);
  Write(kSetup + "\\Setup.Xml", "<Files><Releases>");
  EXPECT_FALSE(UpdateTablesIfNeeded("C:"));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Errore nella lettura del file Setup.Xml");
  EXPECT_EQ(boxes_[0].style, platform::kMbIconError);
}

// No LASTVER.INI or ArcVer.Ini is written here. The laid-down SETUP folder alone leads to every
// default file being copied read-only and ArcVer BUILD becoming "1". The second run then changes
// nothing.
TEST_F(CopyTabTest, InstalledSetupFolderIsCopiedOnFirstRunOnly) {
  ASSERT_TRUE(LayDownSetupFolder("C:", ProgramFolder(), DefaultReleaseFiles()));
  EXPECT_TRUE(UpdateTablesIfNeeded("C:"));
  for (const ReleaseFile& f : DefaultReleaseFiles()) {
    EXPECT_EQ(Read(kArchives + "\\" + f.value), f.content) << f.value;
    EXPECT_TRUE(platform::IsReadOnly(kArchives + "\\" + f.value)) << f.value;
  }
  EXPECT_EQ(platform::GetProfileString("ARCHIVE", "BUILD", "", 255, platform::HostPath(kArcVer)), "1");
  const std::string log_after_first = Log();
  EXPECT_FALSE(log_after_first.empty());

  EXPECT_TRUE(UpdateTablesIfNeeded("C:"));
  EXPECT_EQ(Log(), log_after_first);
  EXPECT_TRUE(boxes_.empty());
}

// A trailing backslash on an existing path raises no box. When a file blocks one level, message
// 95205 reports %1 and, as %2, the full requested path rather than the blocking level.
TEST_F(CopyTabTest, MakePathCreatesEveryMissingLevel) {
  MakePath("D:\\ONE\\TWO\\THREE");
  EXPECT_TRUE(platform::IsDirectory("D:\\ONE\\TWO\\THREE"));
  MakePath("D:\\ONE\\TWO\\THREE\\");
  EXPECT_TRUE(boxes_.empty());

  // A file standing where a folder should be: the level is reported.
  Write("D:\\BLOCK", "a file");
  MakePath("D:\\BLOCK\\INNER");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "95205: 75 Errore di accesso al percorso/file|D:\\BLOCK\\INNER|");
}

}  // namespace
}  // namespace qorvan::testing
