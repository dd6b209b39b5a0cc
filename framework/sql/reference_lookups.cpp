// Nation and INPS-office descriptions by code, with the code bound.
#include "framework/sql/reference_lookups.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "framework/sql/database_access.h"
#include "framework/sql/lookup_sql_value.h"
#include "platform/text.h"

namespace qorvan {
namespace {


// Format(text, "000"): a number rounded to an integer and written with at
// least three digits; any other text unchanged.
std::string FormatThreeDigits(const std::string& text) {
  if (text.empty()) return text;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  bool numeric = end != text.c_str() && *end == '\0' && std::isfinite(v) &&
                 text.find_first_of("xXeEnNiI") == std::string::npos;  // no hex, exponent, nan, inf
  if (!numeric) return text;
  long long n = std::llround(v);
  char buf[32];
  std::snprintf(buf, sizeof buf, n < 0 ? "-%03lld" : "%03lld", n < 0 ? -n : n);
  return buf;
}

// RSet into a 4-character field.
std::string RightAlignFour(const std::string& text) {
  if (text.size() >= 4) return text.substr(0, 4);
  return std::string(4 - text.size(), ' ') + text;
}

std::string LookupDescription(const std::string& table, const std::string& key_column,
                              const std::string& description_column, const std::string& code) {
  // The qualified name comes from the run's object; without one, from an
  // object of the same configuration.
  std::string qualified;
  if (ClsAccessoAdo* run = GetRunAccessoAdo()) {
    qualified = run->PrepareTable("KVBD2004TAB", table);
    // A run looks a table up once a record: a missing one answers empty.
    if (!run->ReferenceTableReadable(qualified)) return "";
  } else {
    ClsAccessoAdo own;
    own.SetApplication(37, 0);
    qualified = own.PrepareTable("KVBD2004TAB", table);
  }
  return LookupSqlValue("SELECT * FROM " + qualified + " WHERE " + key_column + " = ?", {SqlValue::Text(code)},
                        description_column);
}

}  // namespace

std::string LookupNationName(const std::string& code) {
  return LookupDescription("T149Nazioni", "PK_CodiceNaz", "T149_Descrizione", FormatThreeDigits(platform::Trim(code, platform::kBlanks)));
}

std::string LookupInpsOfficeName(const std::string& code) {
  return LookupDescription("T248CodiciSediInps", "PK_CodiceSede", "T248_DescrizioneSede",
                           RightAlignFour(platform::Trim(code, platform::kBlanks)));
}

}  // namespace qorvan
