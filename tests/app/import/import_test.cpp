// End-to-end tests of the import: the real qorvan on a fresh installation,
// input files written here, the transfer report checked byte for byte and the
// archive records read back through qorvan-admin dump at the offsets of the
// transfer tables.  Each test runs on the embedded database and on PostgreSQL.
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "import_fixture.h"
#include "platform/lockfile.h"

namespace qorvan::testing {
namespace {

// Taxpayers of the tests (fictitious, with valid check characters).
const std::string kRossi = "RSSMRA80A01H501U";   // natural person, declaration subject
const std::string kAlfa = "01234560785";         // company, declaration subject
const std::string kGamma = "GLLGPP70E22D612H";   // no declaration anywhere
const std::string kBianchi = "BNCLRA85M41L219R"; // payee, natural person
const std::string kNeri = "NREPLA90B12A944W";    // payee, natural person
const std::string kForeignId = "DE811234567";    // payee known by an alternate identifier

std::string Pad(const std::string& s, size_t n, char c = ' ') {
  std::string r = s.substr(0, std::min(s.size(), n));
  r.resize(n, c);
  return r;
}

// ---- Input records ---------------------------------------------------------------------------

InputRecord RossiCover() {
  InputRecord r = AnaRecord();
  r.Put(4, 16, kRossi).Put(21, 1, "0").Put(22, 14, "00000006123456").Put(36, 14, "00000006123457");
  r.Put(50, 50, "Studio Rossi - Consulenza");
  // Group A.
  r.Put(100, 1, "x").Put(101, 2, " 1").Put(103, 4, "2023").Put(107, 4, "H501").Put(111, 28, "Roma");
  r.Put(139, 5, "00184").Put(144, 2, "RM").Put(146, 30, "VIA CAVOUR 12");
  r.Put(176, 6, "692000").Put(182, 50, "ELABORAZIONE PAGHE");
  // Person.
  r.Put(232, 11, "01987650581").Put(243, 60, "STUDIO ROSSI MARIO").Put(303, 20, "ROSSI").Put(323, 20, "MARIO");
  r.Put(343, 1, "M").Put(344, 8, "01011980").Put(352, 4, "H501").Put(356, 28, "ROMA").Put(384, 2, "RM");
  // Group B.
  r.Put(386, 1, "X").Put(387, 8, "01012020").Put(395, 4, "H501").Put(399, 28, "ROMA").Put(427, 5, "00185");
  r.Put(432, 2, "RM").Put(434, 30, "VIA NAZIONALE 40");
  // Company part, not written for a natural person.
  r.Put(464, 11, "99999999999").Put(475, 60, "NOT A COMPANY");
  r.Put(689, 16, "VRDLGU75C15F205O").Put(705, 2, " 2").Put(707, 24, "VERDI").Put(731, 20, "LUIGI");
  r.Put(751, 14, "3331234567").Put(765, 8, "15031975").Put(773, 1, "M").Put(774, 4, "F205").Put(778, 28, "MILANO");
  r.Put(806, 2, "MI");
  // Group E.
  r.Put(808, 1, "X").Put(809, 4, "H501").Put(813, 28, "ROMA").Put(841, 5, "00187").Put(846, 2, "RM");
  r.Put(848, 30, "VIA DEL CORSO 101");
  r.Put(878, 50, "mario.Rossi@example.invalid").Put(928, 4, "7000").Put(932, 6, "692001").Put(938, 3, "241");
  return r;
}

InputRecord AlfaCover() {
  InputRecord r = AnaRecord();
  r.Put(4, 16, "   " + kAlfa).Put(21, 1, "1").Put(22, 14, "51987654");
  r.Put(50, 50, "Alfa Costruzioni S.r.l.");
  r.Put(100, 1, "X").Put(101, 2, "3").Put(103, 4, "2022").Put(107, 4, "D704").Put(111, 28, "FORL\xCC");
  r.Put(139, 5, "47121").Put(144, 2, "FC").Put(146, 30, "VIALE ITALIA 7");
  r.Put(303, 20, "NOT A PERSON");
  r.Put(464, 11, kAlfa).Put(475, 60, "ALFA COSTRUZIONI SRL - IMPRESA DI COSTRUZIONI EDILI E STRADALI").Put(535, 2, "07");
  r.Put(537, 1, "X").Put(538, 2, "6").Put(540, 4, "2021").Put(544, 4, "A944").Put(548, 28, "BOLOGNA");
  r.Put(576, 5, "40121").Put(581, 2, "BO").Put(583, 30, "VIA INDIPENDENZA 2");
  r.Put(613, 1, "X").Put(614, 2, "6").Put(616, 4, "2021").Put(620, 4, "A944").Put(624, 28, "BOLOGNA");
  r.Put(652, 5, "40122").Put(657, 2, "BO").Put(659, 30, "VIA UGO BASSI 9");
  r.Put(928, 4, "0000").Put(938, 3, "  7");
  return r;
}

InputRecord BianchiPayee() {
  InputRecord r = PercRecord();
  r.Put(4, 16, kBianchi).Put(44, 1, "0").Put(45, 1, "x").Put(46, 41, "Bianchi").Put(87, 18, "Laura");
  r.Put(105, 11, "00000000000").Put(116, 8, "01081985").Put(124, 1, "F").Put(125, 4, "L219").Put(129, 28, "TORINO");
  r.Put(157, 2, "TO");
  r.Put(159, 1, "X").Put(160, 4, "L219").Put(164, 28, "TORINO").Put(192, 2, "TO").Put(194, 30, "VIA ROMA 1");
  r.Put(224, 5, "00000");
  r.Put(229, 1, "X").Put(230, 1, "x").Put(231, 30, "RUE DE RIVOLI 5 PARIS").Put(261, 3, "  7");
  r.Put(264, 1, "X").Put(265, 5, "01250");
  r.Put(270, 1, "X").Put(271, 2, " 1").Put(273, 3, "12").Put(276, 2, "AB").Put(278, 4, "Q001");
  r.Put(282, 50, "laura.Bianchi@example.invalid");
  return r;
}

InputRecord ForeignPayee() {
  InputRecord r = PercRecord();
  r.Put(21, 22, kForeignId).Put(43, 1, "1").Put(44, 1, "1");
  r.Put(46, 41, "m\xFCller international trading and shipping").Put(87, 18, "IGNORED");
  r.Put(229, 1, "X").Put(231, 30, "HAUPTSTRASSE 5 BERLIN").Put(261, 3, "216");
  return r;
}

InputRecord NeriPayee() {
  InputRecord r = PercRecord();
  r.Put(4, 16, kNeri).Put(44, 1, "0").Put(46, 41, "NERI").Put(87, 18, "PAOLO");
  return r;
}

InputRecord Men1(const std::string& tax, const std::string& period, const std::string& flag,
                 const std::string& kind, const std::string& office, const std::string& amount) {
  InputRecord r = Men1Record();
  r.Put(4, 16, tax).Put(21, 6, period).Put(27, 1, flag).Put(28, 1, kind).Put(29, 4, office).Put(33, 13, amount);
  return r;
}

InputRecord Men2(const std::string& tax, const std::string& period, const std::string& payee_tax,
                 const std::string& alternate, const std::string& kind) {
  InputRecord r = Men2Record();
  r.Put(4, 16, tax).Put(21, 6, period).Put(27, 1, " ").Put(28, 16, payee_tax);
  // The search key is left-aligned whatever the input holds.
  if (!alternate.empty()) r.Put(45, 22, "   " + alternate).Put(67, 1, "1");
  r.Put(68, 1, "x").Put(69, 1, " ").Put(70, 2, "DI").Put(72, 2, " 2").Put(74, 12, "000000250000");
  r.Put(86, 5, "02300").Put(91, 12, "000000057500").Put(103, 8, "01012023").Put(111, 8, "31012023");
  r.Put(119, 3, "12").Put(122, 2, "A1").Put(124, 3, "A").Put(127, 2, kind).Put(129, 12, "000000250000");
  return r;
}

// Positions of the bytes where two images differ, outside the allowed ranges
// (offsets of the record area's unit, lengths in characters).
std::vector<size_t> ChangesOutside(const std::string& before, const std::string& after,
                                   const std::vector<std::pair<int, int>>& allowed) {
  std::vector<size_t> out;
  for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
    char a = i < before.size() ? before[i] : '\0', b = i < after.size() ? after[i] : '\0';
    if (a == b) continue;
    bool ok = false;
    for (auto [offset, length] : allowed)
      if (i >= static_cast<size_t>(offset / 2) && i < static_cast<size_t>(offset / 2 + length)) ok = true;
    if (!ok) out.push_back(i);
  }
  return out;
}

std::vector<std::string> ExpectedReport(const std::vector<std::string>& first_line_and_rows,
                                        const std::vector<std::string>& rows) {
  std::vector<std::string> lines = first_line_and_rows;
  for (const std::string& h : HeaderTail()) lines.push_back(h);
  for (const std::string& r : rows) lines.push_back(r);
  return lines;
}

// The report must be its header followed by exactly `rows`.
void ExpectReport(const std::vector<std::string>& report, const std::vector<std::string>& rows) {
  ASSERT_FALSE(report.empty());
  std::vector<std::string> expected = ExpectedReport({report[0]}, rows);
  EXPECT_EQ(report, expected);
  for (size_t i = 1; i < report.size(); ++i) EXPECT_EQ(report[i].size(), 97u) << "line " << i + 1;
}

// ---- Covers and payees --------------------------------------------------------------------------

TEST_P(ImportTest, NewCoversAndPayeesGetEveryFieldThenUpdatesChangeOnlyTheFlaggedGroups) {
  WriteInput("CU-ANA", InputFile({RossiCover(), AlfaCover()}));
  WriteInput("PERC-ANA", InputFile({BianchiPayee(), ForeignPayee()}));
  ProcessResult run = RunImport(0);
  ASSERT_EQ(run.status, 0) << run.err;

  ExpectReport(ReportLines(0), {TransferredLine(" 0001 ", kRossi, "A "), TransferredLine(" 0002 ", kAlfa, "A "),
                                TransferredLine(" 00001", kBianchi, "P "),
                                TransferredLine(" 00002", Pad(kForeignId, 22) + "1", "P ")});

  std::vector<DumpRecord> covers = Dump("001");
  ASSERT_EQ(covers.size(), 2u);
  const DumpRecord& rossi = covers[0];
  struct Field {
    int offset;
    std::string value;
  };
  const std::vector<Field> rossi_fields = {
      {24, "0001"}, {32, Pad("ROSSI MARIO", 40)}, {112, kRossi + " "}, {656, "00000006123456"},
      {684, "00000006123457"},
      // Group A (input in mixed case, stored upper case; the two-digit number padded).
      {392, "X"}, {402, "01"}, {394, "2023"}, {406, "H501"}, {414, Pad("ROMA", 28)}, {470, "00184"}, {480, "RM"},
      {484, Pad("VIA CAVOUR 12", 30)}, {544, "692000"}, {556, Pad("ELABORAZIONE PAGHE", 50)},
      // Person and group B; the company fields stay empty.
      {712, kRossi}, {146, " "}, {744, "01987650581"}, {766, Pad("STUDIO ROSSI MARIO", 60)}, {886, Pad("ROSSI", 20)},
      {926, Pad("MARIO", 20)}, {966, "M"}, {968, "01011980"}, {984, "H501"}, {992, Pad("ROMA", 28)}, {1048, "RM"},
      {1052, "X"}, {1054, "01012020"}, {1070, "H501"}, {1078, Pad("ROMA", 28)}, {1134, "00185"}, {1144, "RM"},
      {1148, Pad("VIA NAZIONALE 40", 30)}, {1208, std::string(11, ' ')}, {1254, std::string(60, ' ')},
      {1942, "VRDLGU75C15F205O"}, {1768, Pad("VERDI", 24)}, {1816, Pad("LUIGI", 20)}, {1974, "3331234567    "},
      {1856, "M"}, {1858, "15031975"}, {1874, "F205"}, {1882, Pad("MILANO", 28)}, {1938, "MI"},
      {2144, Pad("mario.Rossi@example.invalid", 50)},
      // Group E, the INPS office and the nation with their descriptions.
      {2006, "H501"}, {2014, Pad("ROMA", 28)}, {2070, "00187"}, {2080, "RM"}, {2084, Pad("VIA DEL CORSO 101", 30)},
      {2792, "7000"}, {2800, Pad("ROMA", 40)}, {2880, "692001"}, {2892, "241"}, {2898, Pad("SVIZZERA", 40)},
      {3136, Pad("Studio Rossi - Consulenza", 50)}};
  for (const Field& f : rossi_fields)
    EXPECT_EQ(rossi.Text(f.offset, static_cast<int>(f.value.size())), f.value) << "cover 0001 at offset " << f.offset;
  EXPECT_EQ(rossi.IntegerAt(152), 0);
  EXPECT_EQ(rossi.IntegerAt(2002), 2);

  const DumpRecord& alfa = covers[1];
  const std::vector<Field> alfa_fields = {
      {24, "0002"}, {32, "ALFA COSTRUZIONI SRL - IMPRESA DI COSTRU"}, {112, Pad(kAlfa, 16) + " "},
      {656, Pad("51987654", 14)}, {414, Pad("FORL\xCC", 28)},
      {1208, kAlfa}, {1230, " "}, {1232, kAlfa}, {1254, Pad("ALFA COSTRUZIONI SRL - IMPRESA DI COSTRUZIONI EDILI E STRADALI", 60)},
      {1680, " 7"}, {712, std::string(16, ' ')}, {886, std::string(20, ' ')},
      {1374, "X"}, {1384, "06"}, {1376, "2021"}, {1388, "A944"}, {1396, Pad("BOLOGNA", 28)}, {1452, "40121"},
      {1462, "BO"}, {1466, Pad("VIA INDIPENDENZA 2", 30)},
      {1526, "X"}, {1536, "06"}, {1528, "2021"}, {1540, "A944"}, {1548, Pad("BOLOGNA", 28)}, {1604, "40122"},
      {1614, "BO"}, {1618, Pad("VIA UGO BASSI 9", 30)},
      // An office code of zero is stored as blanks with an empty description;
      // nation 7 is stored and looked up as 007.
      {2792, "    "}, {2800, std::string(40, ' ')}, {2892, "007"}, {3136, Pad("Alfa Costruzioni S.r.l.", 50)}};
  for (const Field& f : alfa_fields)
    EXPECT_EQ(alfa.Text(f.offset, static_cast<int>(f.value.size())), f.value) << "cover 0002 at offset " << f.offset;
  EXPECT_EQ(alfa.IntegerAt(152), 1);

  std::vector<DumpRecord> statuses = Dump("088");
  ASSERT_EQ(statuses.size(), 2u);
  for (const DumpRecord& s : statuses) {
    EXPECT_EQ(s.Text(38, 8).find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(s.Text(66, 10), std::string(10, ' ')) << "a temporary user has no alias";
    EXPECT_EQ(s.Text(586, 1), " ") << "no monthly data yet";
  }

  std::vector<DumpRecord> payees = Dump("004");
  ASSERT_EQ(payees.size(), 2u);
  const DumpRecord& bianchi = payees[0];
  const std::vector<Field> bianchi_fields = {
      {24, "00001"}, {34, Pad("BIANCHI LAURA", 40)}, {114, kBianchi + " "}, {370, kBianchi}, {402, " "},
      {246, "X"}, {252, Pad("BIANCHI", 41)}, {334, Pad("LAURA", 18)}, {404, std::string(11, ' ')},
      {426, "01081985"}, {442, "F"}, {444, "L219"}, {452, Pad("TORINO", 28)}, {508, "TO"},
      // Group R: a postal code of zeros is stored as blanks.
      {512, "L219"}, {520, Pad("TORINO", 28)}, {576, "TO"}, {580, Pad("VIA ROMA 1", 30)}, {640, "     "},
      {718, std::string(22, ' ')}, {762, " "}, {148, std::string(23, ' ')},
      {650, "X"}, {658, Pad("RUE DE RIVOLI 5 PARIS", 30)}, {652, "007"},
      {1036, "01"}, {1040, "012"}, {1046, "AB"}, {1050, "Q001"}, {1058, Pad("laura.Bianchi@example.invalid", 50)}};
  for (const Field& f : bianchi_fields)
    EXPECT_EQ(bianchi.Text(f.offset, static_cast<int>(f.value.size())), f.value) << "payee 00001 at offset " << f.offset;
  EXPECT_EQ(bianchi.IntegerAt(248), 0);
  EXPECT_DOUBLE_EQ(bianchi.DoubleAt(940), 1250.0);

  const DumpRecord& foreign = payees[1];
  const std::vector<Field> foreign_fields = {
      {24, "00002"}, {34, "M\xDCLLER INTERNATIONAL TRADING AND SHIPPIN"}, {370, std::string(16, ' ')},
      {718, Pad(kForeignId, 22)}, {762, "1"}, {148, Pad(kForeignId, 22) + "1"}, {652, "216"}};
  for (const Field& f : foreign_fields)
    EXPECT_EQ(foreign.Text(f.offset, static_cast<int>(f.value.size())), f.value) << "payee 00002 at offset " << f.offset;
  EXPECT_EQ(foreign.IntegerAt(248), 1);

  // Second run: everything in the input changed, but only the flagged groups
  // reach the archives.
  InputRecord rossi2 = RossiCover();
  rossi2.Put(100, 1, " ").Put(146, 30, "VIA CAMBIATA 1").Put(303, 20, "ROSSINI").Put(386, 1, " ");
  rossi2.Put(808, 1, "x").Put(813, 28, "FIUMICINO").Put(841, 5, "00054").Put(848, 30, "VIA DEL FARO 2");
  InputRecord bianchi2 = BianchiPayee();
  bianchi2.Put(46, 41, "BIANCHI-VERDI").Put(229, 1, " ").Put(264, 1, " ").Put(270, 1, " ");
  bianchi2.Put(164, 28, "MONCALIERI").Put(194, 30, "CORSO TRIESTE 30").Put(224, 5, "10024").Put(265, 5, "99999");
  WriteInput("CU-ANA", InputFile({rossi2}));
  WriteInput("PERC-ANA", InputFile({bianchi2}));
  run = RunImport(0);
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectReport(ReportLines(0), {TransferredLine(" 0001 ", kRossi, "A "), TransferredLine(" 00001", kBianchi, "P ")});

  std::vector<DumpRecord> covers2 = Dump("001");
  ASSERT_EQ(covers2.size(), 2u);
  EXPECT_EQ(ChangesOutside(covers[0].image, covers2[0].image, {{2006, 4}, {2014, 28}, {2070, 5}, {2080, 2}, {2084, 30}}),
            std::vector<size_t>{});
  EXPECT_EQ(covers2[0].Text(2014, 28), Pad("FIUMICINO", 28));
  EXPECT_EQ(covers2[0].Text(2084, 30), Pad("VIA DEL FARO 2", 30));
  EXPECT_EQ(covers2[1].image, covers[1].image);
  std::vector<DumpRecord> statuses2 = Dump("088");
  ASSERT_EQ(statuses2.size(), 2u);
  EXPECT_EQ(statuses2[0].image, statuses[0].image) << "an update of the cover leaves the status record alone";

  std::vector<DumpRecord> payees2 = Dump("004");
  ASSERT_EQ(payees2.size(), 2u);
  EXPECT_EQ(ChangesOutside(payees[0].image, payees2[0].image, {{512, 4}, {520, 28}, {576, 2}, {580, 30}, {640, 5}}),
            std::vector<size_t>{});
  EXPECT_EQ(payees2[0].Text(520, 28), Pad("MONCALIERI", 28));
  EXPECT_EQ(payees2[0].Text(640, 5), "10024");
  EXPECT_EQ(payees2[0].Text(34, 40), Pad("BIANCHI LAURA", 40));
  EXPECT_EQ(payees2[1].image, payees[1].image);
}

TEST_P(ImportTest, AutomaticRunCreatesCoversButLeavesAnExistingOneAlone) {
  WriteInput("CU-ANA", InputFile({RossiCover()}));
  ProcessResult run = RunImport(5);
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectReport(ReportLines(5), {TransferredLine(" 0001 ", kRossi, "A ")});
  std::vector<DumpRecord> statuses = Dump("088");
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].Text(66, 10), Pad("STUDIO5", 10)) << "the stamp carries the user's alias";
  std::vector<DumpRecord> before = Dump("001");
  ASSERT_EQ(before.size(), 1u);

  InputRecord changed = RossiCover();
  changed.Put(808, 1, "X").Put(813, 28, "FIUMICINO").Put(100, 1, "X").Put(111, 28, "LATINA");
  WriteInput("CU-ANA", InputFile({changed}));
  run = RunImport(5);
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectReport(ReportLines(5), {});
  std::vector<DumpRecord> after = Dump("001");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].image, before[0].image);
}

// ---- Monthly sections and rows --------------------------------------------------------------------

TEST_P(ImportTest, SectionsAreReplacedPerPeriodAndRowsFindTheirPayeeAndSection) {
  WriteInput("CU-ANA", InputFile({AlfaCover()}));
  WriteInput("PERC-ANA", InputFile({BianchiPayee(), ForeignPayee()}));
  WriteInput("CU-MEN1", InputFile({Men1(kAlfa, "202301", " ", "2", "6600", "0000000100000"),
                                   Men1(kAlfa, "202301", " ", "3", "6600", "0000002500125"),
                                   Men1(kAlfa, "202302", "x", "1", "  13", "0000000000000")}));
  // The last row names no payee at all: it must not land on a payee whose
  // alternate identifier happens to be blank as well.  Its lower-case period
  // flag finds the section stored with "X".
  WriteInput("CU-MEN2", InputFile({Men2(kAlfa, "202301", kBianchi, "", " 1"), Men2(kAlfa, "202303", "", kForeignId, "94"),
                                   Men2(kAlfa, "202301", kBianchi, "", "02"), Men2(kAlfa, "202302", "", "", "04").Put(27, 1, "x")}));
  ProcessResult run = RunImport(5);
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectReport(ReportLines(5),
               {TransferredLine(" 0001 ", kAlfa, "A "), TransferredLine(" 00001", kBianchi, "P "),
                TransferredLine(" 00002", Pad(kForeignId, 22) + "1", "P "), TransferredLine(" 0001 ", kAlfa, "M1"),
                TransferredLine(" 0001 ", kAlfa, "M1"), TransferredLine(" 0001 ", kAlfa, "M1"),
                TransferredLine(" 0001 ", kAlfa, "M2"), TransferredLine(" 0001 ", kAlfa, "M2"),
                TransferredLine(" 0001 ", kAlfa, "M2"), TransferredLine(" 0001 ", kAlfa, "M2")});

  // One section per period and flag: 202301 holds the second record's data.
  std::vector<DumpRecord> sections = Dump("031");
  ASSERT_EQ(sections.size(), 3u);
  std::map<std::string, DumpRecord> by_period;
  for (const DumpRecord& s : sections) {
    EXPECT_EQ(s.Text(24, 4) + s.Text(32, 6), "0001031000");
    EXPECT_EQ(s.IntegerAt(52), 2);
    by_period[s.Text(86, 6)] = s;
  }
  ASSERT_EQ(by_period.size(), 3u);
  const DumpRecord& jan = by_period["202301"];
  EXPECT_EQ(jan.IntegerAt(56), 3);
  EXPECT_EQ(jan.Text(60, 1), " ");
  EXPECT_EQ(jan.Text(98, 4), "6600");
  EXPECT_EQ(jan.Text(124, 40), Pad("BOLOGNA", 40)) << run.err;
  EXPECT_DOUBLE_EQ(jan.DoubleAt(106), 2500125.0);
  const DumpRecord& feb = by_period["202302"];
  EXPECT_EQ(feb.Text(60, 1), "X") << "a lower-case flag is stored as X";
  EXPECT_EQ(feb.Text(98, 4), "0013");
  EXPECT_EQ(feb.IntegerAt(56), 1);
  // The section that a CU-MEN2 record created: origin, period and flag only.
  const DumpRecord& mar = by_period["202303"];
  EXPECT_EQ(mar.Text(60, 1), " ");
  EXPECT_EQ(mar.Text(98, 4), "    ");
  EXPECT_EQ(mar.Text(124, 40), std::string(40, ' '));
  EXPECT_DOUBLE_EQ(mar.DoubleAt(106), 0.0);
  EXPECT_EQ(mar.IntegerAt(56), 0);

  std::vector<DumpRecord> rows = Dump("037");
  ASSERT_EQ(rows.size(), 4u);
  const std::string jan_key = jan.Text(24, 14), feb_key = feb.Text(24, 14), mar_key = mar.Text(24, 14);
  std::vector<const DumpRecord*> jan_rows, feb_rows, mar_rows;
  for (const DumpRecord& r : rows) {
    if (r.Text(24, 14) == jan_key) jan_rows.push_back(&r);
    if (r.Text(24, 14) == feb_key) feb_rows.push_back(&r);
    if (r.Text(24, 14) == mar_key) mar_rows.push_back(&r);
  }
  ASSERT_EQ(jan_rows.size(), 2u);
  ASSERT_EQ(feb_rows.size(), 1u);
  ASSERT_EQ(mar_rows.size(), 1u);
  EXPECT_EQ(feb_rows[0]->Text(140, 5), "     ") << "a row without payee identification has no payee";
  EXPECT_EQ(feb_rows[0]->Text(60, 40), std::string(40, ' '));
  EXPECT_EQ(feb_rows[0]->Text(274, 2), "04");
  const DumpRecord& row = *jan_rows[0];
  EXPECT_EQ(row.Text(140, 5), "00001");
  EXPECT_EQ(row.Text(60, 40), Pad("BIANCHI LAURA", 40));
  EXPECT_EQ(row.IntegerAt(150), 2);
  EXPECT_EQ(row.Text(154, 6), "202301");
  EXPECT_EQ(row.Text(166, 1) + row.Text(168, 1), "X ");
  EXPECT_EQ(row.Text(170, 2), "DI");
  EXPECT_EQ(row.Text(174, 2), "02");
  EXPECT_DOUBLE_EQ(row.DoubleAt(178), 250000.0);
  EXPECT_DOUBLE_EQ(row.DoubleAt(194), 2300.0);
  EXPECT_DOUBLE_EQ(row.DoubleAt(210), 57500.0);
  EXPECT_EQ(row.Text(226, 8) + row.Text(242, 8), "0101202331012023");
  EXPECT_EQ(row.Text(258, 3), "012");
  EXPECT_EQ(row.Text(264, 2), "A1");
  EXPECT_EQ(row.Text(268, 3), "A  ");
  EXPECT_EQ(row.Text(274, 2), "01");
  EXPECT_DOUBLE_EQ(row.DoubleAt(278), 250000.0);
  EXPECT_EQ(jan_rows[1]->Text(274, 2), "  ") << "kind 2 leaves the field unwritten";
  // The row of a payee found by its alternate identifier.
  EXPECT_EQ(mar_rows[0]->Text(140, 5), "00002");
  EXPECT_EQ(mar_rows[0]->Text(60, 40), "M\xDCLLER INTERNATIONAL TRADING AND SHIPPIN");
  EXPECT_EQ(mar_rows[0]->Text(274, 2), "94");

  std::vector<DumpRecord> statuses = Dump("088");
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].Text(586, 1) + statuses[0].Text(610, 1), "XX");
}

// ---- Records that are not transferred ------------------------------------------------------------------

TEST_P(ImportTest, EachReasonCodeGetsItsLineAndTheRunGoesOn) {
  WriteInput("CU-ANA", InputFile({AlfaCover(), RossiCover()}));
  ProcessResult run = RunImport(5);
  ASSERT_EQ(run.status, 0) << run.err;
  RemoveInputs();
  SeedPayee("99998", kBianchi);

  const int holder = StartLockHolder("0001");  // another workstation holds Alfa's declaration
  InputRecord alfa_update = AlfaCover();
  alfa_update.Put(808, 1, "X").Put(813, 28, "CESENA");
  WriteInput("CU-ANA", InputFile({alfa_update}));
  WriteInput("PERC-ANA", InputFile({NeriPayee()}));
  WriteInput("CU-MEN1", InputFile({Men1(kAlfa, "202301", " ", "1", "6600", "1"), Men1(kAlfa, "      ", " ", "1", "6600", "1"),
                                   Men1(kRossi, "      ", " ", "1", "7000", "1"), Men1(kGamma, "202301", " ", "1", "7000", "1"),
                                   Men1(kRossi, "202301", " ", "1", "7000", "1")}));
  WriteInput("CU-MEN2", InputFile({Men2(kGamma, "202301", kBianchi, "", "1")}));
  run = RunImport(0);
  StopLockHolder(holder);
  ASSERT_EQ(run.status, 0) << run.err;

  const std::string locked = "Altro utente attivo";
  ExpectReport(ReportLines(0),
               {RefusedLine(kAlfa, "A ", locked), RefusedLine(kNeri, "P ", "Archivio Percipienti pieno"),
                RefusedLine(kAlfa, "M1", locked), RefusedLine(kAlfa, "M1", locked),
                RefusedLine(kRossi, "M1", "Periodo denuncia assente"),
                RefusedLine(kGamma, "M1", "Codice fiscale inesistente in archivio CU"),
                TransferredLine(" 0002 ", kRossi, "M1"),
                RefusedLine(kGamma, "M2", "Codice fiscale inesistente in archivio CU")});
  std::vector<DumpRecord> sections = Dump("031");
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].Text(24, 4), "0002");
  EXPECT_EQ(Dump("004").size(), 1u) << "no payee written when the archive is full";
}

// Another workstation holds declaration number 0002 while it creates it: a
// new taxpayer here takes the next free number, and so does the one after.
TEST_P(ImportTest, ANumberHeldByAnotherWorkstationIsPassedOver) {
  WriteInput("CU-ANA", InputFile({RossiCover()}));
  ASSERT_EQ(RunImport(5).status, 0);
  platform::HeldLockFile other;
  ASSERT_EQ(platform::HoldLockFile("D:\\MERA-STD\\Utenti\\Lock\\CER2023-001-0002.ope",
                                   "[Lock]\r\nUserID=99\r\nUserName=ALTRO\r\nProcessId=1\r\n", other),
            platform::LockFileResult::kHeld);
  InputRecord third = AlfaCover();
  third.Put(4, 16, "   09876543217");
  WriteInput("CU-ANA", InputFile({AlfaCover(), third}));
  const ProcessResult run = RunImport(5);
  ASSERT_EQ(run.status, 0) << run.err;
  ExpectReport(ReportLines(5),
               {TransferredLine(" 0003 ", kAlfa, "A "), TransferredLine(" 0004 ", "09876543217", "A ")});
  EXPECT_EQ(Dump("001").size(), 3u) << "no placeholder of 0002 left";
}

// Every declaration code up to 9999 taken: a new taxpayer gets its own reason.
TEST_P(ImportTest, AFullDeclarationArchiveSaysSo) {
  WriteInput("CU-ANA", InputFile({RossiCover()}));
  ASSERT_EQ(RunImport(5).status, 0);
  for (const char* code : {"9998", "9999"}) {
    std::string taken = Dump("001")[0].image;
    taken.replace(12, 4, code);
    taken.replace(56, 17, Pad(std::string("ZZZZZZ99Z99Z") + code, 17));
    SeedRecord(1, taken);
  }
  WriteInput("CU-ANA", InputFile({AlfaCover()}));
  const ProcessResult run = RunImport(5);
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectReport(ReportLines(5), {RefusedLine(kAlfa, "A ", "Archivio Dichiarazioni pieno")});
  EXPECT_EQ(Dump("001").size(), 3u);
}

// A company's tax code longer than the 11 characters its cover keeps: refused
// with its reason, so that importing the record again makes no second
// declaration of the same subject.
TEST_P(ImportTest, AnotherSubjectsOverlongTaxCodeIsRefusedEveryTime) {
  InputRecord company = AlfaCover();
  company.Put(4, 16, "   0123456078512");
  WriteInput("CU-ANA", InputFile({company}));
  AllowSameFilesAgain(root_);
  for (int run_number = 0; run_number < 2; ++run_number) {
    const ProcessResult run = RunImport(5);
    EXPECT_EQ(run.status, 0) << run.err;
    ExpectReport(ReportLines(5),
                 {RefusedLine("0123456078512", "A ", "Codice fiscale troppo lungo per il soggetto")});
  }
  EXPECT_TRUE(Dump("001").empty());
}

TEST_P(ImportTest, AFileNamedWithAnExtensionStopsTheWholeImport) {
  WriteInput("CU-ANA", InputFile({RossiCover()}));
  WriteInput("PERC-ANA.TXT", InputFile({BianchiPayee()}));
  ProcessResult run = RunImport(5);
  EXPECT_EQ(run.status, 1) << "an import refused by its input check is not a success";
  ExpectReport(ReportLines(5), {RefusedLine("", "  ", "Nome file sequenziali con estensione")});
  EXPECT_TRUE(Dump("001").empty());
  EXPECT_TRUE(Dump("004").empty());
}

// ---- All or nothing ----------------------------------------------------------------------------------------

// The archives' server cannot be logged in to: one message with the server's
// own words, status 5, nothing imported (a report with its header alone), and
// nothing else on standard error.
TEST_P(ImportTest, ArchivesThatCannotBeOpenedRefuseTheRunWithTheServersWords) {
  if (backend_ != Backend::kPostgres) GTEST_SKIP() << "a server's login";
  WriteInput("CU-ANA", InputFile({AlfaCover()}));
  const std::string pgpass = root_ + "/pgpass";
  const std::string config = Host("D:\\MERA-STD\\ServerConfig.ini");
  const std::string pgpass_text = ReadHostFile(pgpass), config_text = ReadHostFile(config);
  ASSERT_NE(pgpass_text, "") << "the install keeps the password it was given";
  auto write = [](const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; };
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    const char* what;
    std::function<void()> breaks;
    const char* words;
  } cases[] = {
      {"refused password",
       [&] { write(pgpass, replace(pgpass_text, ":" + Env("QV_PG_PASSWORD"), ":not-the-password")); },
       "password authentication failed"},
      {"unreachable server",
       [&] { write(config, replace(config_text, ";PORT=" + Env("QV_PG_PORT"), ";PORT=1")); },
       "Connection refused"},
      {"missing database", [&] { DropPgTestDatabase(pg_database_); }, "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.breaks();
    const ProcessResult run = RunImport(5);
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_EQ(run.err.rfind("[ERROR] QORVAN: Archivi non disponibili: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("[", 1), std::string::npos) << "one message alone:\n" << run.err;
    EXPECT_EQ(ReportLines(5).size(), 6u) << "the header alone";
    write(pgpass, pgpass_text);
    write(config, config_text);
  }
}

TEST_P(ImportTest, ARecordWhoseWriteFailsIsRolledBackAndReported) {
  WriteInput("CU-ANA", InputFile({AlfaCover()}));
  WriteInput("CU-MEN2", InputFile({Men2(kAlfa, "202301", kBianchi, "", "1")}));
  ProcessResult run = RunImport(5);
  ASSERT_EQ(run.status, 0) << run.err;
  RemoveInputs();
  const std::vector<DumpRecord> statuses_before = Dump("088");

  // The database refuses the rows of period 202312: the section created for
  // that period in the same record must go with them.
  std::string error;
  if (backend_ == Backend::kSqlite) {
    error = ExecSql("CREATE TRIGGER qv_fail_row BEFORE INSERT ON " + StoreTable(44) +
                    " WHEN instr(NEW.image, CAST('202312' AS BLOB)) > 0 BEGIN SELECT RAISE(ABORT, 'injected'); END");
  } else {
    error = ExecSql(
        "CREATE FUNCTION qxstudio.qv_fail_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF position(convert_to('202312', 'UTF8') in NEW.image) > 0 THEN RAISE EXCEPTION 'injected'; END IF; "
        "RETURN NEW; END $$; CREATE TRIGGER qv_fail_row BEFORE INSERT ON " +
        StoreTable(44) + " FOR EACH ROW EXECUTE FUNCTION qxstudio.qv_fail_row()");
  }
  ASSERT_EQ(error, "");

  WriteInput("CU-MEN2", InputFile({Men2(kAlfa, "202312", kBianchi, "", "1"), Men2(kAlfa, "202301", kBianchi, "", "4")}));
  run = RunImport(5);
  // The run goes on to its end, and its status says a record was refused.
  ASSERT_EQ(run.status, 4) << run.err;
  std::vector<std::string> report = ReportLines(5);
  ASSERT_EQ(report.size(), 8u);
  // "Errore scrittura archivio (stato N)" with the store's status.
  const std::string failed = report[6];
  const std::string prefix = "Errore scrittura archivio (stato ";
  const size_t at = failed.find(prefix);
  ASSERT_NE(at, std::string::npos) << failed;
  const std::string status = failed.substr(at + prefix.size(), failed.find(')', at) - at - prefix.size());
  EXPECT_NE(status, "0");
  ExpectReport(report, {RefusedLine(kAlfa, "M2", prefix + status + ")"), TransferredLine(" 0001 ", kAlfa, "M2")});

  std::vector<DumpRecord> sections = Dump("031");
  ASSERT_EQ(sections.size(), 1u) << "the section of the failed record was rolled back";
  EXPECT_EQ(sections[0].Text(86, 6), "202301");
  std::vector<DumpRecord> rows = Dump("037");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].Text(274, 2), "04");
  ASSERT_EQ(Dump("088").size(), statuses_before.size());
}

// ---- Command line ----------------------------------------------------------------------------------------

// Field 4 with text after its digits names the archive of its number, never
// a folder of the text.
TEST_P(ImportTest, AnArchiveNumberFollowedByTextIsThatNumber) {
  WriteInput("CU-ANA", InputFile({RossiCover()}));
  ProcessResult run = RunImport(5, "12abc");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Dump("001", "012").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(Host("D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI\\abc")));
}

// A plain file where the archives folder belongs: one message that names it,
// nothing imported.
TEST_P(ImportTest, AnArchivesFolderThatIsAPlainFileRefusesTheRunWithOneMessage) {
  WriteInput("CU-ANA", InputFile({RossiCover()}));
  const std::string archives = Host("D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI");
  std::filesystem::remove_all(archives);
  std::ofstream(archives) << "not a folder";
  const ProcessResult run = RunImport(5);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err.rfind("[ERROR] QORVAN: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(archives), std::string::npos) << "the host path too\n" << run.err;
  EXPECT_EQ(run.err.find("[", 1), std::string::npos) << "one message alone:\n" << run.err;
}

TEST_P(ImportTest, CommandLineChoosesArchiveAndReportOutputAndABlankFieldStopsAnInteractiveRun) {
  WriteInput("CU-ANA", InputFile({RossiCover()}));
  // Report flag 1: the report goes to the print component (the PDF printer of
  // the installation keeps the PDF and names it).
  ProcessResult run = RunProgram({std::string(QV_BINARY_DIR) + "/app/qorvan", "C", "D", "C:\\EXP", "12", "1", "5"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(".PDF"), std::string::npos) << run.out;
  EXPECT_EQ(Dump("001", "012").size(), 1u);
  EXPECT_TRUE(Dump("001", "001").empty());

  // Field 4 left empty in a run with login: message 95148, nothing imported.
  run = RunProgram({std::string(QV_BINARY_DIR) + "/app/qorvan", "C", "D", "C:\\EXP", "", "1", "0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Parametri della riga di comando mancanti o incompleti."), std::string::npos) << run.err;
  EXPECT_TRUE(Dump("001", "001").empty());
}

// ---- The import journal -----------------------------------------------------------------------------

// Every table an import writes, dumped: the archives as a whole.
std::vector<std::string> ArchiveTables() { return {"001", "004", "031", "037", "088", "148"}; }

std::string Today() {
  const std::time_t now = std::time(nullptr);
  char buf[16];
  std::strftime(buf, sizeof buf, "%d/%m/%Y", std::localtime(&now));
  return buf;
}

TEST_P(ImportTest, TheSameFilesAgainAreLeftOutUnlessTheOperatorSaysYes) {
  WriteInput("CU-ANA", InputFile({AlfaCover()}));
  WriteInput("PERC-ANA", InputFile({BianchiPayee()}));
  WriteInput("CU-MEN1", InputFile({Men1(kAlfa, "202301", " ", "2", "6600", "0000000100000")}));
  WriteInput("CU-MEN2", InputFile({Men2(kAlfa, "202301", kBianchi, "", " 1")}));
  ProcessResult run = RunImport(5);
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t rows = Dump("037").size();
  ASSERT_EQ(rows, 1u);

  // Automatic: every file left out, each with its line, and the status says so.
  run = RunImport(5);
  EXPECT_EQ(run.status, 7) << run.err;
  const std::string reason = "File gia' importato il " + Today() + " (importazione n. 1)";
  ExpectReport(ReportLines(5), {RefusedLine("CU-ANA", "A ", reason), RefusedLine("PERC-ANA", "P ", reason),
                                RefusedLine("CU-MEN1", "M1", reason), RefusedLine("CU-MEN2", "M2", reason)});
  EXPECT_EQ(Dump("037").size(), rows);

  // A start with login asks; without an answer (the safe one, No) the file stays out.
  RemoveInputs();
  WriteInput("CU-MEN2", InputFile({Men2(kAlfa, "202301", kBianchi, "", " 1")}));
  run = RunImport(0);
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_NE(run.err.find("Importarlo di nuovo?"), std::string::npos) << run.err;
  EXPECT_EQ(Dump("037").size(), rows);
  // Yes imports it again: the row is doubled, as the operator was told.
  setenv("QORVAN_ANSWERS", "6", 1);
  run = RunImport(0);
  unsetenv("QORVAN_ANSWERS");
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectReport(ReportLines(0), {TransferredLine(" 0001 ", kAlfa, "M2")});
  EXPECT_EQ(Dump("037").size(), 2 * rows);

  // The office's switch: no guard at all.
  AllowSameFilesAgain(root_);
  run = RunImport(5);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Dump("037").size(), 3 * rows);
}

TEST_P(ImportTest, UndoGivesTheArchivesBackByteForByteAndIsRefusedAfterALaterChange) {
  const std::string admin = std::string(QV_BINARY_DIR) + "/tools/qorvan-admin";
  auto dump_all = [&] {
    std::vector<std::string> images;
    for (const std::string& t : ArchiveTables())
      for (const DumpRecord& r : Dump(t)) images.push_back(t + ":" + std::to_string(r.pos) + ":" + r.image);
    return images;
  };
  WriteInput("CU-ANA", InputFile({AlfaCover()}));
  WriteInput("PERC-ANA", InputFile({BianchiPayee()}));
  WriteInput("CU-MEN1", InputFile({Men1(kAlfa, "202301", " ", "2", "6600", "0000000100000")}));
  WriteInput("CU-MEN2", InputFile({Men2(kAlfa, "202301", kBianchi, "", " 1")}));
  ASSERT_EQ(RunImport(5).status, 0);
  const std::vector<std::string> after_first = dump_all();

  // Run 2 replaces the section (a delete and inserts), adds rows and a payee,
  // and updates the existing ones.
  RemoveInputs();
  InputRecord renamed = BianchiPayee();
  renamed.Put(46, 41, "Bianchi-Verdi");
  WriteInput("PERC-ANA", InputFile({renamed, ForeignPayee()}));
  WriteInput("CU-MEN1", InputFile({Men1(kAlfa, "202301", " ", "3", "6600", "0000002500125"),
                                   Men1(kAlfa, "202302", " ", "1", "  13", "0000000000000")}));
  WriteInput("CU-MEN2", InputFile({Men2(kAlfa, "202302", kBianchi, "", "02")}));
  ASSERT_EQ(RunImport(5).status, 0);
  ASSERT_NE(dump_all(), after_first);

  ProcessResult list = RunProgram({admin, "runs", "--archive", "1", "--drive", "D", "--program-drive", "C"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("1  archivio 001"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("2  archivio 001"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("CU-MEN2"), std::string::npos) << list.out;

  ProcessResult undo = RunProgram({admin, "undo", "2", "--drive", "D", "--program-drive", "C"});
  ASSERT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(dump_all(), after_first);
  const std::string report = ReadHostFile(Host("D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI\\LOG\\QORUNDO2.TXT"));
  EXPECT_NE(report.find("ANNULLAMENTO IMPORTAZIONE ARCHIVIO 001"), std::string::npos) << report;
  // Undone, its files count as never imported: the same files would go in
  // again.  Run 3 replaces the section run 1 made (same period and kind).
  RemoveInputs();
  WriteInput("CU-MEN1", InputFile({Men1(kAlfa, "202301", " ", "2", "6600", "0000000200000")}));
  ASSERT_EQ(RunImport(5).status, 0);  // run 3
  const std::vector<std::string> after_third = dump_all();
  ASSERT_NE(after_third, after_first);

  // Run 3 changed records run 1 wrote: run 1 cannot be undone alone, and the
  // refusal names the records.
  undo = RunProgram({admin, "undo", "1", "--drive", "D", "--program-drive", "C"});
  EXPECT_EQ(undo.status, 1);
  EXPECT_NE(undo.err.find("cambiato poi dall'importazione n. 3"), std::string::npos) << undo.err;
  EXPECT_EQ(dump_all(), after_third);
  // Told to, it undoes run 3 first, then run 1: nothing of either is left.
  undo = RunProgram({admin, "undo", "1", "--later", "--drive", "D", "--program-drive", "C"});
  ASSERT_EQ(undo.status, 0) << undo.err;
  for (const std::string& t : ArchiveTables()) EXPECT_TRUE(Dump(t).empty()) << "table " << t;
}

// A later run that only added a row under an earlier run's section relied on
// that run's records (it rewrote the declaration's status record, even with
// the same bytes): the earlier run alone cannot be undone, or the row would
// be left without its section.
TEST_P(ImportTest, UndoIsRefusedWhenALaterRunAddedRowsUnderItsRecords) {
  const std::string admin = std::string(QV_BINARY_DIR) + "/tools/qorvan-admin";
  WriteInput("CU-ANA", InputFile({AlfaCover()}));
  WriteInput("PERC-ANA", InputFile({BianchiPayee()}));
  WriteInput("CU-MEN1", InputFile({Men1(kAlfa, "202301", " ", "2", "6600", "0000000100000")}));
  WriteInput("CU-MEN2", InputFile({Men2(kAlfa, "202301", kBianchi, "", " 1")}));
  ASSERT_EQ(RunImport(5).status, 0);
  RemoveInputs();
  WriteInput("CU-MEN2", InputFile({Men2(kAlfa, "202301", kBianchi, "", "02")}));
  ASSERT_EQ(RunImport(5).status, 0);
  const size_t rows = Dump("037").size();
  ASSERT_EQ(rows, 2u);
  const ProcessResult undo = RunProgram({admin, "undo", "1", "--drive", "D", "--program-drive", "C"});
  EXPECT_EQ(undo.status, 1) << undo.out << undo.err;
  EXPECT_NE(undo.err.find("cambiato poi dall'importazione n. 2"), std::string::npos) << undo.err;
  EXPECT_EQ(Dump("037").size(), rows);
}

// An undo held up by a declaration another workstation has locked undoes
// the declarations before it and stops, naming it; run again once the lock
// is gone, it goes on from there and leaves nothing of the run.
TEST_P(ImportTest, AnUndoStoppedByALockedDeclarationGoesOnWhenRunAgain) {
  const std::string admin = std::string(QV_BINARY_DIR) + "/tools/qorvan-admin";
  const std::vector<std::string> undo_1 = {admin, "undo", "1", "--drive", "D", "--program-drive", "C"};
  WriteInput("CU-ANA", InputFile({RossiCover(), AlfaCover()}));
  WriteInput("PERC-ANA", InputFile({BianchiPayee()}));
  ASSERT_EQ(RunImport(5).status, 0);
  ASSERT_EQ(Dump("001").size(), 2u);

  const int holder = StartLockHolder("0001");
  ProcessResult undo = RunProgram(undo_1);
  StopLockHolder(holder);
  EXPECT_NE(undo.status, 0) << undo.out;
  EXPECT_NE(undo.err.find("dichiarazione 0001: stato 84"), std::string::npos) << undo.err;
  EXPECT_EQ(Dump("001").size(), 1u) << "the declaration not held was undone";

  undo = RunProgram(undo_1);
  ASSERT_EQ(undo.status, 0) << undo.out << undo.err;
  for (const std::string& t : ArchiveTables()) EXPECT_TRUE(Dump(t).empty()) << "table " << t;
}

INSTANTIATE_TEST_SUITE_P(Backends, ImportTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace qorvan::testing
