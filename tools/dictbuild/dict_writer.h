// Renders a checked dictionary into the files the program loads: per set S
// the XML files FIL_S, IND_S, TAB_S, CMB_S and the binary field vector VET_S
// and index ILI_S, plus the field-code dictionary CODCAMPIQVD.XML of every
// archive table.  The output is a pure function of the model, so a rebuild
// from the same source gives the same bytes.
#pragma once
#include <string>
#include <vector>

#include "tools/dictbuild/dict_model.h"

namespace qorvan::dictbuild {

struct OutputFile {
  std::string name;  // "FIL_CER.XML", "VET_QVD.TAB" ...
  std::string data;
};

// Field descriptors in the vector file are 8 bytes; the index holds one
// (first, count) pair of 32-bit numbers for each table number 1 to 999.
constexpr int kDescriptorSize = 8;
constexpr int kIndexTables = 999;

// Every file of every set, in a fixed order.  Expects a dictionary that
// CheckDictionary accepted; changes nothing.
std::vector<OutputFile> RenderDictionary(const Dictionary& dict);

}  // namespace qorvan::dictbuild
