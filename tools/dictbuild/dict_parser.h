// Reader of the readable dictionary source (dictionary/source/*.dict; the
// format is described in dictionary/README.md).  It turns the statements of one
// source text into the model and reports every line it cannot read; the rules
// that span statements (overlaps, coverage, duplicates) are the checker's.
#pragma once
#include <string>
#include <vector>

#include "tools/dictbuild/dict_model.h"

namespace qorvan::dictbuild {

// Parses `text` (the contents of the source file `name`) and appends its files
// and tables to `dict`.  Returns false when a line could not be read; each such
// line adds one diagnostic to `errors`, and the rest of the text is still read
// so that one run reports every bad line.
bool ParseSource(const std::string& name, const std::string& text, Dictionary& dict,
                 std::vector<Diagnostic>& errors);

}  // namespace qorvan::dictbuild
