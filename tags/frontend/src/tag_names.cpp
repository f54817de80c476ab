// One table of names, read in both directions. A cell lists the native names of one format,
// separated by "|"; a name ending in "<" is used only when reading, one ending in ">" only when
// writing; an empty cell means the format has no such field.
#include "vocamo/tag_names.h"

#include <unordered_map>

#include "vocamo/text.h"

namespace vocamo::tags {
using namespace vocamo::id3;
namespace {

// The common name is in upper case because ToNative folds the name asked for to upper case before
// an exact look-up; a lower-case letter here would make the row unreachable when writing. Native
// names keep their own case and are matched as written.
struct Row {
  std::u16string_view common, id3v2, mp4, riff, wma;
};

// Row order counts, as the first row to claim a name keeps it. The marks settle who reads a shared
// name: TRCK is read as TRACKNUMBER, while TRACK has "TRCK>" and so is written to the same frame
// without being a result of reading it. In the WMA column it is DISC that reads WM/PartOfSet, and
// DISCNUMBER just writes it. A new row that shares a native name needs the same care.
constexpr Row kRows[] = {
    {u"ARTIST", u"TPE1", u"\u00a9ART", u"IART", u"Author"},
    {u"TITLE", u"TIT2", u"\u00a9nam", u"INAM", u"Title"},
    {u"ALBUMARTIST", u"TPE2", u"aART", u"", u"WM/AlbumArtist"},
    {u"COMPOSER", u"TCOM", u"\u00a9wrt", u"ICOM", u"WM/Composer"},
    {u"SUBTITLE", u"TIT3", u"", u"", u"WM/SubTitle"},
    {u"MIXARTIST", u"TPE4", u"", u"", u"WM/ModifiedBy"},
    {u"ALBUM", u"TALB", u"\u00a9alb", u"IALB<|IPRD", u"WM/AlbumTitle"},
    {u"COPYRIGHT", u"TCOP", u"cprt", u"ICOP|BCPR<", u"Copyright"},
    {u"GROUPING", u"TIT1", u"\u00a9grp", u"", u"WM/ContentGroupDescription"},
    {u"GENRE", u"TCON", u"", u"IGNR", u"WM/Genre"},
    {u"RELEASEDATE", u"TDRL", u"\u00a9day", u"", u"WM/ReleaseYear"},
    {u"RECORDINGDATE", u"TDRC", u"", u"ICRD", u"WM/Year"},
    {u"YEAR", u"TYER", u"\u00a9day>", u"IYER", u"WM/Year>"},
    {u"TRACKNUMBER", u"TRCK", u"", u"ITRK|itrk<", u"WM/TrackNumber"},
    {u"DISCNUMBER", u"TPOS", u"", u"", u"WM/PartOfSet>"},
    {u"BPM", u"TBPM", u"tmpo", u"IBPM", u"WM/BeatsPerMinute"},
    {u"KEY", u"TKEY", u"", u"BKEY", u"WM/InitialKey"},
    {u"CONDUCTOR", u"TPE3", u"", u"", u"WM/Conductor"},
    {u"LYRICIST", u"TEXT", u"", u"", u"WM/Writer"},
    {u"PRODUCED", u"TPRO", u"", u"IENG", u"WM/Produced"},
    {u"STUDIO", u"TSTU", u"stdo", u"STDO", u"WM/Studio"},
    {u"PUBLISHER", u"TPUB", u"TPUB<", u"IPUB", u"WM/Publisher"},
    {u"ENCODEDBY", u"TENC", u"\u00a9enc", u"ITCH", u"WM/EncodedBy"},
    {u"SOFTWARESETTINGS", u"TSSE", u"", u"", u"WM/EncodingSettings"},
    {u"ISRC", u"TSRC", u"", u"", u"WM/ISRC"},
    {u"DISCSUBTITLE", u"TSST", u"", u"", u"WM/SetSubTitle"},
    {u"LANGUAGE", u"TLAN", u"", u"", u"WM/Language"},
    {u"MEDIA", u"TMED", u"", u"ISRF", u"WM/Media"},
    {u"TIPL", u"TIPL", u"TIPL", u"TIPL", u"WM/TIPL"},
    {u"TMCL", u"TMCL", u"TMCL", u"TMCL", u"WM/TMCL"},
    {u"MOOD", u"TMOO", u"", u"", u"WM/Mood"},
    {u"COMMENT", u"COMM", u"\u00a9cmt", u"ICMT", u"Description"},
    {u"LYRICS", u"USLT", u"\u00a9lyr", u"ILYR", u"WM/Lyrics"},
    {u"ARTISTSORT", u"TSOP", u"soar", u"", u"WM/ArtistSortOrder"},
    {u"TITLESORT", u"TSOT", u"sonm", u"", u"WM/TitleSortOrder"},
    {u"ALBUMARTISTSORT", u"TSO2", u"soaa", u"", u"WM/AlbumArtistSortOrder"},
    {u"ALBUMSORT", u"TSOA", u"soal", u"", u"WM/AlbumSortOrder"},
    {u"ORIGINALARTIST", u"TOPE", u"", u"", u"WM/OriginalArtist"},
    {u"ORIGINALTITLE", u"TOAL", u"", u"", u"WM/OriginalTitle"},
    {u"ORIGINALLYRICIST", u"TOLY", u"", u"", u"WM/OriginalLyricist"},
    {u"ORIGINALFILENAME", u"TOFN", u"", u"", u"WM/OriginalFilename"},
    {u"ORIGINALRELEASEDATE", u"TDOR", u"", u"", u"WM/OriginalReleaseYear"},
    {u"ARTISTURL", u"WOAR", u"", u"", u"WM/AuthorURL"},
    {u"AUDIOFILEURL", u"WOAF", u"", u"", u"WM/AudioFileURL"},
    {u"BUYCDURL", u"WCOM", u"", u"", u"WM/BuyCDURL"},
    {u"PUBLISHERURL", u"WPUB", u"", u"", u"WM/PublisherURL"},
    {u"RADIOSTATIONURL", u"WORS", u"", u"", u"WM/RadioURL"},
    {u"COPYRIGHTURL", u"WCOP", u"", u"", u"CopyrightURL"},
    {u"OFFICIALAUDIOSOURCEURL", u"WOAS", u"", u"", u"WM/AudioSourceURL"},
    {u"PAYMENTURL", u"WPAY", u"", u"", u"WM/PaymentURL"},
    {u"FILEOWNER", u"TOWN", u"", u"", u"WM/FileOwner"},
    {u"RADIOSTATIONNAME", u"TRSN", u"", u"", u"WM/RadioStationName"},
    {u"RADIOSTATIONOWNER", u"TRSO", u"", u"", u"WM/RadioStationOwner"},
    {u"TRACK", u"TRCK>", u"", u"ITRK>", u"WM/Track<|WM/TrackNumber>"},
    {u"DISC", u"TPOS>", u"", u"", u"WM/PartOfSet"},
    {u"GAPLESSPLAYBACK", u"", u"pgap", u"", u""},
    {u"PARTOFCOMPILATION", u"", u"cpil", u"", u""},
    {u"RATING", u"", u"SErg<", u"", u"WM/SharedUserRating"},
    {u"TVNETWORK", u"", u"tvnn", u"", u""},
    {u"SHOW", u"", u"tvsh", u"", u""},
    {u"EPISODE", u"", u"tven", u"", u""},
    {u"SEASONNUMBER", u"", u"tvsn", u"", u""},
    {u"EPISODENUMBER", u"", u"tves", u"", u""},
    {u"HDVIDEO", u"", u"hdvd", u"", u""},
    {u"DESCRIPTION", u"", u"desc", u"", u""},
    {u"LONGDESCRIPTION", u"", u"ldes", u"", u""},
    {u"ENCODERTOOL", u"", u"\u00a9too", u"ISFT", u""},
    {u"COMPOSERSORT", u"", u"soco", u"", u""},
    {u"SHOWSORT", u"", u"sosn", u"", u""},
    {u"PODCAST", u"", u"pcst", u"", u""},
    {u"PODCASTURL", u"", u"purl", u"", u""},
    {u"PODCASTKEYWORDS", u"", u"keyw", u"", u""},
    {u"PODCASTCATEGORY", u"", u"catg", u"", u""},
    {u"PURCHASEACCOUNT", u"", u"apID", u"", u""},
    {u"PURCHASEACCOUNTTYPE", u"", u"akID", u"", u""},
    {u"PURCHASEDATE", u"", u"purd", u"", u""},
    {u"PLAYCOUNT", u"", u"SEpc<", u"", u"WM/Playcount"},
    {u"ITUNESALBUMID", u"", u"plID", u"", u""},
    {u"ITUNESARTISTID", u"", u"atID", u"", u""},
    {u"ITUNESCOMPOSERID", u"", u"cmID", u"", u""},
    {u"ITUNESCOUNTRYID", u"", u"sfID", u"", u""},
    {u"ITUNESGENREID", u"", u"geID", u"", u""},
    {u"XID", u"", u"xid ", u"", u""},
    {u"ALBUM ARTIST", u"", u"aART>", u"", u""},
    {u"RELEASE DATE", u"", u"\u00a9day>", u"", u""},
    {u"PART OF COMPILATION", u"", u"cpil>", u"", u""},
    {u"URL", u"", u"", u"IURL", u"WM/PromotionURL"},
    {u"TEMPO", u"", u"", u"BTPO", u"WM/Tempo"},
    {u"KEYWORDS", u"", u"", u"IKEY", u""},
    {u"MUSICEND", u"", u"", u"BEND", u""},
    {u"MUSICENERGY", u"", u"", u"BERG", u""},
    {u"MUSICTEXTURE", u"", u"", u"BTXR", u""},
    {u"HOOKSTART", u"", u"", u"HKST", u""},
    {u"HOOKEND", u"", u"", u"HKEN", u""},
    {u"SUBJECT", u"", u"", u"ISBJ", u""},
    {u"ARCHIVAL LOCATION", u"", u"", u"IARL", u""},
    {u"CATALOGNUMBER", u"", u"", u"", u"WM/CatalogNo"},
    {u"PARTOFSERIES", u"", u"", u"", u"WM/PartOfSeries"},
    {u"PRODUCER", u"", u"", u"", u"WM/Producer"},
    {u"ARRANGER", u"", u"", u"", u"WM/Arranger"},
    {u"ENGINEER", u"", u"", u"", u"WM/Engineer"},
    {u"DJMIXER", u"", u"", u"", u"WM/DJMixer"},
    {u"MIXER", u"", u"", u"", u"WM/Mixer"},
    {u"POPULARITY", u"", u"", u"", u"WM/Popularity"},
    {u"QUALITY", u"", u"", u"", u"WM/Quality"},
    {u"SITUATION", u"", u"", u"", u"WM/Situation"},
    {u"PREFERENCE", u"", u"", u"", u"WM/Preference"},
};

// What the WMA runtime reports about the stream itself; these are not tags.
constexpr std::u16string_view kWMAStreamAttributes[] = {
    u"Duration", u"Bitrate", u"Seekable", u"Stridable", u"Broadcast", u"Is_Protected", u"Is_Trusted",
    u"Signature_Name", u"HasAudio", u"HasImage", u"HasScript", u"HasVideo", u"CurrentBitrate",
    u"OptimalBitrate", u"HasAttachedImages", u"Can_Skip_Backward", u"Can_Skip_Forward", u"NumberOfFrames",
    u"FileSize", u"HasArbitraryDataStream", u"HasFileTransferStream", u"WM/ContainerFormat", u"WMFSDKVersion",
    u"WMFSDKNeeded", u"IsVBR", u"WM/ASFPacketCount", u"WM/ASFSecurityObjectsSize", u"WM/Picture",
    u"WM/StreamTypeInfo", u"WM/PeakBitrate", u"ASFLeakyBucketPairs",
};

using Column = std::u16string_view Row::*;

enum class Way { Read, Write };

// Calls `match` for each name of the cell usable in that direction until it returns true.
template <typename Match>
bool ForEachName(std::u16string_view cell, Way way, Match match) {
  // For "IALB<|IPRD", reading offers IALB and then IPRD, while writing skips IALB and offers IPRD
  // alone. An empty cell never enters the loop, so there is no call and the result is false.
  while (!cell.empty()) {
    size_t bar = cell.find(u'|');
    std::u16string_view name = cell.substr(0, bar);
    // The cell moves on before the marks are looked at, so the continue below cannot meet the same
    // name again. Without a bar the name is the whole cell and the rest becomes empty, which ends
    // the loop.
    cell = bar == std::u16string_view::npos ? std::u16string_view() : cell.substr(bar + 1);
    bool readOnly = !name.empty() && name.back() == u'<';
    bool writeOnly = !name.empty() && name.back() == u'>';
    if (readOnly || writeOnly) name.remove_suffix(1);
    if ((way == Way::Read && writeOnly) || (way == Way::Write && readOnly)) continue;
    if (match(name)) return true;
  }
  return false;
}

// The two directions of one column as look-ups, built once from the table in its order so that
// the first matching row wins.
struct Lookup {
  // Keys and values are views into the string literals of kRows, which live as long as the
  // program, so the maps copy no text. A row built from temporary strings would leave them
  // dangling.
  std::unordered_map<std::u16string_view, std::u16string_view> toCommon, toNative;
  explicit Lookup(Column column) {
    for (const Row& row : kRows) {
      ForEachName(row.*column, Way::Read, [&](std::u16string_view name) {
        // emplace leaves an existing entry alone, which is what lets the earlier row win.
        // Returning false asks for the next name, so each readable name in the cell leads to the
        // same common name.
        toCommon.emplace(name, row.common);
        return false;
      });
      ForEachName(row.*column, Way::Write, [&](std::u16string_view name) {
        toNative.emplace(row.common, name);
        // True stops after the first writable name, so a common name has one native name per
        // column. For TRACK in the WMA column, WM/Track is skipped as read-only and WM/TrackNumber
        // is the one stored.
        return true;
      });
    }
  }
};

const Lookup& LookupOf(Column column) {
  // All four are built on the first call, whichever column it asks for, and then shared. The
  // language runs this initialisation once even when several threads arrive together, and the maps
  // are const afterwards.
  static const Lookup id3v2(&Row::id3v2), mp4(&Row::mp4), riff(&Row::riff), wma(&Row::wma);
  return column == &Row::id3v2 ? id3v2 : column == &Row::mp4 ? mp4 : column == &Row::riff ? riff : wma;
}

// The match is exact, case included: that is why itrk stands beside ITRK in the riff column. An
// unknown name gives an empty string, which no row uses as a common name.
std::u16string ToCommon(Column column, std::u16string_view native) {
  const auto& map = LookupOf(column).toCommon;
  auto found = map.find(native);
  return found == map.end() ? std::u16string() : std::u16string(found->second);
}

// The native name for writing, none when no row has one.
std::optional<std::u16string_view> ToNative(Column column, std::u16string_view common) {
  const auto& map = LookupOf(column).toNative;
  // Folding covers ASCII letters, so "Artist" finds ARTIST. The folded copy ends with this call,
  // but the result is a view of the table's literal and stays valid.
  std::u16string upper = text::AsciiUpper(common);
  auto found = map.find(upper);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

}  // namespace

std::u16string ID3v2FrameIDToTagName(const TFrameID& frameID) {
  return ID3v2FrameNameToTagName(FrameIDToString(frameID));
}
std::u16string ID3v2FrameNameToTagName(std::u16string_view frameName) { return ToCommon(&Row::id3v2, frameName); }
std::u16string TagNameToID3v2FrameName(std::u16string_view tagName) {
  return std::u16string(ToNative(&Row::id3v2, tagName).value_or(u""));
}

std::u16string MP4AtomIDToTagName(const TAtomBytes& atom) {
  std::u16string name;
  // Each byte becomes the character of the same number, so the bytes A9 6E 61 6D give ©nam as the
  // table spells it. Decoding them as UTF-8 would fail on A9.
  for (uint8_t b : atom) name += char16_t(b);
  return MP4AtomNameToTagName(name);
}
std::u16string MP4AtomNameToTagName(std::u16string_view atomName) { return ToCommon(&Row::mp4, atomName); }
std::optional<TAtomBytes> TagNameToMP4AtomName(std::u16string_view tagName) {
  auto native = ToNative(&Row::mp4, tagName);
  if (!native) return std::nullopt;
  TAtomBytes bytes{};
  // The way back: © has the number A9 and fits one byte. Names in the mp4 column have four
  // characters, the trailing space of "xid " included; a shorter one would be filled up with zero
  // bytes.
  for (size_t i = 0; i < 4 && i < native->size(); ++i) bytes[i] = uint8_t((*native)[i]);
  return bytes;
}

std::u16string RIFFINFOIDToTagName(std::u16string_view infoID) { return ToCommon(&Row::riff, infoID); }
// ALBUM gives IPRD, not IALB, which is marked for reading. An empty string stands for no field, as
// with ALBUMARTIST.
std::u16string TagNameToRIFFINFOID(std::u16string_view tagName) {
  return std::u16string(ToNative(&Row::riff, tagName).value_or(u""));
}

// There are three outcomes: "Author" is in the table and gives ARTIST; "Bitrate" describes the
// stream and gives an empty string, meaning no tag; a custom name such as "MyField" comes back
// unchanged.
std::u16string WMAAttributeToTagName(std::u16string_view attribute) {
  std::u16string common = ToCommon(&Row::wma, attribute);
  if (!common.empty()) return common;
  for (auto stream : kWMAStreamAttributes)
    if (stream == attribute) return {};
  return std::u16string(attribute);
}
// A name without a row, or with an empty cell, serves as the attribute name itself in the case
// given: "artist" gives Author, but SHOW stays SHOW.
std::u16string TagNameToWMAAttribute(std::u16string_view tagName) {
  return std::u16string(ToNative(&Row::wma, tagName).value_or(tagName));
}
// Needed beside TagNameToWMAAttribute, whose fallback hides whether the table had an entry: ARTIST
// gives true, SHOW false.
bool HasWMAAttribute(std::u16string_view tagName) { return ToNative(&Row::wma, tagName).has_value(); }

}  // namespace vocamo::tags
