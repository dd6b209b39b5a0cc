// Print component: printed report PDFs that a viewer still needs.  xdg-open
// returns as soon as it has started the viewer, which opens the file later,
// so a PDF that was printed and is also shown cannot be removed when printing
// ends.  It is renamed as a viewer copy instead ("<name>.stampato.PDF"), and
// viewer copies older than a few minutes, long enough for any viewer to have
// opened them, are removed whenever a new report PDF is made.  Only the
// renamed copies are ever removed this way: the PDF the virtual printer keeps
// is the product and is never renamed.
#pragma once
#include <string>

namespace qorvan::platform {

// Renames the printed PDF at `pdf_path` (Windows or host path) as a viewer
// copy and returns the new path; `pdf_path` itself when it cannot be renamed
// (then it stays, as any PDF that was not printed does).
std::string MakeViewerCopy(const std::string& pdf_path);

// Removes the viewer copies in the folder of `pdf_path` whose last change is
// older than the lifetime.  Files that cannot be removed (another user's in a
// shared temporary folder) are left alone.
void RemoveOldViewerCopies(const std::string& pdf_path);

}  // namespace qorvan::platform
