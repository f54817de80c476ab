// The field-name maps in both directions, and the four name comparisons.
#include <gtest/gtest.h>

#include "vocamo/tag_names.h"
#include "vocamo/tags.h"

namespace vocamo::tags {
using namespace vocamo::id3;
namespace {

TAtomBytes Atom(const char16_t* name) {
  TAtomBytes bytes{};
  for (int i = 0; i < 4; ++i) bytes[size_t(i)] = uint8_t(name[i]);
  return bytes;
}

// Serves both directions. In the second table the roles are swapped: native then holds the common
// name passed in, and common the native name expected.
struct ReadCase {
  const char* format;
  std::u16string native, common;
};

// Letter case matters differently by format: "tpe1" is no ID3v2 name, yet "itrk" is read like
// "ITRK". An unknown name gives an empty result except in WMA, where it passes through unchanged,
// so "author" stays "author".
TEST(TagNames, NativeToCommonIsExact) {
  const ReadCase cases[] = {
      {"id3", u"TPE1", u"ARTIST"},          {"id3", u"tpe1", u""},
      {"id3", u"TRCK", u"TRACKNUMBER"},     {"id3", u"TPOS", u"DISCNUMBER"},
      {"id3", u"TYER", u"YEAR"},            {"id3", u"COMM", u"COMMENT"},
      {"id3", u"WCOP", u"COPYRIGHTURL"},    {"id3", u"TXXX", u""},
      {"mp4", u"\u00a9ART", u"ARTIST"},     {"mp4", u"\u00a9day", u"RELEASEDATE"},
      {"mp4", u"SErg", u"RATING"},          {"mp4", u"TPUB", u"PUBLISHER"},
      {"mp4", u"SEpc", u"PLAYCOUNT"},       {"mp4", u"xid ", u"XID"},
      {"mp4", u"aART", u"ALBUMARTIST"},     {"mp4", u"cpil", u"PARTOFCOMPILATION"},
      {"riff", u"BCPR", u"COPYRIGHT"},      {"riff", u"ICOP", u"COPYRIGHT"},
      {"riff", u"itrk", u"TRACKNUMBER"},    {"riff", u"ITRK", u"TRACKNUMBER"},
      {"riff", u"IALB", u"ALBUM"},          {"riff", u"IPRD", u"ALBUM"},
      {"riff", u"ITCH", u"ENCODEDBY"},      {"riff", u"IXYZ", u""},
      {"wma", u"WM/Year", u"RECORDINGDATE"}, {"wma", u"WM/Track", u"TRACK"},
      {"wma", u"WM/TrackNumber", u"TRACKNUMBER"}, {"wma", u"WM/PartOfSet", u"DISC"},
      {"wma", u"Duration", u""},            {"wma", u"WM/Picture", u""},
      {"wma", u"MyField", u"MyField"},      {"wma", u"author", u"author"},
  };
  for (const auto& c : cases) {
    std::string f = c.format;
    // The last branch takes whatever is not named before it, so a row with a mistyped format would
    // be tested as WMA.
    std::u16string got = f == "id3"   ? ID3v2FrameNameToTagName(c.native)
                         : f == "mp4" ? MP4AtomNameToTagName(c.native)
                         : f == "riff" ? RIFFINFOIDToTagName(c.native)
                                       : WMAAttributeToTagName(c.native);
    EXPECT_EQ(got, c.common) << f << " " << std::string(c.native.begin(), c.native.end());
  }
  // The frame and atom lookups also exist for numeric identifiers and raw bytes, and must agree
  // with the text forms.
  EXPECT_EQ(ID3v2FrameIDToTagName(StringToFrameID(u"TIT2")), u"TITLE");
  EXPECT_EQ(MP4AtomIDToTagName({0xA9, 0x41, 0x52, 0x54}), u"ARTIST");
}

TEST(TagNames, CommonToNativeFoldsAsciiCase) {
  const ReadCase cases[] = {
      {"id3", u"artist", u"TPE1"},   {"id3", u"TRACK", u"TRCK"},     {"id3", u"disc", u"TPOS"},
      {"id3", u"RATING", u""},       {"id3", u"MOOD", u"TMOO"},      {"id3", u"Lyrics", u"USLT"},
      {"id3", u"ARTISTURL", u"WOAR"}, {"id3", u"TOTALTRACKS", u""},  {"id3", u"", u""},
      {"riff", u"COPYRIGHT", u"ICOP"}, {"riff", u"ALBUM", u"IPRD"},  {"riff", u"TRACK", u"ITRK"},
      {"riff", u"TRACKNUMBER", u"ITRK"}, {"riff", u"ARCHIVAL LOCATION", u"IARL"}, {"riff", u"MOOD", u""},
      {"wma", u"YEAR", u"WM/Year"},  {"wma", u"TRACK", u"WM/TrackNumber"}, {"wma", u"DISCNUMBER", u"WM/PartOfSet"},
      {"wma", u"comment", u"Description"}, {"wma", u"MyField", u"MyField"}, {"wma", u"myField", u"myField"},
  };
  for (const auto& c : cases) {
    std::string f = c.format;
    std::u16string got = f == "id3" ? TagNameToID3v2FrameName(c.native)
                         : f == "riff" ? TagNameToRIFFINFOID(c.native)
                                       : TagNameToWMAAttribute(c.native);
    EXPECT_EQ(got, c.common) << f << " " << std::string(c.native.begin(), c.native.end());
  }
  // YEAR and "release date" share one atom, so they can't be told apart after writing. The spaced
  // spellings are accepted besides the joined ones.
  EXPECT_EQ(TagNameToMP4AtomName(u"YEAR"), Atom(u"\u00a9day"));
  EXPECT_EQ(TagNameToMP4AtomName(u"release date"), Atom(u"\u00a9day"));
  EXPECT_EQ(TagNameToMP4AtomName(u"ALBUM ARTIST"), Atom(u"aART"));
  EXPECT_EQ(TagNameToMP4AtomName(u"XID"), Atom(u"xid "));
  // Three of these do come from atoms when read, as SEpc, SErg and TPUB show above, but no atom is
  // offered for writing them. The result is then empty rather than four zero bytes.
  for (auto readOnly : {u"PLAYCOUNT", u"RATING", u"PUBLISHER", u"GENRE"})
    EXPECT_FALSE(TagNameToMP4AtomName(readOnly).has_value());
  // TagNameToWMAAttribute returns a name for mapped and unmapped input alike, so this separate
  // question tells the two apart.
  EXPECT_TRUE(HasWMAAttribute(u"title"));
  EXPECT_FALSE(HasWMAAttribute(u"MyField"));
}

TEST(TagNames, EveryUnmarkedPairComesBack) {
  // Spot-check the round trip through every format of a few names, and the two that do not come
  // back as themselves.
  for (auto name : {u"ARTIST", u"TITLE", u"COMPOSER", u"COPYRIGHT", u"BPM", u"STUDIO", u"ENCODEDBY",
                    u"TIPL", u"COMMENT", u"LYRICS"}) {
    EXPECT_EQ(ID3v2FrameNameToTagName(TagNameToID3v2FrameName(name)), name);
    // The optional is dereferenced unchecked, so a name added to this list must have a writable
    // atom.
    EXPECT_EQ(MP4AtomIDToTagName(*TagNameToMP4AtomName(name)), name);
    EXPECT_EQ(RIFFINFOIDToTagName(TagNameToRIFFINFOID(name)), name);
    EXPECT_EQ(WMAAttributeToTagName(TagNameToWMAAttribute(name)), name);
  }
  // These names are checked in ID3v2 and WMA alone. MOOD, for one, has no RIFF identifier and
  // could not come back from there.
  for (auto name : {u"SUBTITLE", u"MOOD", u"ARTISTURL", u"RADIOSTATIONOWNER", u"ORIGINALRELEASEDATE"}) {
    EXPECT_EQ(ID3v2FrameNameToTagName(TagNameToID3v2FrameName(name)), name);
    EXPECT_EQ(WMAAttributeToTagName(TagNameToWMAAttribute(name)), name);
  }
  // Reading gives each field one name: YEAR is written to the day atom, which reads as
  // RELEASEDATE, and to WM/Year, which reads as RECORDINGDATE.
  EXPECT_EQ(MP4AtomIDToTagName(*TagNameToMP4AtomName(u"YEAR")), u"RELEASEDATE");
  EXPECT_EQ(WMAAttributeToTagName(TagNameToWMAAttribute(u"YEAR")), u"RECORDINGDATE");
}

// An unknown WMA attribute becomes a tag under its own name, so these have to be excluded by name.
// If one were missed, a property of the stream would turn up as an editable tag.
TEST(TagNames, WMAStreamAttributesAreNotTags) {
  for (auto a : {u"Duration", u"Bitrate", u"Seekable", u"Stridable", u"Broadcast", u"Is_Protected", u"Is_Trusted",
                 u"Signature_Name", u"HasAudio", u"HasImage", u"HasScript", u"HasVideo", u"CurrentBitrate",
                 u"OptimalBitrate", u"HasAttachedImages", u"Can_Skip_Backward", u"Can_Skip_Forward",
                 u"NumberOfFrames", u"FileSize", u"HasArbitraryDataStream", u"HasFileTransferStream",
                 u"WM/ContainerFormat", u"WMFSDKVersion", u"WMFSDKNeeded", u"IsVBR", u"WM/ASFPacketCount",
                 u"WM/ASFSecurityObjectsSize", u"WM/Picture", u"WM/StreamTypeInfo", u"WM/PeakBitrate",
                 u"ASFLeakyBucketPairs"})
    EXPECT_EQ(WMAAttributeToTagName(a), u"");
}

TEST(TagNames, ListNamesFoldOnlyAsciiLetters) {
  struct Case {
    std::u16string a, b;
    bool same;
  };
  // Upper and lower case differ by 0x20 in ASCII, but so do U+00C9 and U+00E9, and "[" and "{".
  // These rows catch a comparison that simply ignores that bit. A trailing space also makes a name
  // different.
  const Case cases[] = {
      {u"title", u"TITLE", true},   {u"TiTlE", u"title", true},        {u"", u"", true},
      {u"", u"TITLE", false},       {u"TITLE ", u"TITLE", false},      {u"\u00c9T\u00c9", u"\u00e9T\u00e9", false},
      {u"\u00e9t\u00e9", u"\u00e9T\u00c9", false}, {u"a=b", u"A=B", true}, {u"[", u"{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameTagName(c.a, c.b), c.same);
}

}  // namespace
}  // namespace vocamo::tags
