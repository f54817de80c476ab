// The exported records and functions: defaults, the parameter round trip, LongBools and the
// answers to null handles and refused starts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capturo_testing.h"

namespace {

using vocamo::capturo::testing::Recorder;

// A recorder fresh from Capturo_Create has to hand out a complete record: text fields point at an
// empty string and not at null, numbers are 0 apart from the two channels and the encoder priority
// of 32.
TEST(CapturoInterface, DefaultsAfterCreate) {
  Recorder r;
  ASSERT_NE(r.get(), nullptr);
  const TCapturoParams p = r.Params();
  EXPECT_EQ(p.Device, 0);
  EXPECT_EQ(p.SampleRate, 0);
  EXPECT_EQ(p.NoOfChannels, 2);
  EXPECT_EQ(p.Format, uint32_t(cfNone));
  EXPECT_EQ(p.EncoderPriority, 32u);
  EXPECT_EQ(p.EncoderFlags, 0u);
  for (const char16_t* s : {p.FileName, p.EncCmdLine, p.DualFileNameL, p.DualFileNameR}) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[0], 0);
  }
  // The tags are walked as an array from their first field, which holds only while the fifteen
  // pointers lie next to each other in the record. Adding or moving a tag means changing the count
  // here and in the round trip below.
  const char16_t* const* tags = &p.WMATags.Encoder;
  for (int i = 0; i < 15; ++i) {
    ASSERT_NE(tags[i], nullptr) << i;
    EXPECT_EQ(tags[i][0], 0) << i;
  }
  EXPECT_EQ(p.ACMSettings.FormLen, 0u);
  EXPECT_EQ(p.ACMSettings.Form, nullptr);
  for (LongBool b : {p.WMAVBR, p.WMAPro, p.TryFloatChannel, p.StartPaused, p.DualRecording, p.DualRecordingL,
                     p.DualRecordingR, p.RecordInMemory})
    EXPECT_EQ(b, 0);
  EXPECT_EQ(p.ContinueExistingType, int32_t(cetNew));
  EXPECT_EQ(p.ContinuePosition, 0);
  TCapturoHandles handles;
  // The 0xAB fill makes sure that the zeros checked below were written by the call and were not
  // there before it.
  std::memset(&handles, 0xAB, sizeof handles);
  EXPECT_EQ(Capturo_GetHandles(r.get(), &handles), -1);
  // Seven 32-bit handles in a row, read as an array from the first one. With no take running the
  // call still succeeds, and each handle is 0.
  const uint32_t* each = &handles.RecordChannel;
  for (int i = 0; i < 7; ++i) EXPECT_EQ(each[i], 0u);
  EXPECT_EQ(Capturo_GetMemoryStream(r.get()), nullptr);
}

// The values go in, come out, go in again as the recorder returned them and come out a second
// time. A recorder that dropped its old strings before copying the new ones would read freed
// storage on the second set.
TEST(CapturoInterface, ParameterRoundTripWithTheReturnedPointersPassedBack) {
  Recorder r;
  // A wave format whose image runs two extra bytes past the fixed part.
  const uint8_t form[20] = {0x11, 0, 1, 0, 0x40, 0x1F, 0, 0, 0xD7, 0x0F, 0, 0, 0, 1, 4, 0, 2, 0, 0xF9, 0x01};
  TCapturoParams in{};
  {
    std::u16string file = u"/tmp/x y.wav", cmd = u"flac -o {o} -", left = u"l.wav", right = u"r.wav";
    std::vector<std::u16string> values;
    for (int i = 0; i < 15; ++i) values.push_back(u"tag" + std::u16string(1, char16_t(u'A' + i)));
    std::vector<uint8_t> formCopy(form, form + sizeof form);
    in.Device = -1;
    in.SampleRate = 48000;
    in.NoOfChannels = 1;
    in.FileName = file.c_str();
    in.Format = cfCommandLine;
    in.EncCmdLine = cmd.c_str();
    in.EncoderPriority = 64;
    in.EncoderFlags = 1;
    // Between them the flags take 1, 2, -1 and 7, so the -1 read back at the end shows a
    // conversion and not merely a copy of what was passed.
    in.WMAVBR = 1;
    in.WMAQuality = 90;
    in.WMAPro = 2;
    const char16_t** tags = &in.WMATags.Encoder;
    for (int i = 0; i < 15; ++i) tags[i] = values[size_t(i)].c_str();
    // FormLen is 20: the 18 bytes of the fixed part, whose last field at offset 16 announces 2
    // extra bytes, and those 2 bytes themselves.
    in.ACMSettings = {sizeof form, formCopy.data()};
    in.TryFloatChannel = -1;
    in.StartPaused = 1;
    in.DualRecording = 1;
    in.DualFileNameL = left.c_str();
    in.DualFileNameR = right.c_str();
    in.DualRecordingL = -1;
    in.DualRecordingR = 0;
    in.RecordInMemory = 7;
    in.ContinueExistingType = cetOverwrite;
    // Larger than 32 bits can hold: a position cut to 32 bits would come back as 705 032 704.
    in.ContinuePosition = 5'000'000'000;
    ASSERT_EQ(Capturo_SetParams(r.get(), in), -1);
    // Every string and the wave format were copied: the caller's storage is gone now.
    for (auto& v : values) v.assign(v.size(), u'#');
    // Assigning the same length overwrites the buffer in place, so a pointer kept by the recorder
    // would show zeros at once instead of old bytes that still look right.
    formCopy.assign(formCopy.size(), 0);
  }
  const TCapturoParams once = r.Params();
  ASSERT_EQ(Capturo_SetParams(r.get(), once), -1);
  const TCapturoParams p = r.Params();
  EXPECT_EQ(p.Device, -1);
  EXPECT_EQ(p.SampleRate, 48000);
  EXPECT_EQ(p.NoOfChannels, 1);
  EXPECT_EQ(std::u16string(p.FileName), u"/tmp/x y.wav");
  EXPECT_EQ(p.Format, uint32_t(cfCommandLine));
  EXPECT_EQ(std::u16string(p.EncCmdLine), u"flac -o {o} -");
  EXPECT_EQ(p.EncoderPriority, 64u);
  EXPECT_EQ(p.EncoderFlags, 1u);
  EXPECT_EQ(p.WMAQuality, 90);
  const char16_t* const* tags = &p.WMATags.Encoder;
  for (int i = 0; i < 15; ++i) EXPECT_EQ(std::u16string(tags[i]), u"tag" + std::u16string(1, char16_t(u'A' + i)));
  EXPECT_EQ(p.ACMSettings.FormLen, sizeof form);
  ASSERT_NE(p.ACMSettings.Form, nullptr);
  EXPECT_EQ(std::memcmp(p.ACMSettings.Form, form, sizeof form), 0);
  EXPECT_EQ(std::u16string(p.DualFileNameL), u"l.wav");
  EXPECT_EQ(std::u16string(p.DualFileNameR), u"r.wav");
  EXPECT_EQ(p.ContinueExistingType, int32_t(cetOverwrite));
  EXPECT_EQ(p.ContinuePosition, 5'000'000'000);
  // LongBools: any non-zero value reads as true, and true comes back as -1.
  EXPECT_EQ(p.WMAVBR, -1);
  EXPECT_EQ(p.WMAPro, -1);
  EXPECT_EQ(p.TryFloatChannel, -1);
  EXPECT_EQ(p.StartPaused, -1);
  EXPECT_EQ(p.DualRecording, -1);
  EXPECT_EQ(p.DualRecordingL, -1);
  EXPECT_EQ(p.DualRecordingR, 0);
  EXPECT_EQ(p.RecordInMemory, -1);
}

// The form is 18 bytes long but its last field announces 2 more, so 20 would be needed. The
// refusal covers the whole record: the sample rate of 8000 passed along with it is not taken over
// either.
TEST(CapturoInterface, WaveFormatShorterThanItsOwnExtensionIsRefused) {
  Recorder r;
  const uint8_t form[18] = {0x11, 0, 1, 0, 0x40, 0x1F, 0, 0, 0xD7, 0x0F, 0, 0, 0, 1, 4, 0, 2, 0};
  TCapturoParams p = r.Params();
  p.SampleRate = 8000;
  p.ACMSettings = {sizeof form, form};  // announces two extra bytes that are not there
  EXPECT_EQ(Capturo_SetParams(r.get(), p), 0);
  EXPECT_EQ(r.Params().SampleRate, 0);
}

// Functions that answer a LongBool give 0 for a null handle and the one that answers a pointer
// gives null; none of them may touch the handle before testing it.
TEST(CapturoInterface, NullHandleAndNullRecordsFailQuietly) {
  TCapturoParams p{};
  TCapturoHandles h{};
  EXPECT_EQ(Capturo_Free(nullptr), 0);
  EXPECT_EQ(Capturo_GetParams(nullptr, &p), 0);
  EXPECT_EQ(Capturo_SetParams(nullptr, p), 0);
  EXPECT_EQ(Capturo_Record(nullptr), 0);
  EXPECT_EQ(Capturo_Stop(nullptr, -1, -1), 0);
  EXPECT_EQ(Capturo_StopDual(nullptr, 0, -1), 0);
  EXPECT_EQ(Capturo_Pause(nullptr), 0);
  EXPECT_EQ(Capturo_Resume(nullptr), 0);
  EXPECT_EQ(Capturo_GetHandles(nullptr, &h), 0);
  EXPECT_EQ(Capturo_SaveWAVRecordingToFile(nullptr, u"x.wav", TCapturoEncodingParams{}), 0);
  EXPECT_EQ(Capturo_GetMemoryStream(nullptr), nullptr);
  EXPECT_EQ(Capturo_Progress(nullptr), 0);
  // A live handle is needed here, as a null one would be refused before the null record came into
  // play.
  Recorder r;
  EXPECT_EQ(Capturo_GetParams(r.get(), nullptr), 0);
  EXPECT_EQ(Capturo_GetHandles(r.get(), nullptr), 0);
}

// Stop gives the same 0 after a take that has ended by itself, so a caller cannot read it as a
// failure to stop.
TEST(CapturoInterface, StopsWithoutARecordingAnswerFalse) {
  Recorder r;
  EXPECT_EQ(Capturo_Stop(r.get(), -1, -1), 0);
  EXPECT_EQ(Capturo_StopDual(r.get(), 2, 0), 0);
  EXPECT_EQ(Capturo_StopDual(r.get(), 0, -1), 0);
}

// SetParams accepts these values and only Record refuses them. The check has to come before any
// file is opened for writing, or the three bytes already in the file would be lost.
TEST(CapturoInterface, RefusedStartsChangeNothing) {
  vocamo::test::TempDir dir;
  const auto file = dir / "take.wav";
  vocamo::test::WriteFile(file, {1, 2, 3});
  const std::u16string name = vocamo::test::Utf16Path(file);
  struct Case {
    const char* what;
    int32_t device, channels, continueType;
    uint32_t format;
    LongBool dual;
  };
  // Each case breaks one setting and leaves the others plausible. The dual case names the same
  // file for its left side, so opening that one would show as well.
  for (const Case& c : {Case{"device -2", -2, 2, cetNew, cfWAV, 0}, Case{"unknown format", 0, 2, cetNew, 5, 0},
                        Case{"unknown continue mode", 0, 2, 5, cfWAV, 0},
                        Case{"dual with one channel", 0, 1, cetNew, cfWAV, -1}}) {
    // A new recorder for each case, so nothing set or left open by the case before can decide the
    // result.
    Recorder r;
    TCapturoParams p = r.Params();
    p.Device = c.device;
    p.SampleRate = 8000;
    p.NoOfChannels = c.channels;
    p.Format = c.format;
    p.ContinueExistingType = c.continueType;
    p.FileName = name.c_str();
    p.DualRecording = c.dual;
    p.DualRecordingL = -1;
    p.DualFileNameL = name.c_str();
    ASSERT_EQ(Capturo_SetParams(r.get(), p), -1);
    EXPECT_EQ(Capturo_Record(r.get()), 0) << c.what;
    EXPECT_EQ(vocamo::test::ReadFile(file), (std::vector<uint8_t>{1, 2, 3})) << c.what;
    TCapturoHandles h{};
    Capturo_GetHandles(r.get(), &h);
    EXPECT_EQ(h.RecordChannel, 0u) << c.what;
  }
}

}  // namespace
