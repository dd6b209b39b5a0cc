/*
 * Reads the number a text starts with, the same way the header describes, and turns it into
 * integers. LeadingNumber accumulates digits in a double with no exponent part. The integer forms
 * round half to even and clamp to the type's range.
 */
#include "platform/leading_number.h"

#include <cmath>
#include <limits>

namespace qorvan::platform {

// Tabs and blanks are allowed before the sign, only blanks after it. "1e3" gives 1, "-.5" gives
// -0.5, and "." gives 0.
double LeadingNumber(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    neg = t[i] == '-';
    ++i;
    while (i < t.size() && t[i] == ' ') ++i;
  }
  double v = 0;
  bool any = false;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    v = v * 10 + (t[i] - '0');
    any = true;
    ++i;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      v += (t[i] - '0') * scale;
      scale /= 10;
      any = true;
      ++i;
    }
  }
  if (!any) return 0;
  return neg ? -v : v;
}

double RoundHalfEven(double v) { return std::nearbyint(v); }

namespace {
template <typename T>
T Clamp(double v) {
  v = RoundHalfEven(v);
  // Out-of-range values saturate: "70000" as int16 gives 32767.
  if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}
}  // namespace

int16_t LeadingInt16(std::string_view text) { return Clamp<int16_t>(LeadingNumber(text)); }
int32_t LeadingInt32(std::string_view text) { return Clamp<int32_t>(LeadingNumber(text)); }

}  // namespace qorvan::platform
