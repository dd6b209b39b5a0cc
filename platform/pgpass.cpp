// The workstation's PostgreSQL password file (see pgpass.h).
#include "platform/pgpass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/sysroot.h"

namespace qorvan::platform {
namespace {

// The five fields of a line, escapes undone; false for a line that is not a
// login (a comment, or fewer than five fields).
bool SplitLine(const std::string& line, std::vector<std::string>& fields) {
  // Starts with one empty field; an empty line or a '#' line is not a login.
  fields.assign(1, std::string());
  if (line.empty() || line[0] == '#') return false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // A backslash takes the next character literally; a backslash at the very end of the line is
    // kept as itself.
    if (c == '\\' && i + 1 < line.size()) {
      fields.back() += line[++i];
    } else if (c == ':' && fields.size() < 5) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields.size() == 5;
}

// Inverse of SplitLine's unescaping: "a:b" becomes "a\:b".
std::string Escaped(const std::string& field) {
  std::string out;
  for (char c : field) {
    if (c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool Matches(const std::string& pattern, const std::string& value) { return pattern == "*" || pattern == value; }

// A missing file reads as no lines; a trailing CR is dropped so CRLF files match.
std::vector<std::string> Lines(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Writes `text` to `host_path` through a new file that only its owner can
// read from its first byte, then renamed over the old one.
bool WriteOwnerOnly(const std::string& host_path, const std::string& text) {
  // The temporary name is per process, and a leftover from an earlier run is unlinked so O_EXCL
  // can create it.
  const std::string tmp = host_path + ".new." + std::to_string(getpid());
  unlink(tmp.c_str());
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried; a write of zero bytes counts as failure so the loop ends.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  // close runs even after a failed write or fsync, so the descriptor is always released.
  ok = close(fd) == 0 && ok;
  if (ok && rename(tmp.c_str(), host_path.c_str()) == 0) return true;
  unlink(tmp.c_str());
  return false;
}

}  // namespace

std::string WorkstationPgPassFile() { return SystemRoot() + "/pgpass"; }

bool LookupPgPassword(const std::string& host_path, const std::string& host, int port,
                      const std::string& database, const std::string& user, std::string& password) {
  const std::string port_text = std::to_string(port);
  std::vector<std::string> f;
  // The first line that matches wins; the port is compared as decimal text.
  for (const std::string& line : Lines(host_path)) {
    if (!SplitLine(line, f)) continue;
    if (Matches(f[0], host) && Matches(f[1], port_text) && Matches(f[2], database) && Matches(f[3], user)) {
      password = f[4];
      return true;
    }
  }
  return false;
}

bool StorePgPassword(const std::string& host_path, const std::string& host, int port,
                     const std::string& database, const std::string& user, const std::string& password) {
  const std::string key = Escaped(host) + ":" + std::to_string(port) + ":" + Escaped(database) + ":" + Escaped(user);
  std::string text;
  std::vector<std::string> f;
  for (const std::string& line : Lines(host_path)) {
    // Only a line with exactly this login is dropped; "*" lines and non-login lines are kept as
    // they are. Since the new line goes last, an earlier "*" line still matches first on lookup.
    if (SplitLine(line, f) && f[0] == host && f[1] == std::to_string(port) && f[2] == database && f[3] == user)
      continue;
    text += line + "\n";
  }
  text += key + ":" + Escaped(password) + "\n";
  return WriteOwnerOnly(host_path, text);
}

}  // namespace qorvan::platform
