// Line reader of the dictionary source.  A line is one statement: a keyword,
// positional words, name=value options, bare option words and at most one
// quoted description; "#" at the start of a word begins a comment.
#include "tools/dictbuild/dict_parser.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace qorvan::dictbuild {
namespace {

struct Token {
  std::string text;
  // Set only when the word starts with a quote and has no character outside quotes.
  bool quoted = false;  // the whole word was written in quotes: a description
};

// Splits a line into words; quotes group blanks into a word and are dropped.
bool Tokenize(const std::string& line, std::vector<Token>& out, std::string& error) {
  // The scan moves forward through words; a word that starts with '#' ends the line, while a '#'
  // inside a word such as a#b is kept.
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    while (i < n && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= n || line[i] == '#') break;
    Token tok;
    tok.quoted = line[i] == '"';
    bool in_quote = false;
    bool had_bare = false;
    // Inside quotes, blanks belong to the word, and the quotes are dropped: values="a b|c" becomes
    // one token with the text values=a b|c.
    while (i < n && (in_quote || !std::isspace(static_cast<unsigned char>(line[i])))) {
      char c = line[i++];
      if (c == '"') {
        in_quote = !in_quote;
      } else {
        // Any character outside quotes makes the word an ordinary one, so values="a b" is an
        // option and not a description.
        if (!in_quote) had_bare = true;
        tok.text += c;
      }
    }
    // A quote left open to the end of the line rejects the whole line.
    if (in_quote) {
      error = "unterminated quote";
      return false;
    }
    if (had_bare) tok.quoted = false;
    out.push_back(std::move(tok));
  }
  return true;
}

bool ParseInt(const std::string& s, int& out) {
  // Only unsigned digits are read, at most 9 of them, so the value (at most 999999999) cannot
  // overflow an int; "-1" and "+3" are refused.
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// A statement split into its parts, consumed by the statement readers.
class Statement {
 public:
  Statement(std::vector<Token> tokens, std::vector<std::string>& problems) : problems_(problems) {
    // Token 0 is the keyword and is skipped. A quoted token becomes the description; a token with
    // '=' after its first character becomes an option; all others, including "=x", become
    // positional words.
    for (size_t i = 1; i < tokens.size(); ++i) {
      Token& t = tokens[i];
      size_t eq = t.text.find('=');
      if (t.quoted) {
        if (!description_.empty()) problems_.push_back("more than one quoted description");
        description_ = t.text;
      } else if (eq != std::string::npos && eq > 0) {
        std::string key = t.text.substr(0, eq);
        // A repeated option is reported and its later value replaces the earlier one.
        if (options_.count(key)) problems_.push_back("option " + key + "= given twice");
        options_[key] = t.text.substr(eq + 1);
      } else {
        words_.push_back(t.text);
      }
    }
  }

  size_t WordCount() const { return words_.size(); }
  const std::string& Word(size_t i) const { return words_[i]; }
  const std::string& description() const { return description_; }

  // Positional number i; records a problem when missing or not a number.
  int NumberWord(size_t i, const char* what) {
    // On a problem the number returned is 0, and used_words_ still moves past i, so a missing word
    // is not reported again as unused.
    int v = 0;
    if (i >= words_.size()) {
      problems_.push_back(std::string("missing ") + what);
    } else if (!ParseInt(words_[i], v)) {
      problems_.push_back(std::string(what) + " \"" + words_[i] + "\" is not a number");
    }
    used_words_ = std::max(used_words_, i + 1);
    return v;
  }
  std::string TextWord(size_t i, const char* what) {
    used_words_ = std::max(used_words_, i + 1);
    if (i >= words_.size()) {
      problems_.push_back(std::string("missing ") + what);
      return "";
    }
    return words_[i];
  }
  // A bare option word (such as "dup" or "layout") after the positional ones.
  bool Flag(const char* word) {
    // The search starts only after the positional words already read, so Flag must be called after
    // NumberWord and TextWord. For "key 1 dup", word 0 is the number and Flag("dup") finds word 1.
    for (size_t i = used_words_; i < words_.size(); ++i) {
      if (words_[i] == word) {
        flags_used_.push_back(i);
        return true;
      }
    }
    return false;
  }

  // Has does not mark the option as used; only the *Option readers do.
  bool Has(const char* key) const { return options_.count(key) != 0; }
  int NumberOption(const char* key, int fallback) {
    auto it = options_.find(key);
    if (it == options_.end()) return fallback;
    used_options_.push_back(key);
    int v = 0;
    // A bad number records a problem and returns 0, not the fallback.
    if (!ParseInt(it->second, v)) {
      problems_.push_back(std::string(key) + "=" + it->second + " is not a number");
    }
    return v;
  }
  std::string TextOption(const char* key, const std::string& fallback) {
    auto it = options_.find(key);
    if (it == options_.end()) return fallback;
    used_options_.push_back(key);
    return it->second;
  }
  // Y/N option (chkv also takes "S", the procedure's own "yes").
  bool YesNoOption(const char* key, bool fallback) {
    auto it = options_.find(key);
    if (it == options_.end()) return fallback;
    used_options_.push_back(key);
    const std::string& v = it->second;
    // Only upper-case Y, S and N are accepted; "y" is refused and the fallback is returned.
    if (v == "Y" || v == "S") return true;
    if (v == "N") return false;
    problems_.push_back(std::string(key) + "=" + v + " must be Y or N");
    return fallback;
  }

  // Reports words and options that no reader asked for.
  void RejectUnused() {
    // Only words after the last positional word read are checked; each one not taken as a flag is
    // reported.
    for (size_t i = used_words_; i < words_.size(); ++i) {
      bool flag = false;
      for (size_t f : flags_used_) flag = flag || f == i;
      if (!flag) problems_.push_back("unexpected word \"" + words_[i] + "\"");
    }
    // An option counts as used only if an *Option reader asked for it, so a misspelled option such
    // as lenn=5 is reported.
    for (const auto& [key, value] : options_) {
      bool used = false;
      for (const auto& u : used_options_) used = used || u == key;
      if (!used) problems_.push_back("unknown option " + key + "=");
    }
  }

 private:
  std::vector<std::string>& problems_;
  std::vector<std::string> words_;
  std::map<std::string, std::string> options_;
  std::string description_;
  size_t used_words_ = 0;
  std::vector<size_t> flags_used_;
  std::vector<std::string> used_options_;
};

// State is carried across lines: set_ is the current set, and file_ and table_ are indexes of the
// last file and table statements, so key, seg and field lines attach to them. Indexes are used
// because later push_back calls can move the vectors' elements.
class SourceReader {
 public:
  SourceReader(const std::string& name, Dictionary& dict, std::vector<Diagnostic>& errors)
      : name_(name), dict_(dict), errors_(errors) {}

  void ReadLine(const std::string& raw, int line_no) {
    at_ = SourcePos{name_, line_no};
    std::vector<Token> tokens;
    std::string error;
    // A tokenizing error drops the whole line.
    if (!Tokenize(raw, tokens, error)) return Fail(error);
    if (tokens.empty()) return;
    if (tokens[0].quoted) return Fail("a statement begins with a keyword, not a quoted text");
    const std::string keyword = tokens[0].text;
    std::vector<std::string> problems;
    // The statement and the readers share problems, so every complaint about the line is reported
    // after RejectUnused has also added its own.
    Statement st(std::move(tokens), problems);
    if (keyword == "set") {
      ReadSet(st);
    } else if (set_.empty()) {
      // Until a valid set line has been read, every other statement is refused, and its words and
      // options are then also reported as unused.
      problems.push_back("the source must name its dictionary set first (set CER)");
    } else if (keyword == "file") {
      ReadFile(st);
    } else if (keyword == "key") {
      ReadKey(st, problems);
    } else if (keyword == "seg") {
      ReadSegment(st, problems);
    } else if (keyword == "table") {
      ReadTable(st);
    } else if (keyword == "field") {
      ReadField(st, problems);
    } else {
      problems.push_back("unknown statement \"" + keyword + "\"");
    }
    st.RejectUnused();
    // Each problem is prefixed with its keyword, for example "field: missing field length".
    for (const auto& p : problems) Fail(keyword + ": " + p);
  }

  bool ok() const { return ok_; }

 private:
  void Fail(const std::string& message) {
    errors_.push_back(Diagnostic{at_, message});
    // After any failure ok_ stays false, but reading goes on so that every line is reported.
    ok_ = false;
  }

  void ReadSet(Statement& st) {
    std::string s = st.TextWord(0, "set name");
    bool good = s.size() == 3;
    for (char c : s) good = good && std::isupper(static_cast<unsigned char>(c));
    // A bad name keeps the earlier set and leaves file_ and table_ as they were.
    if (!good) return Fail("set: the set name is three capital letters (CER, QVD)");
    set_ = s;
    // A set named again later keeps its first load position.
    if (std::find(dict_.set_order.begin(), dict_.set_order.end(), s) == dict_.set_order.end()) {
      dict_.set_order.push_back(s);
    }
    // After a set line, a key or field line needs a new file or table statement.
    file_ = -1;
    table_ = -1;
  }

  void ReadFile(Statement& st) {
    FileDef f;
    f.set = set_;
    f.at = at_;
    f.id = st.NumberWord(0, "file number");
    f.name = st.TextWord(1, "file name");
    f.path_kind = st.TextOption("path", "");
    f.db = st.NumberOption("db", -1);
    f.page = st.NumberOption("page", f.page);
    f.reclen = st.NumberOption("reclen", 0);
    f.open = st.NumberOption("open", 0);
    f.compressed = st.YesNoOption("comp", false);
    f.variable = st.YesNoOption("var", false);
    f.minv = st.NumberOption("minv", f.minv);
    f.actv = st.NumberOption("actv", f.actv);
    f.chkv = st.YesNoOption("chkv", false);
    f.year_db = st.TextOption("year", f.year_db);
    f.prefix_tab = st.TextOption("prefix", f.prefix_tab);
    f.description = st.description();
    dict_.files.push_back(std::move(f));
    file_ = static_cast<int>(dict_.files.size()) - 1;
    // Clearing table_ makes a field line after a file statement an error.
    table_ = -1;
  }

  void ReadKey(Statement& st, std::vector<std::string>& problems) {
    if (file_ < 0) {
      problems.push_back("a key belongs to the file statement right before it");
      return;
    }
    KeyDef k;
    k.at = at_;
    k.id = st.NumberWord(0, "key number");
    bool unique = st.Flag("unique");
    k.duplicates = st.Flag("dup");
    k.modifiable = st.Flag("mod");
    // Exactly one of unique and dup must be given; the key is still added when neither or both
    // are.
    if (unique == k.duplicates) problems.push_back("say either unique or dup");
    k.description = st.description();
    dict_.files[file_].keys.push_back(std::move(k));
  }

  void ReadSegment(Statement& st, std::vector<std::string>& problems) {
    if (file_ < 0 || dict_.files[file_].keys.empty()) {
      problems.push_back("a segment belongs to the key statement before it");
      return;
    }
    SegmentDef s;
    s.at = at_;
    s.pos = st.NumberWord(0, "segment position");
    s.len = st.NumberWord(1, "segment length");
    s.nocase = st.Flag("nocase");
    s.type = st.NumberOption("type", 0);
    // The segment goes to the last key of the current file.
    dict_.files[file_].keys.back().segments.push_back(s);
  }

  void ReadTable(Statement& st) {
    TableDef t;
    t.set = set_;
    t.at = at_;
    t.id = st.NumberWord(0, "table number");
    // These messages are issued directly, so they carry their own "table: " prefix.
    if (!st.Has("file")) Fail("table: missing file=");
    if (!st.Has("len")) Fail("table: missing len=");
    t.file = st.NumberOption("file", 0);
    t.len = st.NumberOption("len", 0);
    t.parent = st.NumberOption("parent", 0);
    t.flags = st.NumberOption("flags", 0);
    t.maxmov = st.NumberOption("maxmov", -1);
    t.memo = st.NumberOption("memo", 0);
    t.txt = st.YesNoOption("txt", false);
    t.skipcmb = st.YesNoOption("skipcmb", false);
    // The id is set only when racc= is given; an empty racc= stores an empty text, which
    // ExpectedCustomPart treats as absent.
    if (st.Has("racc")) t.id_racc = st.TextOption("racc", "");
    t.layout = st.Flag("layout");
    t.description = st.description();
    dict_.tables.push_back(std::move(t));
    table_ = static_cast<int>(dict_.tables.size()) - 1;
    // Clearing file_ makes a key or seg line after a table statement an error.
    file_ = -1;
  }

  // field <nr> <Name> <type> <len> @<pos> [dec=N] [values="a|b"] ["description"]
  void ReadField(Statement& st, std::vector<std::string>& problems) {
    if (table_ < 0) {
      problems.push_back("a field belongs to the table statement before it");
      return;
    }
    FieldDef f;
    f.at = at_;
    f.number = st.NumberWord(0, "field number");
    f.name = st.TextWord(1, "field name");
    std::string type_word = st.TextWord(2, "field type");
    f.type = TypeCodeOfWord(type_word);
    // An empty type word was already reported by TextWord, so only a word that was given but is
    // unknown is reported here.
    if (!type_word.empty() && f.type == 0) {
      problems.push_back("unknown field type \"" + type_word +
                         "\" (text, digits, mixed, flag, int, long, single, double, money, "
                         "date, memo)");
    }
    f.len = st.NumberWord(3, "field length");
    std::string at_word = st.TextWord(4, "position (@character)");
    if (!at_word.empty()) {
      // "@12" gives pos 12. "12" or "@" alone is refused, pos stays 0, and CheckField later
      // refuses it as well.
      if (at_word[0] != '@' || !ParseInt(at_word.substr(1), f.pos)) {
        problems.push_back("position \"" + at_word + "\" must be written @<character>");
      }
    }
    f.dec = st.NumberOption("dec", 0);
    if (st.Has("values")) {
      f.combo = true;
      std::string list = st.TextOption("values", "");
      size_t start = 0;
      // The list is split at every '|' and empty pieces are kept: "a||b" gives "a", "", "b", and
      // an empty values= gives one empty value.
      while (true) {
        size_t bar = list.find('|', start);
        f.values.push_back(list.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
    }
    f.description = st.description();
    dict_.tables[table_].fields.push_back(std::move(f));
  }

  std::string name_;
  Dictionary& dict_;
  std::vector<Diagnostic>& errors_;
  SourcePos at_;
  std::string set_;
  int file_ = -1;
  int table_ = -1;
  bool ok_ = true;
};

// True when `text` is well-formed UTF-8 (the source and the XML files are);
// otherwise `bad_at` is the offset of the first bad byte.
bool IsUtf8(const std::string& text, size_t& bad_at) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    // The lead byte decides whether 1, 2 or 3 continuation bytes follow; any other byte of 0x80 or
    // above is refused where it stands.
    if (c >= 0x80) {
      if ((c & 0xE0) == 0xC0) {
        extra = 1;
      } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
      } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
      } else {
        bad_at = i;
        return false;
      }
    }
    for (size_t k = 1; k <= extra; ++k) {
      // A sequence cut short by the end of the text, or by a byte that is not a continuation, is
      // reported at the offset of its lead byte.
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        bad_at = i;
        return false;
      }
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

bool ParseSource(const std::string& name, const std::string& text, Dictionary& dict,
                 std::vector<Diagnostic>& errors) {
  size_t bad_at = 0;
  // The whole text is checked before any line is read, so one bad byte rejects the source with a
  // single message and adds nothing to dict.
  if (!IsUtf8(text, bad_at)) {
    int line = 1;
    // The line number is 1 plus the count of newlines before the bad byte.
    for (size_t i = 0; i < bad_at; ++i) line += text[i] == '\n';
    errors.push_back(Diagnostic{SourcePos{name, line}, "the source is not UTF-8 text"});
    return false;
  }
  SourceReader reader(name, dict, errors);
  size_t start = 0;
  int line_no = 0;
  // The <= reads a last line that has no newline. After a final newline it also reads one empty
  // line, which ReadLine ignores. Line numbers start at 1.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Dropping a trailing carriage return lets sources with CRLF line ends read the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    reader.ReadLine(line, ++line_no);
    start = end + 1;
  }
  // False when any line failed. dict still keeps everything read, and errors holds one diagnostic
  // for each problem.
  return reader.ok();
}

}  // namespace qorvan::dictbuild
