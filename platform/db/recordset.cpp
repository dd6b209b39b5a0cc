// Values and the disconnected recordset.
#include "platform/db/recordset.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/cp1252.h"

namespace qorvan::platform::db {

// Each factory starts from a Null Value and sets only its own kind and member, leaving the others
// at their defaults.
Value Value::Integer(int64_t v) {
  Value x;
  x.kind_ = Kind::kInteger;
  x.i_ = v;
  return x;
}

Value Value::Double(double v) {
  Value x;
  x.kind_ = Kind::kDouble;
  x.d_ = v;
  return x;
}

Value Value::Numeric(std::string decimal_text) {
  Value x;
  x.kind_ = Kind::kNumeric;
  x.s_ = std::move(decimal_text);
  return x;
}

Value Value::Boolean(bool v) {
  Value x;
  x.kind_ = Kind::kBoolean;
  x.b_ = v;
  return x;
}

Value Value::Text(std::string cp1252) {
  Value x;
  x.kind_ = Kind::kText;
  x.s_ = std::move(cp1252);
  return x;
}

Value Value::Binary(std::string bytes) {
  Value x;
  x.kind_ = Kind::kBinary;
  x.s_ = std::move(bytes);
  return x;
}

Value Value::Date(const DateTime& v) {
  Value x;
  x.kind_ = Kind::kDate;
  x.date_ = v;
  return x;
}

int64_t Value::AsInteger() const {
  switch (kind_) {
    case Kind::kInteger: return i_;
    // Booleans convert in the Variant manner: true is -1, false is 0.
    case Kind::kBoolean: return b_ ? -1 : 0;
    case Kind::kDouble:
    case Kind::kNumeric:
    // Texts and numerics go through AsDouble and are rounded half away from zero: "2.5" gives 3,
    // "-2.5" gives -3.
    case Kind::kText: return static_cast<int64_t>(std::llround(AsDouble()));
    default: return 0;
  }
}

double Value::AsDouble() const {
  switch (kind_) {
    case Kind::kInteger: return static_cast<double>(i_);
    case Kind::kDouble: return d_;
    case Kind::kBoolean: return b_ ? -1 : 0;
    case Kind::kNumeric:
    // strtod reads the leading number and ignores the rest: "12abc" gives 12, "abc" gives 0.
    case Kind::kText: return std::strtod(s_.c_str(), nullptr);
    default: return 0;
  }
}

bool Value::AsBoolean() const {
  switch (kind_) {
    case Kind::kBoolean: return b_;
    case Kind::kText: {
      // "true" and "false" in any case map directly. Any other text is true when its number is
      // nonzero, so "0" and "x" are false.
      std::string u = Upper(s_);
      if (u == "TRUE") return true;
      if (u == "FALSE") return false;
      return AsDouble() != 0;
    }
    case Kind::kNull:
    case Kind::kBinary:
    case Kind::kDate: return false;
    // Integers, doubles and numerics are true when nonzero.
    default: return AsDouble() != 0;
  }
}

DateTime Value::AsDate() const { return kind_ == Kind::kDate ? date_ : DateTime{}; }

std::string Value::ToText() const {
  char buf[64];
  switch (kind_) {
    case Kind::kNull: return "";
    case Kind::kInteger: return std::to_string(i_);
    case Kind::kDouble:
      // Up to 15 significant digits: 0.1 prints as "0.1", 1e20 as "1e+20".
      std::snprintf(buf, sizeof buf, "%.15g", d_);
      return buf;
    case Kind::kBoolean: return b_ ? "True" : "False";
    case Kind::kNumeric:
    case Kind::kText:
    case Kind::kBinary: return s_;
    case Kind::kDate:
      std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", date_.day, date_.month, date_.year);
      // Milliseconds are never shown, and a time of exactly midnight is left out.
      if (date_.hour || date_.minute || date_.second) {
        std::string s = buf;
        std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", date_.hour, date_.minute, date_.second);
        return s + buf;
      }
      return buf;
  }
  return "";
}

bool Value::operator==(const Value& o) const {
  // Values of different kinds are never equal, so Integer 1 differs from Double 1.0. Text, binary
  // and numeric values compare their stored strings byte for byte.
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::kNull: return true;
    case Kind::kInteger: return i_ == o.i_;
    case Kind::kDouble: return d_ == o.d_;
    case Kind::kBoolean: return b_ == o.b_;
    case Kind::kDate:
      return date_.year == o.date_.year && date_.month == o.date_.month && date_.day == o.date_.day &&
             date_.hour == o.date_.hour && date_.minute == o.date_.minute &&
             date_.second == o.date_.second && date_.millisecond == o.date_.millisecond;
    default: return s_ == o.s_;
  }
}

int Recordset::FieldIndex(const std::string& name) const {
  // Compares upper-cased names in field order, so with duplicate names the first one wins.
  std::string want = Upper(name);
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (Upper(fields_[i].name) == want) return static_cast<int>(i);
  }
  return -1;
}

void Recordset::AddField(const FieldInfo& field) {
  fields_.push_back(field);
  // Existing rows are padded with Null for the new field.
  for (auto& row : rows_) row.resize(fields_.size());
}

void Recordset::AddRow(std::vector<Value> row) {
  // A shorter row is padded with Nulls, and a longer one is cut to the field count.
  row.resize(fields_.size());
  rows_.push_back(std::move(row));
}

void Recordset::DeleteRow(size_t row) {
  if (row >= rows_.size()) return;
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
  // Deleting a row before the cursor keeps the cursor on the same record. Deleting the current row
  // moves it onto the following record, or to the end.
  if (pos_ > row) --pos_;
}

Value* Recordset::Field(const std::string& name) {
  int i = FieldIndex(name);
  // The pointer points into rows_ and stays valid only until rows are added or deleted.
  if (i < 0 || Eof()) return nullptr;
  return &rows_[pos_][static_cast<size_t>(i)];
}

const Value* Recordset::Field(const std::string& name) const {
  int i = FieldIndex(name);
  if (i < 0 || Eof()) return nullptr;
  return &rows_[pos_][static_cast<size_t>(i)];
}

}  // namespace qorvan::platform::db
