// Record store speed: operations per second on a file of 100,000 records,
// through the service and, as the floor, the same statements run directly
// through the backend's C API on a table of the same shape.  SQLite always;
// PostgreSQL too when QV_PG_HOST names a server (QV_PG_PORT, QV_PG_USER,
// QV_PG_PASSWORD, QV_PG_DB).  Usage: bench_recordstore [records] [ops]
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/recordstore/record_store.h"
#include "platform/sysroot.h"
#include "platform/system.h"

using namespace qorvan::platform;

namespace {

constexpr int kRecLen = 200;

// Defines one file, ID 001, with a record length of 200 (the same as kRecLen) and two keys. main
// writes it to D:\PROG\FIL_CER.XML before any store is opened.
const char* kFil =
    "<FILES><FILE ID=\"001\" DB=\"1\" NAME=\"BENCH.DAT\" COMP=\"N\" VAR=\"N\" KEY=\"2\" PAGE=\"4096\""
    " RECLEN=\"200\" FIXLEN=\"200\" PATH=\"ARC\" OPEN=\"0\" ACTV=\"0\" MINV=\"0\" CHKV=\"N\""
    " YEAR_DB=\"2023\" PREFIX_TAB=\"\"/></FILES>";
// Key 01 is bytes 1 to 8 of the record, the code. Key 02 is bytes 9 to 28, the name. Positions are
// 1-based, so they match the 0-based offsets 0 and 8 that Record writes to.
const char* kInd =
    "<FILES><FILE ID=\"001\"><KEY ID=\"01\"><SEG ID=\"01\" POS=\"1\" LEN=\"8\" ATTR=\"0\" TYPE=\"0\"/></KEY>"
    "<KEY ID=\"02\"><SEG ID=\"01\" POS=\"9\" LEN=\"20\" ATTR=\"33\" TYPE=\"0\"/></KEY></FILE></FILES>";
// Six fields with 1-based positions: code 1, name 9, city 29, amount 59 (8 bytes, 2 decimals),
// year 67 (2 bytes) and date 69. Record and the floors' row builders use the same layout at
// 0-based offsets 0, 8, 28, 58, 66 and 68.
const char* kCod =
    "<CodCampi>"
    "<Campo Codice=\"T001.001\" NomeCampo=\"Codice\" Tabella=\"001\" Numero=\"1\" Posizione=\"1\" Lunghezza=\"8\" Tipo=\"1\" Decimali=\"0\"/>"
    "<Campo Codice=\"T001.002\" NomeCampo=\"Nome\" Tabella=\"001\" Numero=\"2\" Posizione=\"9\" Lunghezza=\"20\" Tipo=\"1\" Decimali=\"0\"/>"
    "<Campo Codice=\"T001.003\" NomeCampo=\"Citta\" Tabella=\"001\" Numero=\"3\" Posizione=\"29\" Lunghezza=\"30\" Tipo=\"1\" Decimali=\"0\"/>"
    "<Campo Codice=\"T001.004\" NomeCampo=\"Importo\" Tabella=\"001\" Numero=\"4\" Posizione=\"59\" Lunghezza=\"8\" Tipo=\"8\" Decimali=\"2\"/>"
    "<Campo Codice=\"T001.005\" NomeCampo=\"Anno\" Tabella=\"001\" Numero=\"5\" Posizione=\"67\" Lunghezza=\"2\" Tipo=\"6\" Decimali=\"0\"/>"
    "<Campo Codice=\"T001.006\" NomeCampo=\"Data\" Tabella=\"001\" Numero=\"6\" Posizione=\"69\" Lunghezza=\"8\" Tipo=\"11\" Decimali=\"0\"/>"
    "</CodCampi>";

// Zero-pads to eight digits, e.g. 42 -> "00000042". Byte order of codes then matches numeric
// order, which the less-or-equal lookups and the k1 <= ? queries depend on.
std::string Code(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "%08d", i);
  return b;
}

// Builds a 200-byte image laid out as in kCod, with spaces elsewhere. Example i=3: code
// "00000003", name "Nome000003", amount from 3.75, year 2003, date "20230101".
std::string Record(int i) {
  std::string r(kRecLen, ' ');
  r.replace(0, 8, Code(i));
  char name[32];
  std::snprintf(name, sizeof name, "Nome%06d", i % 5000);  // duplicates on key 2
  r.replace(8, std::strlen(name), name);
  r.replace(28, 10, "Citta nota");
  // Amount and year are stored in the binary forms made by MKD and MKI; the floors read them back
  // with CVD and CVI before binding them as columns.
  r.replace(58, 8, MKD(i * 1.25));
  r.replace(66, 2, MKI(static_cast<int16_t>(2000 + i % 24)));
  r.replace(68, 8, "20230101");
  return r;
}

// Seconds on the steady clock as a double; only differences between two calls are used.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One measured operation. store and floor are operations per second; Print shows floor / store as
// the ratio.
struct Row {
  const char* op;
  double store = 0, floor = 0;
};

// The backend under test, seen through the service.
struct StoreSide {
  // blk is the 128-space block that OpenStore prepares; it is passed to every Dispatch for this
  // file.
  std::unique_ptr<RecordStore> s;
  std::string blk;
  // The key length always comes from key.size(), and the key number is narrowed to int16_t.
  int16_t Call(int16_t op, std::string& data, int32_t& len, std::string& key, int key_number) {
    return s->Dispatch(op, blk, data, len, key, static_cast<int16_t>(key.size()),
                       static_cast<int16_t>(key_number));
  }
};

// Sets the names, initializes on D:\MERA-STD and loads the field map from CODCAMPIQVD. It then
// creates and opens file 1. A failed initialize or open exits the process after printing the
// store's SQL error text.
std::unique_ptr<RecordStore> OpenStore(const std::string& partial, std::string& blk) {
  auto s = CreateRecordStore();
  s->SetPartialNameDB(partial);
  s->SetSys_NumArc("001");
  s->SetSys_UserNumber(1);
  s->SetPathProgramma("D:\\PROG");
  if (s->Initialize("D:\\MERA-STD", "CER", "CER") != 0 ||
      !s->LoadCodCampiAlternativo("D:\\PROG", "CODCAMPIQVD")) {
    std::fprintf(stderr, "initialize: %s\n", s->TextERRORSQL().c_str());
    std::exit(1);
  }
  blk.assign(128, ' ');
  // The create's return value is not checked; only the open that follows must succeed.
  s->MyBtrCall_CreateExt(1, true, blk);
  if (s->MyBtrCall_OpenExt(1, 0, blk) != 0) {
    std::fprintf(stderr, "open: %s\n", s->TextERRORSQL().c_str());
    std::exit(1);
  }
  return s;
}

// Inserts n records with even codes 0, 2, ..., 2(n-1); for n=3 these are 00000000, 00000002 and
// 00000004. The inserts sit between operations 19 and 20, and any failed insert exits.
void Fill(StoreSide& st, int n) {
  std::string d, k;
  int32_t len = 0;
  st.Call(19, d, len, k, 0);
  for (int i = 0; i < n; ++i) {
    d = Record(i * 2);  // even codes: odd ones are free for inserts and less-or-equal
    len = kRecLen;
    if (st.Call(2, d, len, k, 0) != 0) {
      std::fprintf(stderr, "fill: %s\n", st.s->TextERRORSQL().c_str());
      std::exit(1);
    }
  }
  st.Call(20, d, len, k, 0);
}

// Times `ops` calls of body(i); only the part between the marks counts when
// body calls pause()/resume().
double Rate(int ops, const std::function<void(int, double&)>& body) {
  // body adds to excluded the seconds it wants left out. Example: 20000 ops in 4 s, with 1 s
  // excluded, gives 20000 / 3 = 6667 ops/s.
  double excluded = 0;
  double t0 = Now();
  for (int i = 0; i < ops; ++i) body(i, excluded);
  double t = Now() - t0 - excluded;
  return ops / t;
}

// Returns five rows in a fixed order. The floors write rows[0] to rows[4] by index, so that order
// must not change. The floors also seed their generator with 7 and call pick in the same phases,
// so they draw the same key sequence.
std::vector<Row> MeasureStore(StoreSide& st, int n, int ops, unsigned seed) {
  std::mt19937 rng(seed);
  // Returns 0..n-1. Doubled, it is a code that exists; doubled plus one, it is an absent code
  // whose less-or-equal match is its lower neighbour, e.g. pick 10 asks for 21 and finds 20.
  auto pick = [&] { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<Row> rows;
  std::string d, k;
  int32_t len;
  for (int i = 0; i < n; i += 7) {  // warm the cache as the floor's run will be
    // Each read resets d to kRecLen bytes and sets len to the receive length.
    d.assign(kRecLen, '\0'); len = kRecLen; k = Code(i * 2);
    st.Call(5, d, len, k, 0);
  }
  rows.push_back({"get equal", Rate(ops, [&](int, double&) {
                    d.assign(kRecLen, '\0'); len = kRecLen; k = Code(pick() * 2);
                    if (st.Call(5, d, len, k, 0) != 0) std::abort();
                  })});
  rows.push_back({"key-only get less-or-equal", Rate(ops, [&](int, double&) {
                    // len 0 asks for no record bytes, only the key; d is not reset.
                    len = 0; k = Code(pick() * 2 + 1);
                    if (st.Call(61, d, len, k, 0) != 0) std::abort();
                  })});
  rows.push_back({"insert", Rate(ops, [&](int i, double&) {
                    // Codes 2n+2i+1 are odd and above every filled code, so key 1 never collides.
                    // With n=100000, i=0 inserts 200001.
                    d = Record(2 * n + 2 * i + 1); len = kRecLen;
                    if (st.Call(2, d, len, k, 0) != 0) std::abort();
                  })});
  // The read that positions on the record and rebuilds its image is subtracted through ex; only
  // the update call is timed.
  rows.push_back({"update", Rate(ops, [&](int i, double& ex) {
                    double t = Now();
                    d.assign(kRecLen, '\0'); len = kRecLen; k = Code(pick() * 2);
                    if (st.Call(5, d, len, k, 0) != 0) std::abort();
                    // k holds the code, and Record of that code rebuilds the image Fill wrote for
                    // it. The city then alternates between two 10-character values on odd and even
                    // i.
                    d = Record(std::atoi(k.c_str()));
                    d.replace(28, 10, i % 2 ? "Altra     " : "Citta nota");
                    len = kRecLen;
                    ex += Now() - t;
                    if (st.Call(3, d, len, k, 0) != 0) std::abort();
                  })});
  // Finds and deletes the same codes, in the same order, that the insert phase added; the lookup
  // is excluded from the time.
  rows.push_back({"delete", Rate(ops, [&](int i, double& ex) {
                    double t = Now();
                    d.assign(kRecLen, '\0'); len = kRecLen; k = Code(2 * n + 2 * i + 1);
                    if (st.Call(5, d, len, k, 0) != 0) std::abort();
                    ex += Now() - t;
                    if (st.Call(4, d, len, k, 0) != 0) std::abort();
                  })});
  return rows;
}

// ---------------------------------------------------------------- floors

// Key 2 value of a record (the name upper-cased).
std::string Key2(const std::string& r) { return Upper(r.substr(8, 20)); }

// Column order of table f001. row() and rowvals produce values in this order after "Sys_NumArc",
// which is always "001", the same as SetSys_NumArc.
const char* kCols = "\"Sys_NumArc\", image, k1, k2, \"Codice\", \"Nome\", \"Citta\", \"Importo\", \"Anno\", \"Data\"";

// Opens the database the "floor" store filled and prepares each statement once as persistent. Each
// timed step binds, steps and resets, and the rates go into rows[i].floor.
void SqliteFloor(const std::string& db_path, int n, int ops, std::vector<Row>& rows) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  // Waits up to 20 seconds on a locked database instead of failing at once.
  sqlite3_busy_timeout(db, 20000);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  auto prep = [&](const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "floor: %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
    return st;
  };
  sqlite3_stmt* eq = prep("SELECT pos, k1, image FROM f001 WHERE \"Sys_NumArc\" = ? AND k1 = ? LIMIT 1");
  // ORDER BY k1 DESC LIMIT 1 gives the greatest k1 at or below the key. Only pos and k1 are read,
  // as in the key-only store call.
  sqlite3_stmt* le = prep("SELECT pos, k1 FROM f001 WHERE \"Sys_NumArc\" = ? AND k1 <= ? ORDER BY k1 DESC LIMIT 1");
  sqlite3_stmt* ins = prep(std::string("INSERT INTO f001 (") + kCols + ") VALUES (?,?,?,?,?,?,?,?,?,?) RETURNING pos");
  sqlite3_stmt* upd = prep("UPDATE f001 SET image=?, k1=?, k2=?, \"Codice\"=?, \"Nome\"=?, \"Citta\"=?, \"Importo\"=?, \"Anno\"=?, \"Data\"=? WHERE pos=? AND \"Sys_NumArc\"=?");
  sqlite3_stmt* del = prep("DELETE FROM f001 WHERE pos = ? AND \"Sys_NumArc\" = ?");
  // Binds nine values from index first: image, k1, upper-cased key 2, then the code, name and city
  // as text, amount through CVD, year through CVI, and the date. insert starts at 2 after
  // "Sys_NumArc"; update starts at 1 and binds pos and "Sys_NumArc" at 10 and 11.
  auto row = [&](sqlite3_stmt* st, const std::string& r, int first) {
    std::string k1 = r.substr(0, 8), k2 = Key2(r);
    sqlite3_bind_blob(st, first, r.data(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, first + 1, k1.data(), 8, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, first + 2, k2.data(), 20, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, first + 3, r.data(), 8, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, first + 4, r.data() + 8, 20, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, first + 5, r.data() + 28, 30, SQLITE_TRANSIENT);
    sqlite3_bind_double(st, first + 6, CVD(r.substr(58, 8)));
    sqlite3_bind_int(st, first + 7, CVI(r.substr(66, 2)));
    sqlite3_bind_text(st, first + 8, r.data() + 68, 8, SQLITE_TRANSIENT);
  };
  std::mt19937 rng(7);
  auto pick = [&] { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string image;
  int64_t pos = 0;
  // Sets pos and image from the matching row and aborts when none exists, so key must be a stored
  // code.
  auto find = [&](const std::string& key) {
    sqlite3_bind_text(eq, 1, "001", 3, SQLITE_STATIC);
    sqlite3_bind_blob(eq, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(eq) != SQLITE_ROW) std::abort();
    pos = sqlite3_column_int64(eq, 0);
    image.assign(static_cast<const char*>(sqlite3_column_blob(eq, 2)), sqlite3_column_bytes(eq, 2));
    sqlite3_reset(eq);
  };
  for (int i = 0; i < n; i += 7) find(Code(i * 2));  // the same warm-up as the store's
  // Seed 7 and the same order of pick calls as MeasureStore, so the lookups use the same keys.
  rows[0].floor = Rate(ops, [&](int, double&) { find(Code(pick() * 2)); });
  rows[1].floor = Rate(ops, [&](int, double&) {
    std::string key = Code(pick() * 2 + 1);
    sqlite3_bind_text(le, 1, "001", 3, SQLITE_STATIC);
    sqlite3_bind_blob(le, 2, key.data(), 8, SQLITE_TRANSIENT);
    if (sqlite3_step(le) != SQLITE_ROW) std::abort();
    image.assign(static_cast<const char*>(sqlite3_column_blob(le, 1)), sqlite3_column_bytes(le, 1));
    sqlite3_reset(le);
  });
  rows[2].floor = Rate(ops, [&](int i, double&) {
    std::string r = Record(2 * n + 2 * i + 1);
    sqlite3_bind_text(ins, 1, "001", 3, SQLITE_STATIC);
    row(ins, r, 2);
    // RETURNING pos makes a successful insert yield SQLITE_ROW, not SQLITE_DONE.
    if (sqlite3_step(ins) != SQLITE_ROW) std::abort();
    pos = sqlite3_column_int64(ins, 0);
    sqlite3_reset(ins);
  });
  rows[3].floor = Rate(ops, [&](int i, double& ex) {
    double t = Now();
    find(Code(pick() * 2));
    // The update starts from the stored image, changes only the city and rebinds every column from
    // it.
    std::string r = image;
    r.replace(28, 10, i % 2 ? "Altra     " : "Citta nota");
    ex += Now() - t;
    row(upd, r, 1);
    sqlite3_bind_int64(upd, 10, pos);
    sqlite3_bind_text(upd, 11, "001", 3, SQLITE_STATIC);
    if (sqlite3_step(upd) != SQLITE_DONE) std::abort();
    sqlite3_reset(upd);
  });
  rows[4].floor = Rate(ops, [&](int i, double& ex) {
    double t = Now();
    find(Code(2 * n + 2 * i + 1));
    ex += Now() - t;
    sqlite3_bind_int64(del, 1, pos);
    sqlite3_bind_text(del, 2, "001", 3, SQLITE_STATIC);
    if (sqlite3_step(del) != SQLITE_DONE) std::abort();
    sqlite3_reset(del);
  });
  // Statements are finalized before the connection is closed.
  for (sqlite3_stmt* st : {eq, le, ins, upd, del}) sqlite3_finalize(st);
  sqlite3_close_v2(db);
}

// The same five measurements on the store's floor_<pid> schema, through named prepared statements
// on "schema".f001.
void PgFloor(const std::string& schema, int n, int ops, std::vector<Row>& rows) {
  std::string info = "host=" + GetEnv("QV_PG_HOST") + " port=" + GetEnv("QV_PG_PORT") + " user=" +
                     GetEnv("QV_PG_USER") + " password=" + GetEnv("QV_PG_PASSWORD") + " dbname=" +
                     GetEnv("QV_PG_DB");
  PGconn* c = PQconnectdb(info.c_str());
  std::string t = "\"" + schema + "\".f001";
  auto prep = [&](const char* name, const std::string& sql) {
    PGresult* r = PQprepare(c, name, sql.c_str(), 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
      std::fprintf(stderr, "floor: %s\n", PQerrorMessage(c));
      std::exit(1);
    }
    PQclear(r);
  };
  prep("eq", "SELECT pos, k1, image FROM " + t + " WHERE \"Sys_NumArc\" = $1 AND k1 = $2 LIMIT 1");
  prep("le", "SELECT pos, k1 FROM " + t + " WHERE \"Sys_NumArc\" = $1 AND k1 <= $2 ORDER BY k1 DESC LIMIT 1");
  prep("ins", "INSERT INTO " + t + " (" + kCols + ") VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10) RETURNING pos");
  prep("upd", "UPDATE " + t + " SET image=$1, k1=$2, k2=$3, \"Codice\"=$4, \"Nome\"=$5, \"Citta\"=$6, \"Importo\"=$7, \"Anno\"=$8, \"Data\"=$9 WHERE pos=$10 AND \"Sys_NumArc\"=$11");
  prep("del", "DELETE FROM " + t + " WHERE pos = $1 AND \"Sys_NumArc\" = $2");
  std::mt19937 rng(7);
  auto pick = [&] { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string image;
  int64_t pos = 0;
  // Sends every value as a string. Indexes listed in binary go in binary format, the rest as text.
  // All results come back in binary format (last argument 1).
  auto exec = [&](const char* name, std::vector<std::string> v, std::vector<int> binary) {
    std::vector<const char*> vals;
    std::vector<int> lens, fmts;
    for (size_t i = 0; i < v.size(); ++i) {
      vals.push_back(v[i].c_str());
      lens.push_back(static_cast<int>(v[i].size()));
      fmts.push_back(std::find(binary.begin(), binary.end(), static_cast<int>(i)) != binary.end());
    }
    PGresult* r = PQexecPrepared(c, name, static_cast<int>(v.size()), vals.data(), lens.data(), fmts.data(), 1);
    ExecStatusType s = PQresultStatus(r);
    if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK) {
      std::fprintf(stderr, "floor %s: %s\n", name, PQerrorMessage(c));
      std::abort();
    }
    // Only results with rows update pos. image changes only when there is a third column, i.e. for
    // "eq".
    if (s == PGRES_TUPLES_OK && PQntuples(r) > 0) {
      const char* p = PQgetvalue(r, 0, 0);
      pos = 0;
      // pos comes back as 8 bytes in network order: bytes 00 .. 00 01 2C decode to 300.
      for (int i = 0; i < 8; ++i) pos = (pos << 8) | static_cast<unsigned char>(p[i]);
      if (PQnfields(r) > 2) image.assign(PQgetvalue(r, 0, 2), PQgetlength(r, 0, 2));
    }
    PQclear(r);
  };
  // Text columns pass through Cp1252ToUtf8; the image, k1 and k2 stay raw bytes.
  auto utf8 = [](const std::string& s) { return Cp1252ToUtf8(s); };
  auto rowvals = [&](const std::string& r) {
    char imp[40], year[16];
    // %.17g gives the double enough digits to read back to the same value.
    std::snprintf(imp, sizeof imp, "%.17g", CVD(r.substr(58, 8)));
    std::snprintf(year, sizeof year, "%d", CVI(r.substr(66, 2)));
    return std::vector<std::string>{r, r.substr(0, 8), Key2(r), utf8(r.substr(0, 8)), utf8(r.substr(8, 20)),
                                    utf8(r.substr(28, 30)), imp, year, utf8(r.substr(68, 8))};
  };
  for (int i = 0; i < n; i += 7) exec("eq", {"001", Code(i * 2)}, {1});
  rows[0].floor = Rate(ops, [&](int, double&) { exec("eq", {"001", Code(pick() * 2)}, {1}); });
  rows[1].floor = Rate(ops, [&](int, double&) { exec("le", {"001", Code(pick() * 2 + 1)}, {1}); });
  rows[2].floor = Rate(ops, [&](int i, double&) {
    std::vector<std::string> v = rowvals(Record(2 * n + 2 * i + 1));
    v.insert(v.begin(), "001");
    // Prepending "001" shifts the values by one, so image, k1 and k2 are at indexes 1, 2 and 3.
    exec("ins", v, {1, 2, 3});
  });
  rows[3].floor = Rate(ops, [&](int i, double& ex) {
    double t0 = Now();
    exec("eq", {"001", Code(pick() * 2)}, {1});
    std::string r = image;
    r.replace(28, 10, i % 2 ? "Altra     " : "Citta nota");
    ex += Now() - t0;
    std::vector<std::string> v = rowvals(r);
    v.push_back(std::to_string(pos));
    v.push_back("001");
    // Image, k1 and k2 are binary at 0 to 2. pos goes as decimal text for $10, then "001" for $11.
    exec("upd", v, {0, 1, 2});
  });
  rows[4].floor = Rate(ops, [&](int i, double& ex) {
    double t0 = Now();
    exec("eq", {"001", Code(2 * n + 2 * i + 1)}, {1});
    ex += Now() - t0;
    exec("del", {std::to_string(pos), "001"}, {});
  });
  PQfinish(c);
}

// The ratio is floor / store: 30000 against 20000 prints 1.50x.
void Print(const char* backend, int n, const std::vector<Row>& rows) {
  std::printf("\n%s, file of %d records\n", backend, n);
  std::printf("%-28s %14s %14s %8s\n", "operation", "store ops/s", "C API ops/s", "ratio");
  for (const Row& r : rows)
    std::printf("%-28s %14.0f %14.0f %7.2fx\n", r.op, r.store, r.floor, r.floor / r.store);
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  int ops = argc > 2 ? std::atoi(argv[2]) : 20000;
  char tmpl[] = "/tmp/qv-rs-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  setenv("QORVAN_SYSROOT", tmpl, 1);
  MakeDirs("D:\\PROG");
  MakeDirs("D:\\MERA-STD");
  // Writes the three definitions OpenStore loads: the file, its keys and the field map.
  WriteFileAtomic("D:\\PROG\\FIL_CER.XML", kFil);
  WriteFileAtomic("D:\\PROG\\IND_CER.XML", kInd);
  WriteFileAtomic("D:\\PROG\\CODCAMPIQVD.XML", kCod);

  {
    StoreSide st;
    st.s = OpenStore("bench", st.blk);
    // The floor file is filled through the store, so the table has the same shape and rows. It is
    // then closed before the C API opens its database.
    StoreSide fl;
    fl.s = OpenStore("floor", fl.blk);
    Fill(st, n);
    Fill(fl, n);
    fl.s.reset();
    std::vector<Row> rows = MeasureStore(st, n, ops, 7);
    SqliteFloor(HostPath("D:\\MERA-STD\\floor.db"), n, ops, rows);
    Print("SQLite", n, rows);
  }
  if (!GetEnv("QV_PG_HOST").empty()) {
    // The server configuration goes into D:\MERA-STD, the folder Initialize receives; the port is
    // appended to MachineName after ";PORT=".
    std::string ini = "[Instance]\r\nName=QV\r\n[QV]\r\nTipoSql=POSTGRESQL\r\nMachineName=" +
                      GetEnv("QV_PG_HOST") + ";PORT=" + GetEnv("QV_PG_PORT") + "\r\nSqlUser=" +
                      GetEnv("QV_PG_USER") + "\r\nSqlPwd=" + GetEnv("QV_PG_PASSWORD") +
                      "\r\nDatabase=" + GetEnv("QV_PG_DB") + "\r\n";
    WriteFileAtomic("D:\\MERA-STD\\ServerConfig.ini", ini);
    // The process id makes the schema names unique to this run; both schemas are dropped at the
    // end.
    std::string tag = std::to_string(getpid());
    // PostgreSQL runs a quarter of the operations, at least one.
    int pg_ops = std::max(1, ops / 4);
    StoreSide st;
    st.s = OpenStore("bench_" + tag, st.blk);
    StoreSide fl;
    fl.s = OpenStore("floor_" + tag, fl.blk);
    Fill(st, n);
    Fill(fl, n);
    fl.s.reset();
    std::vector<Row> rows = MeasureStore(st, n, pg_ops, 7);
    PgFloor("floor_" + tag, n, pg_ops, rows);
    Print("PostgreSQL", n, rows);
    // The measured store is closed before its schema is dropped.
    st.s.reset();
    std::string info = "host=" + GetEnv("QV_PG_HOST") + " port=" + GetEnv("QV_PG_PORT") + " user=" +
                       GetEnv("QV_PG_USER") + " password=" + GetEnv("QV_PG_PASSWORD") + " dbname=" +
                       GetEnv("QV_PG_DB");
    PGconn* c = PQconnectdb(info.c_str());
    // Raising client_min_messages to warning hides the notices that DROP ... CASCADE prints.
    PQclear(PQexec(c, ("SET client_min_messages = warning; DROP SCHEMA \"bench_" + tag + "\" CASCADE; DROP SCHEMA \"floor_" + tag + "\" CASCADE").c_str()));
    PQfinish(c);
  }
  // Removes the temporary sysroot, including the SQLite databases.
  RunProcess({"rm", "-rf", tmpl});
  return 0;
}
