// Number formats of the record areas and the dictionary (see the header).
#include "framework/util/number_formats.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qorvan {
namespace {

constexpr int kMaskDecimals = 8;
constexpr int kSignificant = 15;  // the precision of a Double's decimal text

double ParseDouble(const char* first, const char* last) {
  double v = 0;
  std::from_chars(first, last, v, std::chars_format::general);
  return v;
}

}  // namespace

double FormatValue(double v) {
  if (!std::isfinite(v) || v == 0) return v == 0 ? 0.0 : v;
  const bool negative = v < 0;
  // The mask works on the decimal text of the number: 15 significant digits,
  // then half away from zero at the 8th decimal.
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(v), std::chars_format::scientific, kSignificant - 1);
  *res.ptr = '\0';  // the exponent is read with atoi, which needs the end
  char digits[kSignificant];
  int nd = 0;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9' && nd < kSignificant) digits[nd++] = *p;
  const int exp10 = std::atoi(p + 1 < res.ptr ? p + 1 : "0");  // value = d.ddd x 10^exp10
  const int keep = exp10 + 1 + kMaskDecimals;                   // digits up to the 8th decimal
  if (keep >= nd) return negative ? -ParseDouble(buf, res.ptr) : ParseDouble(buf, res.ptr);
  if (keep < 0) return 0.0;
  // The kept digits as an integer times 10^scale (a carry may add a digit
  // in front; the scale stays that of the last kept digit).
  const int scale = exp10 + 1 - keep;
  char text[48];
  int n = 0;
  text[n++] = '0';
  for (int i = 0; i < keep; ++i) text[n++] = digits[i];
  if (digits[keep] >= '5') {
    int i = n - 1;
    while (text[i] == '9') text[i--] = '0';
    ++text[i];  // stops at the leading '0' at the latest
  }
  text[n++] = 'e';
  n = static_cast<int>(std::to_chars(text + n, text + sizeof text, scale).ptr - text);
  double r = ParseDouble(text, text + n);
  if (r == 0) return 0.0;
  return negative ? -r : r;
}

double RoundToDecimals(double v, int decimals) {
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, kSignificant);
  bool fraction = false;
  for (const char* p = buf; p < res.ptr; ++p)
    if (*p == '.') fraction = true;
  if (fraction) {
    const double sign = v < 0 ? -1.0 : 1.0;
    const double a = std::fabs(v);
    if (decimals <= 0) {
      v = sign * std::trunc(a);
    } else {
      const double s = std::pow(10.0, decimals - 1);
      v = sign * std::trunc(a * s + 0.1) / s;
    }
  }
  return FormatValue(v);
}

int16_t NormFieldType(int16_t c) {
  if (c < 50) return c;
  if (c > 50 && c < 100) return static_cast<int16_t>(c - 50);
  if (c > 100 && c < 200) return static_cast<int16_t>(c - 100);
  if (c > 200) return static_cast<int16_t>(c - 200);
  return 0;
}

std::string FormatDigits(int64_t n, int width) {
  std::string digits = std::to_string(n < 0 ? -static_cast<uint64_t>(n) : static_cast<uint64_t>(n));
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  return n < 0 ? "-" + digits : digits;
}

std::string NumberText(double v, int significant) {
  if (v == 0) return "0";
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, significant);
  return std::string(buf, res.ptr);
}

}  // namespace qorvan
