// Fixture of the key, lock and table-write tests (see keys_fixture.h).
#include "keys_fixture.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/key_hook.h"
#include "app/run_areas.h"
#include "framework/archive/framework_reset.h"
#include "framework/archive/record_locks.h"
#include "framework/archive/keyed_operations.h"
#include "framework/dictionary/descriptors.h"
#include "framework/dictionary/field_vectors.h"
#include "framework/records/area_registry.h"
#include "framework/records/form_state.h"
#include "framework/records/area_operations.h"
#include "framework/setup/install_laydown.h"
#include "framework/sql/database_access.h"
#include "framework/archive/table_writes.h"
#include "framework/users/user_management.h"
#include "framework/users/registry_access.h"
#include "framework/util/run_context.h"

#include "framework/util/run_folders.h"
#include "platform/fs.h"
#include "platform/msgbox.h"
#include "platform/sysroot.h"
#include "platform/system.h"
#include "framework/util/framework_hooks.h"

namespace qorvan::testing {
namespace {

// Counts fixtures started in this process; together with the pid it gives every test its own
// workspace, and so its own database file or schema.
std::atomic<int> g_counter{0};

const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Messages as "<number>|%1|%2|%3"; 90034 keeps its Yes/No question style.
std::string MessagesXml() {
  // Each listed number becomes a message whose text is the number and its three placeholders, so a
  // shown box reads e.g. "90043|3||" when %1 is 3 and the others are empty, and BoxNumbers can
  // split the number off.
  std::string x = std::string(kHead) + "<Messaggi>\n";
  for (int n : {90001, 90004, 90005, 90016, 90042, 90043, 90044, 90055, 90072, 90073, 95199, 95202, 95205,
                95255, 95256})
    x += "  <Messaggio Id=\"" + std::to_string(n) + "\" Btns=\"0\">" + std::to_string(n) + "|%1|%2|%3</Messaggio>\n";
  // 90034 is the only message with a different Btns value; the fixture's box handler answers by
  // that style.
  x += "  <Messaggio Id=\"90034\" Btns=\"36\">90034|%1</Messaggio>\n";
  return x + "</Messaggi>\n";
}

std::string ProgramDir() { return "D:" + ProgramFolder(); }

// Writes the workstation's files in order: components on C, the program folder, the dictionary
// copy, the message file and, for PostgreSQL only, the server configuration; the first failure
// returns false with `why` set.
bool LayDown(Backend backend, std::string& why) {
  if (!LayDownComponents("C:")) {
    why = "components not laid down";
    return false;
  }
  if (!platform::MakeDirs(ProgramDir())) {
    why = "no program folder";
    return false;
  }
  // The project's own dictionary, as the installer copies it.
  std::error_code ec;
  const std::filesystem::path target = platform::HostPath(ProgramDir());
  for (const auto& entry : std::filesystem::directory_iterator(QV_DICTIONARY_OUT, ec)) {
    // Only regular files whose names do not start with a dot are copied.
    if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') continue;
    // overwrite_existing lets a lay-down repeat over files already in the program folder.
    std::filesystem::copy_file(entry.path(), target / entry.path().filename(),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      why = "cannot copy " + entry.path().string();
      return false;
    }
  }
  if (!platform::WriteFileAtomic(ProgramDir() + "\\MESSAGGI.XML", MessagesXml())) {
    why = "no message file";
    return false;
  }
  if (backend == Backend::kPostgres) {
    // The port rides in MachineName after ";PORT="; every value comes from the same QV_PG_*
    // variables as PgConnInfo, so the store and PgExec reach one server.
    const std::string ini = "[Instance]\r\nName=QV\r\n[QV]\r\nTipoSql=POSTGRESQL\r\nMachineName=" +
                            platform::GetEnv("QV_PG_HOST") + ";PORT=" + platform::GetEnv("QV_PG_PORT") +
                            "\r\nSqlUser=" + platform::GetEnv("QV_PG_USER") + "\r\nSqlPwd=" +
                            platform::GetEnv("QV_PG_PASSWORD") + "\r\nDatabase=" + platform::GetEnv("QV_PG_DB") +
                            "\r\n";
    if (!platform::WriteFileAtomic("D:\\QORVAN\\ServerConfig.ini", ini)) {
      why = "no ServerConfig.ini";
      return false;
    }
  }
  return true;
}

void ResetState() { ResetFrameworkForTesting(); }


// libpq key=value connection string; connect_timeout=5 bounds how long a missing server can stall
// a test.
std::string PgConnInfo() {
  return "host=" + platform::GetEnv("QV_PG_HOST") + " port=" + platform::GetEnv("QV_PG_PORT") +
         " user=" + platform::GetEnv("QV_PG_USER") + " password=" + platform::GetEnv("QV_PG_PASSWORD") +
         " dbname=" + platform::GetEnv("QV_PG_DB") + " connect_timeout=5";
}

// Casting through unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Runs SQL on the test's PostgreSQL schema; the error text or "".
std::string PgExec(const std::string& sql) {
  // A fresh connection per call, always closed by PQfinish whether or not it connected.
  PGconn* c = PQconnectdb(PgConnInfo().c_str());
  std::string error;
  if (PQstatus(c) != CONNECTION_OK) {
    error = PQerrorMessage(c);
  } else {
    // Keeps server notices, such as those of IF EXISTS, out of the test output.
    PQclear(PQexec(c, "SET client_min_messages = warning"));
    PGresult* r = PQexec(c, sql.c_str());
    // Both statuses count as success, so statements and queries alike return "".
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) error = PQerrorMessage(c);
    PQclear(r);
  }
  PQfinish(c);
  return error;
}

// Writing to a .tmp file and renaming it means the other process, polling with WaitFile, never
// opens a half-written file.
void Note(const std::string& path, const std::string& text) {
  std::ofstream(path + ".tmp") << text;
  std::filesystem::rename(path + ".tmp", path);
}

// Waits up to `seconds` for a file; its content, or nullopt.
bool WaitFile(const std::string& path, int seconds, std::string& content) {
  // Polls every 50 ms, so `seconds` 60 means up to 1200 tries; only the first line is read.
  for (int i = 0; i < seconds * 20; ++i) {
    std::ifstream in(path);
    if (in) {
      std::getline(in, content);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

bool OpenWorld(const std::string& root, const std::string& workspace, Backend backend, bool lay_down,
               std::vector<std::string>* boxes, int* ends, std::string& why) {
  // Points the platform layer at this system root and workspace; the unset variables keep values
  // from the caller's environment out of the run.
  setenv("QORVAN_SYSROOT", root.c_str(), 1);
  setenv("DIVARIV_WS", ("/ws/" + workspace).c_str(), 1);
  unsetenv("QORVAN_ANSWERS");
  unsetenv("LOCALAPPDATA");
  platform::SetInteractiveForTesting(false);
  // `boxes` is captured as a pointer; when it is null texts are dropped but questions are still
  // answered.
  platform::SetMessageBoxHandlerForTesting([boxes](const std::string& text, int style) {
    if (boxes) boxes->push_back(text);
    // Questions answer Yes, so a test decides when a No ends the run.
    return (style & 0x0F) == platform::kMbYesNo ? platform::kIdYes : platform::kIdOk;
  });
  ResetState();
  // End-of-application requests are only counted, so the test process keeps running.
  Hooks().end_application = [ends] {
    if (ends) ++*ends;
  };

  SetRunFolders("QORVAN");
  // The registry root path, archive drive and program path all name D:, the drive the lay-down
  // writes.
  RegWriteValue(RegRoot::kLocalMachine, "SOFTWARE\\AutoSetupInfo_Unif\\InstalledProcInfo\\RootPath", "D:", "QORVAN");
  SetArchiveDrive("D:");
  SetUserNumber(7);
  SetCurrentUserForTesting(7, "KEYS");
  SetSysNumArc("001");
  SetPathProgramma("D:");
  // One program object is registered under three slots; the users copy differs only in
  // CompletePath.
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
  // The child passes lay_down false and reuses the files the parent wrote under the same root.
  if (lay_down && !LayDown(backend, why)) return false;

  // Vector tables and dictionaries of both prefixes must load; the first failure stops the chain.
  if (!LoadVectorTables("CER", "D:") || !LoadVectorTables("QVD", "D:") || !LoadDictionary("CER", "D:") ||
      !LoadDictionary("QVD", "D:")) {
    why = "the dictionary did not load";
    return false;
  }
  CreateRunAreas();
  SetAreaOptions(true, true);
  InstallArchiveHooks();
  InitRecordStore();
  // InitRecordStore reports nothing, so the store's presence is checked instead.
  if (!GetRecordStore()) {
    why = "no record store";
    return false;
  }
  LoadCodCampi(ProgramFolder(), "CODCAMPIQVD");
  InstallApplicationHooks();
  return true;
}

// Files are closed only when a store exists; the box handler, interactivity and end hook set by
// OpenWorld are then undone.
void CloseWorld() {
  SetQuietFlag(true);
  if (GetRecordStore()) CloseAllFiles();
  ResetState();
  platform::SetMessageBoxHandlerForTesting({});
  platform::SetInteractiveForTesting(std::nullopt);
  Hooks().end_application = nullptr;
}

void KeysTest::SetUp() {
  backend_ = GetParam();
  // Without a configured server the PostgreSQL instance stops here, before any folder is made.
  if (backend_ == Backend::kPostgres) QV_REQUIRE_POSTGRES();
  // mkdtemp replaces the X's in place, so tmpl then holds the created directory.
  char tmpl[] = "/tmp/qv-keys-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  root_ = tmpl;
  // E.g. pid 4242 and third fixture give "K4242_3", whose schema TearDown drops as
  // "k4242_3_qxstudio".
  workspace_ = "K" + std::to_string(getpid()) + "_" + std::to_string(++g_counter);
  std::string why;
  ASSERT_TRUE(OpenWorld(root_, workspace_, backend_, true, &boxes_, &ends_, why)) << why;
  ASSERT_TRUE(boxes_.empty()) << boxes_.front();
}

void KeysTest::TearDown() {
  // A child still running, because the test ended before ChildReleases, is killed before the world
  // closes.
  if (child_pid_ > 0) platform::KillProcess(child_pid_);
  CloseWorld();
  // CASCADE removes the schema's tables, triggers and the qv_fail function together.
  if (backend_ == Backend::kPostgres && ::qorvan::testing::PgConfigured() && !workspace_.empty())
    PgExec("DROP SCHEMA IF EXISTS \"" + Lower(workspace_ + "_qxstudio") + "\" CASCADE");
  unsetenv("DIVARIV_WS");
  if (!root_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
}

std::vector<std::string> KeysTest::TakeBoxes() {
  std::vector<std::string> out;
  // Swapping leaves boxes_ empty, so later checks see only new boxes.
  out.swap(boxes_);
  return out;
}

std::vector<std::string> KeysTest::BoxNumbers() const {
  std::vector<std::string> out;
  // A text without '|' is kept whole, since substr to npos takes everything.
  for (const auto& b : boxes_) out.push_back(b.substr(0, b.find('|')));
  return out;
}

// On a missing area the test is marked failed but goes on with one shared empty ClsRs, so writes
// through it land in that object.
ClsRs& KeysTest::Area(int16_t t) {
  ClsRs* a = GetArea(t);
  EXPECT_NE(a, nullptr) << "no area for table " << t;
  static ClsRs none;
  return a ? *a : none;
}

void KeysTest::Text(int16_t t, int iPrg, int iLen, const std::string& value) {
  std::string v = value;
  Area(t).LetCampoString(static_cast<int16_t>(iPrg), static_cast<int16_t>(iLen), false, v);
}

std::string KeysTest::Stored(int16_t t, const std::string& key, int key_number) {
  SetCurrentTable(t);
  std::string position, key_out;
  // The read runs quiet so a missing key shows no box; the caller's flag is restored afterwards.
  const bool quiet = GetQuietFlag();
  SetQuietFlag(true);
  const int16_t st = ReadEqual(position, key_number, key, key_out);
  SetQuietFlag(quiet);
  return st == 0 ? GetValue(t) : std::string();
}

std::vector<std::string> KeysTest::Keys(int16_t t) {
  SetCurrentTable(t);
  std::vector<std::string> out;
  std::string key;
  // Each ReadKeyNext continues from the key just read; the first non-zero status ends the walk, so
  // an empty table gives an empty vector.
  int16_t st = ReadKeyFirst(1, key);
  while (st == 0) {
    out.push_back(key);
    st = ReadKeyNext(1, key, key);
  }
  return out;
}

int KeysTest::Count(int16_t t) { return static_cast<int>(Keys(t).size()); }

void KeysTest::Declare(const std::vector<std::string>& tables, int16_t buf_state, bool write_lock_prg) {
  // The form object is local; the tests read the declaration back through LoadFormBuffers and
  // SaveTables after it is gone.
  ClsFrm frm;
  frm.ClearColTabDb();
  for (const auto& t : tables) frm.ColTabDb().push_back(t);
  frm.SetBufState(buf_state);
  frm.SetWriteLockPrg(write_lock_prg);
}

void KeysTest::FailWrites(int16_t t, const std::string& operation) {
  const int file = NRTABIDX(t);
  // The file is opened first so its table exists before the trigger is created on it.
  OpenArchiveFile(file, 0);
  char name[8];
  // File number 31 gives table f031 and, for INSERT, trigger qv_fail_insert_f031.
  std::snprintf(name, sizeof name, "f%03d", file);
  const std::string trigger = "qv_fail_" + Lower(operation) + "_" + name;
  if (backend_ == Backend::kSqlite) {
    const std::string path = platform::HostPath("D:\\QORVAN\\" + workspace_ + "-qxstudio.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << path;
    // Waits up to 5 s for locks held by the store's own connection instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    const std::string sql = "CREATE TRIGGER " + trigger + " BEFORE " + operation + " ON " + name +
                            " BEGIN SELECT RAISE(ABORT, 'injected failure'); END;";
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
  } else {
    const std::string schema = "\"" + Lower(workspace_ + "_qxstudio") + "\"";
    // A PostgreSQL trigger needs a function; CREATE OR REPLACE lets several failures share one
    // qv_fail in the schema, and FOR EACH ROW fires it per written row.
    const std::string sql =
        "CREATE OR REPLACE FUNCTION " + schema +
        ".qv_fail() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'injected failure'; END $$; "
        "CREATE TRIGGER " + trigger + " BEFORE " + operation + " ON " + schema + "." + name +
        " FOR EACH ROW EXECUTE FUNCTION " + schema + ".qv_fail();";
    ASSERT_EQ(PgExec(sql), "");
  }
}

void KeysTest::HealWrites(int16_t t, const std::string& operation) {
  char name[8];
  // The trigger name is built exactly as in FailWrites so the drop finds it.
  std::snprintf(name, sizeof name, "f%03d", NRTABIDX(t));
  const std::string trigger = "qv_fail_" + Lower(operation) + "_" + name;
  if (backend_ == Backend::kSqlite) {
    const std::string path = platform::HostPath("D:\\QORVAN\\" + workspace_ + "-qxstudio.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    ASSERT_EQ(sqlite3_exec(db, ("DROP TRIGGER " + trigger).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  } else {
    const std::string schema = "\"" + Lower(workspace_ + "_qxstudio") + "\"";
    ASSERT_EQ(PgExec("DROP TRIGGER " + trigger + " ON " + schema + "." + name), "");
  }
}

int KeysTest::ChildLocks(const std::string& code) {
  const std::string ready = root_ + "/child.ready";
  // A stale ready file from an earlier child would otherwise be read as this child's answer.
  std::filesystem::remove(ready);
  const std::string spec = std::string(backend_ == Backend::kSqlite ? "sqlite" : "postgres") + "|" + root_ + "|" +
                           workspace_ + "|" + code;
  // The child inherits the spec through its environment; it is removed again right after the
  // spawn.
  setenv("QV_KEYS_CHILD", spec.c_str(), 1);
  // Runs this same test program, limited to KeysChild.Serve.
  child_pid_ = platform::SpawnDetached({"/proc/self/exe", "--gtest_filter=KeysChild.Serve"});
  unsetenv("QV_KEYS_CHILD");
  std::string status;
  if (child_pid_ < 0 || !WaitFile(ready, 60, status)) return -1;
  // atoi takes the leading number, so a child's "-2 why" yields -2.
  return std::atoi(status.c_str());
}

bool KeysTest::ChildReleases() {
  Note(root_ + "/child.release", "1");
  std::string status;
  const bool released = WaitFile(root_ + "/child.released", 60, status);
  int exit_status = -1;
  // The child's exit status is not checked; clearing child_pid_ keeps TearDown from killing a
  // finished process.
  platform::WaitProcess(child_pid_, 30000, &exit_status);
  child_pid_ = -1;
  return released && status == "0";
}

// The second process: started by ChildLocks with QV_KEYS_CHILD =
// "backend|system root|workspace|declaration code".  It opens the same
// workstation, locks the declaration (creating it when missing), writes
// child.ready with LockRecord's result, and releases the lock when
// child.release appears (child.released holds ReleaseRecord's status).
TEST(KeysChild, Serve) {
  const std::string spec = platform::GetEnv("QV_KEYS_CHILD");
  // Normal test runs skip this test; only a spawned child has the spec.
  if (spec.empty()) GTEST_SKIP() << "runs only as the second process of the lock tests";
  std::vector<std::string> part;
  size_t at = 0;
  // Splits on '|', the last part coming after the loop: "sqlite|/tmp/qv-keys-ab12|K4242_3|0007"
  // gives four parts.
  for (size_t bar; (bar = spec.find('|', at)) != std::string::npos; at = bar + 1) part.push_back(spec.substr(at, bar - at));
  part.push_back(spec.substr(at));
  ASSERT_EQ(part.size(), 4u);
  const std::string& root = part[1];
  std::string why;
  std::vector<std::string> boxes;
  int ends = 0;
  if (!OpenWorld(root, part[2], part[0] == "sqlite" ? Backend::kSqlite : Backend::kPostgres, false, &boxes, &ends,
                 why)) {
    // Writing -2 stops the parent's wait before the test fails.
    Note(root + "/child.ready", "-2 " + why);
    FAIL() << why;
  }
  SetKeyPadre(1, part[3]);
  SetCurrentTable(1);
  SetQuietFlag(true);
  // The same steps as LockDeclaration in the lock tests, always quiet.
  Note(root + "/child.ready", std::to_string(LockRecord(0, 0, "")));
  std::string ignored;
  // Without a release within 60 s no released file is written, but the world is still closed.
  if (WaitFile(root + "/child.release", 60, ignored)) {
    SetCurrentTable(1);
    Note(root + "/child.released", std::to_string(ReleaseRecord(0, 0, "")));
  }
  CloseWorld();
}

// Every KeysTest case runs once per backend, each instance named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, KeysTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace qorvan::testing
