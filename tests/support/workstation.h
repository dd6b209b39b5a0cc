// Test support shared by the end-to-end tests that run the real programs: the
// install command of a test workstation and the decoding of `qorvan-admin dump`
// images.  Header only, so this folder builds no test executable of its own.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

namespace qorvan::testing {

// qorvan-admin install of a test workstation: program drive C, archive drive D,
// root MERA-STD, user 5, the generated dictionary; on PostgreSQL the server of
// QV_PG_* with database `pg_database`.
inline std::vector<std::string> InstallCommand(bool postgres, const std::string& pg_database) {
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  std::vector<std::string> install = {std::string(QV_BINARY_DIR) + "/tools/qorvan-admin",
                                      "install",
                                      "--program-drive", "C",
                                      "--archive-drive", "D",
                                      "--root", "MERA-STD",
                                      "--admin", "AMMINISTRATORE",
                                      "--admin-password", "Adm-Test-7731",
                                      "--user", "5:OPERATORE:Op-Test-5521:STUDIO5",
                                      "--access-code", "318274",
                                      "--dictionary", std::string(QV_DICTIONARY_OUT)};
  if (postgres) {
    for (const std::string& s : {std::string("--postgres"), env("QV_PG_HOST") + ":" + env("QV_PG_PORT"),
                                 std::string("--pg-user"), env("QV_PG_USER"), std::string("--pg-password"),
                                 env("QV_PG_PASSWORD"), std::string("--pg-database"), pg_database})
      install.push_back(s);
  }
  return install;
}

// Decodes the JSON string of a dump line starting at `at` (just after its
// opening quote): every code point is one record byte.  `beyond_byte` is set
// when a code point above U+00FF was met (it cannot be a record byte).
inline std::string DumpStringBytes(const std::string& line, size_t at, bool* beyond_byte = nullptr) {
  std::string out;
  while (at < line.size() && line[at] != '"') {
    unsigned char c = static_cast<unsigned char>(line[at]);
    unsigned code = 0;
    if (c == '\\') {
      char e = line[at + 1];
      at += 2;
      switch (e) {
        case 'u': code = static_cast<unsigned>(std::stoul(line.substr(at, 4), nullptr, 16)); at += 4; break;
        case 'n': code = '\n'; break;
        case 'r': code = '\r'; break;
        case 't': code = '\t'; break;
        case 'b': code = '\b'; break;
        case 'f': code = '\f'; break;
        default: code = static_cast<unsigned char>(e); break;
      }
    } else if (c < 0x80) {
      code = c;
      ++at;
    } else {
      if ((c & 0xE0) != 0xC0 && beyond_byte) *beyond_byte = true;
      code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(line[at + 1]) & 0x3Fu);
      at += 2;
    }
    if (code > 0xFF && beyond_byte) *beyond_byte = true;
    out += static_cast<char>(code);
  }
  return out;
}

}  // namespace qorvan::testing
