/*
 * Gives access by table number to the record areas. Each operation resolves the area through
 * GetArea, which uses the registry cache or FindArea, then reads or writes one property of it;
 * with no area it does nothing or returns an empty value. Field reads and writes first load
 * descriptor d of the current table into the shared cells, then pass its position, folded type,
 * length and decimals to the area's GetDato or LetDato. PrepareNewRecord and SetKeyValue set the
 * current table before they ask the initial-key hook. SetCurrentBuffer and SetAreaOptions act on
 * every registered area.
 */
#include "framework/records/area_operations.h"

#include <algorithm>

#include "framework/util/framework_hooks.h"
#include "framework/util/run_context.h"
#include "framework/dictionary/descriptors.h"
#include "framework/dictionary/field_vectors.h"
#include "framework/records/area_registry.h"
#include "framework/records/record_area.h"
#include "framework/records/key_formation.h"
#include "framework/records/buffer_services.h"
#include "framework/util/numbered_messages.h"
#include "platform/coding.h"

namespace qorvan {
namespace {

// Key length of key k and position of its first segment, for table t's file.
void KeyPlace(int16_t t, int k, int& length, int& position) {
  // Descriptor keys are the 3-digit file number, the 2-digit key number and a 2-digit segment;
  // "00" names the key itself and "01" its first segment. File 4, key 1 gives "0040100" and
  // "0040101".
  const std::string file = FormatDigits(NRTABIDX(t), 3);
  const std::string key = FormatDigits(k, 2);
  const int ki = FindDesKey(file + key + "00");
  const int si = FindDesSeg(file + key + "01");
  // A descriptor that is not found gives 0, and a 0 length or position makes ReplaceStretch write
  // nothing.
  length = ki > 0 ? DesKeyAt(ki).keylen : 0;
  position = si > 0 ? DesSegAt(si).pos : 0;
}

// Mid$(r, position, length) = text: at most `length` characters of the text,
// never beyond r.
void ReplaceStretch(std::string& r, int position, int length, const std::string& text) {
  // A position of 0 or past the end of the record, or a length of 0 or less, leaves r as it is.
  if (position < 1 || static_cast<size_t>(position) > r.size() || length <= 0) return;
  const size_t at = static_cast<size_t>(position - 1);
  // n chars are replaced by n chars, so the record keeps its length. With r of 10 chars, position
  // 8, length 5 and text "ABCDEF": at = 7, n = min(5, 6, 3) = 3, and "ABC" goes into chars 8 to
  // 10.
  const size_t n = std::min({static_cast<size_t>(length), text.size(), r.size() - at});
  r.replace(at, n, text, 0, n);
}

}  // namespace

ClsRs* GetArea(int16_t t) {
  // Fast path: the cached area serves the same table again and is moved to the current buffer only
  // when the cached buffer number differs.
  if (ClsRs* cached = CachedArea(); cached && t == CachedTable()) {
    if (GetCurrentBuffer() != CachedBuffer()) cached->SetNumBuffer(GetCurrentBuffer());
    return cached;
  }
  ClsRs* area = FindArea(GetCurrentBuffer(), t, 0);
  if (!area) ShowIndexError("AREA", t);
  return area;
}

std::string InitialKey(int key_number) {
  // Gives "" when no hook is installed.
  return Hooks().initial_key ? Hooks().initial_key(key_number) : std::string();
}

// ---- Record text ---------------------------------------------------------------

std::string GetValue(int16_t t) {
  ClsRs* a = GetArea(t);
  return a ? a->Value() : std::string();
}

void SetValue(int16_t t, const std::string& text) {
  if (!text.empty() && static_cast<int>(text.size()) != NRTABLEN(t) && !IsTabTxt(t))
    ShowMessage(90004, std::to_string(t));
  if (ClsRs* a = GetArea(t)) a->SetValue(text);
}

void SetValueFixed(int16_t t, const std::string& text, int length) {
  std::string v = text;
  // A negative length gives an empty text. "AB" with length 4 becomes "AB" plus two NULs; "ABCDE"
  // with length 3 becomes "ABC".
  v.resize(static_cast<size_t>(std::max(length, 0)), '\0');
  if (ClsRs* a = GetArea(t)) a->SetValue(v);
}

void ClearValue(int16_t t) {
  if (ClsRs* a = GetArea(t)) a->SetValue(std::string());
}

std::string GetValueMid(int16_t t, int position, int length) {
  ClsRs* a = GetArea(t);
  return a ? a->ValueMid(position, length) : std::string();
}

void SetValueMid(int16_t t, int position, int length, const std::string& text) {
  ClsRs* a = GetArea(t);
  if (!a) return;
  std::string r = a->Value();
  ReplaceStretch(r, position, length, text);
  a->SetValue(r);
}

int32_t GetLenBuffer(int16_t t) {
  ClsRs* a = GetArea(t);
  return a ? a->LenBuffer() : 0;
}

std::string GetFieldData(int16_t t, int d, int n) {
  // The descriptor has to be loaded first, because GetDato takes its position and type from the
  // shared cells.
  GetFieldDescriptor(d);
  const FieldDescriptor& fd = CurrentFieldDescriptor();
  ClsRs* a = GetArea(t);
  return a ? a->GetDato(fd.position, NormFieldType(fd.type), static_cast<int16_t>(n)) : std::string();
}

void SetFieldData(int16_t t, int d, const std::string& text) {
  GetFieldDescriptor(d);
  const FieldDescriptor fd = CurrentFieldDescriptor();
  ClsRs* a = GetArea(t);
  if (!a) return;
  const int16_t type = NormFieldType(fd.type);
  // Types 6, 7, 8/28 and 9 arrive as packed bytes: CVI, CVS, CVD and CVL unpack them into numbers
  // before LetDato. Every other type passes the text unchanged.
  switch (type) {
    case 6: a->LetDato(fd.position, platform::CVI(text), type, fd.length, fd.decimals); break;
    case 7: a->LetDato(fd.position, platform::CVS(text), type, fd.length, fd.decimals); break;
    case 8: case 28: a->LetDato(fd.position, platform::CVD(text), type, fd.length, fd.decimals); break;
    case 9: a->LetDato(fd.position, platform::CVL(text), type, fd.length, fd.decimals); break;
    default: a->LetDato(fd.position, text, type, fd.length, fd.decimals); break;
  }
}

// ---- Flags, position, key parts ------------------------------------------------

bool IsAreaUpd(int16_t t) {
  ClsRs* a = GetArea(t);
  return a && a->AreaUpd();
}
void SetAreaUpd(int16_t t) {
  if (ClsRs* a = GetArea(t)) a->SetAreaUpd(true);
}
void ResetAreaUpd(int16_t t) {
  if (ClsRs* a = GetArea(t)) a->SetAreaUpd(false);
}
bool IsAreaIns(int16_t t) {
  ClsRs* a = GetArea(t);
  return a && a->AreaIns();
}
void SetAreaIns(int16_t t) {
  if (ClsRs* a = GetArea(t)) a->SetAreaIns(true);
}
void ResetAreaIns(int16_t t) {
  if (ClsRs* a = GetArea(t)) a->SetAreaIns(false);
}
void SetBtrRecIdx(int16_t t, const std::string& position) {
  if (ClsRs* a = GetArea(t)) a->SetBtrRecIdx(position);
}
void ResetBtrRecIdx(int16_t t) {
  if (ClsRs* a = GetArea(t)) a->SetBtrRecIdx(ClsRs::kEmptyRecIdx);
}
std::string GetBtrRecIdx(int16_t t) {
  ClsRs* a = GetArea(t);
  return a ? a->BtrRecIdx() : ClsRs::kEmptyRecIdx;
}
bool IsRecordRead(int16_t t) {
  ClsRs* a = GetArea(t);
  return a && a->BtrRecIdx() != ClsRs::kEmptyRecIdx;
}
void SetKeyPadre(int16_t t, const std::string& text) {
  if (ClsRs* a = GetArea(t)) a->SetKeyPadre(text);
}
void SetKeyCustom(int16_t t, const std::string& text) {
  if (ClsRs* a = GetArea(t)) a->SetKeyCustom(text);
}
std::string GetKeyPadre(int16_t t) {
  ClsRs* a = GetArea(t);
  return a ? a->KeyPadre() : std::string();
}
std::string GetKeyCustom(int16_t t) {
  ClsRs* a = GetArea(t);
  return a ? a->KeyCustom() : std::string();
}
std::string GetKeyMov(int16_t t) {
  ClsRs* a = GetArea(t);
  return a ? a->KeyMov() : std::string();
}
void SetKeyMov(int16_t t, int32_t counter) {
  int width = 0, segment_count = 0;
  // The width from GetKeyMovLength sets the zero padding that FormatDigits applies.
  GetKeyMovLength(t, width, segment_count);
  if (ClsRs* a = GetArea(t)) a->SetKeyMov(FormatDigits(counter, width));
}
void ClearKeys(int16_t t) {
  if (ClsRs* a = GetArea(t)) {
    a->SetKeyPadre("");
    a->SetKeyCustom("");
    a->SetKeyMov("");
  }
}

// ---- Records from the dictionary ---------------------------------------------

void PrepareNewRecord(int16_t t) {
  SetCurrentTable(t);
  int length = 0, position = 0;
  KeyPlace(t, 1, length, position);
  const int len = NRTABLEN(t);
  // One "I" then NRTABLEN - 1 NULs; a length of 5 gives "I" plus four NULs, and a length of 0 or 1
  // gives just "I".
  std::string r = "I" + std::string(static_cast<size_t>(std::max(len - 1, 0)), '\0');
  ReplaceStretch(r, position, length, InitialKey(1));
  if (ClsRs* a = GetArea(t)) a->SetValue(r);
}

void SetKeyValue(int16_t t, int k, const std::string& key) {
  SetCurrentTable(t);
  int length = 0, position = 0;
  KeyPlace(t, k, length, position);
  ClsRs* a = GetArea(t);
  if (!a) return;
  std::string r = a->Value();
  // For key 1 the key argument is ignored and the hook's initial key is written.
  ReplaceStretch(r, position, length, k == 1 ? InitialKey(1) : key);
  a->SetValue(r);
}

// ---- Every area ----------------------------------------------------------------

void SetAreaOptions(bool ucase, bool no_write_zero) {
  for (ClsRs* a : AreaList()) {
    // Besides the two flags, each area's NumBuffer is brought to the current buffer.
    a->SetNumBuffer(GetCurrentBuffer());
    if (ucase) a->SetUcaseString(true);
    if (no_write_zero) a->SetNoWriteZero(true);
  }
}

void SetCurrentBuffer(int16_t n) {
  SetCurrentBufferNumber(n);
  for (ClsRs* a : AreaList()) a->SetNumBuffer(n);
}

}  // namespace qorvan
