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

// SQL type of a field column.
enum class FieldColumnType { kText, kInteger, kDouble, kBlob };
FieldColumnType FieldType(const FieldInfo& field);

}  // namespace qorvan::platform
