#include <cstdio>
#include <map>
#include <string>

#include "tools/admin/admin_command.h"

namespace qorvan::admin {
namespace {
struct Entry {
  std::string summary;
  CommandMain main;
};
std::map<std::string, Entry>& Commands() {
  static std::map<std::string, Entry> m;
  return m;
}
}  // namespace

AdminCommand::AdminCommand(const char* name, const char* summary, CommandMain main) {
  Commands()[name] = Entry{summary, std::move(main)};
}

Options::Options(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) == 0) {
      std::string name = a.substr(2), value;
      size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
        value = args[++i];
      }
      named_.emplace_back(name, value);
    } else {
      positional_.push_back(a);
    }
  }
}

bool Options::Has(const std::string& name) const {
  for (const auto& [n, v] : named_)
    if (n == name) return true;
  return false;
}

std::string Options::Get(const std::string& name, const std::string& fallback) const {
  for (const auto& [n, v] : named_)
    if (n == name) return v;
  return fallback;
}

std::vector<std::string> Options::GetAll(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : named_)
    if (n == name) out.push_back(v);
  return out;
}

}  // namespace qorvan::admin

int main(int argc, char** argv) {
  using qorvan::admin::Commands;
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    std::printf("usage: qorvan-admin COMMAND [options]\n\ncommands:\n");
    for (const auto& [name, e] : Commands()) std::printf("  %-10s %s\n", name.c_str(), e.summary.c_str());
    std::printf("\nThe system root is QORVAN_SYSROOT (default $HOME/.local/share/qorvan).\n");
    return argc < 2 ? 1 : 0;
  }
  auto it = Commands().find(argv[1]);
  if (it == Commands().end()) {
    std::fprintf(stderr, "qorvan-admin: unknown command '%s' (see --help)\n", argv[1]);
    return 1;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  return it->second.main(args);
}
