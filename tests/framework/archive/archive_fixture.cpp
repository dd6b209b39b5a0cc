// Fixture of the archive tests (see archive_fixture.h).
#include "archive_fixture.h"

#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "framework/archive/framework_reset.h"
#include "framework/archive/keyed_operations.h"
#include "framework/dictionary/descriptors.h"
#include "framework/dictionary/field_vectors.h"
#include "framework/records/area_registry.h"
#include "framework/records/record_area.h"
#include "framework/records/area_operations.h"
#include "framework/setup/install_laydown.h"
#include "framework/sql/database_access.h"
#include "framework/users/user_management.h"
#include "framework/users/registry_access.h"
#include "framework/util/run_context.h"

#include "framework/util/run_folders.h"
#include "platform/coding.h"
#include "platform/fs.h"
#include "platform/msgbox.h"
#include "platform/sysroot.h"
#include "platform/system.h"
#include "framework/util/framework_hooks.h"

namespace qorvan::testing {
namespace {

// Incremented once per SetUp, so successive tests in one process get distinct workspace names,
// e.g. "T1234_1" then "T1234_2".
std::atomic<int> g_counter{0};

// XML declaration that starts every generated dictionary and message file.
const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Builds one FILE element of a FIL_ dictionary. RECLEN is written to both RECLEN and FIXLEN. OPEN
// defaults to 0 and PREFIX_TAB to empty; only EXCL.DAT (-4) and STOR.DAT (F24) override them.
std::string FileXml(const std::string& id, const std::string& name, int reclen, const std::string& path, int db,
                    int open = 0, const std::string& prefix = "") {
  return "  <FILE ID=\"" + id + "\" DB=\"" + std::to_string(db) + "\" NAME=\"" + name +
         "\" COMP=\"N\" VAR=\"N\" KEY=\"1\" PAGE=\"4096\" RECLEN=\"" + std::to_string(reclen) + "\" FIXLEN=\"" +
         std::to_string(reclen) + "\" PATH=\"" + path + "\" OPEN=\"" + std::to_string(open) +
         "\" ACTV=\"0\" MINV=\"0\" CHKV=\"N\" YEAR_DB=\"2023\" PREFIX_TAB=\"" + prefix + "\"/>\n";
}

// Builds one key segment whose POS is 1-based in characters, so Seg("02", 5, 3) covers characters
// 5 to 7 of the record.
std::string Seg(const std::string& id, int pos, int len, int attr = 0) {
  return "<SEG ID=\"" + id + "\" POS=\"" + std::to_string(pos) + "\" LEN=\"" + std::to_string(len) +
         "\" ATTR=\"" + std::to_string(attr) + "\" TYPE=\"0\"/>";
}

// FILE element of an IND_ dictionary with one key made of a single 4-character segment at position
// 1. It serves every file whose record starts with a 4-character code.
std::string OneKeyFile(const std::string& id) {
  return "  <FILE ID=\"" + id + "\"><KEY ID=\"01\">" + Seg("01", 1, 4) + "</KEY></FILE>\n";
}

// The TAB element's FILE always equals its ID, so table t lives on file t. PADRE is 0 unless
// given, and only table 4 is given a parent (table 1).
std::string TabXml(int id, int len, int parent = 0) {
  return "  <TAB ID=\"" + std::to_string(id) + "\" FILE=\"" + std::to_string(id) + "\" DB=\"0\" PADRE=\"" +
         std::to_string(parent) + "\" LEN=\"" + std::to_string(len) +
         "\" DEF=\"0\" MAXMOV=\"0\" TXT=\"N\" T_MEMO=\"0\" SKIPCMBVALUE=\"N\"/>\n";
}

// Tabella and Numero are cut from the code. For example, "T001.003" gives Tabella "001" and Numero
// 3, because std::stoi drops the leading zeros of "003".
std::string Campo(const std::string& code, const std::string& name, int pos, int len, int type) {
  return "  <Campo Codice=\"" + code + "\" NomeCampo=\"" + name + "\" Tabella=\"" + code.substr(1, 3) +
         "\" Numero=\"" + std::to_string(std::stoi(code.substr(5))) + "\" Posizione=\"" + std::to_string(pos) +
         "\" Lunghezza=\"" + std::to_string(len) + "\" Tipo=\"" + std::to_string(type) + "\" Decimali=\"0\"/>\n";
}

// One 8-byte field descriptor of a VET_ file (position in characters, 1-based).
std::string Field(int number, int type, int length, int position) {
  // Bytes 0, 2 and 5 stay NUL; only the bytes set below are filled.
  std::string d(8, '\0');
  platform::StoreI16(d.data() + 1, static_cast<int16_t>(number));
  d[3] = static_cast<char>(type);
  d[4] = static_cast<char>(length);
  // The position is stored as a doubled 0-based offset, so Field(3, 8, 8, 21) stores 2 * 20 = 40.
  platform::StoreI16(d.data() + 6, static_cast<int16_t>(2 * (position - 1)));
  return d;
}

// ASSERT_TRUE in a void helper returns only from the helper. WriteDictionary does not check
// HasFatalFailure, so the writes after a failed one still run.
void Write(const std::string& windows_path, const std::string& text) {
  ASSERT_TRUE(platform::WriteFileAtomic(windows_path, text)) << windows_path;
}

// Program folder on drive D, with a trailing backslash. Every dictionary file below is written
// there.
std::string Folder() { return "D:" + ProgramFolder() + "\\"; }

void WriteDictionary() {
  // The five files of the CER dictionary. Their numbers skip 003 and match tables 1, 2, 4, 5 and
  // 6.
  std::string fil = std::string(kHead) + "<DIZIONARIO><FILES>\n" + FileXml("001", "DICH.DAT", 40, "ARC", 1) +
                    FileXml("002", "COMUNI.DAT", 20, "TAB", 0) + FileXml("004", "MOV.DAT", 30, "ARC", 1) +
                    FileXml("005", "STOR.DAT", 20, "ARC", 1, 0, "F24") +
                    FileXml("006", "EXCL.DAT", 20, "TAB", 0, -4) + "</FILES></DIZIONARIO>\n";
  // File 001 carries two keys: key 1 on the code and key 2 on the name, whose segment has ATTR
  // 0x21. File 004 has a two-segment key 1 over positions 1-4 and 5-7.
  std::string ind = std::string(kHead) + "<INDICI>\n" + "  <FILE ID=\"001\"><KEY ID=\"01\">" + Seg("01", 1, 4) +
                    "</KEY><KEY ID=\"02\">" + Seg("01", 5, 10, 0x21) + "</KEY></FILE>\n" + OneKeyFile("002") +
                    "  <FILE ID=\"004\"><KEY ID=\"01\">" + Seg("01", 1, 4) + Seg("02", 5, 3) + "</KEY></FILE>\n" +
                    OneKeyFile("005") + OneKeyFile("006") + "</INDICI>\n";
  // Each table length equals the RECLEN of its file, and table 4 names table 1 as its parent.
  std::string tab = std::string(kHead) + "<TABELLE>\n" + TabXml(1, 40) + TabXml(2, 20) + TabXml(4, 30, 1) +
                    TabXml(5, 20) + TabXml(6, 20) + "</TABELLE>\n";
  Write(Folder() + "FIL_CER.XML", fil);
  Write(Folder() + "IND_CER.XML", ind);
  Write(Folder() + "TAB_CER.XML", tab);

  // Second dictionary, QVD. Its files 010 to 014 are all 20 bytes long with a single code key.
  std::string fil_q = std::string(kHead) + "<DIZIONARIO><FILES>\n" + FileXml("010", "WRKxx.DAT", 20, "TMP", 0) +
                      FileXml("011", "MULTI_xx.DAT", 20, "TMP", 0) + FileXml("012", "OLDxxx.DAT", 20, "OLD", 1) +
                      FileXml("013", "DBF.DAT", 20, "DB_", 0) + FileXml("014", "PLAIN.DAT", 20, "TMP", 0) +
                      "</FILES></DIZIONARIO>\n";
  std::string ind_q = std::string(kHead) + "<INDICI>\n";
  std::string tab_q = std::string(kHead) + "<TABELLE>\n";
  // "0" + "10" gives the IDs "010" to "014", matching the FILE IDs written above.
  for (int f = 10; f <= 14; ++f) {
    ind_q += OneKeyFile("0" + std::to_string(f));
    tab_q += TabXml(f, 20);
  }
  Write(Folder() + "FIL_QVD.XML", fil_q);
  Write(Folder() + "IND_QVD.XML", ind_q + "</INDICI>\n");
  Write(Folder() + "TAB_QVD.XML", tab_q + "</TABELLE>\n");

  // Fields of tables 1 and 4 (types: 1 text, 8 double, 6 integer).
  Write(Folder() + "VET_CER.TAB", Field(1, 1, 4, 1) + Field(2, 1, 10, 5) + Field(3, 8, 8, 21) + Field(4, 6, 2, 29) +
                                       Field(5, 1, 10, 31) + Field(1, 1, 4, 1) + Field(2, 1, 3, 5) +
                                       Field(3, 1, 10, 8));
  // Holds 999 slots of 8 bytes, each a pair of 32-bit integers. Slot 0 holds 0 and 5, and slot 3
  // holds 5 and 3. This matches the five descriptors of table 1 followed by the three of table 4
  // in VET_CER.TAB. Every other slot stays zero.
  std::string ili(999 * 8, '\0');
  platform::StoreI32(ili.data() + 0 * 8, 0);
  platform::StoreI32(ili.data() + 0 * 8 + 4, 5);
  platform::StoreI32(ili.data() + 3 * 8, 5);
  platform::StoreI32(ili.data() + 3 * 8 + 4, 3);
  Write(Folder() + "ILI_CER.TAB", ili);

  // Field codes whose positions and lengths repeat the VET_CER.TAB descriptors of tables 1 and 4,
  // plus one code field each for tables 2 and 5.
  Write(Folder() + "CODCAMPIQVD.XML",
        std::string(kHead) + "<CodCampi>\n" + Campo("T001.001", "Codice", 1, 4, 1) +
            Campo("T001.002", "Nome", 5, 10, 1) + Campo("T001.003", "Importo", 21, 8, 8) +
            Campo("T001.004", "Anno", 29, 2, 6) + Campo("T001.005", "Note", 31, 10, 1) +
            Campo("T002.001", "Codice", 1, 4, 1) + Campo("T004.001", "ChiavePadre", 1, 4, 1) +
            Campo("T004.002", "Prog", 5, 3, 1) + Campo("T004.003", "Descr", 8, 10, 1) +
            Campo("T005.001", "Codice", 1, 4, 1) + "</CodCampi>\n");

  // Each message text is its own id followed by its three arguments. A captured box therefore
  // reads, for example, "90016|1|2|5", and tests compare it exactly.
  std::string msg = std::string(kHead) + "<Messaggi>\n";
  for (int n : {90004, 90016, 90042, 90044, 90055, 95199, 95202, 95205})
    msg += "  <Messaggio Id=\"" + std::to_string(n) + "\" Btns=\"0\">" + std::to_string(n) +
           "|%1|%2|%3</Messaggio>\n";
  Write(Folder() + "MESSAGGI.XML", msg + "</Messaggi>\n");
}

// Runs at the start of SetUp and again in TearDown.
void ResetState() { ResetFrameworkForTesting(); }


}  // namespace

// Lays out a 40-byte table-1 record: code in bytes 0-3, name in 4-13, bytes 14-19 left blank,
// amount as 8 bytes at 20, year as 2 bytes at 28 and note in 30-39. Texts are blank-padded and
// cut, so "A0" becomes "A0  " and a 12-character name keeps only its first 10.
std::string Record1(const std::string& code, const std::string& name, double amount, int year,
                    const std::string& note) {
  std::string r(kLen1, ' ');
  r.replace(0, 4, (code + "    ").substr(0, 4));
  r.replace(4, 10, (name + std::string(10, ' ')).substr(0, 10));
  r.replace(20, 8, platform::MKD(amount));
  r.replace(28, 2, platform::MKI(static_cast<int16_t>(year)));
  r.replace(30, 10, (note + std::string(10, ' ')).substr(0, 10));
  return r;
}

// Concatenates 4 + 3 + 10 = 17 characters, then pads to the 30-byte record with blanks.
std::string Record4(const std::string& parent, const std::string& prog, const std::string& descr) {
  std::string r = (parent + "    ").substr(0, 4) + (prog + "   ").substr(0, 3) + (descr + std::string(10, ' ')).substr(0, 10);
  r.resize(30, ' ');
  return r;
}

// Each step relies on what the earlier ones wrote. The dictionary files must exist before
// LoadDictionary reads them. The areas are sized with NRTABLEN after the dictionaries are loaded,
// and all of this happens before InitRecordStore.
void ArchiveTest::SetUp() {
  backend_ = GetParam();
  if (backend_ == Backend::kPostgres) QV_REQUIRE_POSTGRES();
  // mkdtemp replaces XXXXXX in place, so tmpl then holds the path of the new system root.
  char tmpl[] = "/tmp/qv-arc-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  root_ = tmpl;
  setenv("QORVAN_SYSROOT", root_.c_str(), 1);
  unsetenv("QORVAN_ANSWERS");
  unsetenv("LOCALAPPDATA");
  // Process id plus counter keeps parallel processes and successive tests apart. This also
  // separates the SQLite file (SqliteFile) and the PostgreSQL schema (TearDown) derived from the
  // workspace.
  workspace_ = "T" + std::to_string(getpid()) + "_" + std::to_string(++g_counter);
  setenv("DIVARIV_WS", ("/ws/" + workspace_).c_str(), 1);
  platform::SetInteractiveForTesting(false);
  // Every box is recorded and answered with OK, so no test waits on a dialog. Tests read the boxes
  // back through TakeBoxes.
  platform::SetMessageBoxHandlerForTesting([this](const std::string& text, int) {
    boxes_.push_back(text);
    return platform::kIdOk;
  });
  ResetState();
  // Each end-application request only increments end_calls_. The hook is installed after the reset
  // above.
  Hooks().end_application = [this] { ++end_calls_; };

  SetRunFolders("QORVAN");
  RegWriteValue(RegRoot::kLocalMachine, "SOFTWARE\\AutoSetupInfo_Unif\\InstalledProcInfo\\RootPath", "D:",
                "QORVAN");
  SetArchiveDrive("D:");
  SetUserNumber(7);
  SetSysNumArc("001");
  SetPathProgramma("D:");
  // One program description is registered under three slots. The copy given to slot 16 differs
  // only in CompletePath.
  ProgramObject cu;
  cu.Key = "CER";
  cu.Year = "2023";
  cu.name = "CU 2023";
  cu.Drive = "C:";
  cu.ArchiveDrive = "D:";
  cu.CompletePath = "\\QORVAN\\2023\\CU-2023";
  SetProgramObjectForTesting(46, 1, cu);
  ProgramObject users = cu;
  users.CompletePath = "\\QORVAN\\UTENTI";
  SetProgramObjectForTesting(16, 0, users);
  SetProgramObjectForTesting(26, 0, cu);
  ASSERT_TRUE(LayDownComponents("C:"));
  ASSERT_TRUE(platform::MakeDirs(Folder()));
  WriteDictionary();
  if (backend_ == Backend::kPostgres) WriteServerConfig(platform::GetEnv("QV_PG_PORT"));

  ASSERT_TRUE(LoadVectorTables("CER", "D:"));
  ASSERT_TRUE(LoadDictionary("CER", "D:"));
  ASSERT_TRUE(LoadDictionary("QVD", "D:"));
  // One record area per table of both dictionaries. Each area gets a buffer of twice its NRTABLEN
  // length, and RegisterArea takes both the area and its buffer.
  for (int16_t t : {1, 2, 4, 5, 6, 10, 11, 12, 13, 14}) {
    int16_t len = NRTABLEN(t);
    auto memory = std::make_unique<char[]>(static_cast<size_t>(2 * len));
    auto area = std::make_unique<ClsRs>();
    area->Init(memory.get(), len, t, static_cast<int16_t>(GetNumFields(t)), 0);
    RegisterArea(t, std::move(area), std::move(memory));
  }
  InstallArchiveHooks();
  InitRecordStore();
  ASSERT_NE(GetRecordStore(), nullptr);
  LoadCodCampi(ProgramFolder(), "CODCAMPIQVD");
  // The << operand is evaluated only when the assertion fails, that is when boxes_ is non-empty,
  // so boxes_[0] exists there.
  ASSERT_TRUE(boxes_.empty()) << boxes_[0];
}

void ArchiveTest::TearDown() {
  // Quiet first, so closing the files below raises no 90016 box.
  SetQuietFlag(true);
  // The store may not exist, because SetUp can stop before InitRecordStore.
  if (GetRecordStore()) CloseAllFiles();
  ResetState();
  // Cleanup runs only for PostgreSQL with a configured server, and only when SetUp got as far as
  // naming the workspace.
  if (backend_ == Backend::kPostgres && ::qorvan::testing::PgConfigured() && !workspace_.empty()) {
    std::string info = "host=" + platform::GetEnv("QV_PG_HOST") + " port=" + platform::GetEnv("QV_PG_PORT") +
                       " user=" + platform::GetEnv("QV_PG_USER") + " password=" +
                       platform::GetEnv("QV_PG_PASSWORD") + " dbname=" + platform::GetEnv("QV_PG_DB") +
                       " connect_timeout=5";
    PGconn* c = PQconnectdb(info.c_str());
    std::string schema;
    // The schema name is the workspace plus "_qxstudio" in lower case; for example, "T1234_1"
    // gives "t1234_1_qxstudio". It is double-quoted below, so the server matches it exactly as
    // written.
    for (char ch : workspace_ + "_qxstudio") schema += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Keeps the server's notice about a missing schema out of the output. The results of both
    // statements are discarded.
    PQclear(PQexec(c, "SET client_min_messages = warning"));
    PQclear(PQexec(c, ("DROP SCHEMA IF EXISTS \"" + schema + "\" CASCADE").c_str()));
    PQfinish(c);
  }
  // Restores the default box handling and interactivity, so later suites see neither the capture
  // nor the non-interactive mode.
  platform::SetMessageBoxHandlerForTesting({});
  platform::SetInteractiveForTesting(std::nullopt);
  Hooks().end_application = nullptr;
  unsetenv("DIVARIV_WS");
  // root_ is empty when mkdtemp failed. Removal errors go into ec and are not checked.
  if (!root_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
}

// Swapping leaves boxes_ empty, so each call returns only the boxes shown since the previous call.
std::vector<std::string> ArchiveTest::TakeBoxes() {
  std::vector<std::string> out;
  out.swap(boxes_);
  return out;
}

// Always uses key 1. The key out is dropped, and the position is copied only when a pointer is
// given.
int16_t ArchiveTest::Insert(int16_t t, const std::string& record, std::string* position) {
  SetCurrentTable(t);
  SetValue(t, record);
  std::string pos, key_out;
  int16_t st = InsertRecord(pos, 1, key_out);
  if (position) *position = pos;
  return st;
}

// Walks key 1 from the first record and stops at the first non-zero status, whether end of file or
// an error. An empty table gives an empty vector.
std::vector<std::string> ArchiveTest::Codes(int16_t t, int code_len) {
  SetCurrentTable(t);
  std::vector<std::string> out;
  std::string pos, key;
  int16_t st = ReadFirst(pos, 1, key);
  while (st == 0) {
    // GetValue returns the area loaded by the last read, so each entry is that record's first
    // code_len characters.
    out.push_back(GetValue(t).substr(0, static_cast<size_t>(code_len)));
    st = ReadNext(pos, 1, key, key);
  }
  return out;
}

void ArchiveTest::SwitchArchive(const std::string& archive) {
  // Files are closed before the number changes, so the next operation opens them under the new
  // archive.
  CloseAllFiles();
  SetSysNumArc(archive);
}

std::string ArchiveTest::SqliteFile() const {
  // Derived from workspace_, so each test has its own database file.
  return platform::HostPath("D:\\QORVAN\\" + workspace_ + "-qxstudio.db");
}

void ArchiveTest::WriteServerConfig(const std::string& port) {
  // PORT is appended to MachineName after a semicolon; for example, host "db" and port "5432" give
  // "MachineName=db;PORT=5432".
  std::string ini = "[Instance]\r\nName=QV\r\n[QV]\r\nTipoSql=POSTGRESQL\r\nMachineName=" +
                    platform::GetEnv("QV_PG_HOST") + ";PORT=" + port + "\r\nSqlUser=" +
                    platform::GetEnv("QV_PG_USER") + "\r\nSqlPwd=" + platform::GetEnv("QV_PG_PASSWORD") +
                    "\r\nDatabase=" + platform::GetEnv("QV_PG_DB") + "\r\n";
  Write("D:\\QORVAN\\ServerConfig.ini", ini);
}

// Every ArchiveTest test runs once per backend, with BackendName naming the instances.
INSTANTIATE_TEST_SUITE_P(Backends, ArchiveTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace qorvan::testing
