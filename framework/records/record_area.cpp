/*
 * ClsRs keeps one record of one table as bytes in a caller-owned block split into two buffers,
 * with a BufferState per buffer holding the change flags, record position, key parts, filled
 * length and variable part. Every field read goes through ReadBytes at character iPrg / 2 and
 * decodes the bytes. Every write either compares in place (WriteText) or reads the field back
 * first, and only a real change reaches WriteChanged, which raises both flags. LetDato routes by
 * type code to these typed setters, turning texts into numbers and numbers into texts. Until Init
 * binds a block, reads give NULs and writes do nothing.
 */
#include "framework/records/record_area.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/dictionary/descriptors.h"
#include "framework/records/buffer_services.h"
#include "framework/util/leading_number.h"
#include "platform/coding.h"
#include "platform/cp1252.h"

namespace qorvan {
namespace {

// Turns an iPrg into a 0-based character offset: iPrg 10 gives offset 5, the sixth character.
constexpr int32_t Char(int16_t iPrg) { return iPrg / 2; }
// Negative lengths become 0 before they size a string or a memset, where a negative value
// converted to size_t would be enormous.
constexpr int32_t NonNegative(int32_t n) { return n < 0 ? 0 : n; }

void NulsToBlanks(std::string& s) { std::replace(s.begin(), s.end(), '\0', ' '); }

// Day-first text <-> year-first image.  `to_image` picks the direction; the
// tables give, for each output piece, its start (0-based) and length in the input.
std::string ReorderDate(const std::string& v, bool to_image) {
  struct Piece {
    int start, len;
  };
  // Traced for eight characters: writing "25121999" takes pieces 4+4, 2+2 and 0+2 to give
  // "19991225", and reading that image takes 6+2, 4+2 and 0+4 to give "25121999" back. For four
  // characters the third piece is empty, so "1299" becomes "9912".
  static constexpr Piece kW8[] = {{4, 4}, {2, 2}, {0, 2}}, kR8[] = {{6, 2}, {4, 2}, {0, 4}};
  static constexpr Piece kW6[] = {{4, 2}, {2, 2}, {0, 2}}, kR6[] = {{4, 2}, {2, 2}, {0, 2}};
  static constexpr Piece kW4[] = {{2, 2}, {0, 2}, {0, 0}}, kR4[] = {{2, 2}, {0, 2}, {0, 0}};
  const Piece* pieces = nullptr;
  // Only the text's length chooses the layout; any length other than 8, 6 or 4 comes back
  // unchanged.
  switch (v.size()) {
    case 8: pieces = to_image ? kW8 : kR8; break;
    case 6: pieces = to_image ? kW6 : kR6; break;
    case 4: pieces = to_image ? kW4 : kR4; break;
    default: return v;
  }
  std::string out;
  out.reserve(v.size());
  for (int i = 0; i < 3; ++i) out.append(v, static_cast<size_t>(pieces[i].start), static_cast<size_t>(pieces[i].len));
  return out;
}

template <typename T>
T ClampRound(double v) {
  // NaN gives 0; otherwise the value is rounded half to even and then pinned to the type's range,
  // so for int16_t 2.5 gives 2 and 40000.0 gives 32767.
  if (std::isnan(v)) return 0;
  v = RoundHalfEven(v);
  if (v < static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v > static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

}  // namespace

const std::string ClsRs::kEmptyRecIdx(4, '\0');

ClsRs::ClsRs() {
  // Both buffers start with the empty record position, so BtrRecIdx reads as no record read even
  // before Init.
  for (auto& s : state_) s.btr_rec_idx = kEmptyRecIdx;
}

void ClsRs::Init(char* lPointerInitArray, int16_t intLenTable, int16_t intNumTabella, int16_t intNumCampi,
                 int16_t intPrgLenDoc) {
  // The block is only remembered: it is neither copied, cleared nor freed here. A negative length
  // counts as 0, so every range check below then rejects all access.
  block_ = lPointerInitArray;
  len_ = intLenTable < 0 ? 0 : intLenTable;
  num_tabella_ = intNumTabella;
  num_campi_ = intNumCampi;
  prg_len_doc_ = intPrgLenDoc;
  num_buffer_ = 1;
  // Each buffer's flags, key parts, record position, filled length and variable part are reset,
  // and buffer 1 becomes current.
  for (auto& s : state_) s = BufferState{false, false, kEmptyRecIdx, "", "", "", 0, ""};
}

void ClsRs::SetBtrRecIdx(const std::string& data) {
  std::string v = data;
  // Blank-padded or cut to four characters: "AB" is stored as "AB" plus two blanks.
  v.resize(4, ' ');
  cur().btr_rec_idx = std::move(v);
}

void ClsRs::SetNumBuffer(int16_t buffer) {
  // Keeping num_buffer_ at 1 or 2 keeps the state_ index in cur() and the image offset in image()
  // inside their bounds.
  if (buffer == 1 || buffer == 2) num_buffer_ = buffer;
}

// ---- Raw access -----------------------------------------------------------------

void ClsRs::ReadBytes(int32_t pos, int32_t n, char* out) const {
  // The whole output is cleared first, so bytes outside the record, or all bytes without a block,
  // read as NUL. Only the overlap is copied: pos -2 and n 5 on a 10-byte record copy image bytes 0
  // to 2 into out[2] to out[4].
  std::memset(out, 0, static_cast<size_t>(NonNegative(n)));
  if (!block_ || pos >= len_ || n <= 0) return;
  int32_t from = std::max(pos, 0);
  int32_t to = std::min(pos + n, static_cast<int32_t>(len_));
  if (from < to) std::memcpy(out + (from - pos), image() + from, static_cast<size_t>(to - from));
}

void ClsRs::WriteBytes(int32_t pos, int32_t n, const char* in) {
  // Same clipping as ReadBytes; bytes that fall outside the record are dropped without notice.
  if (!block_ || pos >= len_ || n <= 0) return;
  int32_t from = std::max(pos, 0);
  int32_t to = std::min(pos + n, static_cast<int32_t>(len_));
  if (from < to) std::memcpy(image() + from, in + (from - pos), static_cast<size_t>(to - from));
}

void ClsRs::WriteText(int32_t pos, int32_t n, std::string_view value) {
  n = NonNegative(n);
  // Compare first, in place: an unchanged field costs no copy and no flag.
  bool equal = true;
  // A NUL in the image counts as a blank, as does a position outside the record. So a blank value
  // over a NUL-filled field is equal: "AB" over "AB\0\0" with n 4 writes nothing and sets no flag.
  const char* img = block_ ? image() : nullptr;
  for (int32_t i = 0; i < n && equal; ++i) {
    const char want = static_cast<size_t>(i) < value.size() ? value[static_cast<size_t>(i)] : ' ';
    const int32_t at = pos + i;
    char have = (img && at >= 0 && at < len_) ? img[at] : '\0';
    if (have == '\0') have = ' ';
    equal = want == have;
  }
  if (equal) return;
  // The value is cut to n characters and then blank-padded, exactly as the compare loop expected
  // it.
  std::string padded(value.substr(0, static_cast<size_t>(n)));
  padded.resize(static_cast<size_t>(n), ' ');
  WriteChanged(pos, n, padded.data());
}

void ClsRs::WriteChanged(int32_t pos, int32_t n, const char* bytes) {
  // Both flags are raised before the write, even when WriteBytes then drops bytes that fall
  // outside the record.
  cur().area_upd = true;
  cur().area_ins = true;
  WriteBytes(pos, n, bytes);
}

// ---- Text -------------------------------------------------------------------------

std::string ClsRs::CampoString(int16_t iPrg, int16_t iLen, bool) const {
  std::string s(static_cast<size_t>(NonNegative(iLen)), '\0');
  ReadBytes(Char(iPrg), iLen, s.data());
  for (auto& c : s) {
    // NUL bytes only become blanks; every other byte goes through the code page's upper-case table
    // when UcaseString is set.
    if (c == '\0') c = ' ';
    else if (ucase_string_) c = static_cast<char>(platform::UpperChar(static_cast<unsigned char>(c)));
  }
  return s;
}

void ClsRs::LetCampoString(int16_t iPrg, int16_t iLen, bool bNumAscii, std::string& sValue) {
  // sValue is the caller's variable, so the emptying and the NUL-to-blank change below are seen by
  // the caller.
  if (no_write_zero_ && bNumAscii && LeadingNumber(sValue) == 0) sValue.clear();
  NulsToBlanks(sValue);
  WriteText(Char(iPrg), iLen, sValue);
}

// ---- Packed numbers ---------------------------------------------------------------

int16_t ClsRs::CampoInteger(int16_t iPrg) const {
  char b[2];
  ReadBytes(Char(iPrg), 2, b);
  return platform::LoadI16(b);
}

void ClsRs::LetCampoInteger(int16_t iPrg, int16_t iValue) {
  // Reading back first keeps an unchanged value from raising AreaUpd and AreaIns; every numeric
  // setter follows the same pattern.
  if (CampoInteger(iPrg) == iValue) return;
  char b[2];
  platform::StoreI16(b, iValue);
  WriteChanged(Char(iPrg), 2, b);
}

int32_t ClsRs::CampoLong(int16_t iPrg) const {
  char b[4];
  ReadBytes(Char(iPrg), 4, b);
  return platform::LoadI32(b);
}

void ClsRs::LetCampoLong(int16_t iPrg, int32_t lValue) {
  if (CampoLong(iPrg) == lValue) return;
  char b[4];
  platform::StoreI32(b, lValue);
  WriteChanged(Char(iPrg), 4, b);
}

float ClsRs::CampoSingle(int16_t iPrg, int16_t iDec) const {
  char b[4];
  ReadBytes(Char(iPrg), 4, b);
  return static_cast<float>(RoundToDecimals(platform::LoadF32(b), iDec));
}

void ClsRs::LetCampoSingle(int16_t iPrg, int16_t iDec, float fValue) {
  // The current value is compared as read, that is rounded to iDec, against fValue as given.
  if (CampoSingle(iPrg, iDec) == fValue) return;
  char b[4];
  platform::StoreF32(b, fValue);
  WriteChanged(Char(iPrg), 4, b);
}

double ClsRs::CampoDouble(int16_t iPrg, int16_t iDec, bool bAllDecimali) const {
  char b[8];
  ReadBytes(Char(iPrg), 8, b);
  const double v = platform::LoadF64(b);
  return bAllDecimali ? v : RoundToDecimals(v, iDec);
}

void ClsRs::LetCampoDouble(int16_t iPrg, int16_t iDec, bool bAllDecimali, double dValue) {
  // Equality is decided on the FormatValue texts, and bAllDecimali picks whether the current value
  // is rounded to iDec before it is formatted. Two doubles that give the same text count as
  // unchanged.
  if (FormatValue(CampoDouble(iPrg, iDec, bAllDecimali)) == FormatValue(dValue)) return;
  char b[8];
  platform::StoreF64(b, dValue);  // the unrounded value
  WriteChanged(Char(iPrg), 8, b);
}

// ---- Dates and memo -----------------------------------------------------------------

std::string ClsRs::CampoDate(int16_t iPrg, int16_t iLen) const {
  std::string s(static_cast<size_t>(NonNegative(iLen)), '\0');
  ReadBytes(Char(iPrg), iLen, s.data());
  NulsToBlanks(s);
  return ReorderDate(s, false);
}

void ClsRs::LetCampoDate(int16_t iPrg, int16_t iLen, std::string& sValue) {
  NulsToBlanks(sValue);
  std::string v = sValue;
  // The value is padded to iLen before reordering, so the field length, not the value's own
  // length, picks the layout in ReorderDate.
  v.resize(static_cast<size_t>(NonNegative(iLen)), ' ');
  WriteText(Char(iPrg), iLen, ReorderDate(v, true));
}

std::string ClsRs::CampoMemo(int16_t iPrg, int16_t iLen) const {
  std::string s(static_cast<size_t>(NonNegative(iLen)), '\0');
  ReadBytes(Char(iPrg), iLen, s.data());
  return s;
}

void ClsRs::LetCampoMemo(int16_t iPrg, int16_t iLen, const std::string& sValue) {
  if (CampoMemo(iPrg, iLen) == sValue) return;
  // CampoMemo always returns iLen characters, so a value of any other length compares as different
  // and is written.
  WriteChanged(Char(iPrg), std::min(static_cast<int32_t>(sValue.size()), NonNegative(iLen)), sValue.data());
}

// ---- Allowed values ------------------------------------------------------------------

std::string ClsRs::CampoComboString(int16_t, int16_t iPrg, int16_t iLen, bool bNumAscii) const {
  return CampoString(iPrg, iLen, bNumAscii);
}

void ClsRs::LetCampoComboString(int16_t iIp, int16_t iPrg, int16_t iLen, bool bNumAscii, std::string& sValue) {
  // Order matters: zero clearing, blanks for NULs and padding to iLen all happen before
  // CheckComboValue, so the check sees the value as it would be stored.
  if (no_write_zero_ && bNumAscii && LeadingNumber(sValue) == 0) sValue.clear();
  NulsToBlanks(sValue);
  sValue.resize(static_cast<size_t>(NonNegative(iLen)), ' ');
  sValue = CheckComboValue(num_tabella_, iIp, iLen, sValue);
  LetCampoString(iPrg, iLen, bNumAscii, sValue);
}

int16_t ClsRs::CampoComboInteger(int16_t, int16_t iPrg) const { return CampoInteger(iPrg); }

void ClsRs::LetCampoComboInteger(int16_t iIp, int16_t iPrg, int16_t& iValue) {
  // The integer goes through MKI to its two packed characters, is checked as a text of length 2,
  // and is read back with CVI into the caller's iValue.
  iValue = platform::CVI(CheckComboValue(num_tabella_, iIp, 2, platform::MKI(iValue)));
  LetCampoInteger(iPrg, iValue);
}

// ---- By type code ----------------------------------------------------------------------

std::string ClsRs::GetDato(int16_t iPrg, int16_t iTipo, int16_t iLen) const {
  int32_t raw = 0;
  switch (iTipo) {
    case 1: case 2: case 4: case 10: {
      std::string s(static_cast<size_t>(NonNegative(iLen)), '\0');
      ReadBytes(Char(iPrg), iLen, s.data());
      NulsToBlanks(s);
      return s;
    }
    // Packed types return their raw bytes, not a number: 2 for Integer, 4 for Single and Long, and
    // 8 for both Double codes.
    case 6: raw = 2; break;
    case 7: case 9: raw = 4; break;
    case 8: case 28: raw = 8; break;
    case 11: return CampoDate(iPrg, iLen);
    case 12: return CampoMemo(iPrg, iLen);
    default: return std::string();
  }
  std::string s(static_cast<size_t>(raw), '\0');
  ReadBytes(Char(iPrg), raw, s.data());
  return s;
}

void ClsRs::LetDato(int16_t iPrg, const std::string& vDato, int16_t iTipo, int16_t iLen, int16_t iDec) {
  switch (iTipo) {
    case 1: case 2: case 4: case 10: {
      std::string v = vDato;
      LetCampoString(iPrg, iLen, false, v);
      return;
    }
    case 11: {
      std::string v = vDato;
      LetCampoDate(iPrg, iLen, v);
      return;
    }
    case 12: LetCampoMemo(iPrg, iLen, vDato); return;
    case 6: case 7: case 8: case 9: case 28:
      // A text given for a numeric type goes to the double overload as its leading number.
      LetDato(iPrg, LeadingNumber(vDato), iTipo, iLen, iDec);
      return;
    default: return;
  }
}

void ClsRs::LetDato(int16_t iPrg, double vDato, int16_t iTipo, int16_t iLen, int16_t iDec) {
  switch (iTipo) {
    // Integer and Long go through ClampRound, so an out-of-range value is stored as the type's
    // limit instead of wrapping.
    case 6: LetCampoInteger(iPrg, ClampRound<int16_t>(vDato)); return;
    case 7: LetCampoSingle(iPrg, iDec, static_cast<float>(vDato)); return;
    case 8: LetCampoDouble(iPrg, iDec, true, vDato); return;
    case 28: LetCampoDouble(iPrg, iDec, false, vDato); return;
    case 9: LetCampoLong(iPrg, ClampRound<int32_t>(vDato)); return;
    case 1: case 2: case 4: case 10: case 11: case 12:
      // Text, date and memo codes receive the number as its decimal text through the string
      // overload.
      LetDato(iPrg, NumberText(vDato), iTipo, iLen, iDec);
      return;
    default: return;
  }
}

// ---- Whole record -----------------------------------------------------------------------

int32_t ClsRs::LenBuffer() const {
  return cur().filled + (prg_len_doc_ != 0 ? static_cast<int32_t>(cur().var_field.size()) : 0);
}

std::string ClsRs::Value() const {
  const BufferState& s = cur();
  // r starts as filled blanks and only min(filled, len) image bytes are copied in. With len 8 and
  // filled 10 the result is 8 image bytes, 2 blanks, then the variable part when there is one.
  if (s.filled == 0) return std::string();
  std::string r(static_cast<size_t>(s.filled), ' ');
  const int32_t fixed = std::min(s.filled, static_cast<int32_t>(len_));
  if (fixed > 0) std::memcpy(r.data(), image(), static_cast<size_t>(fixed));
  if (prg_len_doc_ != 0) r += s.var_field;
  return r;
}

std::string ClsRs::ValueMid(int32_t start, int32_t count) const {
  const BufferState& s = cur();
  if (start < 1 || count <= 0 || s.filled == 0) return std::string();
  const int32_t var = prg_len_doc_ != 0 ? static_cast<int32_t>(s.var_field.size()) : 0;
  const int32_t total = s.filled + var;
  const int32_t from = start - 1;
  // Positions are 0-based from here: i below the fixed length reads the image, i at or past filled
  // reads the variable part, and any gap between them stays blank. With len 8, filled 8 and
  // variable part "XYZ", start 7 and count 4 give image bytes 6 and 7, then "XY".
  const int32_t to = std::min(total, from + count);
  if (from >= to) return std::string();
  std::string r(static_cast<size_t>(to - from), ' ');
  const int32_t fixed = std::min(s.filled, static_cast<int32_t>(len_));
  const char* img = image();
  for (int32_t i = from; i < to; ++i) {
    char& c = r[static_cast<size_t>(i - from)];
    if (i < fixed) c = img[i];
    else if (i >= s.filled) c = s.var_field[static_cast<size_t>(i - s.filled)];
  }
  return r;
}

void ClsRs::SetValue(const std::string& sNewValue) {
  BufferState& s = cur();
  // An empty buffer given an empty text is left exactly as it is, image included.
  if (s.filled == 0 && sNewValue.empty()) return;
  const size_t n = std::min(sNewValue.size(), static_cast<size_t>(len_));
  if (block_ && len_ > 0) {
    // A text shorter than the record leaves NULs after it, never the bytes of
    // the record that was there before.
    std::memset(image(), 0, static_cast<size_t>(len_));
    // Only the first len characters reach the image; any longer remainder is handled below.
    std::memcpy(image(), sNewValue.data(), n);
  }
  if (prg_len_doc_ != 0) {
    // With a length-of-document offset the fixed part counts as full whenever the text is
    // non-empty, even a short one.
    s.filled = sNewValue.empty() ? 0 : len_;
    s.var_field.clear();
    // LenDoc is read after the image was replaced, so the variable part's length comes from the
    // new record. With len 8 and a LenDoc of 3, a 12-character text keeps characters 9 to 11 as
    // the variable part.
    const int32_t doc = LenDoc();
    if (doc > 0 && sNewValue.size() > static_cast<size_t>(len_))
      s.var_field = sNewValue.substr(static_cast<size_t>(len_), static_cast<size_t>(doc));
  } else {
    // Without that offset the filled length is the text's own length, which may exceed len; Value
    // then pads the missing image bytes with blanks.
    s.filled = static_cast<int32_t>(std::min(sNewValue.size(), static_cast<size_t>(std::numeric_limits<int32_t>::max())));
  }
}

}  // namespace qorvan
