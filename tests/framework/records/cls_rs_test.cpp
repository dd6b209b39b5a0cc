// The record area: field encodings, NUL-as-blank, compare-before-write and
// the change flags, the by-reference effects on the caller's values, the two
// buffers of one block and the whole-record Value.
#include <gtest/gtest.h>

#include <functional>

#include "framework/records/record_area.h"
#include "framework/records/buffer_services.h"
#include "platform/coding.h"

namespace qorvan {
namespace {

using std::string_literals::operator""s;

// Record length of one buffer. block_ holds two buffers back to back, so buffer 2 starts at block_
// + kLen.
constexpr int16_t kLen = 16;

class RecordArea : public ::testing::Test {
 protected:
  // Every test starts on buffer 1 of a zeroed block with 0 as the last Init argument, so no
  // variable part follows the fixed record. VariablePart passes 8 instead.
  void SetUp() override { area_.Init(block_, kLen, 31, 10, 0); }
  // Buffer 1's image.
  std::string Image() const { return std::string(block_, kLen); }
  // Copies bytes straight into the block without going through the area, so no flag moves.
  // char_pos counts characters of the block, while the area's field positions are twice that:
  // position 2 is character 1.
  void Put(int char_pos, const std::string& bytes) { std::copy(bytes.begin(), bytes.end(), block_ + char_pos); }

  // Zero-initialised, so any character never written reads as NUL, which the text reads turn into
  // blanks.
  char block_[2 * kLen] = {};
  ClsRs area_;
};

// One write on an image prepared with `before` at character 0: the image
// prefix it leaves and whether the flags went up.
struct WriteCase {
  const char* name;
  std::string before;
  // Receives the area created for the case, so a setting such as SetNoWriteZero made inside it
  // applies to that case only.
  std::function<void(ClsRs&)> write;
  // Compared only over its own length, so bytes after the field are not checked.
  std::string after;
  // Expected value of both AreaUpd and AreaIns: a write raises both flags together or neither.
  bool changed;
};

TEST_F(RecordArea, WritesCompareBeforeTheyWrite) {
  // Date writes reorder day, month and year into year-first order only for lengths 8, 6 and 4. A
  // short date is first padded on the right, so 3112 at length 8 becomes 3112 plus four blanks and
  // is stored as four blanks then 1231. Dato code 28 rounds both sides before comparing: 12.348
  // and 12.34 at 3 decimals both give 12.34, so nothing is written, while code 8 sees them differ
  // and writes.
  const WriteCase cases[] = {
      {"text padded", "", [](ClsRs& a) { std::string v = "AB"; a.LetCampoString(0, 5, false, v); }, "AB   ", true},
      {"text cut", "", [](ClsRs& a) { std::string v = "ABCDEFG"; a.LetCampoString(2, 3, false, v); },
       "\0ABC\0"s, true},
      {"blanks over NULs", "", [](ClsRs& a) { std::string v = "  "; a.LetCampoString(0, 4, false, v); },
       "\0\0\0\0"s, false},
      {"empty over NULs", "", [](ClsRs& a) { std::string v; a.LetCampoString(0, 4, true, v); }, "\0\0\0\0"s, false},
      {"same text", "ABCD", [](ClsRs& a) { std::string v = "ABCD"; a.LetCampoString(0, 4, false, v); }, "ABCD",
       false},
      {"case counts", "ABCD", [](ClsRs& a) { std::string v = "abcd"; a.LetCampoString(0, 4, false, v); }, "abcd",
       true},
      {"NUL in value is a blank", "A B",
       [](ClsRs& a) { std::string v = "A\0B"s; a.LetCampoString(0, 3, false, v); }, "A B", false},
      {"no-write-zero numeric", "1234",
       [](ClsRs& a) { a.SetNoWriteZero(true); std::string v = "0000"; a.LetCampoString(0, 4, true, v); }, "    ",
       true},
      {"no-write-zero text keeps zeros", "1234",
       [](ClsRs& a) { a.SetNoWriteZero(true); std::string v = "0000"; a.LetCampoString(0, 4, false, v); }, "0000",
       true},
      {"no-write-zero of 0.0", "1234",
       [](ClsRs& a) { a.SetNoWriteZero(true); std::string v = "0.0"; a.LetCampoString(0, 4, true, v); }, "    ",
       true},
      {"zero without no-write-zero", "1234",
       [](ClsRs& a) { std::string v = "0"; a.LetCampoString(0, 4, true, v); }, "0   ", true},
      {"integer", "", [](ClsRs& a) { a.LetCampoInteger(4, -2); }, "\0\0\xFE\xFF"s, true},
      {"integer same", "\x05\x00"s, [](ClsRs& a) { a.LetCampoInteger(0, 5); }, "\x05\x00"s, false},
      {"long", "", [](ClsRs& a) { a.LetCampoLong(0, 0x01020304); }, "\x04\x03\x02\x01"s, true},
      {"long zero over NULs", "", [](ClsRs& a) { a.LetCampoLong(0, 0); }, "\0\0\0\0"s, false},
      {"single", "", [](ClsRs& a) { a.LetCampoSingle(0, 3, 1.5f); }, platform::MKS(1.5f), true},
      {"double", "", [](ClsRs& a) { a.LetCampoDouble(0, 2, true, 2.25); }, platform::MKD(2.25), true},
      {"double equal at 8 decimals", platform::MKD(1.0),
       [](ClsRs& a) { a.LetCampoDouble(0, 9, true, 1.000000001); }, platform::MKD(1.0), false},
      {"double differs at 8 decimals", platform::MKD(1.0),
       [](ClsRs& a) { a.LetCampoDouble(0, 9, true, 1.00000001); }, platform::MKD(1.00000001), true},
      {"double compared rounded", platform::MKD(12.3456),
       [](ClsRs& a) { a.LetCampoDouble(0, 3, false, 12.34); }, platform::MKD(12.3456), false},
      {"date 8", "", [](ClsRs& a) { std::string v = "31122023"; a.LetCampoDate(0, 8, v); }, "20231231", true},
      {"date 6", "", [](ClsRs& a) { std::string v = "311223"; a.LetCampoDate(0, 6, v); }, "231231", true},
      {"date 4", "", [](ClsRs& a) { std::string v = "1223"; a.LetCampoDate(0, 4, v); }, "2312", true},
      {"date 5 not reordered", "", [](ClsRs& a) { std::string v = "12345"; a.LetCampoDate(0, 5, v); }, "12345",
       true},
      {"date short padded", "", [](ClsRs& a) { std::string v = "3112"; a.LetCampoDate(0, 8, v); }, "    1231",
       true},
      {"memo keeps NULs", "", [](ClsRs& a) { a.LetCampoMemo(0, 3, "a\0b"s); }, "a\0b"s, true},
      {"memo same", "abc", [](ClsRs& a) { a.LetCampoMemo(0, 3, "abc"); }, "abc", false},
      {"dato text", "", [](ClsRs& a) { a.LetDato(0, "xy", 10, 3, 0); }, "xy ", true},
      {"dato integer half even", "", [](ClsRs& a) { a.LetDato(0, 2.5, 6, 2, 0); }, platform::MKI(2), true},
      {"dato integer from text", "", [](ClsRs& a) { a.LetDato(0, " 3.5", 6, 2, 0); }, platform::MKI(4), true},
      {"dato long", "", [](ClsRs& a) { a.LetDato(0, 70000.0, 9, 4, 0); }, platform::MKL(70000), true},
      {"dato date", "", [](ClsRs& a) { a.LetDato(0, "010224", 11, 6, 0); }, "240201", true},
      {"dato unknown code", "", [](ClsRs& a) { a.LetDato(0, "zz", 99, 2, 0); }, "\0\0"s, false},
      {"dato 28 rounds before compare", platform::MKD(12.348),
       [](ClsRs& a) { a.LetDato(0, 12.34, 28, 8, 3); }, platform::MKD(12.348), false},
      {"dato 8 compares unrounded", platform::MKD(12.348), [](ClsRs& a) { a.LetDato(0, 12.34, 8, 8, 3); },
       platform::MKD(12.34), true},
  };
  // Each case gets a zeroed block and its own area, so flags and settings never leak from one case
  // into the next.
  for (const WriteCase& c : cases) {
    std::fill(block_, block_ + sizeof block_, '\0');
    ClsRs area;  // settings False, as created
    area.Init(block_, kLen, 31, 10, 0);
    // The prefix goes in through Put, so the area's flags are still down before the write under
    // test.
    Put(0, c.before);
    c.write(area);
    EXPECT_EQ(Image().substr(0, c.after.size()), c.after) << c.name;
    EXPECT_EQ(area.AreaUpd(), c.changed) << c.name;
    EXPECT_EQ(area.AreaIns(), c.changed) << c.name;
  }
}

// The first write raises both flags. The second finds equal text, so it leaves AreaIns cleared and
// AreaUpd raised.
TEST_F(RecordArea, FlagsStayWhenNothingChanges) {
  std::string v = "ABCD";
  area_.LetCampoString(0, 4, false, v);
  area_.SetAreaIns(false);  // only the area operations clear them
  v = "ABCD";
  area_.LetCampoString(0, 4, false, v);
  EXPECT_TRUE(area_.AreaUpd());
  EXPECT_FALSE(area_.AreaIns());
}

TEST_F(RecordArea, CallerValueAfterWrite) {
  area_.SetNoWriteZero(true);
  // With NoWriteZero, an all-zero numeric value is stored as blanks and the caller's string is
  // changed to match.
  std::string v = "000";
  area_.LetCampoString(0, 4, true, v);
  EXPECT_EQ(v, "");  // emptied
  v = "A\0B"s;
  area_.LetCampoString(0, 8, false, v);
  EXPECT_EQ(v, "A B");  // NULs turned to blanks, not padded
  v = "01\0"s;
  // The caller's date is only cleaned of NULs. It is neither padded to length 4 nor reordered.
  area_.LetCampoDate(0, 4, v);
  EXPECT_EQ(v, "01 ");
}

TEST_F(RecordArea, Reads) {
  // Characters 5 and 6 are NUL, so text reads show them as blanks while the memo read keeps them.
  Put(0, "M\xE0rio\0\0x"s);  // "Màrio", two NULs
  EXPECT_EQ(area_.CampoString(0, 8), "M\xE0rio  x");
  area_.SetUcaseString(true);
  EXPECT_EQ(area_.CampoString(0, 8), "M\xC0RIO  X");  // à -> À
  // Combo reads follow the upper-case setting too.
  EXPECT_EQ(area_.CampoComboString(3, 0, 5), "M\xC0RIO");
  EXPECT_EQ(area_.GetDato(0, 1, 5), "M\xE0rio");  // never upper-cased
  // Position 10 is character 5, so the memo read starts on the two NULs.
  EXPECT_EQ(area_.CampoMemo(10, 3), "\0\0x"s);
  Put(0, "20231231");
  // The date is stored year first and CampoDate returns day, month, year: 20231231 reads as
  // 31122023.
  EXPECT_EQ(area_.CampoDate(0, 8), "31122023");
  Put(0, "2312\0\0"s);
  // Length 4 holds year and month: 2312 reads as 1223.
  EXPECT_EQ(area_.CampoDate(0, 4), "1223");
  EXPECT_EQ(area_.CampoDate(0, 6), "  1223");  // NULs read as blanks, then reordered
  // Beyond the record: NULs, so blanks in texts.
  Put(14, "AB");
  // Position 28 is character 14, so the last two characters of buffer 1 come first. The two that
  // follow lie in buffer 2 and are still NUL.
  EXPECT_EQ(area_.CampoString(28, 4), "AB  ");
  // The Integer at position 30 takes B from character 15 and a NUL from buffer 2 as its high byte,
  // so it equals the code of B.
  EXPECT_EQ(area_.CampoInteger(30), int16_t{'B'});
}

TEST_F(RecordArea, PackedReadsAndRounding) {
  // The Integer sits at character 0, the Long at 2 and the Single at 6, which are positions 0, 4
  // and 12 below.
  Put(0, platform::MKI(-300) + platform::MKL(-70000) + platform::MKS(12.348f));
  EXPECT_EQ(area_.CampoInteger(0), -300);
  EXPECT_EQ(area_.CampoComboInteger(1, 0), -300);
  EXPECT_EQ(area_.CampoLong(4), -70000);
  EXPECT_FLOAT_EQ(area_.CampoSingle(12, 3), 12.34f);  // truncation, not 12.35
  // Decimals 1 keeps no decimal place, and neither does 0, so both truncate 12.348 to 12.
  EXPECT_FLOAT_EQ(area_.CampoSingle(12, 1), 12.0f);
  EXPECT_FLOAT_EQ(area_.CampoSingle(12, 0), 12.0f);
  Put(0, platform::MKS(0.29f));
  // The float 0.29f lies slightly below 0.29. Plain truncation to two places would give 0.28.
  EXPECT_FLOAT_EQ(area_.CampoSingle(0, 3), 0.29f);  // the 0.1 allowance
  Put(0, platform::MKS(-12.348f));
  EXPECT_FLOAT_EQ(area_.CampoSingle(0, 3), -12.34f);
  Put(0, platform::MKD(7.123456789));
  // With false the value is cut by RoundToDecimals at 3, which keeps two places. With true it
  // comes back as stored.
  EXPECT_DOUBLE_EQ(area_.CampoDouble(0, 3, false), 7.12);
  EXPECT_DOUBLE_EQ(area_.CampoDouble(0, 3, true), 7.123456789);
  // Code 6 reads an Integer field as its two bytes.
  EXPECT_EQ(area_.GetDato(0, 6, 0), platform::MKD(7.123456789).substr(0, 2));  // raw, not a number text
  EXPECT_EQ(area_.GetDato(0, 8, 0), platform::MKD(7.123456789));
  // Code 9 reads the four bytes of a Long.
  EXPECT_EQ(area_.GetDato(0, 9, 0).size(), 4u);
  // An unknown code reads as an empty string.
  EXPECT_EQ(area_.GetDato(0, 99, 3), "");
}

TEST_F(RecordArea, RecordPositionAndKeyParts) {
  EXPECT_EQ(area_.BtrRecIdx(), ClsRs::kEmptyRecIdx);
  // The record position always has four characters: shorter input is padded with blanks and longer
  // input is cut.
  area_.SetBtrRecIdx("AB");
  EXPECT_EQ(area_.BtrRecIdx(), "AB  ");
  area_.SetBtrRecIdx("ABCDEF");
  EXPECT_EQ(area_.BtrRecIdx(), "ABCD");
  area_.SetKeyPadre("0001");
  area_.SetKeyCustom("031000");
  area_.SetKeyMov("0007");
  // The three key parts are kept separately and read back unchanged.
  EXPECT_EQ(area_.KeyPadre() + area_.KeyCustom() + area_.KeyMov(), "00010310000007");
}

TEST_F(RecordArea, TwoBuffersInOneBlock) {
  std::string v = "ONE";
  area_.LetCampoString(0, 3, false, v);
  // Sets the whole buffer 1 record before the switch, so the test can see it survive the writes
  // made in buffer 2.
  area_.SetValue("1234567890123456");
  // Switching buffer also switches the flags: buffer 2 shows AreaUpd down although the write in
  // buffer 1 raised it.
  area_.SetNumBuffer(2);
  EXPECT_EQ(area_.NumBuffer(), 2);
  EXPECT_FALSE(area_.AreaUpd());
  EXPECT_EQ(area_.Value(), "");
  v = "TWO";
  area_.LetCampoString(2, 3, false, v);
  // Position 2 of buffer 2 lands one character into the second half of the block, and the first
  // byte stays NUL.
  EXPECT_EQ(std::string(block_ + kLen, 4), "\0TWO"s);
  area_.SetNumBuffer(7);  // not a buffer: ignored
  EXPECT_EQ(area_.NumBuffer(), 2);
  // Buffer 1 still has its Value and its raised flag.
  area_.SetNumBuffer(1);
  EXPECT_EQ(area_.Value(), "1234567890123456");
  EXPECT_TRUE(area_.AreaUpd());
}

TEST_F(RecordArea, WholeRecordValue) {
  // Value reports the length last set by SetValue, and none has been set yet. Field reads still
  // see the zeroed image as blanks.
  EXPECT_EQ(area_.Value(), "");
  EXPECT_EQ(area_.CampoString(0, 4), "    ");
  area_.SetValue("");
  EXPECT_EQ(area_.LenBuffer(), 0);
  const std::string rec = "ABCDEFGHIJKLMNO\0"s;
  area_.SetValue(rec);
  EXPECT_EQ(area_.Value(), rec);  // NULs included
  EXPECT_EQ(area_.LenBuffer(), kLen);
  EXPECT_FALSE(area_.AreaUpd());  // Value never touches the flags
  // An over-long value keeps kLen characters, and Value adds one blank in place of the surplus,
  // returning 17 characters.
  area_.SetValue(rec + "Z");  // one character too long
  EXPECT_EQ(area_.Value(), rec + " ");
  // ValueMid counts from 1: characters 15 to 17 are O, the NUL and the added blank.
  EXPECT_EQ(area_.ValueMid(15, 3), "O\0 "s);
  // A start of 0 gives an empty string.
  EXPECT_EQ(area_.ValueMid(0, 3), "");
  area_.SetValue("XY");  // shorter: NULs after it
  EXPECT_EQ(area_.Value(), "XY");
  EXPECT_EQ(Image(), "XY" + std::string(kLen - 2, '\0'));
  area_.SetValue("");
  EXPECT_EQ(area_.Value(), "");
  // An empty value zeroes the image as well.
  EXPECT_EQ(Image(), std::string(kLen, '\0'));
}

TEST_F(RecordArea, VariablePart) {
  // Length-of-document Long at character 5 (iPrg 8).
  area_.Init(block_, kLen, 31, 10, 8);
  // HEAD, the Long 3 and eight dots make up the 16 fixed characters. The Long is the document
  // length.
  const std::string fixed = "HEAD" + platform::MKL(3) + "........";
  area_.SetValue(fixed + "XYZW");
  // Only LenDoc characters of the surplus belong to the variable part, so W is dropped.
  EXPECT_EQ(area_.VarField(), "XYZ");
  EXPECT_EQ(area_.LenDoc(), 3);
  EXPECT_EQ(area_.Value(), fixed + "XYZ");
  // LenBuffer counts the fixed record plus the variable part: 16 + 3 = 19.
  EXPECT_EQ(area_.LenBuffer(), kLen + 3);
  // Characters 16 to 18 span the last dot and the start of the variable part.
  EXPECT_EQ(area_.ValueMid(16, 3), ".XY");
  // Changing the document length counts as a change to the record and raises AreaUpd.
  area_.SetLenDoc(5);
  EXPECT_TRUE(area_.AreaUpd());
  area_.SetValue("");
  EXPECT_EQ(area_.Value(), "");
  // Emptying the record empties the variable part too.
  EXPECT_EQ(area_.VarField(), "");
}

}  // namespace
}  // namespace qorvan
