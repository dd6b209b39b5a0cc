// The SQL shape of one archive file: table and column names, the archive
// scope of its rows, and the text of every statement the store runs on it.
// Statements are written once here, with "?" placeholders, in the SQL that
// SQLite and PostgreSQL share (row values, LIMIT, RETURNING).
//
// Scope: files of kind ARC (and OLD with DB set) keep one archive's rows
// apart by Sys_NumArc; TMP files by Sys_NumArc and Sys_Owner (the user, and
// the process unless the name begins with MULTI_, as the physical names of
// temporary files do); other kinds share one table across archives.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/recordstore/sql_connection.h"
#include "platform/recordstore/store_dictionary.h"

namespace qorvan::platform {

enum class ReadKind {
  kEqual, kGreater, kGreaterOrEqual, kLess, kLessOrEqual, kFirst, kLast, kNext, kPrevious
};
inline constexpr int kReadKinds = 9;

inline constexpr const char* kColNumArc = "Sys_NumArc";
inline constexpr const char* kColOwner = "Sys_Owner";
inline constexpr const char* kColStorico = "Sys_Storico";

struct StoreTable {
  int file = 0;
  StoreFile desc;                       // copy of the descriptor
  std::string name;                     // f001
  std::string sql_name;                 // quoted, schema-qualified on PostgreSQL
  std::vector<std::string> scope;       // scope columns
  bool storico = false;                 // has Sys_Storico (PREFIX_TAB F24)
  std::vector<int> keys;                // key numbers (0-based) that have segments
  std::vector<const StoreField*> fields;

  // Prepared lazily by the store; null until first use.
  SqlStatement* insert = nullptr;
  SqlStatement* update = nullptr;
  SqlStatement* remove = nullptr;
  SqlStatement* direct = nullptr;
  // The journaled forms of the writes (a write and its journal entry in one
  // statement; on SQLite, the journal entry of an update or delete alone).
  SqlStatement* journaled_insert = nullptr;
  SqlStatement* journaled_update = nullptr;
  SqlStatement* journaled_remove = nullptr;
  SqlStatement* journaled_kept = nullptr;  // the entry of a rewrite that wrote nothing
  // By key number, then kind x (data or key only) x (plain or locking).
  std::vector<std::array<SqlStatement*, 4 * kReadKinds>> reads;
  void ForgetStatements() {
    insert = update = remove = direct = nullptr;
    journaled_insert = journaled_update = journaled_remove = journaled_kept = nullptr;
    for (auto& r : reads) r.fill(nullptr);
  }
  bool HasKey(int k) const {
    return k >= 0 && k < static_cast<int>(desc.keys.size()) && desc.keys[k].length > 0;
  }
};

// Table name of a file number: "f" + three digits.
std::string TableNameOf(int file);
// Scope columns of a file by its kind.
std::vector<std::string> ScopeColumns(const StoreFile& file);
// Owner value of a TMP file's rows ("07_4321", "07" for MULTI_ names, "" for
// names without "xx").
std::string TmpOwner(const StoreFile& file, int user, int process_id);
// Text that changes whenever the stored key columns or scope would.
std::string LayoutSignature(const StoreTable& t);
// Builds the layout of a file (no statements yet).
StoreTable MakeStoreTable(const StoreFile& file, const SqlConnection& conn,
                          std::vector<const StoreField*> fields);

std::string KeyColumn(int key);  // k1, k2 ...
std::string FieldColumnDecl(const StoreField& f, const SqlConnection& conn);
std::string CreateTableSql(const StoreTable& t, const SqlConnection& conn);
std::vector<std::string> CreateIndexSql(const StoreTable& t, const SqlConnection& conn);
std::string DropIndexSql(const StoreTable& t, int key, const SqlConnection& conn);

// Arguments: scope values, image, key values (keys order), field values.
// `returning`: what gives back the new row's pos (SqlConnection::InsertReturning).
// With `at_position` (what the dialect needs to take a given identity, "" for
// nothing) the row's pos is given too, as the first argument.
std::string InsertSql(const StoreTable& t, const char* returning, const char* at_position = nullptr);
// Arguments: image, key values, field values, pos, scope values.
std::string UpdateSql(const StoreTable& t);
// Arguments: pos, scope values.
std::string DeleteSql(const StoreTable& t);
// SELECT pos, image; arguments: pos, scope values.
std::string DirectSql(const StoreTable& t);
// SELECT pos, kN[, image]; arguments: scope values, then by kind: the search
// key (equal/greater/less...) or nothing (first/last); next / previous take
// scope values, last key, last pos, scope values, last key.
std::string ReadSql(const StoreTable& t, int key, ReadKind kind, bool key_only);

}  // namespace qorvan::platform
