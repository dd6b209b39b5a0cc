// The encodings qorvan-admin takes text files in (the CSV files of
// `reference load`) and their conversion to Windows-1252, the code page the
// archives and reference tables keep: UTF-8, with or without a byte-order
// mark, or Windows-1252 when the user says so.  Input that is not valid in
// the encoding it is read in, or that holds a character Windows-1252 has no
// place for, is refused with its line number instead of being stored
// garbled.
#pragma once
#include <string>

namespace qorvan::admin {

enum class TextEncoding { kUtf8, kWindows1252 };

// "utf-8" / "utf8", "windows-1252" / "cp1252" (any case); false for others.
bool ParseTextEncoding(const std::string& name, TextEncoding& out);

// `bytes` read in `encoding`, as Windows-1252 text (a leading UTF-8
// byte-order mark dropped).  False with `error` ("line N: ...", lines
// counted by LF) at the first byte sequence that is not valid in the
// encoding, the first character without a place in Windows-1252, a control
// character other than tab, CR and LF, a UTF-16 file, or a UTF-8 byte-order
// mark on a file said to be Windows-1252.
bool DecodeToCp1252(const std::string& bytes, TextEncoding encoding, std::string& out, std::string& error);

}  // namespace qorvan::admin
