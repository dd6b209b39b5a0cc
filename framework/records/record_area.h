// ClsRs: the record area — the in-memory image of one record of one archive
// table, with its change flags, its record position and the three parts of
// its key 1.  Every field is reached by position: `iPrg` is 2 x (character
// position - 1) (always even, halved here), lengths count characters.  The
// image is held as bytes, one byte per character, so a packed number takes as
// many characters as it has bytes.
//
// Encodings: text and numeric text (blank-padded), Integer (2, little-endian),
// Long (4), Single (4, binary32), Double (8, binary64), dates stored year first
// (YYMM, YYMMDD, YYYYMMDD) and given day first, memo (raw).  A NUL reads as a
// blank in texts and dates.  Every field write compares before it writes and
// sets AreaUpd and AreaIns only when the image changes.
//
// Each area has two buffers (1 and 2) in one block handed to Init: buffer 1 at
// the start, buffer 2 `len` bytes after it (2 x len bytes in all; the block is
// the caller's, the area never frees it).  Members act on the current buffer.
// Field access copies only the field's bytes: nothing parses the record.
// Positions or lengths reaching beyond the record read as NUL (so as blanks in
// texts) and are not written.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qorvan {

class ClsRs {
 public:
  ClsRs();

  // Binds the area to its storage (2 x intLenTable bytes) and table.  Both
  // buffers start empty (filled length 0); the storage is used as it is.
  void Init(char* lPointerInitArray, int16_t intLenTable, int16_t intNumTabella, int16_t intNumCampi,
            int16_t intPrgLenDoc);

  // ---- Flags and key parts of the current buffer --------------------------
  bool AreaUpd() const { return cur().area_upd; }
  void SetAreaUpd(bool value) { cur().area_upd = value; }
  bool AreaIns() const { return cur().area_ins; }
  void SetAreaIns(bool value) { cur().area_ins = value; }
  const std::string& KeyMov() const { return cur().key_mov; }
  void SetKeyMov(const std::string& data) { cur().key_mov = data; }
  const std::string& KeyCustom() const { return cur().key_custom; }
  void SetKeyCustom(const std::string& data) { cur().key_custom = data; }
  const std::string& KeyPadre() const { return cur().key_padre; }
  void SetKeyPadre(const std::string& data) { cur().key_padre = data; }
  // Four characters; four NULs (kEmptyRecIdx) = no record read.  A let is
  // blank-padded or cut to 4.
  const std::string& BtrRecIdx() const { return cur().btr_rec_idx; }
  void SetBtrRecIdx(const std::string& data);

  // ---- Area settings ---------------------------------------------------------
  void SetUcaseString(bool value) { ucase_string_ = value; }
  bool UcaseString() const { return ucase_string_; }
  void SetNoWriteZero(bool value) { no_write_zero_ = value; }
  bool NoWriteZero() const { return no_write_zero_; }
  // Buffer 1 or 2; any other number is ignored.
  void SetNumBuffer(int16_t buffer);
  int16_t NumBuffer() const { return num_buffer_; }
  int16_t Numcampi() const { return num_campi_; }
  int16_t NumTabella() const { return num_tabella_; }
  int16_t Len() const { return len_; }

  // ---- Text fields -----------------------------------------------------------
  // iLen characters, NULs as blanks, upper-cased by the code page's table when
  // UcaseString is set.  bNumAscii plays no part in reading.
  std::string CampoString(int16_t iPrg, int16_t iLen, bool bNumAscii = false) const;
  // Writes sValue blank-padded / cut to iLen.  With NoWriteZero and bNumAscii a
  // value whose leading number is 0 becomes empty first.  sValue is changed as
  // the caller's variable: emptied that way and NULs turned to blanks (not
  // padded).  Equal field (exact): nothing written, flags unchanged.
  void LetCampoString(int16_t iPrg, int16_t iLen, bool bNumAscii, std::string& sValue);

  // ---- Packed numbers ----------------------------------------------------------
  int16_t CampoInteger(int16_t iPrg) const;
  void LetCampoInteger(int16_t iPrg, int16_t iValue);
  int32_t CampoLong(int16_t iPrg) const;
  void LetCampoLong(int16_t iPrg, int32_t lValue);
  // Always rounded to iDec (RoundToDecimals).
  float CampoSingle(int16_t iPrg, int16_t iDec) const;
  // Compared with the current value read with iDec; stored unrounded.
  void LetCampoSingle(int16_t iPrg, int16_t iDec, float fValue);
  // Rounded to iDec unless bAllDecimali.
  double CampoDouble(int16_t iPrg, int16_t iDec, bool bAllDecimali) const;
  // Equal when FormatValue(current) == FormatValue(new); stored unrounded.
  void LetCampoDouble(int16_t iPrg, int16_t iDec, bool bAllDecimali, double dValue);

  // ---- Dates and memo ------------------------------------------------------------
  // Day first outside (DDMMYYYY, DDMMYY, MMYY), year first in the image; other
  // lengths are not reordered.  No upper-casing.
  std::string CampoDate(int16_t iPrg, int16_t iLen) const;
  // sValue: NULs turned to blanks (not padded) as the caller's variable.
  void LetCampoDate(int16_t iPrg, int16_t iLen, std::string& sValue);
  // Raw characters, NULs kept.
  std::string CampoMemo(int16_t iPrg, int16_t iLen) const;
  // Compared unchanged; when different, iLen characters of the value (a shorter
  // value leaves the rest of the field as it was) are copied.
  void LetCampoMemo(int16_t iPrg, int16_t iLen, const std::string& sValue);

  // ---- Fields with allowed values ------------------------------------------------
  std::string CampoComboString(int16_t iIp, int16_t iPrg, int16_t iLen, bool bNumAscii = false) const;
  // The padded value passes CheckComboValue(NumTabella, iIp) first; sValue ends
  // up holding the value that was written (refused values: the first allowed).
  void LetCampoComboString(int16_t iIp, int16_t iPrg, int16_t iLen, bool bNumAscii, std::string& sValue);
  int16_t CampoComboInteger(int16_t iIp, int16_t iPrg) const;
  // iValue is changed to the value written (the first allowed one when refused).
  void LetCampoComboInteger(int16_t iIp, int16_t iPrg, int16_t& iValue);

  // ---- By type code ------------------------------------------------------------
  // 1, 2, 4, 10: text (NULs as blanks, no upper-casing); 6, 7, 8, 9, 28: the raw
  // 2, 4, 8, 4, 8 packed characters; 11: date read; 12: memo read; other: "".
  std::string GetDato(int16_t iPrg, int16_t iTipo, int16_t iLen) const;
  // Writes vDato by type code: texts (bNumAscii False), 6 Integer (round half
  // to even, clamped), 7 Single with iDec, 8 Double unrounded compare, 28
  // Double rounded compare, 9 Long, 11 date, 12 memo; other codes: nothing.
  // A text given for a number is read by its leading number; a number given
  // for a text field is written as its plain decimal text.
  void LetDato(int16_t iPrg, const std::string& vDato, int16_t iTipo, int16_t iLen, int16_t iDec);
  void LetDato(int16_t iPrg, double vDato, int16_t iTipo, int16_t iLen, int16_t iDec);

  // ---- Whole record --------------------------------------------------------------
  // Filled length plus the variable part (tables with a length-of-document field).
  int32_t LenBuffer() const;
  // "" for an empty buffer; otherwise the filled length: the image (NULs
  // included), blanks past the record length, then the variable part.
  std::string Value() const;
  // The same as Value().substr(start - 1, count) (start 1-based) without
  // building the whole record.  "" for start < 1.
  std::string ValueMid(int32_t start, int32_t count) const;
  // Stores a whole record; an empty text empties the buffer (image all NUL).
  // A shorter text leaves NULs after it.  Never touches the flags.
  void SetValue(const std::string& sNewValue);
  const std::string& VarField() const { return cur().var_field; }
  void SetVarField(const std::string& data) { cur().var_field = data; }
  // The Long at the length-of-document offset (a changing write sets the flags).
  int32_t LenDoc() const { return CampoLong(prg_len_doc_); }
  void SetLenDoc(int32_t lValue) { LetCampoLong(prg_len_doc_, lValue); }

  // The empty record position: four NUL characters.
  static const std::string kEmptyRecIdx;

 private:
  struct BufferState {
    bool area_upd = false;
    bool area_ins = false;
    std::string btr_rec_idx;
    std::string key_padre, key_custom, key_mov;
    int32_t filled = 0;
    std::string var_field;
  };

  BufferState& cur() { return state_[num_buffer_ - 1]; }
  const BufferState& cur() const { return state_[num_buffer_ - 1]; }
  char* image() const { return block_ + static_cast<size_t>(num_buffer_ - 1) * static_cast<size_t>(len_); }
  // Copies n bytes of the image from character `pos` (0-based); bytes outside
  // the record are NUL.
  void ReadBytes(int32_t pos, int32_t n, char* out) const;
  void WriteBytes(int32_t pos, int32_t n, const char* in);
  // Text compare-before-write: `value` (already NUL-free) padded to iLen.
  void WriteText(int32_t pos, int32_t n, std::string_view value);
  // Sets AreaUpd and AreaIns and writes (the callers compared first).
  void WriteChanged(int32_t pos, int32_t n, const char* bytes);

  char* block_ = nullptr;
  int16_t len_ = 0;
  int16_t num_tabella_ = 0;
  int16_t num_campi_ = 0;
  int16_t prg_len_doc_ = 0;
  int16_t num_buffer_ = 1;
  bool ucase_string_ = false;
  bool no_write_zero_ = false;
  BufferState state_[2];
};

}  // namespace qorvan
