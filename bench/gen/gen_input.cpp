// Writes the four input files (CU-ANA, PERC-ANA, CU-MEN1, CU-MEN2) for N
// declarations with realistic shapes, deterministic from a seed:
// per declaration 10 to 200 payees (both subject types, some known only by an
// alternate identifier), 12 monthly sections, one CU-MEN2 row per payee and month.
//
//   bench_gen --out DIR [--declarations N] [--seed S] [--min-payees A] [--max-payees B]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Record lengths in bytes of CU-ANA, PERC-ANA, CU-MEN1 and CU-MEN2; Out::Write adds CR LF after
// each record, so a file holds records × (length + 2) bytes.
constexpr int kLenAna = 940, kLenPerc = 331, kLenMen1 = 45, kLenMen2 = 140;

// Puts `text` left-aligned at 1-based character `pos`, cut or blank-padded to `len`.
void Put(std::string& rec, int pos, int len, const std::string& text) {
  // Positions are 1-based, so character `pos` is index pos-1; the caller keeps pos-1+len inside
  // the record, since operator[] checks no bounds. Longer text is cut and shorter text is
  // blank-padded.
  for (int i = 0; i < len; ++i) rec[static_cast<size_t>(pos - 1 + i)] = i < static_cast<int>(text.size()) ? text[i] : ' ';
}
// Puts a number right-aligned with leading zeros.
void PutNum(std::string& rec, int pos, int len, long long value) {
  std::string s = std::to_string(value);
  // Zero-pads to `len`, then keeps the last `len` characters, so an overlong value loses its
  // leading digits: PutNum(rec, 1, 2, 123) writes "23".
  if (static_cast<int>(s.size()) < len) s = std::string(static_cast<size_t>(len) - s.size(), '0') + s;
  Put(rec, pos, len, s.substr(s.size() - static_cast<size_t>(len)));
}

const char* kSurnames[] = {"ROSSI", "BIANCHI", "ESPOSITO", "COLOMBO", "RICCI", "MARINO", "GRECO", "BRUNO",
                           "GALLO", "CONTI", "DE LUCA", "MANCINI", "COSTA", "GIORDANO", "RIZZO", "LOMBARDI"};
const char* kNames[] = {"MARIO", "LUCA", "GIULIA", "ANNA", "MARCO", "SARA", "PAOLO", "ELENA",
                        "ANDREA", "CHIARA", "DAVIDE", "FRANCESCA", "MATTEO", "LAURA", "SIMONE", "MARTA"};
// Each row is code, town name and province, read below as [0], [1] and [2].
const char* kTowns[][3] = {{"H501", "ROMA", "RM"},   {"F205", "MILANO", "MI"}, {"F839", "NAPOLI", "NA"},
                           {"L219", "TORINO", "TO"}, {"G273", "PALERMO", "PA"}, {"D612", "FIRENZE", "FI"}};

class Gen {
 public:
  explicit Gen(uint64_t seed) : rng_(seed) {}
  // Both ends are inclusive. Every draw comes from the one seeded engine, so the output depends on
  // the seed and on the exact order of calls; adding, removing or moving any Int call changes
  // every later value.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  char Letter() { return static_cast<char>('A' + Int(0, 25)); }

  // A person's tax code of the usual shape (consonants, birth date, town, check letter).
  std::string PersonCode() {
    // Six letters, a year 50-99, one of twelve month letters, a day 01-28 and a four-character
    // town code make 15 characters; the check letter makes 16.
    std::string s;
    for (int i = 0; i < 6; ++i) s += Letter();
    s += std::to_string(Int(50, 99));
    s += "ABCDEHLMPRST"[Int(0, 11)];
    char day[3];
    std::snprintf(day, sizeof day, "%02d", Int(1, 28));
    s += day;
    s += kTowns[Int(0, 5)][0];
    s += CheckLetter(s);
    return s;
  }
  // A company's eleven-digit number with its check digit.
  std::string CompanyCode() {
    std::string s;
    for (int i = 0; i < 10; ++i) s += static_cast<char>('0' + Int(0, 9));
    int sum = 0;
    // Digits at odd 0-based positions are doubled, and 9 is taken off when the result exceeds 9: 7
    // becomes 14, which counts as 5.
    for (int i = 0; i < 10; ++i) {
      int d = s[static_cast<size_t>(i)] - '0';
      if (i % 2 == 1) {
        d *= 2;
        if (d > 9) d -= 9;
      }
      sum += d;
    }
    // The check digit brings the sum up to a multiple of 10. A sum of 37 gives (10 - 7) % 10 = 3,
    // and a sum of 40 gives 0, not 10.
    s += static_cast<char>('0' + (10 - sum % 10) % 10);
    return s;
  }

 private:
  // Characters at even 0-based positions count through kOdd, the others by their value. A digit
  // and the letter at the same index weigh the same, so '0' and 'A' are equal. The input must hold
  // only digits and capital letters, as PersonCode builds it.
  static char CheckLetter(const std::string& s) {
    static const int kOdd[] = {1, 0, 5, 7, 9, 13, 15, 17, 19, 21, 2, 4, 18, 20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
    int sum = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      int v = c >= '0' && c <= '9' ? c - '0' : c - 'A';
      sum += (i % 2 == 0) ? kOdd[v] : v;
    }
    // Example: a sum of 53 gives 53 % 26 = 1, which is 'B'.
    return static_cast<char>('A' + sum % 26);
  }
  std::mt19937_64 rng_;
};

struct Out {
  FILE* f = nullptr;
  long long records = 0;
  void Write(const std::string& rec) {
    std::fwrite(rec.data(), 1, rec.size(), f);
    std::fwrite("\r\n", 1, 2, f);
    ++records;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string out_dir;
  long long n = 50;
  uint64_t seed = 1;
  int min_payees = 10, max_payees = 200;
  // Options are read as name/value pairs. Unknown names are skipped, and a name with no value
  // after it is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--out") out_dir = argv[i + 1];
    else if (a == "--declarations") n = std::atoll(argv[i + 1]);
    else if (a == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--min-payees") min_payees = std::atoi(argv[i + 1]);
    else if (a == "--max-payees") max_payees = std::atoi(argv[i + 1]);
  }
  // atoll and atoi return 0 for text that is not a number, so a bad --declarations or --min-payees
  // value fails here.
  if (out_dir.empty() || n < 1 || min_payees < 1 || max_payees < min_payees) {
    std::fprintf(stderr, "usage: bench_gen --out DIR [--declarations N] [--seed S] [--min-payees A] [--max-payees B]\n");
    return 1;
  }
  Out ana, perc, men1, men2;
  const char* names[] = {"CU-ANA", "PERC-ANA", "CU-MEN1", "CU-MEN2"};
  Out* outs[] = {&ana, &perc, &men1, &men2};
  for (int i = 0; i < 4; ++i) {
    // Binary mode keeps the CR LF that Write adds unchanged.
    outs[i]->f = std::fopen((out_dir + "/" + names[i]).c_str(), "wb");
    if (!outs[i]->f) {
      std::perror(names[i]);
      return 1;
    }
  }
  Gen g(seed);
  for (long long d = 0; d < n; ++d) {
    // Declaration subject: one in four a natural person.
    bool person = g.Int(0, 3) == 0;
    std::string subject = person ? g.PersonCode() : g.CompanyCode();
    // Positions not filled below stay blank.
    std::string rec(kLenAna, ' ');
    Put(rec, 4, 16, subject);
    // Subject type flag: 0 for a person, 1 for a company, the same flag that payees carry.
    Put(rec, 21, 1, person ? "0" : "1");
    PutNum(rec, 22, 14, g.Int(1, 999999));
    Put(rec, 50, 50, "Studio Associato " + std::to_string(d + 1));
    Put(rec, 100, 1, "X");
    const auto* town = kTowns[g.Int(0, 5)];
    Put(rec, 107, 4, town[0]);
    Put(rec, 111, 28, town[1]);
    // Five-digit postal code: a draw of 45 and then 7 gives 45007.
    PutNum(rec, 139, 5, g.Int(10, 98) * 1000 + g.Int(0, 999));
    Put(rec, 144, 2, town[2]);
    Put(rec, 146, 30, "VIA ROMA " + std::to_string(g.Int(1, 200)));
    if (person) {
      Put(rec, 303, 20, kSurnames[g.Int(0, 15)]);
      Put(rec, 323, 20, kNames[g.Int(0, 15)]);
      Put(rec, 343, 1, g.Int(0, 1) ? "M" : "F");
      // A draw of 75 gives 1019075, written as "01019075".
      PutNum(rec, 344, 8, 1019000 + g.Int(50, 99));
      Put(rec, 386, 1, "X");
    } else {
      Put(rec, 475, 60, "IMPRESA " + std::to_string(d + 1) + " S.R.L.");
      PutNum(rec, 535, 2, 1);
      Put(rec, 537, 1, "X");
    }
    PutNum(rec, 928, 4, 7000 + g.Int(0, 50));
    PutNum(rec, 938, 3, 0);
    ana.Write(rec);

    // From min_payees to max_payees payees, both ends inclusive.
    int payees = g.Int(min_payees, max_payees);
    // Kept so that every month's CU-MEN2 rows name the same payees in the same order.
    std::vector<std::pair<std::string, std::string>> keys;  // tax code, alternate id
    for (int p = 0; p < payees; ++p) {
      // One payee in twenty has only an alternate id, made from the declaration and payee indexes
      // (d 3, p 17 gives "EST3X17"), so it is unique within a run. One in ten of the payees is a
      // company.
      bool alt_only = g.Int(0, 19) == 0;
      bool other = g.Int(0, 9) == 0;
      std::string code = alt_only ? "" : (other ? g.CompanyCode() : g.PersonCode());
      std::string alt = alt_only ? "EST" + std::to_string(d) + "X" + std::to_string(p) : "";
      keys.emplace_back(code, alt);
      std::string pr(kLenPerc, ' ');
      Put(pr, 4, 16, code);
      Put(pr, 21, 22, alt);
      Put(pr, 44, 1, other ? "1" : "0");
      Put(pr, 46, 41, other ? "DITTA FORNITRICE " + std::to_string(p) : kSurnames[g.Int(0, 15)]);
      if (!other) Put(pr, 87, 18, kNames[g.Int(0, 15)]);
      const auto* t = kTowns[g.Int(0, 5)];
      Put(pr, 125, 4, t[0]);
      Put(pr, 129, 28, t[1]);
      Put(pr, 157, 2, t[2]);
      Put(pr, 159, 1, "X");
      Put(pr, 160, 4, t[0]);
      Put(pr, 164, 28, t[1]);
      Put(pr, 192, 2, t[2]);
      Put(pr, 194, 30, "VIA GARIBALDI " + std::to_string(g.Int(1, 99)));
      PutNum(pr, 224, 5, g.Int(10, 98) * 1000);
      perc.Write(pr);
    }
    for (int month = 1; month <= 12; ++month) {
      std::string m1(kLenMen1, ' ');
      Put(m1, 4, 16, subject);
      // The period is written as yyyymm: March gives 202303.
      PutNum(m1, 21, 6, 2023 * 100 + month);
      PutNum(m1, 28, 1, 1);
      PutNum(m1, 29, 4, 7000 + g.Int(0, 50));
      PutNum(m1, 33, 13, g.Int(1000, 9999999));
      men1.Write(m1);
      // One row per payee and month, so CU-MEN2 gets 12 × payees records per declaration.
      for (const auto& [code, alt] : keys) {
        std::string m2(kLenMen2, ' ');
        Put(m2, 4, 16, subject);
        PutNum(m2, 21, 6, 2023 * 100 + month);
        Put(m2, 28, 16, code);
        Put(m2, 45, 22, alt);
        Put(m2, 70, 2, "A1");
        PutNum(m2, 72, 2, g.Int(1, 20));
        PutNum(m2, 74, 12, g.Int(10000, 500000));
        PutNum(m2, 86, 5, g.Int(0, 2000));
        PutNum(m2, 91, 12, g.Int(1000, 100000));
        // "01012023" and "31122023" once zero-padded to eight characters.
        PutNum(m2, 103, 8, 1012023);
        PutNum(m2, 111, 8, 31122023);
        Put(m2, 124, 3, "A");
        PutNum(m2, 127, 2, g.Int(0, 1) ? 1 : 4);
        PutNum(m2, 129, 12, g.Int(100, 99999));
        men2.Write(m2);
      }
    }
  }
  // Closing flushes each file before the record counts are printed.
  for (Out* o : outs) std::fclose(o->f);
  std::printf("CU-ANA %lld\nPERC-ANA %lld\nCU-MEN1 %lld\nCU-MEN2 %lld\n", ana.records, perc.records, men1.records,
              men2.records);
  return 0;
}
