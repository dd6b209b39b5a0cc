/*
 * Formats the lines of the fixed-width transfer report and writes each one with a single
 * File::Write call, ending every line in CR LF. WriteReportLine picks the layout from the code:
 * the header block with the current date and time, a transferred line with the C.U. number and an
 * X, or a not-transferred line whose message column holds the reason text from ReportReasonText.
 * Two more writers add a line for a store write failure with its status and a line for a file left
 * out. Keys lose their leading blanks, and each column is padded or cut to its width so it lines
 * up under the rule.
 */
#include "app/transfer_report.h"

#include <cmath>
#include <cstdio>

#include "platform/system.h"

namespace qorvan {
namespace {

// These are the widths between the bars of kRule: 23 for the tax-code column and 59 for the
// message column.
constexpr size_t kKeyWidth = 23;
constexpr size_t kMessageWidth = 59;
constexpr const char* kRule =
    "+------+-----------------------+----+-----------------------------------------------------------+";
constexpr const char* kEol = "\r\n";

// Pads with blanks or cuts: "ABC" at width 2 becomes "AB".
std::string Fit(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string KeyColumn(const std::string& key) {
  // Only leading blanks are removed; a key made only of blanks becomes an empty, padded column.
  size_t first = key.find_first_not_of(' ');
  return Fit(first == std::string::npos ? std::string() : key.substr(first), kKeyWidth);
}

// Labels are two characters wide; a label of another width would shift the
// columns of the whole line.
std::string LabelColumn(const std::string& label) { return Fit(label, 2); }

// The number in plain decimal digits, as text conversion writes a Double.
std::string PlainNumber(double v) {
  char buf[64];
  // Whole values below 1e15 print with no exponent or decimals; every other value uses 15
  // significant digits.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", v);
  else
    std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// " nnnn " for four digits, " nnnnn" for five (payee lines).
std::string NumberColumn(double number, bool payee) {
  const size_t digits = payee ? 5 : 4;
  // Zeros go in front, then the last digits are kept: 42 gives " 0042 " on a declaration line and
  // " 00042" on a payee line.
  std::string text = std::string(digits, '0') + PlainNumber(number);
  text = text.substr(text.size() - digits) + " ";
  return " " + text.substr(0, 5);
}

}  // namespace

const char* ReportReasonText(int code) {
  switch (code) {
    case kReportPayeeArchiveFull: return "Archivio Percipienti pieno";
    case kReportLockedByOther: return "Altro utente attivo";
    case kReportPeriodMissing: return "Periodo denuncia assente";
    case kReportNoDeclaration: return "Codice fiscale inesistente in archivio CU";
    case kReportDeclarationArchiveFull: return "Archivio Dichiarazioni pieno";
    case kReportTaxCodeTooLong: return "Codice fiscale troppo lungo per il soggetto";
    default: return "";
  }
}

namespace {

std::string HeaderLines() {
  const platform::DateTime now = platform::Now();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "DATA: %02d/%02d/%04d ORA: %02d:%02d", now.day, now.month, now.year, now.hour,
                now.minute);
  std::string out;
  out += " IMPORT MENSILIZZAZIONE DA CONTABILITA'/PAGHE" + std::string(24, ' ') + stamp + kEol;
  out += Fit(" * = DATI TRASFERITI (A = CU-ANA; P = PERC-ANA; M1 = CU-MEN1; M2 = CU-MEN2)", 97) + kEol;
  out += Fit(" X = TRASFERIMENTO ESEGUITO", 97) + kEol;
  out += std::string(kRule) + kEol;
  out += std::string("| C.U. |CODICE FISCALE         |*  X|MANCATO TRASFERIMENTO: QUADRI NON TRASFERITI/NON AGGIORNATI|") +
         kEol;
  out += std::string(kRule) + kEol;
  return out;
}

std::string NotTransferredLine(const std::string& key_column, const std::string& label, const std::string& reason) {
  return "| ---- |" + key_column + "|" + LabelColumn(label) + "  |" + Fit(reason, kMessageWidth) + "|" + kEol;
}

}  // namespace

bool WriteReportLine(platform::File& report, double number, int code, const std::string& label, std::string& key) {
  std::string text;
  switch (code) {
    case kReportHeader:
      text = HeaderLines();
      break;
    case kReportTransferred:
      // The trimmed, padded key is also written back to the caller's string.
      key = KeyColumn(key);
      // The payee number width is used only when the label is exactly "P " with a trailing blank.
      text = "|" + NumberColumn(number, label == "P ") + "|" + key + "|" + LabelColumn(label) + " X|" +
             std::string(kMessageWidth, ' ') + "|" + kEol;
      break;
    case kReportPayeeArchiveFull:
    case kReportLockedByOther:
    case kReportPeriodMissing:
    case kReportNoDeclaration:
    case kReportDeclarationArchiveFull:
    case kReportTaxCodeTooLong:
      key = KeyColumn(key);
      text = NotTransferredLine(key, label, ReportReasonText(code));
      break;
    case kReportFileWithExtension:
      text = NotTransferredLine(std::string(kKeyWidth, ' '), label, "Nome file sequenziali con estensione");
      break;
    // Unknown codes write nothing and return true.
    default:
      return true;
  }
  return report.Write(text);
}

bool WriteReportFailureLine(platform::File& report, const std::string& label, const std::string& key, int status) {
  return report.Write(
      NotTransferredLine(KeyColumn(key), label, "Errore scrittura archivio (stato " + std::to_string(status) + ")"));
}

bool WriteReportFileLeftOutLine(platform::File& report, const std::string& label, const std::string& file_name,
                                const std::string& reason) {
  return report.Write(NotTransferredLine(KeyColumn(file_name), label, reason));
}

}  // namespace qorvan
