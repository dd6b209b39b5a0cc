// Fixture of the record store tests (see store_fixture.h).
#include "store_fixture.h"

#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/coding.h"
#include "platform/fs.h"
#include "platform/system.h"

namespace qorvan::platform::testing {
namespace {

// CER dictionary: file 001 lives under ARC and file 002 under TAB, both with 40-byte fixed
// records. Each KEY attribute matches the number of keys kIndCer gives that file, two for 001 and
// one for 002.
const char* kFilCer =
    "<FILES>\n"
    "<FILE ID=\"001\" DB=\"1\" NAME=\"DICH.DAT\" COMP=\"N\" VAR=\"N\" KEY=\"2\" PAGE=\"4096\" RECLEN=\"40\""
    " FIXLEN=\"40\" PATH=\"ARC\" OPEN=\"0\" ACTV=\"0\" MINV=\"0\" CHKV=\"N\" YEAR_DB=\"2023\" PREFIX_TAB=\"\"/>\n"
    "<FILE ID=\"002\" DB=\"0\" NAME=\"COMUNI.DAT\" COMP=\"N\" VAR=\"N\" KEY=\"1\" PAGE=\"4096\" RECLEN=\"40\""
    " FIXLEN=\"40\" PATH=\"TAB\" OPEN=\"0\" ACTV=\"0\" MINV=\"0\" CHKV=\"N\" YEAR_DB=\"2023\" PREFIX_TAB=\"\"/>\n"
    "</FILES>\n";
// Segment positions are 1-based. File 001's key 01 covers bytes 0..3 of a Record, where the code
// goes, and its key 02 covers bytes 4..13, where the name goes.
const char* kIndCer =
    "<FILES>\n"
    "<FILE ID=\"001\"><KEY ID=\"01\"><SEG ID=\"01\" POS=\"1\" LEN=\"4\" ATTR=\"0\" TYPE=\"0\"/></KEY>\n"
    "<KEY ID=\"02\"><SEG ID=\"01\" POS=\"5\" LEN=\"10\" ATTR=\"33\" TYPE=\"0\"/></KEY></FILE>\n"
    "<FILE ID=\"002\"><KEY ID=\"01\"><SEG ID=\"01\" POS=\"1\" LEN=\"4\" ATTR=\"0\" TYPE=\"0\"/></KEY></FILE>\n"
    "</FILES>\n";
// NewStore initializes with both "CER" and "QVD", so file 003 under TMP is known alongside the CER
// files.
const char* kFilQvd =
    "<FILES>\n"
    "<FILE ID=\"003\" DB=\"0\" NAME=\"WRKxx.DAT\" COMP=\"N\" VAR=\"N\" KEY=\"1\" PAGE=\"4096\" RECLEN=\"40\""
    " FIXLEN=\"40\" PATH=\"TMP\" OPEN=\"0\" ACTV=\"0\" MINV=\"0\" CHKV=\"N\" YEAR_DB=\"2023\" PREFIX_TAB=\"\"/>\n"
    "</FILES>\n";
// File 003's only key spans the same code bytes as file 001's key 01, but with a different ATTR.
const char* kIndQvd =
    "<FILES>\n"
    "<FILE ID=\"003\"><KEY ID=\"01\"><SEG ID=\"01\" POS=\"1\" LEN=\"4\" ATTR=\"1\" TYPE=\"0\"/></KEY></FILE>\n"
    "</FILES>\n";
// Field catalogue loaded by LoadCodCampiAlternativo. Its 1-based positions agree with Record:
// Importo at 21 for 8 bytes is offset 20, and Anno at 29 for 2 bytes is offset 28.
const char* kCodCampi =
    "<CodCampi>\n"
    "<Campo Codice=\"T001.001\" NomeCampo=\"Codice\" Tabella=\"001\" Numero=\"1\" Posizione=\"1\" Lunghezza=\"4\" Tipo=\"1\" Decimali=\"0\"/>\n"
    "<Campo Codice=\"T001.002\" NomeCampo=\"Nome\" Tabella=\"001\" Numero=\"2\" Posizione=\"5\" Lunghezza=\"10\" Tipo=\"1\" Decimali=\"0\"/>\n"
    "<Campo Codice=\"T001.003\" NomeCampo=\"Importo\" Tabella=\"001\" Numero=\"3\" Posizione=\"21\" Lunghezza=\"8\" Tipo=\"8\" Decimali=\"2\"/>\n"
    "<Campo Codice=\"T001.004\" NomeCampo=\"Anno\" Tabella=\"001\" Numero=\"4\" Posizione=\"29\" Lunghezza=\"2\" Tipo=\"6\" Decimali=\"0\"/>\n"
    "<Campo Codice=\"T002.001\" NomeCampo=\"Codice\" Tabella=\"002\" Numero=\"1\" Posizione=\"1\" Lunghezza=\"4\" Tipo=\"1\" Decimali=\"0\"/>\n"
    "</CodCampi>\n";


// Uses the same QV_PG_* variables that PrepareWorkstation writes into ServerConfig.ini, so
// TearDown reaches the server the store used. connect_timeout stops a dead server from stalling
// teardown for more than 5 seconds.
std::string PgConnInfo() {
  return "host=" + GetEnv("QV_PG_HOST") + " port=" + GetEnv("QV_PG_PORT") + " user=" +
         GetEnv("QV_PG_USER") + " password=" + GetEnv("QV_PG_PASSWORD") + " dbname=" +
         GetEnv("QV_PG_DB") + " connect_timeout=5";
}

// Numbers every fixture in this process, so two tests run by one pid never share a partial_ and so
// never share a database or schema.
std::atomic<int> g_counter{0};

}  // namespace

// These are paths on the emulated workstation and resolve under whichever system root
// QORVAN_SYSROOT names, so a child given the same root sees the same folders.
std::string TestProgramFolder() { return "D:\\PROG"; }
std::string TestRoot() { return "D:\\MERA-STD"; }

// Starts from kRecLen blanks and overwrites fixed spans. For example, Record("7", "AB") begins "7
// AB" followed by eight blanks before the amount bytes.
std::string Record(const std::string& code, const std::string& name, double amount, int year) {
  std::string r(kRecLen, ' ');
  // The count replaced equals the length inserted, so the record stays kRecLen long. A code longer
  // than 4 is cut, and a shorter one keeps its trailing blanks.
  r.replace(0, std::min<size_t>(4, code.size()), code.substr(0, 4));
  r.replace(4, std::min<size_t>(10, name.size()), name.substr(0, 10));
  // The encoded amount overwrites bytes 20..27, the Importo field of kCodCampi, and bytes 14..19
  // stay blank.
  std::string d = MKD(amount);
  r.replace(20, 8, d);
  // The year is narrowed to int16 and goes to bytes 28..29 (Anno). Bytes 30..39 stay blank.
  std::string y = MKI(static_cast<int16_t>(year));
  r.replace(28, 2, y);
  return r;
}

bool PrepareWorkstation(const std::string& sysroot, Backend backend) {
  setenv("QORVAN_SYSROOT", sysroot.c_str(), 1);
  MakeDirs(TestProgramFolder());
  MakeDirs(TestRoot());
  WriteFileAtomic(TestProgramFolder() + "\\FIL_CER.XML", kFilCer);
  WriteFileAtomic(TestProgramFolder() + "\\IND_CER.XML", kIndCer);
  WriteFileAtomic(TestProgramFolder() + "\\FIL_QVD.XML", kFilQvd);
  WriteFileAtomic(TestProgramFolder() + "\\IND_QVD.XML", kIndQvd);
  WriteFileAtomic(TestProgramFolder() + "\\CODCAMPIQVD.XML", kCodCampi);
  if (backend == Backend::kPostgres) {
    // Returns false with the dictionary already written; the SQLite case needs nothing more.
    if (!::qorvan::testing::PgConfigured()) return false;
    // One instance, QV, whose section gives server type, host;PORT, user, password and database,
    // all taken from the environment, with CRLF line ends.
    std::string ini = "[Instance]\r\nName=QV\r\n[QV]\r\nTipoSql=POSTGRESQL\r\nMachineName=" +
                      GetEnv("QV_PG_HOST") + ";PORT=" + GetEnv("QV_PG_PORT") + "\r\nSqlUser=" +
                      GetEnv("QV_PG_USER") + "\r\nSqlPwd=" + GetEnv("QV_PG_PASSWORD") +
                      "\r\nDatabase=" + GetEnv("QV_PG_DB") + "\r\n";
    WriteFileAtomic(TestRoot() + "\\ServerConfig.ini", ini);
  }
  return true;
}

void StoreTest::SetUp() {
  backend_ = GetParam();
  // Checked before the temporary root exists, so a skipped case leaves sysroot_ empty and TearDown
  // has nothing to remove.
  if (backend_ == Backend::kPostgres) QV_REQUIRE_POSTGRES();
  char tmpl[] = "/tmp/qv-rs-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  sysroot_ = tmpl;
  ASSERT_TRUE(PrepareWorkstation(sysroot_, backend_));
  // For example, pid 4321 and the third fixture give "T4321_3_qxstudio". The pid separates
  // concurrent test processes and the counter separates fixtures within one process.
  partial_ = "T" + std::to_string(getpid()) + "_" + std::to_string(++g_counter) + "_qxstudio";
  store_ = NewStore();
  ASSERT_TRUE(store_);
}

void StoreTest::TearDown() {
  // Closing the store first drops its connection before the schema it uses is removed.
  store_.reset();
  if (backend_ == Backend::kPostgres && ::qorvan::testing::PgConfigured() && !partial_.empty()) {
    PGconn* c = PQconnectdb(PgConnInfo().c_str());
    std::string schema;
    // The DROP quotes the schema name, so it is given in lower case, the form PostgreSQL folds
    // unquoted names to.
    for (char ch : partial_) schema += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    PQclear(PQexec(c, ("DROP SCHEMA IF EXISTS \"" + schema + "\" CASCADE").c_str()));
    PQfinish(c);
  }
  if (!sysroot_.empty()) RunProcess({"rm", "-rf", sysroot_});
}

// Each call makes another independent service on the same database (the same partial_), so a test
// can act as several users or archives at once. A failed Initialize yields null, while a failed
// catalogue load only records a test failure and still returns the store.
std::unique_ptr<RecordStore> StoreTest::NewStore(const std::string& archive, int16_t user) {
  auto s = CreateRecordStore();
  s->SetPartialNameDB(partial_);
  s->SetSys_NumArc(archive);
  s->SetSys_UserNumber(user);
  s->SetSys_ProcessId(static_cast<int32_t>(ProcessId()));
  s->SetPathProgramma(TestProgramFolder());
  int16_t st = s->Initialize(TestRoot(), "CER", "QVD");
  EXPECT_EQ(st, 0) << s->TextERRORSQL();
  if (st != 0) return nullptr;
  EXPECT_TRUE(s->LoadCodCampiAlternativo(TestProgramFolder(), "CODCAMPIQVD")) << s->TextERRORSQL();
  return s;
}

std::string StoreTest::Open(RecordStore& s, int file) {
  std::string blk(128, ' ');
  // Status 59 is accepted alongside 0, so opening a file that another store or an earlier call
  // already created still passes. The 128-byte block then carries the open file into later calls.
  int16_t st = s.MyBtrCall_CreateExt(static_cast<int16_t>(file), true, blk);
  EXPECT_TRUE(st == 0 || st == 59) << st << " " << s.TextERRORSQL();
  st = s.MyBtrCall_OpenExt(static_cast<int16_t>(file), 0, blk);
  EXPECT_EQ(st, 0) << s.TextERRORSQL();
  return blk;
}

Reply StoreTest::Call(RecordStore& s, int16_t op, std::string& blk, int key_number,
                      const std::string& key, const std::string& data, int32_t len) {
  Reply r;
  // With no data given, the buffer is len zero bytes (none for a negative len), so a read has room
  // to fill. The key length passed is the key's own size, and data, key and len come back as the
  // store left them.
  r.data = data.empty() ? std::string(static_cast<size_t>(std::max(len, 0)), '\0') : data;
  r.key = key;
  r.len = len;
  r.status = s.Dispatch(op, blk, r.data, r.len, r.key, static_cast<int16_t>(key.size()),
                        static_cast<int16_t>(key_number));
  return r;
}

Reply StoreTest::Insert(RecordStore& s, std::string& blk, const std::string& record) {
  // Operation 2 with no key and the record's own length.
  return Call(s, 2, blk, 0, "", record, static_cast<int32_t>(record.size()));
}

// Takes the last 4 bytes of the 128-byte block as an unsigned 32-bit number.
int64_t StoreTest::PosOf(const std::string& blk) { return LoadU32(blk.data() + 124); }

// The inverse of PosOf for passing a position as data: 4 bytes, with the position narrowed to
// int32.
std::string StoreTest::PosBytes(int64_t pos) { return MKL(static_cast<int32_t>(pos)); }

std::string StoreTest::ChildFile(const std::string& name) const { return sysroot_ + "/" + name; }

int StoreTest::SpawnChild(const std::string& action, const std::string& arg) {
  std::string ready = ChildFile(action + ".ready");
  // Removing an old ready file keeps a leftover from an earlier spawn from being taken as this
  // child's signal.
  unlink(ready.c_str());
  std::string spec = action + "|" + partial_ + "|" + arg + "|" + sysroot_;
  // The spec reaches the new copy of this program only through its environment, where
  // store_child.cpp reads it before any test runs. It is unset at once so later children and
  // stores do not inherit it.
  setenv("QV_RS_CHILD", spec.c_str(), 1);
  int pid = SpawnDetached({"/proc/self/exe"});
  unsetenv("QV_RS_CHILD");
  if (pid < 0) return -1;
  // Polls every 50 ms, 300 times, about 15 seconds. A child that exits before writing its file is
  // reaped and gives -1.
  for (int i = 0; i < 300; ++i) {
    if (access(ready.c_str(), F_OK) == 0) return pid;
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // On timeout the child is killed and reaped, so no process outlives the test.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace qorvan::platform::testing
