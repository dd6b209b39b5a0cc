// The values the record store derives from a record image: key values (the
// byte strings that order a key path) and field-column values.  One place for
// these rules, shared by writes, searches, the builder and table rebuilds.
#pragma once
#include <string>
#include <string_view>

#include "platform/recordstore/sql_builder.h"
#include "platform/recordstore/store_dictionary.h"

namespace qorvan::platform {

// Key value of `key` in `image`: its segments cut from the image and joined,
// NUL-padded where the image is shorter, segments with attribute 0x20
// upper-cased (Windows-1252 table).
std::string KeyValue(const StoreKey& key, std::string_view image);

// Search value from a caller's key buffer: cut or NUL-padded to the key
// length, segments with attribute 0x20 upper-cased.
std::string SearchKey(const StoreKey& key, std::string_view key_buffer);

// Text as a field column holds it: NUL as blank, converted to UTF-8.
std::string ColumnText(std::string_view cp1252);

// Value of a field column for `image`: text (types 1, 2, 4, 10, 11 and any
// type not listed), integer (6, 9), double (7, 8, 28; NaN as NULL), blob (12);
// NULL when the field lies beyond the image.
SqlValue FieldValue(const FieldInfo& field, std::string_view image);

// Value of a field as the record area keeps it: texts Windows-1252 as in
// the image without their trailing blanks and NULs; other types as FieldValue.
SqlValue FieldImageValue(const FieldInfo& field, std::string_view image);

// Writes `value` into `image` at the field's place as the record area keeps
// it: a text (Windows-1252; an integer is written in figures) blank-padded to
// the field's length, integers as 2 or 4 bytes, floating values as 4 or 8
// bytes, a memo's bytes NUL-padded.  A shorter image grows with NULs to the
// field's end.  False, with `error` and the image unchanged, for a value
// that does not fit: a NULL, a text longer than the field, an integer out of
// the field's range or with decimals, a text for a number.
bool PutFieldValue(const FieldInfo& field, const SqlValue& value, std::string& image, std::string& error);

// SQL type of a field column.
enum class FieldColumnType { kText, kInteger, kDouble, kBlob };
FieldColumnType FieldType(const FieldInfo& field);

}  // namespace qorvan::platform
