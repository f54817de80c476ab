// Writing the comment packet back into an Ogg Opus, Vorbis or Theora file or stream.
#include <cstring>

#include "vocamo/bytes.h"
#include "vocamo/opus_tag.h"
#include "vocamo/tag_save.h"
#include "vocamo/tag_toolkit.h"
#include "vocamo/text.h"

namespace vocamo::ogg {

namespace {

// An empty padding field takes 12 bytes: 4 for the length, 7 for this name and 1 for '='.
// AdjustPadding's 12 and 13 depend on that.
constexpr char16_t kPaddingName[] = u"PADDING";

// What the re-read of the target tells the writer.
struct Layout {
  TFileInfo info;
  TOggHeader firstPage;
  // Its page number helps decide whether an in-place write is possible, and for Theora it is also
  // the header template.
  TOggHeader commentPage;
};

constexpr toolkit::SaveCodes kOggSaveCodes{kOggCannotOpen, kOggCannotOpen, kOggCannotMove, kOggCannotMove, kOggUnexpected};

// Writes `pages` over the old comment pages or rebuilds the file (or stream) around them, and
// renumbers the pages of `serial` that follow from `nextNumber` on. In place only as one write
// over the old pages, which needs the later pages to keep their numbers.
int RebuildOggFile(Stream& source, const std::filesystem::path* fileName, bool preserveTime, const TFileInfo& info,
                   MemoryStream& pages, uint32_t serial, int64_t nextNumber, bool fit) {
  std::span<const uint8_t> bytes = toolkit::ValueBytes(pages);
  if (fit) return toolkit::WriteAreaInPlace(source, fileName, preserveTime, info.SPagePos, bytes, kOggSaveCodes);
  return toolkit::ReplaceContent(
      source, fileName, preserveTime,
      [&](Stream& output) {
        // The new content is the part before the old comment pages, the new pages, then the rest
        // from TagEndPos. The seek has to follow the copy, which moves the read position, and the
        // && chain stops at the first failure.
        return toolkit::CopyRange(source, 0, info.SPagePos, output) && output.WriteBuffer(bytes) &&
               source.SetPosition(info.TagEndPos) && RenumberStreamPages(source, serial, nextNumber, output);
      },
      kOggSaveCodes);
}

}  // namespace

// Replaces the content of `stream` with the comment packet by appending to its byte vector:
// signature, vendor, field count, then the fields. Lengths count UTF-8 bytes, so they are taken
// after the conversion.
void TOpusTag::BuildTag(MemoryStream& stream, int64_t paddingSize) {
  stream.SetSize(0);
  stream.SetPosition(0);
  std::vector<uint8_t>& out = stream.Bytes();
  static const uint8_t kOpus[] = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
  static const uint8_t kVorbis[] = {3, 'v', 'o', 'r', 'b', 'i', 's'};
  static const uint8_t kTheora[] = {0x81, 't', 'h', 'e', 'o', 'r', 'a'};
  if (Format == ofOpus) out.insert(out.end(), kOpus, kOpus + 8);
  if (Format == ofVorbis) out.insert(out.end(), kVorbis, kVorbis + 7);
  if (Format == ofTheora) out.insert(out.end(), kTheora, kTheora + 7);
  std::string vendor = text::ToUtf8(VendorString);
  bytes::AppendLE32(out, uint32_t(vendor.size()));
  out.insert(out.end(), vendor.begin(), vendor.end());
  bytes::AppendLE32(out, uint32_t(Count()));
  for (const auto& frame : Frames) {
    std::string name = text::ToUtf8(UpperCaseFieldNamesToWrite ? text::AsciiUpper(frame->Name) : frame->Name);
    std::span<const uint8_t> value = toolkit::ValueBytes(frame->Stream);
    // The length covers name, '=' and value but not itself: TITLE=abc gives 5 + 1 + 3 = 9.
    bytes::AppendLE32(out, uint32_t(name.size() + 1 + value.size()));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back('=');
    out.insert(out.end(), value.begin(), value.end());
    frame->Stream.SetPosition(0);
  }
  // The Vorbis framing byte belongs directly behind the last field, so padding zeros may only
  // follow it.
  if (Format == ofVorbis) out.push_back(1);
  if (paddingSize > 0) out.insert(out.end(), size_t(paddingSize), 0);
  stream.SetPosition(0);
}

// Resizes the PADDING field so that the wrapped tag fills the old area of `tagSize` bytes exactly,
// and returns whether it does. It changes Frames, so it has to run before BuildTag.
bool TOpusTag::AdjustPadding(int64_t tagSize) {
  int64_t p = PaddingSizeToWrite;
  bool padding = WritePadding && p != 0;
  if (!padding)
    DeleteFrameByName(kPaddingName);
  else if (p < 13)
    p = 13;
  auto wrapped = [](int64_t size) { return TOGGStream::CalculateWrappedStreamSize(size); };
  if (wrapped(CalculateTagSize(false)) == tagSize) {
    DeleteFrameByName(kPaddingName);
    return true;
  }
  bool result = false;
  if (padding) {
    int64_t wPlus = wrapped(CalculateTagSize(true));
    if (wPlus == tagSize) return true;
    if (tagSize - wPlus > p) return false;
    int index = FrameExists(kPaddingName);
    int64_t existing = index >= 0 ? Frames[size_t(index)]->CalculateTotalFrameSize() : 0;
    if (wPlus < tagSize && tagSize > 12 && existing < p) {
      std::u16string text = index >= 0 ? Frames[size_t(index)]->GetAsText() : std::u16string();
      // Grows by one character at a time because the wrapped size can jump: 254 payload bytes wrap
      // to 27 + 1 + 254 = 282, but 255 need a second lacing value and give 284. An area of 283 is
      // stepped over and never met.
      for (;;) {
        text.push_back(u'#');
        // The limit includes the 12 bytes around the text: with p = 20 the field holds at most 8
        // characters.
        if (int64_t(text.size()) + 12 > p) {
          DeleteFrameByName(kPaddingName);
          break;
        }
        SetTextFrameText(kPaddingName, text);
        wPlus = wrapped(CalculateTagSize(true));
        if (wPlus >= tagSize) {
          result = wPlus == tagSize;
          break;
        }
      }
    }
    if (wPlus > tagSize && existing > 0) {
      index = FrameExists(kPaddingName);
      std::u16string text = index >= 0 ? Frames[size_t(index)]->GetAsText() : std::u16string();
      // Shrinks until the size is no longer above the area. When the text runs out, wPlus keeps
      // its too large value, so the comparison after the loop gives false.
      while (wPlus > tagSize) {
        if (!text.empty()) text.pop_back();
        if (text.empty()) {
          DeleteFrameByName(kPaddingName);
          break;
        }
        SetTextFrameText(kPaddingName, text);
        wPlus = wrapped(CalculateTagSize(true));
      }
      result = wPlus == tagSize;
    }
  }
  // The text and the 12 bytes around it add up to p; the minimum of 13 set above leaves at least
  // one '#'.
  if (!result && padding) AddTextFrame(kPaddingName, std::u16string(size_t(p - 12), u'#'));
  return result;
}

// Exceptions from the whole save end here as kOggUnexpected, so callers need only the return code.
int TOpusTag::SaveToFile(const std::filesystem::path& fileName) {
  try {
    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec)) return kOggCannotOpen;
    auto file = FileStream::Open(fileName, FileStream::Mode::Read);
    if (!file) return kOggCannotOpen;
    return SaveTo(*file, &fileName);
  } catch (...) {
    return kOggUnexpected;
  }
}

int TOpusTag::SaveToStream(vocamo::Stream& stream) {
  try {
    return SaveTo(stream, nullptr);
  } catch (...) {
    return kOggUnexpected;
  }
}

// Returns how many zero bytes BuildTag should put behind the framing byte. Vorbis padding is not a
// field here, so a PADDING field is removed before anything is measured.
int64_t TOpusTag::VorbisPadding(int64_t tagSize) {
  DeleteFrameByName(kPaddingName);
  const int64_t t = CalculateTagSize(false);
  const int64_t v = VorbisData.Size();
  const int64_t measured = TOGGStream::CalculateWrappedStreamSize(t + v);
  const bool canTake = (WritePadding && PaddingSizeToWrite > 0) ? tagSize >= measured : tagSize == measured;
  if (canTake) {
    // Tries longer and longer padding up to the configured size. The setup keeps its v bytes while
    // the comment grows, hence p in both arguments: the first is the comment size, the second the
    // sum of both packets. Only an exact hit is returned.
    for (int64_t p = 0;; ++p) {
      const int64_t w = TOGGStream::CalculateWrappedStreamSizeVorbis(t + p, v + t + p);
      if (w >= tagSize || p >= PaddingSizeToWrite) {
        if (w == tagSize) return p;
        break;
      }
    }
  }
  if (!WritePadding) return 0;
  int64_t proposed = PaddingSizeToWrite;
  TOGGStream::CalculateWrappedStreamSizeEx(canTake ? t : 0, v, proposed);
  return proposed != PaddingSizeToWrite ? kMaxPagePayload - v : PaddingSizeToWrite;
}

// Re-reads the target and takes format, setup data and page positions from it, so this object
// contributes mainly its fields and options. The packet is then built, wrapped into pages and
// written in place or by a rebuild.
int TOpusTag::SaveTo(vocamo::Stream& target, const std::filesystem::path* fileName) {
  if (target.Size() <= 0) return fileName ? kOggCannotOpen : kOggNotOgg;
  TOpusTag probe;
  int reread = probe.LoadFromStream(target);
  if (probe.Format == ofUnknown) return kOggNotOgg;
  if (reread != kOggOk || !probe.Rewritable()) return kOggUnexpected;

  Layout layout;
  layout.info = probe.Info;
  if (!target.SetPosition(probe.Info.ID3v2Size) || !ReadPageHeaderAt(target, target.Size(), layout.firstPage))
    return kOggCannotOpen;
  if (!target.SetPosition(probe.Info.SPagePos) || !ReadPageHeaderAt(target, target.Size(), layout.commentPage))
    return kOggCannotOpen;

  // Opus and Vorbis pages are written with the first page's serial, so the comment page must
  // belong to the same stream. Theora uses the comment page's own serial.
  if (layout.firstPage.Serial() != layout.commentPage.Serial() && probe.Format != ofTheora) return kOggUnexpected;

  Format = probe.Format;
  if (!probe.VendorString.empty())
    VendorString = probe.VendorString;
  else if (VendorString.empty())
    VendorString = u"Unknown vendor";
  // VorbisPadding and the page building below measure and append these bytes, so the copy has to
  // come first.
  VorbisData.Bytes() = probe.VorbisData.Bytes();
  VorbisData.SetPosition(0);
  int64_t tagSize = probe.Info.TagEndPos - probe.Info.SPagePos;

  MemoryStream tag;
  MemoryStream pages;
  int count = 0;
  bool fit = false;
  // Opus and Vorbis comment pages carry the first page's serial and count from 1; Theora's keep
  // the serial and number of the old comment page.
  const TOggHeader& templ = Format == ofTheora ? layout.commentPage : layout.firstPage;
  uint32_t startNumber = Format == ofTheora ? layout.commentPage.PageNumber() : 1;
  if (Format == ofOpus) {
    fit = AdjustPadding(tagSize);
    BuildTag(tag, 0);
    count = WritePlannedPages(PlanSinglePacket(tag.Size()), templ, startNumber, tag, pages);
  } else {
    const int64_t v = VorbisData.Size();
    BuildTag(tag, Format == ofVorbis ? VorbisPadding(tagSize) : 0);
    int64_t commentSize = tag.Size();
    // BuildTag leaves the position at 0; without this seek the setup data would overwrite the
    // comment.
    tag.SetPosition(commentSize);
    tag.WriteBuffer(VorbisData.Data(), size_t(v));
    tag.SetPosition(0);
    count = WritePlannedPages(PlanVorbisPackets(commentSize, tag.Size()), templ, startNumber, tag, pages);
    fit = Format == ofVorbis && pages.Size() == tagSize;
  }
  if (count == 0) return kOggUnexpected;
  int64_t oldPages = 0;
  TOggHeader header;
  // Steps from header to header to count the old pages, since an equal byte size alone does not
  // prove an equal page count.
  for (int64_t pos = probe.Info.SPagePos; pos < probe.Info.TagEndPos; ++oldPages) {
    if (!target.SetPosition(pos) || !ReadPageHeaderAt(target, target.Size(), header)) return kOggUnexpected;
    pos += header.PageSize();
  }
  // Later pages keep their numbers only if the count starts and ends as before: two pages from
  // number 1 are followed by 3, but three old ones were followed by 4.
  bool inPlace = fit && pages.Size() == tagSize && count == oldPages && layout.commentPage.PageNumber() == startNumber;
  return RebuildOggFile(target, fileName, PreserveFileDateTime, layout.info, pages, templ.Serial(),
                        int64_t(startNumber) + count, inPlace);
}

}  // namespace vocamo::ogg
