// Lib_NEWIND (statement part): the archive layer's procedures that build and
// run the record store's SQL statements through clsSQLHelper — a builder on a
// table, a builder from a key (one condition per leading key segment), and
// delete / count / query / update of what a builder selects — and the message that
// reports their failures.  Values always travel as bound parameters.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/recordset.h"
#include "platform/recordstore/sql_builder.h"

namespace qorvan {

class ClsSQLHelper;
class ClsSelectColumns;

// A new builder on `table` over the run's record store (without a store its
// Add... calls answer false and CreateSQL "").
std::unique_ptr<ClsSQLHelper> NewSQLHelper(int16_t table, bool bolDistinct = false, int32_t intNumTop = 0,
                                           const ClsSelectColumns* columns = nullptr);

// A builder on `table` with one condition per segment of key `key_number`
// (1-based) of the table's file, the values cut from `key` segment after
// segment: equality, or with `partial` a LIKE prefix (part + "%") for a
// segment whose part, right-trimmed, is empty or shorter than the segment
// (never on the column ChiavePadre).  With `order` each column is also an
// ORDER BY of type intTipo.  `archive_flag` "False" switches the automatic
// archive-number condition off ("True" or anything else keeps it).  Segments
// whose field the store does not know are skipped without advancing.
std::unique_ptr<ClsSQLHelper> SQLHelperFromKey(int16_t table, const std::string& key, int key_number, bool partial,
                                               bool order, int16_t intTipo, const std::string& archive_flag,
                                               bool bolDistinct = false, int32_t intNumTop = 0,
                                               const ClsSelectColumns* columns = nullptr);

// Deletes what the builder selects in its main table.  True when the store
// reports no error; otherwise false and, with `show_errors`, message 90016
// naming SQLHelper_Delete.  Sets the builder's Delete property.
bool SQLHelperDelete(ClsSQLHelper& helper, bool show_errors);
// Counts what the builder selects (its own statement when `statement` is
// empty; a given one must be the builder's own).  The count, or -1 after an
// error (shown with `show_errors`).  Sets the builder's Count property.
int64_t SQLHelperCount(ClsSQLHelper& helper, bool show_errors, const std::string& statement = "");
// Updates what the builder selects in its main table with the assignments of
// its column list: every record's image and its key and field columns
// together, all records or none.  True when the store reports no error;
// otherwise false and, with `show_errors`, message 90016 naming
// SQLHelper_Update with the store's reason (a key made a duplicate says
// status 5, as the keyed write would).  Sets the builder's Update property.
bool SQLHelperUpdate(ClsSQLHelper& helper, bool show_errors);
// The rows the builder selects, in `collection` (column names and one value
// per column; texts in Windows-1252).  False after an error (shown with
// `show_errors`), with the collection empty.
bool SQLHelperQuery(ClsSQLHelper& helper, bool show_errors, platform::QueryResult& collection);
// The same rows as a disconnected recordset on its first row.  `statement`,
// when given, must be the builder's own; the store runs nothing else.
bool SQLHelperRecordset(ClsSQLHelper& helper, bool show_errors, platform::db::Recordset& recordset,
                        const std::string& statement = "");

// Message 90016 with %1 = table, %2 = the operation name, %3 = CR LF + the
// error text (empty without one); nothing while the quiet flag is set.
void ShowSQLError(int16_t table, const std::string& operation, const std::string& error_text);

}  // namespace qorvan
