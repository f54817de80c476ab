// The bext and cart records field by field, and the WAV text conversions.
#include <gtest/gtest.h>

#include <string>

#include "vocamo/bytes.h"
#include "vocamo/wav_records.h"

namespace vocamo::wav {
namespace {

// Checks the bext and cart records and the text conversions in memory, without a file. Values go
// in through the setters and are read back both through the getters and as raw bytes at fixed
// offsets, so a setter and getter that share the same mistake are still caught. Letters supplies
// text running through a to z, one byte a letter in Latin-1, in which a cut or shift is easy to
// see.
std::u16string Letters(size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s += char16_t(u'a' + i % 26);
  return s;
}

TEST(WavText, ConversionsChooseLatin1OrUtf8) {
  // é is U+00E9 and fits one Latin-1 byte. € is U+20AC and does not, so the text becomes UTF-8. A
  // limit of -1 cuts nothing.
  EXPECT_EQ(WAVTextToBytes(u"é", -1), (std::vector<uint8_t>{0xE9}));
  EXPECT_EQ(WAVTextToBytes(u"€", -1), (std::vector<uint8_t>{0xE2, 0x82, 0xAC}));
  // UTF-8 is cut by whole characters, a surrogate pair counting as one.
  EXPECT_EQ(WAVTextToBytes(u"a€€", 5).size(), 4u);
  // With a limit of 5, "a" and one € make 4 bytes and a second € would make 7. Here "a" and the
  // 4-byte emoji would make 5, over the limit of 4, so "a" stays alone.
  EXPECT_EQ(WAVTextToBytes(u"a\U0001F600", 4).size(), 1u);
  // Latin-1 text is not cut here; the field copy cuts it.
  EXPECT_EQ(WAVTextToBytes(u"abcdef", 2).size(), 6u);

  EXPECT_EQ(WAVBytesToText(std::vector<uint8_t>{0xC3, 0xA9}), u"é");  // valid UTF-8 wins
  // E9 would open a three-byte UTF-8 sequence, but 41 cannot continue it, so both bytes are read
  // as Latin-1.
  EXPECT_EQ(WAVBytesToText(std::vector<uint8_t>{0xE9, 0x41}), u"éA");
  EXPECT_EQ(WAVBytesToText(std::vector<uint8_t>{0xC0, 0x80}), u"\u00C0\u0080");  // overlong: Latin-1
  EXPECT_EQ(WAVBytesToText({}), u"");

  // A field ends at its first zero, so the 'c' behind it is not text. A field with no zero ends at
  // its width, as the next case shows.
  uint8_t field[4] = {'a', 'b', 0, 'c'};
  EXPECT_EQ(WAVFixedFieldToText(field, 4), u"ab");
  uint8_t full[3] = {'x', 'y', 'z'};
  EXPECT_EQ(WAVFixedFieldToText(full, 3), u"xyz");
  EXPECT_EQ(WAVFixedFieldToText(full, 0), u"");
  uint8_t out[4] = {};
  // The copy stops at the zero inside the source: 'q' and 'r' do not reach the field.
  WAVTextToFixedField(std::vector<uint8_t>{'p', 0, 'q', 'r'}, out, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), std::string("p\0\0\0", 4));
}

TEST(WavBext, TextFieldsKeepTheirWidths) {
  TBEXT b;
  b.SetDescription(Letters(300));
  EXPECT_EQ(b.Description(), Letters(256));
  EXPECT_NE(b.BEXTChunk[255], 0);
  EXPECT_EQ(b.BEXTChunk[256], 0);  // nothing spilled into Originator
  // One letter shorter than the field: the last letter of the text before must be cleared, or 256
  // would come back.
  b.SetDescription(Letters(255));
  EXPECT_EQ(b.Description(), Letters(255));

  // "Ωmega " takes 7 bytes. Four of them make 28, and "Ωme" adds 4 to fill the 32 exactly.
  b.SetOriginator(u"Ωmega Ωmega Ωmega Ωmega Ωmega Ω");  // not Latin-1
  std::string stored(reinterpret_cast<const char*>(b.BEXTChunk.data() + bext::Originator.offset), 32);
  stored = stored.substr(0, stored.find('\0'));
  EXPECT_EQ(stored.size(), 32u);  // whole characters filling the field, no terminator
  EXPECT_EQ(b.Originator(), u"Ωmega Ωmega Ωmega Ωmega Ωme");
  b.SetOriginator(u"ΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩ");  // 34 bytes: cut to 16 characters, never half of one
  EXPECT_EQ(b.Originator(), u"ΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩ");
  b.SetOriginatorReference(u"é");
  EXPECT_EQ(b.BEXTChunk[bext::OriginatorReference.offset], 0xE9);
  EXPECT_EQ(b.OriginatorReference(), u"é");

  // The date field is 10 bytes wide, so " extra" is dropped and must not run into the time behind
  // it.
  b.SetOriginationDate(u"2026-12-27 extra");
  b.SetOriginationTime(u"03:04:05");
  EXPECT_EQ(b.OriginationDate(), u"2026-12-27");
  EXPECT_EQ(b.OriginationTime(), u"03:04:05");
}

TEST(WavBext, NumbersAtTheirOffsets) {
  TBEXT b;
  // Bits are set in both 32-bit halves, so losing either half shows.
  const uint64_t reference = (uint64_t(1) << 40) + 3;
  b.SetTimeReference(reference);
  EXPECT_EQ(bytes::GetLE64(b.BEXTChunk.data() + 338), reference);  // unaligned on disk and in memory
  EXPECT_EQ(b.TimeReference(), reference);
  b.SetVersion(2);
  b.SetLoudnessValue(0xFF10);
  b.SetMaxShortTermLoudness(7);
  // The five text fields take 256 + 32 + 32 + 10 + 8 = 338 bytes and the time reference 8 more,
  // which puts Version at 346. The 64 UMID bytes from 348 end where LoudnessValue starts, at 412.
  EXPECT_EQ(bytes::GetLE16(b.BEXTChunk.data() + 346), 2);
  EXPECT_EQ(bytes::GetLE16(b.BEXTChunk.data() + 412), 0xFF10);
  EXPECT_EQ(bytes::GetLE16(b.BEXTChunk.data() + 420), 7);
  EXPECT_EQ(b.LoudnessValue(), 0xFF10);
}

TEST(WavBext, UMID) {
  TBEXT b;
  // The byte is set directly, past SetUMID, to show that the getter goes by Version and not by the
  // content.
  b.BEXTChunk[bext::UMID.offset] = 0xAB;
  EXPECT_EQ(b.UMID(), u"");  // Version 0
  b.BEXTChunk[bext::UMID.offset] = 0;
  b.SetVersion(1);
  std::u16string zeros;
  for (int i = 0; i < 64; ++i) zeros += i ? u" 00" : u"00";
  EXPECT_EQ(b.UMID(), zeros);
  // 64 items of two digits and 63 blanks between them.
  EXPECT_EQ(zeros.size(), 191u);

  std::u16string items;
  // Item i is "1" and the last digit of i, so item 63, the last that fits, is "13".
  for (int i = 0; i < 70; ++i) items += (i ? u" " : u"") + std::u16string(1, u'1') + std::u16string(1, char16_t(u'0' + i % 10));
  b.SetUMID(items);
  EXPECT_EQ(b.BEXTChunk[bext::UMID.offset + 63], 0x13);
  EXPECT_EQ(b.BEXTChunk[bext::UMID.offset + 64], 0);  // item 65 went nowhere: LoudnessValue is untouched
  b.SetUMID(u"zz 1FF  0a");
  EXPECT_EQ(b.BEXTChunk[bext::UMID.offset + 0], 0);     // not hex
  EXPECT_EQ(b.BEXTChunk[bext::UMID.offset + 1], 0xFF);  // low byte
  EXPECT_EQ(b.BEXTChunk[bext::UMID.offset + 2], 0);     // the empty item of a double blank
  EXPECT_EQ(b.BEXTChunk[bext::UMID.offset + 3], 0x0A);
  // This byte held 0x14 from the call before; a shorter list clears the rest of the field.
  EXPECT_EQ(b.BEXTChunk[bext::UMID.offset + 4], 0);
  EXPECT_EQ(b.Version(), 1);
}

TEST(WavBext, HistoryClearAndAssign) {
  TBEXT b;
  b.Loaded = true;
  b.SetCodingHistory(u"A=PCM,F=48000\r\n");
  EXPECT_EQ(b.CodingHistoryBytes.back(), '\n');  // no terminator stored
  EXPECT_EQ(b.CodingHistory(), u"A=PCM,F=48000\r\n");
  b.SetDescription(u"x");
  TBEXT c;
  c.Assign(b);
  EXPECT_EQ(c.Description(), u"x");
  EXPECT_EQ(c.CodingHistory(), b.CodingHistory());
  // Loaded belongs to the object and not to the record: Assign does not pass it on, and Clear
  // below does not reset it.
  EXPECT_FALSE(c.Loaded);
  b.Clear();
  EXPECT_TRUE(b.Loaded);
  EXPECT_TRUE(b.CodingHistoryBytes.empty());
  EXPECT_EQ(b.Description(), u"");
}

TEST(WavCart, FieldsAndTimers) {
  TCART c;
  c.SetVersion(u"0101");
  c.SetTitle(u"Morning news");
  c.SetURL(Letters(1100));
  c.SetLevelReference(0x01020304);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.CARTChunk.data() + 4), 12), "Morning news");
  EXPECT_EQ(c.URL(), Letters(1024));
  // The bytes on disk are 04 03 02 01.
  EXPECT_EQ(bytes::GetLE32(c.CARTChunk.data() + 680), 0x01020304u);
  EXPECT_EQ(c.Title(), u"Morning news");

  EXPECT_TRUE(c.SetPostTimer(1, TCART_TIMER{u"SEGMEN", 5000}));
  EXPECT_TRUE(c.SetPostTimer(2, TCART_TIMER{u"EN", 7}));
  // The timers start at 684 with 8 bytes each: 4 of usage, then a 32-bit value. Timer 1 is at 692
  // and timer 2 at 700.
  const uint8_t* t1 = c.CARTChunk.data() + 684 + 8;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t1), 4), "SEGM");
  EXPECT_EQ(bytes::GetLE32(t1 + 4), 5000u);
  // A short usage is filled up with zeros, which the getter leaves off again.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t1 + 8), 4), std::string("EN\0\0", 4));
  TCART_TIMER timer;
  EXPECT_TRUE(c.GetPostTimer(2, timer));
  EXPECT_EQ(timer.Usage, u"EN");
  EXPECT_EQ(timer.Value, 7u);
  EXPECT_EQ(c.PostTimer()[1].Value, 5000u);

  // Indexes just outside 0 to 7 are refused, and the whole record is compared to show that no
  // neighbouring field was written.
  auto before = c.CARTChunk;
  for (int bad : {-1, 8}) {
    EXPECT_FALSE(c.SetPostTimer(bad, TCART_TIMER{u"MRK ", 1}));
    EXPECT_FALSE(c.ClearPostTimer(bad));
    EXPECT_FALSE(c.GetPostTimer(bad, timer));
  }
  EXPECT_EQ(c.CARTChunk, before);
  EXPECT_TRUE(c.ClearPostTimer(1));
  EXPECT_EQ(c.PostTimer()[1].Value, 0u);

  // The array is a copy: changing it has no effect on the record until it is set back.
  TTAG_CART_TIMERS all = c.PostTimer();
  all[7].Value = 99;
  c.SetPostTimer(all);
  EXPECT_EQ(bytes::GetLE32(c.CARTChunk.data() + 684 + 7 * 8 + 4), 99u);

  c.SetTagText(u"free text");
  TCART d;
  d.Assign(c);
  EXPECT_EQ(d.CARTChunk, c.CARTChunk);
  EXPECT_EQ(d.TagText(), u"free text");
}

}  // namespace
}  // namespace vocamo::wav
