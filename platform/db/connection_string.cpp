// Reading, translating and masking connection strings.
#include "platform/db/connection_string.h"

#include "platform/cp1252.h"
#include "platform/text.h"

namespace qorvan::platform::db {
namespace {


// Positions of one item: [begin, key_end) holds the key (with its blanks),
// [value_begin, value_end) the raw value, end is where the ";" (or the text
// end) stands.
struct ItemSpan {
  // Offsets are absolute positions in the scanned text. An item without "=" has key_end ==
  // value_begin == value_end == end.
  size_t begin, key_end, value_begin, value_end, end;
  bool has_value;
};

// Items are split at ";" except inside a braced value. For "DRIVER={x;y};DATABASE=f", the first
// value spans "{x;y}" and scanning resumes after the ";" at offset 12.
std::vector<ItemSpan> Scan(const std::string& t) {
  std::vector<ItemSpan> out;
  size_t i = 0;
  while (i < t.size()) {
    ItemSpan s{i, i, i, i, i, false};
    size_t eq = i;
    while (eq < t.size() && t[eq] != '=' && t[eq] != ';') ++eq;
    if (eq >= t.size() || t[eq] == ';') {
      s.key_end = s.value_begin = s.value_end = s.end = eq;
      out.push_back(s);
      i = eq + 1;
      continue;
    }
    s.has_value = true;
    s.key_end = eq;
    size_t v = eq + 1;
    s.value_begin = v;
    size_t first = v;
    while (first < t.size() && t[first] == ' ') ++first;
    if (first < t.size() && t[first] == '{') {
      // ODBC braces: "}}" stands for "}", a single "}" closes the value.
      size_t k = first + 1;
      while (k < t.size()) {
        if (t[k] == '}') {
          if (k + 1 < t.size() && t[k + 1] == '}') { k += 2; continue; }
          ++k;
          break;
        }
        ++k;
      }
      size_t semi = t.find(';', k);
      s.value_end = s.end = semi == std::string::npos ? t.size() : semi;
    } else {
      size_t semi = t.find(';', v);
      s.value_end = s.end = semi == std::string::npos ? t.size() : semi;
    }
    out.push_back(s);
    i = s.end + 1;
  }
  return out;
}

// Blanks and tabs are trimmed, and braces are removed only when the value both starts and ends
// with one. "{a}}b}" gives "a}b".
std::string Unbrace(const std::string& raw) {
  std::string v = Trim(raw, kBlanksAndTabs);
  if (v.size() >= 2 && v.front() == '{' && v.back() == '}') {
    std::string inner = v.substr(1, v.size() - 2), out;
    for (size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      if (inner[i] == '}' && i + 1 < inner.size() && inner[i + 1] == '}') ++i;
    }
    return out;
  }
  return v;
}

// Braces are added when the value holds ";", a brace or "=", or starts or ends with a blank, and
// "}" is doubled. "p;w}" gives "{p;w}}}".
std::string OdbcValue(const std::string& v) {
  bool needs = v.find_first_of(";{}=") != std::string::npos ||
               (!v.empty() && (v.front() == ' ' || v.back() == ' '));
  if (!needs) return v;
  std::string out = "{";
  for (char c : v) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

}  // namespace

// Keys are trimmed but keep their case, and duplicate keys are all kept in order.
std::vector<ConnectionStringItem> ParseConnectionString(const std::string& text) {
  std::vector<ConnectionStringItem> items;
  for (const ItemSpan& s : Scan(text)) {
    if (!s.has_value) continue;
    items.push_back({Trim(text.substr(s.begin, s.key_end - s.begin), kBlanksAndTabs),
                     Unbrace(text.substr(s.value_begin, s.value_end - s.value_begin))});
  }
  return items;
}

std::string ConnectionStringProperty(const std::string& text, const std::string& key) {
  std::string want = Upper(key);
  for (const auto& item : ParseConnectionString(text)) {
    if (Upper(item.key) == want) return item.value;
  }
  return "";
}

ConnectionKind KindOfConnectionString(const std::string& text) {
  // rfind(..., 0) == 0 is a prefix test, so "SQLOLEDB.1" matches. Provider is checked before
  // DRIVER, so it decides a string that has both.
  if (Upper(ConnectionStringProperty(text, "Provider")).rfind("SQLOLEDB", 0) == 0) {
    return ConnectionKind::kOleDbSqlServer;
  }
  if (Upper(ConnectionStringProperty(text, "DRIVER")) == Upper(kEmbeddedDriverName)) {
    return ConnectionKind::kEmbedded;
  }
  return ConnectionKind::kOdbc;
}

std::string TranslateOleDbToFreeTds(const std::string& oledb) {
  std::string server = ConnectionStringProperty(oledb, "Data Source");
  std::string catalog = ConnectionStringProperty(oledb, "Initial Catalog");
  std::string user = ConnectionStringProperty(oledb, "User ID");
  std::string password = ConnectionStringProperty(oledb, "Password");
  // Only "SSPI" in any case selects integrated security; any other value keeps UID and PWD.
  bool integrated = Upper(ConnectionStringProperty(oledb, "Integrated Security")) == "SSPI";
  std::string out = "DRIVER={FreeTDS};SERVER=" + OdbcValue(server) + ";";
  if (!catalog.empty()) out += "DATABASE=" + OdbcValue(catalog) + ";";
  if (integrated) {
    out += "Trusted_Connection=Yes;";
  } else {
    if (!user.empty()) out += "UID=" + OdbcValue(user) + ";";
    if (!password.empty()) out += "PWD=" + OdbcValue(password) + ";";
  }
  return out + "TDS_Version=7.4;ClientCharset=UTF-8";
}

std::string EmbeddedConnectionString(const std::string& host_file) {
  return std::string("DRIVER={") + kEmbeddedDriverName + "};DATABASE=" + OdbcValue(host_file) + ";";
}

std::string MaskConnectionStringPassword(const std::string& text) {
  std::string out;
  size_t copied = 0;
  for (const ItemSpan& s : Scan(text)) {
    if (!s.has_value) continue;
    std::string key = Upper(Trim(text.substr(s.begin, s.key_end - s.begin), kBlanksAndTabs));
    if (key != "PWD" && key != "PASSWORD") continue;
    // Text between password values is copied unchanged. The replaced span runs from just after "="
    // to the ";", blanks and braces included, so "PWD= {a;b};X=1" gives "PWD=***;X=1".
    out += text.substr(copied, s.value_begin - copied);
    out += "***";
    copied = s.value_end;
  }
  out += text.substr(copied);
  return out;
}

}  // namespace qorvan::platform::db
