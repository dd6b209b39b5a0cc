// qv-dictbuild: builds the dictionary files of every procedure set from the
// readable source.  Run by the build:
//
//   qv-dictbuild <source folder> <output folder>
//
// Reads every *.dict file of the source folder (in name order), checks the
// whole dictionary and, only when nothing is refused, writes the generated
// files into the output folder (each written whole through a temporary file).
// Exit status: 0 built, 1 the source was refused (one line per problem on
// standard error), 2 wrong arguments or a file that could not be read or
// written.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tools/dictbuild/dict_checker.h"
#include "tools/dictbuild/dict_parser.h"
#include "tools/dictbuild/dict_writer.h"

namespace {

constexpr char kTool[] = "qv-dictbuild";

void Say(FILE* to, const std::string& text) { std::fprintf(to, "%s: %s\n", kTool, text.c_str()); }

// The platform resolves a relative path against the emulated workstation's
// current folder; the build hands host paths, so anchor them here.
std::string HostFolder(const std::string& arg) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(arg, ec);
  std::string s = ec ? arg : p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qorvan;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <source folder> <output folder>\n", kTool);
    return 2;
  }
  const std::string source = HostFolder(argv[1]);
  const std::string output = HostFolder(argv[2]);

  std::vector<std::string> names = platform::FindFiles(source + "/*.dict");
  if (names.empty()) {
    Say(stderr, "no *.dict source file in " + source);
    return 2;
  }
  dictbuild::Dictionary dict;
  std::vector<dictbuild::Diagnostic> problems;
  for (const auto& name : names) {
    std::string text;
    if (!platform::ReadWholeFile(source + "/" + name, text)) {
      Say(stderr, "cannot read " + source + "/" + name);
      return 2;
    }
    dictbuild::ParseSource(name, text, dict, problems);
  }
  // Cross-statement rules only make sense on a source that was read whole.
  if (problems.empty()) problems = dictbuild::CheckDictionary(dict);
  if (!problems.empty()) {
    for (const auto& p : problems) Say(stderr, dictbuild::FormatDiagnostic(p));
    Say(stderr, std::to_string(problems.size()) + " problem(s) in " + source +
                    "; no dictionary file written");
    return 1;
  }

  if (!platform::MakeDirs(output)) {
    Say(stderr, "cannot create " + output);
    return 2;
  }
  for (const auto& file : dictbuild::RenderDictionary(dict)) {
    if (!platform::WriteFileAtomic(output + "/" + file.name, file.data)) {
      Say(stderr, "cannot write " + output + "/" + file.name);
      return 2;
    }
  }
  for (const auto& set : dict.Sets()) {
    int tables = 0, fields = 0, files = 0;
    for (const auto& t : dict.tables) {
      if (t.set == set) ++tables, fields += static_cast<int>(t.fields.size());
    }
    for (const auto& f : dict.files) files += f.set == set;
    Say(stdout, set + ": " + std::to_string(files) + " files, " + std::to_string(tables) +
                    " tables, " + std::to_string(fields) + " fields");
  }
  return 0;
}
