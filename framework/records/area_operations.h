// Lib_AREA: the operations through which the rest of the system reaches the
// record area of a table by its number — the record text or a stretch of it,
// the change flags, the record position, the key parts — plus the two
// operations that build records from the dictionary (PrepareNewRecord,
// SetKeyValue) and the process-wide current buffer.
//
// Reaching an area: the cached area (last found) when the table matches, with
// its NumBuffer brought to the current buffer; otherwise FindArea (area
// registry), which caches it.  A table without an area shows message 90042
// ("AREA", table) and the operation does nothing / gives an empty result.
// Texts are Windows-1252 bytes; positions are 1-based characters.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace qorvan {

class ClsRs;

// The area of table t (see above); nullptr, after message 90042, when none.
ClsRs* GetArea(int16_t t);

// ---- The initial key ---------------------------------------------------------

// The application's key hook (Hooks().initial_key, GetInitialKey of the
// procedure): the initial key of the current table for a key number; "" while
// the application installed none.
std::string InitialKey(int key_number);

// ---- Record text -------------------------------------------------------------

std::string GetValue(int16_t t);
// Value := text.  A non-empty text whose length differs from NRTABLEN(t) on a
// table that is not variable-length (IsTabTxt) shows message 90004 (%1 = t)
// first; the text is stored all the same.
void SetValue(int16_t t, const std::string& text);
// The text cut to `length`, or padded with NULs to it, then Value := text.
void SetValueFixed(int16_t t, const std::string& text, int length);
// Empties the buffer: filled length 0, image all NUL.
void ClearValue(int16_t t);
std::string GetValueMid(int16_t t, int position, int length);
// Replaces at most `length` characters from `position` with the text's (never
// beyond the record) and stores the result as Value.  Nothing for a position
// outside the record.
void SetValueMid(int16_t t, int position, int length, const std::string& text);
int32_t GetLenBuffer(int16_t t);
// GetDato of field d of the CURRENT table's field descriptor (position and
// folded type), read from the area of t with length n.  Loads the descriptor
// cells (GetFieldDescriptor).
std::string GetFieldData(int16_t t, int d, int n);
// The write counterpart: the text is unpacked by the field's type and written
// with LetDato and the descriptor's decimals.
void SetFieldData(int16_t t, int d, const std::string& text);

// ---- Flags, position, key parts ---------------------------------------------

bool IsAreaUpd(int16_t t);
void SetAreaUpd(int16_t t);
void ResetAreaUpd(int16_t t);
bool IsAreaIns(int16_t t);
void SetAreaIns(int16_t t);
void ResetAreaIns(int16_t t);
void SetBtrRecIdx(int16_t t, const std::string& position);
void ResetBtrRecIdx(int16_t t);  // four NULs
std::string GetBtrRecIdx(int16_t t);
// True when BtrRecIdx differs from the empty record position.
bool IsRecordRead(int16_t t);
void SetKeyPadre(int16_t t, const std::string& text);
void SetKeyCustom(int16_t t, const std::string& text);
std::string GetKeyPadre(int16_t t);
std::string GetKeyCustom(int16_t t);
std::string GetKeyMov(int16_t t);
// KeyMov := counter with leading zeros to the width of key 1's last segment
// (123 with width 5 gives "00123"; more digits are kept).
void SetKeyMov(int16_t t, int32_t counter);
void ClearKeys(int16_t t);  // the three key parts := ""

// ---- Records from the dictionary -------------------------------------------

// Current table := t.  Value := "I" + NRTABLEN(t) - 1 NULs with the initial
// key (InitialKey(1), at most the key length) written at the position of key
// 1's first segment.  Flags and BtrRecIdx untouched.  Without a key
// descriptor the key is not written; without a first segment (position 0)
// neither.
void PrepareNewRecord(int16_t t);
// Current table := t.  Writes the key text (for key 1 the initial key instead)
// as one stretch at key k's first segment, at most the key length.
void SetKeyValue(int16_t t, int k, const std::string& key);

// ---- Every area ------------------------------------------------------------------

// UcaseString := True on every area when `ucase`; NoWriteZero := True when
// `no_write_zero`; a false flag changes nothing.
void SetAreaOptions(bool ucase, bool no_write_zero);
// Current buffer := n (run context) and NumBuffer := n on every area.
void SetCurrentBuffer(int16_t n);

}  // namespace qorvan
