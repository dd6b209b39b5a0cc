// Lib_NEWIND statement procedures (see the header).
#include "framework/archive/builder_procedures.h"

#include "framework/archive/keyed_operations.h"
#include "framework/dictionary/descriptors.h"
#include "framework/archive/statement_builder.h"
#include "framework/util/numbered_messages.h"
#include "platform/cp1252.h"
#include "platform/recordstore/record_store.h"

namespace qorvan {
namespace {

// The column that is never matched partially: it is compared by equality even for partial keys, by
// name and in any case.
constexpr const char* kParentKeyColumn = "ChiavePadre";

// Drops the sign and pads with zeros, never cutting: Digits(-7, 3) gives "007", Digits(1234, 3)
// gives "1234".
std::string Digits(int n, int width) {
  std::string s = std::to_string(n < 0 ? -n : n);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

// Trims trailing spaces only; a string of spaces gives "".
std::string RightTrim(const std::string& s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// The reason a builder cannot run: its own refusal, else the store's word.
std::string BuilderError(ClsSQLHelper& helper) {
  // The builder's own error wins. With no store, a fixed text is used.
  if (helper.SQLHelperObject() && !helper.SQLHelperObject()->LastError().empty())
    return helper.SQLHelperObject()->LastError();
  platform::RecordStore* store = GetRecordStore();
  if (!store) return "Archivio non disponibile";
  return store->SQLHelper_LastError();
}

}  // namespace

void ShowSQLError(int16_t table, const std::string& operation, const std::string& error_text) {
  if (GetQuietFlag()) return;
  // An empty text leaves %3 empty; otherwise it starts on a new line.
  ShowMessage(90016, std::to_string(table), operation, error_text.empty() ? "" : "\r\n" + error_text);
}

std::unique_ptr<ClsSQLHelper> NewSQLHelper(int16_t table, bool bolDistinct, int32_t intNumTop,
                                           const ClsSelectColumns* columns) {
  auto helper = std::make_unique<ClsSQLHelper>();
  // The store may be null here; it is passed as it is.
  helper->InitProperties(GetRecordStore(), table, bolDistinct, intNumTop, columns);
  return helper;
}

std::unique_ptr<ClsSQLHelper> SQLHelperFromKey(int16_t table, const std::string& key, int key_number, bool partial,
                                               bool order, int16_t intTipo, const std::string& archive_flag,
                                               bool bolDistinct, int32_t intNumTop,
                                               const ClsSelectColumns* columns) {
  // Table index in 3 digits plus key number in 2. Index 12 and key 1 give "01201", so the key
  // descriptor is "0120100" and its first segment is "0120101".
  std::string prefix = Digits(NRTABIDX(table), 3) + Digits(key_number, 2);
  int key_index = FindDesKey(prefix + "00");
  int segments = key_index > 0 ? DesKeyAt(key_index).nseg : 0;
  int first = FindDesSeg(prefix + "01");

  auto helper = NewSQLHelper(table, bolDistinct, intNumTop, columns);
  helper->SetAutomaticSys_NumArc(platform::Upper(archive_flag) != "FALSE");
  platform::RecordStore* store = GetRecordStore();
  size_t start = 1;
  size_t summed = 0;
  // Stops without a key or first segment, without a store, after the key's segment count, or at
  // the end of the segment table.
  for (int i = 0; first > 0 && store && i < segments && first + i <= DesSegCount(); ++i) {
    const DesSeg& seg = DesSegAt(first + i);
    size_t len = seg.len > 0 ? static_cast<size_t>(seg.len) : 0;
    platform::FieldInfo info;
    // A segment whose column is not found adds no condition, but its length still counts toward
    // `summed`.
    if (store->ReadInfoCampoByProgrApplicativo(info, Digits(table, 3) + ".", std::to_string(seg.pos))) {
      std::string column = info.NomeCampo;
      std::string part = start <= key.size() ? key.substr(start - 1, len) : std::string();
      std::string trimmed = RightTrim(part);
      // A partial key matches non-parent columns by LIKE when the part, after trailing spaces are
      // trimmed, is blank or shorter than the segment. For length 6, "AB    " gives LIKE "AB%",
      // while "ABCDEF" is matched by equality.
      if (platform::Upper(column) != platform::Upper(kParentKeyColumn) && partial &&
          (trimmed.empty() || trimmed.size() < len))
        helper->AddConfLikeValore("AND", 0, EscapeLikeText(part) + "%", column);
      else
        helper->AddConfCampoValore("AND", 0, 0, platform::SqlValue::Text(part), column);
      if (order) helper->AddOrderBy(0, 0, column, intTipo);
      start += len;
    }
    summed += len;
    // Ends once the segment lengths add up to the key's length. With segments 3, 5 and 4 and an
    // 8-character key, only the first two segments add conditions.
    if (summed == key.size()) break;
  }
  return helper;
}

bool SQLHelperDelete(ClsSQLHelper& helper, bool show_errors) {
  platform::RecordStore* store = GetRecordStore();
  // The mode is set before CreateSQL so the statement is built as a delete. False when there is no
  // store, no builder object or statement, or the store refuses.
  helper.SetDelete(true);
  std::string statement = helper.CreateSQL();
  bool ok = store && helper.SQLHelperObject() && !statement.empty() &&
            store->SQLHelper_Delete(helper.ILIN(), statement, *helper.SQLHelperObject());
  if (!ok && show_errors) ShowSQLError(helper.ILIN(), "SQLHelper_Delete", BuilderError(helper));
  return ok;
}

int64_t SQLHelperCount(ClsSQLHelper& helper, bool show_errors, const std::string& statement) {
  platform::RecordStore* store = GetRecordStore();
  helper.SetCount(true);
  // An explicit statement replaces the built one, though SetCount is still called. Any failure or
  // negative store answer gives -1.
  std::string sql = statement.empty() ? helper.CreateSQL() : statement;
  int64_t count = -1;
  if (store && helper.SQLHelperObject() && !sql.empty())
    count = store->SQLHelper_GetCountResult(helper.ILIN(), sql, *helper.SQLHelperObject());
  if (count < 0 && show_errors) ShowSQLError(helper.ILIN(), "SQLHelper_GetCountResult", BuilderError(helper));
  return count < 0 ? -1 : count;
}

bool SQLHelperUpdate(ClsSQLHelper& helper, bool show_errors) {
  platform::RecordStore* store = GetRecordStore();
  helper.SetUpdate(true);
  std::string statement = helper.CreateSQL();
  bool ok = store && helper.SQLHelperObject() && !statement.empty() &&
            store->SQLHelper_Update(helper.ILIN(), statement, *helper.SQLHelperObject());
  if (!ok && show_errors) ShowSQLError(helper.ILIN(), "SQLHelper_Update", BuilderError(helper));
  return ok;
}

bool SQLHelperQuery(ClsSQLHelper& helper, bool show_errors, platform::QueryResult& collection) {
  platform::RecordStore* store = GetRecordStore();
  // The result is reset first, so a failure leaves it empty.
  collection = platform::QueryResult();
  std::string statement = helper.CreateSQL();
  bool ok = store && helper.SQLHelperObject() && !statement.empty() &&
            store->SQLHelper_GetQueryResult(helper.ILIN(), statement, *helper.SQLHelperObject(), collection);
  if (!ok && show_errors) ShowSQLError(helper.ILIN(), "SQLHelper_GetQueryResult", BuilderError(helper));
  return ok;
}

bool SQLHelperRecordset(ClsSQLHelper& helper, bool show_errors, platform::db::Recordset& recordset,
                        const std::string& statement) {
  platform::RecordStore* store = GetRecordStore();
  // The recordset is reset first. An explicit statement replaces the built one, and a failure
  // leaves the recordset empty.
  recordset = platform::db::Recordset();
  std::string sql = statement.empty() ? helper.CreateSQL() : statement;
  bool ok = store && helper.SQLHelperObject() && !sql.empty() &&
            store->SQLHelper_GetQueryRecorset(helper.ILIN(), sql, *helper.SQLHelperObject(), recordset);
  if (!ok && show_errors) ShowSQLError(helper.ILIN(), "SQLHelper_GetQueryRecorset", BuilderError(helper));
  return ok;
}

}  // namespace qorvan
