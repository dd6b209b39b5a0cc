// SQL text of the archive tables (see the header).
#include "platform/recordstore/store_table.h"

#include <cstdio>

#include "platform/cp1252.h"
#include "platform/recordstore/record_codec.h"

namespace qorvan::platform {
namespace {

// Appends one " AND column = ?" per scope column, in scope order, so the statements that end with
// it take their scope values as their last arguments. With no scope columns it adds nothing; a TMP
// file adds two conditions, Sys_NumArc then Sys_Owner.
std::string ScopeWhere(const StoreTable& t) {
  std::string w;
  for (const std::string& c : t.scope) w += " AND " + QuoteIdentifier(c) + " = ?";
  return w;
}

}  // namespace

// The number is zero-padded to at least three digits: 7 gives "f007" and 1234 gives "f1234".
// Sixteen bytes hold any int with its sign.
std::string TableNameOf(int file) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "f%03d", file);
  return buf;
}

// An OLD file is scoped by archive only when db is nonzero. Every other kind, and OLD with db 0,
// gets no scope, so its rows are shared by all archives.
std::vector<std::string> ScopeColumns(const StoreFile& f) {
  if (f.kind == "ARC" || (f.kind == "OLD" && f.db != 0)) return {kColNumArc};
  if (f.kind == "TMP") return {kColNumArc, kColOwner};
  return {};
}

// The user number is padded to two digits and then cut to its last two: user 7 gives "07" and user
// 123 gives "23". With process 4321 a name not starting with MULTI_ gives "23_4321". The "xx" test
// is case-sensitive, while the MULTI_ test ignores case.
std::string TmpOwner(const StoreFile& f, int user, int process_id) {
  if (f.name.find("xx") == std::string::npos) return "";
  std::string u = std::to_string(user);
  if (u.size() < 2) u.insert(0, 2 - u.size(), '0');
  u = u.substr(u.size() - 2);
  if (Upper(f.name).rfind("MULTI_", 0) == 0) return u;
  return u + "_" + std::to_string(process_id);
}

// Only the scope columns, the used key numbers, each key's duplicate flag and each segment's
// position, length and masked upper-case attribute go in. Field columns do not, so changing them
// leaves the text equal. One unique key with segment 0/10 and no upper-case bit gives
// "scope:Sys_NumArc|k1u,0.10.0".
std::string LayoutSignature(const StoreTable& t) {
  std::string s = "scope";
  for (const std::string& c : t.scope) s += ":" + c;
  for (int k : t.keys) {
    const StoreKey& key = t.desc.keys[k];
    s += "|" + KeyColumn(k) + (key.duplicates ? "d" : "u");
    for (const StoreSegment& g : key.segments)
      s += "," + std::to_string(g.pos) + "." + std::to_string(g.len) + "." +
           std::to_string(g.attr & kSegUpperCase);
  }
  return s;
}

// Keys of length 0 are left out of keys, as HasKey also treats them. reads gets one slot array per
// declared key, used or not, so it stays indexed by key number. ForgetStatements then sets every
// statement pointer to null.
StoreTable MakeStoreTable(const StoreFile& file, const SqlConnection& conn,
                          std::vector<const StoreField*> fields) {
  StoreTable t;
  t.file = file.number;
  t.desc = file;
  t.name = TableNameOf(file.number);
  t.sql_name = conn.TableName(t.name);
  t.scope = ScopeColumns(file);
  // The comparison is exact, so a prefix written in another case gets no Sys_Storico column.
  t.storico = file.prefix_tab == "F24";
  for (int k = 0; k < static_cast<int>(file.keys.size()); ++k)
    if (file.keys[k].length > 0) t.keys.push_back(k);
  t.fields = std::move(fields);
  t.reads.resize(file.keys.size());
  t.ForgetStatements();
  return t;
}

// The 0-based key number becomes a 1-based name: key 0 is "k1".
std::string KeyColumn(int key) { return "k" + std::to_string(key + 1); }

// Field types that map to no numeric or blob type fall back to text. The connection spells the
// type name for its dialect.
std::string FieldColumnDecl(const StoreField& f, const SqlConnection& conn) {
  SqlValue::Type type = SqlValue::Type::kText;
  switch (FieldType(f.info)) {
    case FieldColumnType::kInteger: type = SqlValue::Type::kInteger; break;
    case FieldColumnType::kDouble: type = SqlValue::Type::kDouble; break;
    case FieldColumnType::kBlob: type = SqlValue::Type::kBlob; break;
    case FieldColumnType::kText: break;
  }
  return QuoteIdentifier(f.info.NomeCampo) + " " + conn.TypeName(type);
}

// Scope columns and Sys_Storico are NOT NULL. Sys_Storico defaults to '' because InsertSql never
// names it, so inserts into a storico table still succeed.
std::string CreateTableSql(const StoreTable& t, const SqlConnection& conn) {
  std::string text = conn.TypeName(SqlValue::Type::kText);
  std::string blob = conn.TypeName(SqlValue::Type::kBlob);
  std::string s = "CREATE TABLE " + t.sql_name + " (" + conn.PosColumn();
  for (const std::string& c : t.scope) s += ", " + QuoteIdentifier(c) + " " + text + " NOT NULL";
  if (t.storico) s += ", " + QuoteIdentifier(kColStorico) + " " + text + " NOT NULL DEFAULT ''";
  s += ", image " + blob + " NOT NULL";
  for (int k : t.keys) s += ", " + KeyColumn(k) + " " + blob;
  for (const StoreField* f : t.fields) s += ", " + FieldColumnDecl(*f, conn);
  return s + ")";
}

// One index per used key, named table_kN. The scope columns come first, so a lookup within one
// archive can seek. A duplicate key adds pos and is not unique, which orders equal keys by
// position. A unique key makes a second row with the same scope and key fail to insert.
std::vector<std::string> CreateIndexSql(const StoreTable& t, const SqlConnection&) {
  std::vector<std::string> out;
  for (int k : t.keys) {
    bool dup = t.desc.keys[k].duplicates;
    std::string cols;
    for (const std::string& c : t.scope) cols += QuoteIdentifier(c) + ", ";
    cols += KeyColumn(k);
    if (dup) cols += ", pos";
    out.push_back(std::string("CREATE ") + (dup ? "" : "UNIQUE ") + "INDEX " +
                  QuoteIdentifier(t.name + "_" + KeyColumn(k)) + " ON " + t.sql_name + " (" +
                  cols + ")");
  }
  return out;
}

std::string DropIndexSql(const StoreTable& t, int key, const SqlConnection& conn) {
  return "DROP INDEX IF EXISTS " + conn.TableName(t.name + "_" + KeyColumn(key));
}

// The add lambda keeps the column list and the placeholders in step, one "?" per column.
// at_position goes between the column list and VALUES; "" adds the pos column with no extra text.
// For a TMP file with one key and no fields, the columns are the two scope columns, image and k1,
// with four placeholders.
std::string InsertSql(const StoreTable& t, const char* returning, const char* at_position) {
  std::string cols, marks;
  auto add = [&](const std::string& c) {
    cols += (cols.empty() ? "" : ", ") + c;
    marks += marks.empty() ? "?" : ", ?";
  };
  if (at_position) add("pos");
  for (const std::string& c : t.scope) add(QuoteIdentifier(c));
  add("image");
  for (int k : t.keys) add(KeyColumn(k));
  for (const StoreField* f : t.fields) add(QuoteIdentifier(f->info.NomeCampo));
  return "INSERT INTO " + t.sql_name + " (" + cols + ")" + (at_position ? at_position : "") + " VALUES (" + marks +
         ")" + returning;
}

// Scope columns and pos are never rewritten. They only select the row, so a row of another archive
// with the same pos is left alone.
std::string UpdateSql(const StoreTable& t) {
  std::string s = "UPDATE " + t.sql_name + " SET image = ?";
  for (int k : t.keys) s += ", " + KeyColumn(k) + " = ?";
  for (const StoreField* f : t.fields) s += ", " + QuoteIdentifier(f->info.NomeCampo) + " = ?";
  return s + " WHERE pos = ?" + ScopeWhere(t);
}

std::string DeleteSql(const StoreTable& t) {
  return "DELETE FROM " + t.sql_name + " WHERE pos = ?" + ScopeWhere(t);
}

std::string DirectSql(const StoreTable& t) {
  return "SELECT pos, image FROM " + t.sql_name + " WHERE pos = ?" + ScopeWhere(t);
}

// "WHERE 1 = 1" gives ScopeWhere's leading AND something to attach to even when there is no scope.
// key_only drops image from the selected columns.
std::string ReadSql(const StoreTable& t, int key, ReadKind kind, bool key_only) {
  const std::string k = KeyColumn(key);
  const bool dup = t.desc.keys[key].duplicates;
  const std::string select = "SELECT pos, " + k + (key_only ? "" : ", image") + " FROM " +
                             t.sql_name + " WHERE 1 = 1" + ScopeWhere(t);
  // Keys without duplicates order by the key alone: at most one row per
  // value, so the position adds nothing and the unique index serves.
  std::string asc = " ORDER BY " + k + (dup ? ", pos" : "");
  std::string desc = " ORDER BY " + k + " DESC" + (dup ? ", pos DESC" : "");
  switch (kind) {
    // For a duplicate key the equal row with the lowest position is returned.
    case ReadKind::kEqual: return select + " AND " + k + " = ?" + (dup ? " ORDER BY pos" : "") + " LIMIT 1";
    case ReadKind::kGreater: return select + " AND " + k + " > ?" + asc + " LIMIT 1";
    case ReadKind::kGreaterOrEqual: return select + " AND " + k + " >= ?" + asc + " LIMIT 1";
    // The less-than reads sort descending, so LIMIT 1 returns the nearest smaller key.
    case ReadKind::kLess: return select + " AND " + k + " < ?" + desc + " LIMIT 1";
    case ReadKind::kLessOrEqual: return select + " AND " + k + " <= ?" + desc + " LIMIT 1";
    case ReadKind::kFirst: return select + asc + " LIMIT 1";
    case ReadKind::kLast: return select + desc + " LIMIT 1";
    // The row after (key, pos) in (key, pos) order: the next equal key by
    // position, else the first of the next key.  Written as two seeks: a
    // row-value bound "(k, pos) > (?, ?)" after the scope columns makes
    // SQLite walk every duplicate of the key instead of seeking.
    case ReadKind::kNext:
      // Take rows (5,3), (5,8) and (7,1). From (5,3), branch a gives (5,8) and branch b gives
      // (7,1); ORDER BY 2, 1 sorts by key then pos, so (5,8) wins. From (5,8), a is empty and b
      // gives (7,1).
      return "SELECT * FROM (" + select + " AND " + k + " = ? AND pos > ? ORDER BY pos LIMIT 1) a"
             " UNION ALL SELECT * FROM (" + select + " AND " + k + " > ?" + asc +
             " LIMIT 1) b ORDER BY 2, 1 LIMIT 1";
    case ReadKind::kPrevious:
      return "SELECT * FROM (" + select + " AND " + k + " = ? AND pos < ? ORDER BY pos DESC LIMIT 1) a"
             " UNION ALL SELECT * FROM (" + select + " AND " + k + " < ?" + desc +
             " LIMIT 1) b ORDER BY 2 DESC, 1 DESC LIMIT 1";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

}  // namespace qorvan::platform
