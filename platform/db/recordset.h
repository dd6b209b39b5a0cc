// A disconnected recordset: the rows of one query held in memory, with the
// field descriptions an ADO recordset carries (name, ADO type code, defined
// size, precision, numeric scale, attributes).  It owns no connection, so it
// stays valid after the connection that filled it is closed.  Texts are
// Windows-1252; the drivers' UTF-8 / UTF-16 is converted at the border.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system.h"

namespace qorvan::platform::db {

// ADO field type codes (DataTypeEnum).
constexpr int kAdEmpty = 0, kAdSmallInt = 2, kAdInteger = 3, kAdSingle = 4, kAdDouble = 5,
              kAdCurrency = 6, kAdDate = 7, kAdBoolean = 11, kAdDecimal = 14, kAdTinyInt = 16,
              kAdUnsignedTinyInt = 17, kAdBigInt = 20, kAdGuid = 72, kAdBinary = 128, kAdChar = 129,
              kAdWChar = 130, kAdNumeric = 131, kAdDbDate = 133, kAdDbTime = 134,
              kAdDbTimeStamp = 135, kAdVarChar = 200, kAdLongVarChar = 201, kAdVarWChar = 202,
              kAdLongVarWChar = 203, kAdVarBinary = 204, kAdLongVarBinary = 205;

// ADO field attributes (FieldAttributeEnum) the recordsets set.
constexpr int kAdFldUpdatable = 0x4, kAdFldFixed = 0x10, kAdFldIsNullable = 0x20,
              kAdFldMayBeNull = 0x40, kAdFldLong = 0x80;

// One field value: Null or a typed value.  Numeric (decimal) values keep their
// decimal text so no digit is lost.
class Value {
 public:
  enum class Kind { kNull, kInteger, kDouble, kNumeric, kBoolean, kText, kBinary, kDate };

  Value() = default;  // Null
  static Value Integer(int64_t v);
  static Value Double(double v);
  static Value Numeric(std::string decimal_text);
  static Value Boolean(bool v);
  static Value Text(std::string cp1252);
  static Value Binary(std::string bytes);
  static Value Date(const DateTime& v);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }
  // Conversions in the manner of the Variant functions: a value of another
  // kind is converted (texts that are not numbers give 0, Null gives 0 / ""
  // / false / the zero date).
  int64_t AsInteger() const;
  double AsDouble() const;
  bool AsBoolean() const;
  DateTime AsDate() const;
  // Text form (CStr): integers and numerics as written, doubles with up to 15
  // significant digits, Booleans "True"/"False", dates "dd/mm/yyyy" (with
  // " hh:mm:ss" when the time is not midnight), binary values as their bytes.
  std::string ToText() const;

  bool operator==(const Value& other) const;

 private:
  Kind kind_ = Kind::kNull;
  int64_t i_ = 0;
  double d_ = 0;
  bool b_ = false;
  std::string s_;  // text, bytes or decimal text
  DateTime date_;
};

struct FieldInfo {
  std::string name;
  int type = kAdVarWChar;
  int64_t defined_size = 0;
  int precision = 0;
  int numeric_scale = 0;
  int attributes = 0;
};

// Rows x fields with a current-row cursor (positioned on the first row when
// filled).  Field names are matched without regard to case.
class Recordset {
 public:
  const std::vector<FieldInfo>& Fields() const { return fields_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  // Index of the first field of that name (any case), -1 when there is none.
  int FieldIndex(const std::string& name) const;
  void AddField(const FieldInfo& field);

  size_t RecordCount() const { return rows_.size(); }
  // Appends a row; it must hold one value per field (missing ones are Null).
  void AddRow(std::vector<Value> row);
  void DeleteRow(size_t row);
  std::vector<Value>& Row(size_t row) { return rows_[row]; }
  const std::vector<Value>& Row(size_t row) const { return rows_[row]; }

  // Cursor.
  void MoveFirst() { pos_ = 0; }
  void MoveNext() { if (pos_ < rows_.size()) ++pos_; }
  void Move(size_t row) { pos_ = row < rows_.size() ? row : rows_.size(); }
  bool Eof() const { return pos_ >= rows_.size(); }
  size_t AbsolutePosition() const { return pos_; }
  // Value of a field of the current row; nullptr at the end or for an unknown
  // field.
  Value* Field(const std::string& name);
  const Value* Field(const std::string& name) const;

 private:
  std::vector<FieldInfo> fields_;
  std::vector<std::vector<Value>> rows_;
  size_t pos_ = 0;
};

}  // namespace qorvan::platform::db
