// Default printer (qorvan.ini, then CUPS), lp and xdg-open.
#include "platform/print/printer.h"

#include <cups/cups.h>

#include <cstdio>

#include "platform/cp1252.h"
#include "platform/profile.h"
#include "platform/sysroot.h"
#include "platform/system.h"

namespace qorvan::platform {
namespace {
// lp only hands the file to the spooler; a minute means the spooler hangs.
constexpr int kLpTimeoutMs = 60000;
}  // namespace

// The qorvan.ini value wins over CUPS. GetProfileString with a size of 256 keeps at most 255
// characters of it.
std::string DefaultPrinterName() {
  std::string name = GetProfileString("Printer", "Default", "", 256, SystemRoot() + "/qorvan.ini");
  if (!name.empty()) return name;
  // A null name asks CUPS for the default destination. The single destination returned is freed
  // with cupsFreeDests(1, ...).
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (!dest) return "";
  name = dest->name ? Utf8ToCp1252(dest->name) : std::string();
  cupsFreeDests(1, dest);
  return name;
}

// Compared upper-cased, so "pdf" and "Pdf" match too.
bool IsVirtualPdfPrinter(const std::string& printer) { return Upper(printer) == "PDF"; }

bool SendToPrinter(const std::string& printer, const std::string& pdf_path, std::string& error) {
  error.clear();
  // As handled here, 0 is success, -1 means lp could not start, -2 means the timeout passed, and
  // any other value is lp's exit code.
  int rc = RunProcess({"lp", "-d", Cp1252ToUtf8(printer), HostPath(pdf_path)}, kLpTimeoutMs);
  if (rc == 0) return true;
  if (rc == -1) error = "Impossibile avviare lp per la stampante " + printer;
  else if (rc == -2) error = "lp non ha risposto entro il tempo per la stampante " + printer;
  else error = "Stampa su " + printer + " non riuscita (lp: codice " + std::to_string(rc) + ")";
  return false;
}

bool DisplayAvailable() { return !GetEnv("DISPLAY").empty() || !GetEnv("WAYLAND_DISPLAY").empty(); }

void ShowDocument(const std::string& path) {
  std::string host = HostPath(path);
  // When there is no display, or the spawn returns no positive id, the host path goes to standard
  // output and is flushed at once, so a reader of the pipe sees it immediately.
  if (DisplayAvailable() && SpawnDetached({"xdg-open", host}) > 0) return;
  std::fprintf(stdout, "%s\n", host.c_str());
  std::fflush(stdout);
}

}  // namespace qorvan::platform
