// qorvan-admin: the commands a user needs around the import on Linux, where the
// suite's other programs are absent.  Each command lives in a file of its own
// and registers itself here with a static AdminCommand object.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace qorvan::admin {

using CommandMain = std::function<int(const std::vector<std::string>& args)>;

struct AdminCommand {
  AdminCommand(const char* name, const char* summary, CommandMain main);
};

// Options of the form --name value / --name=value / --flag, in any order.
class Options {
 public:
  explicit Options(const std::vector<std::string>& args);
  bool Has(const std::string& name) const;
  std::string Get(const std::string& name, const std::string& fallback = "") const;
  std::vector<std::string> GetAll(const std::string& name) const;
  const std::vector<std::string>& Positional() const { return positional_; }

 private:
  std::vector<std::pair<std::string, std::string>> named_;
  std::vector<std::string> positional_;
};

}  // namespace qorvan::admin
