// A tag set filled from the tags that the audio layer reports for one of its channels. The layer
// is not linked in: it is found only when the process has already loaded it.
#include <dlfcn.h>

#include <cstring>

#include "bass_tags.h"
#include "merge_steps.h"
#include "vocamo/bass.h"
#include "vocamo/bytes.h"
#include "vocamo/text.h"

namespace vocamo::tags {
namespace {

// LoadFromBASS returns 11 when the process has not loaded the layer and 12 when the layer is there
// but lacks the function. No row of kTranslations holds either number.
constexpr int kBASSNotLoaded = 11;
constexpr int kNoChannelGetTags = 12;

// The kinds given as series, with the label of their lines that have no name.
struct SeriesKind {
  uint32_t kind;
  std::u16string_view label;
};
constexpr SeriesKind kLeadingSeries[] = {
    {2, u"OGG TAG"}, {3, u"HTTP TAG"}, {4, u"ICY TAG"}, {5, u"META TAG"},
    {6, u"APE TAG"}, {7, u"MP4 TAG"},  {10, u"LYRICS3 TAG"}, {13, u"MF TAG"},
};
constexpr uint32_t kRIFFInfo = 0x100, kRIFFBext = 0x101, kRIFFCart = 0x102, kRIFFDisp = 0x103;
constexpr uint32_t kMusicName = 0x10000, kWMA = 8, kDSDComment = 0x13100, kDSDArtist = 0x13000,
                   kDSDTitle = 0x13001;
constexpr std::u16string_view kDSDLabel = u"DSD IFF TAG";

std::u16string Latin1Text(const char* text) { return text::FromLatin1(std::string_view(text)); }

// WAV text as the layer passes it on from the file: UTF-8, or the file's Latin-1 bytes as they
// stand (as the WAV object itself reads them).
std::u16string WAVText(const char* text) {
  return wav::WAVBytesToText(std::span(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
}

// The INFO lines, each read as WAV text.
TStrings WAVLines(const char* data) {
  TStrings lines;
  // The lines stand back to back and an empty one ends the series. With "INAM=A" and "IART=B", the
  // pointer moves 7 bytes twice (6 characters and the terminator) and then stops on the closing
  // zero byte.
  for (const char* line = data; *line; line += std::strlen(line) + 1) lines.push_back(WAVText(line));
  return lines;
}

}  // namespace

TStrings SeriesLines(const char* data) {
  TStrings lines;
  if (!data) return lines;
  for (const char* line = data; *line; line += std::strlen(line) + 1) lines.push_back(text::FromUtf8(std::string_view(line)));
  return lines;
}

// Turns one binary record into two NAME=value lines. The numbers are not padded: bytes E8 07 03 07
// 09 05 give "RECORDINGDATE=2024-3-7 9:5". The comment's end comes from the length at offset 10,
// not from a terminator, so the record must hold 14 + length readable bytes.
TStrings DSDCommentLines(const uint8_t* record) {
  auto number = [](uint64_t n) { return text::FromUtf8(std::to_string(n)); };
  uint16_t year = bytes::GetLE16(record);
  uint32_t length = bytes::GetLE32(record + 10);
  std::u16string date = number(year) + u"-" + number(record[2]) + u"-" + number(record[3]) + u" " + number(record[4]) +
                        u":" + number(record[5]);
  std::u16string comment = text::FromLatin1(std::string_view(reinterpret_cast<const char*>(record + 14), length));
  return {u"RECORDINGDATE=" + date, u"COMMENT=" + comment};
}

void LoadChannelTags(TTags& set, uint32_t channel, ChannelGetTags getTags) {
  if (const char* v1 = getTags(channel, 0)) set.ID3v1Tag->LoadFromMemory(v1);
  // The call gives a bare pointer, so the block's size has to come from the ID3v2 data itself.
  if (const char* v2 = getTags(channel, 1)) set.ID3v2Tag->LoadFromMemory(v2, id3::GetID3v2SizeFromMemory(v2));
  auto series = [&](uint32_t kind, std::u16string_view label) {
    if (const char* data = getTags(channel, kind)) set.LoadNullTerminatedStrings(label, SeriesLines(data));
  };
  for (const auto& kind : kLeadingSeries) series(kind.kind, kind.label);
  // This has to stay ahead of BEXT and CART, because it starts by clearing the WAV object that the
  // two blocks below also fill.
  if (const char* info = getTags(channel, kRIFFInfo)) set.LoadNullTerminatedWAVRIFFINFOStrings(WAVLines(info));
  wav::TWAVTag& w = *set.WAVTag;
  if (const char* bext = getTags(channel, kRIFFBext)) {
    w.BEXT.Clear();
    // A record of fixed size comes first and null-terminated text follows it, so the two parts are
    // taken over separately. CART is handled the same way.
    std::memcpy(w.BEXT.BEXTChunk.data(), bext, wav::kBEXTRecordSize);
    w.BEXT.SetCodingHistory(WAVText(bext + wav::kBEXTRecordSize));
    w.BEXT.Loaded = true;
  }
  if (const char* cart = getTags(channel, kRIFFCart)) {
    w.CART.Clear();
    std::memcpy(w.CART.CARTChunk.data(), cart, wav::kCARTRecordSize);
    w.CART.SetTagText(WAVText(cart + wav::kCARTRecordSize));
    w.CART.Loaded = true;
  }
  series(kRIFFDisp, u"RIFF DISP TAG");
  series(kMusicName, u"MOD MUSIC NAME");
  series(kWMA, u"WMA TAG");
  if (const char* record = getTags(channel, kDSDComment))
    set.LoadNullTerminatedStrings(kDSDLabel, DSDCommentLines(reinterpret_cast<const uint8_t*>(record)));
  // Artist and title are single strings, not series. Putting a name in front sends them through
  // the usual split, which cuts at the first '=' only, so a title "a=b" stays whole.
  if (const char* artist = getTags(channel, kDSDArtist))
    set.LoadNullTerminatedStrings(kDSDLabel, {u"ARTIST=" + Latin1Text(artist)});
  if (const char* title = getTags(channel, kDSDTitle))
    set.LoadNullTerminatedStrings(kDSDLabel, {u"TITLE=" + Latin1Text(title)});
  // The merge runs last, when the native objects have been filled from the channel.
  set.LoadTags();
}

// The set is emptied before the layer is looked for, so results 11 and 12 leave no tags of an
// earlier load behind. kOK means only that the channel was asked, even if it reported nothing.
int TTags::LoadFromBASS(uint32_t channel) {
  try {
    Clear();
    Loaded = false;
    WAVTag->BEXT.Loaded = false;
    WAVTag->CART.Loaded = false;
    // RTLD_NOLOAD gives a handle only for a library already in the process. Success still adds a
    // reference, which is why it must be given back.
    void* library = ::dlopen(BASS_LIBRARY_SONAME, RTLD_NOW | RTLD_NOLOAD);
    if (!library) return kBASSNotLoaded;
    // Our reference goes again on every path; the process keeps the layer loaded.
    std::unique_ptr<void, int (*)(void*)> hold(library, ::dlclose);
    auto getTags = reinterpret_cast<ChannelGetTags>(::dlsym(library, "BASS_ChannelGetTags"));
    if (!getTags) return kNoChannelGetTags;
    LoadChannelTags(*this, channel, getTags);
    return result::kOK;
  } catch (...) {
    return result::kUnexpected;
  }
}

// --- Lines as common tags ---------------------------------------------------------------------

void TTags::LoadNullTerminatedStrings(std::u16string_view tagType, const TStrings& tagList) {
  // A line without '=', or one that starts with it, is kept whole as the value of a tag named
  // tagType. Otherwise the first '=' divides name and value.
  for (const std::u16string& line : tagList) {
    size_t eq = line.find(u'=');
    if (eq == std::u16string::npos || eq == 0) {
      if (TTag* tag = Add(tagType)) tag->Value = line;
      continue;
    }
    std::u16string_view name = std::u16string_view(line).substr(0, eq);
    std::u16string_view value = std::u16string_view(line).substr(eq + 1);
    if (SameTagName(name, u"METADATA_BLOCK_PICTURE")) {
      TCoverArt* coverArt = AddCoverArt(CoverArtName(CoverArtCount() + 1));
      if (!coverArt) continue;
      ogg::TOpusVorbisCoverArtInfo info;
      // A picture that does not decode still keeps what its record gave.
      DecodeMetadataBlockPicture(value, coverArt->Stream, info);
      coverArt->Stream.SetPosition(0);
      coverArt->CoverType = info.PictureType;
      coverArt->MIMEType = info.MIMEType;
      coverArt->Description = info.Description;
      coverArt->Width = info.Width;
      coverArt->Height = info.Height;
      coverArt->ColorDepth = info.ColorDepth;
      coverArt->NoOfColors = info.NoOfColors;
      // The format is taken from the MIME type here, not from the bytes, so a type that the helper
      // does not list gives tpfUnknown.
      coverArt->PictureFormat = MIMETypeToPictureFormat(coverArt->MIMEType);
      continue;
    }
    if (TTag* tag = Add(name)) tag->Value = std::u16string(value);
  }
  Loaded = true;
}

void TTags::LoadNullTerminatedWAVRIFFINFOStrings(const TStrings& tagList) {
  wav::TWAVTag& w = *WAVTag;
  w.Clear();
  for (const std::u16string& line : tagList) {
    size_t eq = line.find(u'=');
    // A frame needs a name, so nameless lines are dropped here instead of being kept under a
    // label.
    if (eq == std::u16string::npos || eq == 0) continue;
    if (wav::TWAVTagFrame* item = w.AddFrame(std::u16string_view(line).substr(0, eq))) {
      item->SetAsText(std::u16string_view(line).substr(eq + 1));
      item->Format = wav::ffText;
    }
  }
  // The object's own flag is what makes LoadFormat merge these frames later; this method adds
  // nothing to the common list.
  w.Loaded = true;
  Loaded = true;
}

}  // namespace vocamo::tags
