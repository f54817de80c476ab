// Writing the comment block and pictures into native FLAC and Ogg FLAC files and streams.
#include <algorithm>
#include <cstring>
#include <functional>

#include "vocamo/bytes.h"
#include "vocamo/flac_tag.h"
#include "vocamo/ogg_page.h"
#include "vocamo/picture_block.h"
#include "vocamo/tag_save.h"
#include "vocamo/tag_toolkit.h"
#include "vocamo/text.h"

namespace vocamo::flac {

namespace {

constexpr char16_t kDefaultVendor[] = u"reference libFLAC 1.1.0 20030126";

// Writes a block header as one type byte plus a 24-bit big-endian length, then the data. The type
// byte goes out as given, so a caller that writes the final block must add the 0x80 flag itself.
void AppendBlock(std::vector<uint8_t>& out, uint8_t type, std::span<const uint8_t> data) {
  uint8_t header[4] = {type, 0, 0, 0};
  bytes::PutBE24(header + 1, uint32_t(data.size()));
  out.insert(out.end(), header, header + 4);
  out.insert(out.end(), data.begin(), data.end());
}

constexpr toolkit::SaveCodes kFlacSaveCodes{kFlacCannotOpen, kFlacNoExclusiveAccess, kFlacCannotMove, kFlacCannotMove,
                                         kFlacUnexpected};

int WriteInPlace(Stream& source, const std::filesystem::path* fileName, bool preserveTime, int64_t offset,
                 const std::vector<uint8_t>& area) {
  return toolkit::WriteAreaInPlace(source, fileName, preserveTime, offset, area, kFlacSaveCodes);
}

int Rebuild(Stream& source, const std::filesystem::path* fileName, bool preserveTime,
            const std::function<bool(Stream&)>& write) {
  return toolkit::ReplaceContent(source, fileName, preserveTime, write, kFlacSaveCodes);
}

using toolkit::CopyRange;

}  // namespace

// Lengths here are 32-bit little-endian, unlike the big-endian block header that AppendBlock adds
// later. Vendor "v" with the single field A=1 gives 4 + 1 + 4 + 4 + 3 = 16 bytes. An empty
// VendorString is replaced in the tag itself, so it stays set after the save.
std::vector<uint8_t> TFlacTag::BuildVorbisComment() {
  if (VendorString.empty()) VendorString = kDefaultVendor;
  std::vector<uint8_t> out;
  auto u32 = [&](uint32_t v) {
    uint8_t b[4];
    bytes::PutLE32(b, v);
    out.insert(out.end(), b, b + 4);
  };
  std::string vendor = text::ToUtf8(VendorString);
  u32(uint32_t(vendor.size()));
  out.insert(out.end(), vendor.begin(), vendor.end());
  // The field count is unknown until the loop has skipped what it does not write, so its place is
  // kept as an offset. A pointer would dangle once the vector grows.
  size_t countAt = out.size();
  u32(0);
  uint32_t count = 0;
  for (const auto& tag : Tags) {
    std::span<const uint8_t> value = toolkit::ValueBytes(tag->Stream);
    if (tag->Format != vcfText || value.empty()) continue;
    std::string name = text::ToUtf8(UpperCaseFieldNamesToWrite ? text::AsciiUpper(tag->Name) : tag->Name);
    u32(uint32_t(name.size() + 1 + value.size()));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back('=');
    out.insert(out.end(), value.begin(), value.end());
    ++count;
  }
  bytes::PutLE32(out.data() + countAt, count);
  return out;
}

// The target is read again before writing, because the offsets, the padding and the stream type
// must describe the file as it is now, not as it was at an earlier load. Fields edited in memory
// survive this read and are the ones written.
int TFlacTag::SaveToFile(const std::filesystem::path& fileName, bool buffered) {
  try {
    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec)) return kFlacCannotOpen;
    // A file the user may not write is refused before anything else happens to it.
    if (!FileStream::Open(fileName, FileStream::Mode::ReadWrite)) return kFlacCannotOpen;
    auto file = FileStream::Open(fileName, FileStream::Mode::Read);
    if (!file) return kFlacCannotOpen;
    bool reachedLast = false;
    int result = Read(*file, buffered, false, reachedLast);
    if (result != kFlacOk) return result;
    if (reachedLast) Loaded = true;
    // Read can succeed and still stop before the last block, for example at an unknown block type.
    // Where the audio starts is then not established, so nothing is written.
    if (!reachedLast || FAudioOffset < 0) return kFlacUnexpected;
    result = Save(*file, &fileName);
    FExists = result == kFlacOk;
    return result;
  } catch (...) {
    return kFlacUnexpected;
  }
}

// Works like SaveToFile, but any failed read comes back as kFlacUnexpected instead of its own
// code. The null file name passed to Save marks the stream case.
int TFlacTag::SaveToStream(vocamo::Stream& stream, bool buffered) {
  try {
    bool reachedLast = false;
    if (!stream.SetPosition(0) || Read(stream, buffered, false, reachedLast) != kFlacOk) return kFlacUnexpected;
    if (reachedLast) Loaded = true;
    if (!reachedLast || FAudioOffset < 0) return kFlacUnexpected;
    int result = Save(stream, nullptr);
    FExists = result == kFlacOk;
    return result;
  } catch (...) {
    return kFlacUnexpected;
  }
}

int TFlacTag::Save(vocamo::Stream& source, const std::filesystem::path* fileName) {
  return StreamType == fstOggFlac ? WriteOgg(source, fileName) : WriteNative(source, fileName);
}

namespace {

// The blocks written besides the comment: every picture that parses exactly (others would make
// metaflac refuse the whole chain), then the kept blocks other than PADDING and a repeated
// STREAMINFO.
std::vector<uint8_t> OtherBlocks(const TFlacTag& tag, bool& tooLarge) {
  std::vector<uint8_t> out;
  tooLarge = false;
  for (const auto& picture : tag.MetaBlocksCoverArts) {
    std::span<const uint8_t> data = toolkit::ValueBytes(picture->Data);
    // The size is tested before exactness, so an oversized picture fails the whole save even if it
    // would not have parsed.
    if (data.size() > kMaxBlockLength) tooLarge = true;
    if (!toolkit::PictureBlockIsExact(data.data(), data.size())) continue;
    AppendBlock(out, kBlockPicture, data);
  }
  for (const auto& block : tag.aMetaBlockOther) {
    // The writers supply both of these themselves: STREAMINFO comes from the saved header or the
    // first Ogg page, and fresh PADDING closes the chain.
    if (block->BlockType == kBlockPadding || block->BlockType == kBlockStreamInfo) continue;
    // The last-block flag is cleared because a comment or padding block still follows in each
    // layout that uses these bytes.
    AppendBlock(out, uint8_t(block->MetaDataBlockHeader[0] & 0x7F), toolkit::ValueBytes(block->Data));
  }
  return out;
}

}  // namespace

// Tries the cheapest layout first: overwrite comment and padding where they stand, else lay out
// all blocks after STREAMINFO again within the same space, else rebuild the content with new
// padding. The first two leave the audio at its old offset.
int TFlacTag::WriteNative(vocamo::Stream& source, const std::filesystem::path* fileName) {
  std::vector<uint8_t> comment = BuildVorbisComment();
  bool tooLarge = false;
  std::vector<uint8_t> others = OtherBlocks(*this, tooLarge);
  if (tooLarge || comment.size() > kMaxBlockLength) return kFlacUnexpected;
  int64_t n = int64_t(comment.size());
  int64_t growth = n - FTagSize;
  int64_t m = CalculateMetaBlocksSize(true);
  // The growth must stay below the padding, not equal it: 100 bytes of growth on 100 bytes of
  // padding goes to the rebuild, which brings new padding. Equal block sizes do not prove equal
  // contents, hence the picture comparison below.
  bool inPlace = FVorbisIndex > 0 && FPaddingIndex > 0 && growth < FPadding && m == FMetaBlocksSize && !ForceReWrite;
  if (inPlace) {
    // A second comment block is no place for the fields: the re-laid form writes the one block
    // holding every field the reader took, and the other block's bytes go to the padding.
    bool simple = FPaddingIndex == FVorbisIndex + 1 && !FPaddingFragments && FVorbisBlocks == 1 &&
                  FPictureBlocks.size() == MetaBlocksCoverArts.size();
    // An edited picture can keep its length, so the stored bytes are compared too. One difference
    // or failed read rules out the simple form, which would leave the old picture in the file.
    for (size_t i = 0; simple && i < FPictureBlocks.size(); ++i) {
      std::span<const uint8_t> ours = toolkit::ValueBytes(MetaBlocksCoverArts[i]->Data);
      std::vector<uint8_t> theirs(size_t(FPictureBlocks[i].second));
      if (int64_t(ours.size()) != FPictureBlocks[i].second || !source.SetPosition(FPictureBlocks[i].first) ||
          !source.ReadBuffer(theirs.data(), theirs.size()) || !std::equal(ours.begin(), ours.end(), theirs.begin()))
        simple = false;
    }
    // A shrinking comment has negative growth and enlarges the padding: 10 bytes fewer on 100
    // bytes of padding gives 110.
    int64_t padding = FPadding - growth;
    if (simple && padding <= kMaxBlockLength) {
      std::vector<uint8_t> area;
      AppendBlock(area, kBlockVorbisComment, comment);
      // If other blocks follow the padding, it must not carry the last-block flag, or readers
      // would take those blocks for audio.
      AppendBlock(area, uint8_t(kBlockPadding | (FPaddingLast ? 0x80 : 0)), std::vector<uint8_t>(size_t(padding), 0));
      return WriteInPlace(source, fileName, PreserveFileDateTime, FVCOffset - 4, area);
    }
    if (!simple) {
      // 42 bytes are the "fLaC" marker, a 4-byte block header and 34 bytes of STREAMINFO, which
      // stay untouched.
      int64_t areaStart = FTagStart + 42;
      std::vector<uint8_t> area = others;
      AppendBlock(area, kBlockVorbisComment, comment);
      // The final 4 is the header of the padding block, so the area ends exactly at the audio.
      // With 200 bytes available and 150 bytes of blocks, the padding holds 46. Zero is still a
      // valid block; a negative result means no room, and the rebuild takes over.
      int64_t relaid = FAudioOffset - areaStart - int64_t(area.size()) - 4;
      if (relaid >= 0 && relaid <= kMaxBlockLength) {
        AppendBlock(area, kBlockPadding | 0x80, std::vector<uint8_t>(size_t(relaid), 0));
        return WriteInPlace(source, fileName, PreserveFileDateTime, areaStart, area);
      }
    }
  }
  std::vector<uint8_t> metadata(FHeader.bytes, FHeader.bytes + 42);
  metadata[4] &= 0x7F;
  metadata.insert(metadata.end(), others.begin(), others.end());
  AppendBlock(metadata, kBlockVorbisComment, comment);
  AppendBlock(metadata, kBlockPadding | 0x80,
              std::vector<uint8_t>(std::min<size_t>(PaddingSizeToWrite, kMaxBlockLength), 0));
  int64_t audio = FAudioOffset;
  int64_t tagStart = FTagStart;
  return Rebuild(source, fileName, PreserveFileDateTime, [&](Stream& output) {
    int64_t size = source.Size();
    // Bytes ahead of the FLAC marker, such as an ID3v2 tag, are carried over unchanged.
    return CopyRange(source, 0, tagStart, output) && output.WriteBuffer(metadata) &&
           CopyRange(source, audio, size - audio, output);
  });
}

int TFlacTag::WriteOgg(vocamo::Stream& source, const std::filesystem::path* fileName) {
  if (!FOggRewritable) return kFlacUnexpected;
  int64_t k = FTagStart;
  // The first page is a 28-byte page header with one lacing value, followed by the 51-byte mapping
  // packet that ends with STREAMINFO.
  std::vector<uint8_t> firstPage(79);
  ogg::TOggHeader templ;
  if (!source.SetPosition(k) || !source.ReadBuffer(firstPage.data(), firstPage.size())) return kFlacCannotOpen;
  std::memcpy(templ.bytes.data(), firstPage.data(), 28);

  std::vector<uint8_t> comment = BuildVorbisComment();
  bool tooLarge = false;
  std::vector<uint8_t> others = OtherBlocks(*this, tooLarge);
  if (tooLarge || comment.size() > kMaxBlockLength) return kFlacUnexpected;
  // One metadata block per packet, each packet on pages of its own.
  std::vector<std::vector<uint8_t>> packets(1);
  AppendBlock(packets[0], kBlockVorbisComment, comment);
  // OtherBlocks returns one run of bytes, so the block lengths are used to cut it back into single
  // packets.
  for (size_t pos = 0; pos < others.size();) {
    size_t length = 4 + bytes::GetBE24(others.data() + pos + 1);
    packets.emplace_back(others.begin() + int64_t(pos), others.begin() + int64_t(pos + length));
    pos += length;
  }
  MemoryStream pages;
  // The first page keeps number 0. The wrap lambda advances this counter by the pages it writes,
  // so the calls must come in file order.
  uint32_t number = 1;
  auto wrap = [&](const std::vector<uint8_t>& packet) {
    auto input = MemoryStream::View(packet.data(), packet.size());
    int count = ogg::WritePlannedPages(ogg::PlanSinglePacket(int64_t(packet.size())), templ, number, *input, pages);
    number += uint32_t(count);
    return count > 0;
  };
  for (const auto& packet : packets)
    if (!wrap(packet)) return kFlacUnexpected;

  int64_t space = FAudioOffset - k - 79;
  bool exact = false;
  int64_t paddingPacket = 0;
  if (!ForceReWrite) {
    // Looks for a padding packet that fills the old metadata space to the byte. It starts at 5, a
    // 4-byte header and one byte of data. Lacing can make the total jump by two, as when a packet
    // grows from 254 to 255 bytes, so the space may be overshot and no exact fit found.
    int64_t upper = std::max<int64_t>(5, int64_t(PaddingSizeToWrite) + 1);
    for (int64_t p = 5; p <= upper; ++p) {
      int64_t sum = pages.Size() + ogg::TOGGStream::CalculateWrappedStreamSize(p);
      if (sum >= space) {
        exact = sum == space;
        paddingPacket = p;
        break;
      }
    }
  }
  int64_t paddingLength = exact ? paddingPacket - 4 : std::min<int64_t>(PaddingSizeToWrite, kMaxBlockLength);
  std::vector<uint8_t> padding;
  AppendBlock(padding, kBlockPadding | 0x80, std::vector<uint8_t>(size_t(paddingLength), 0));
  if (!wrap(padding)) return kFlacUnexpected;
  int64_t written = int64_t(packets.size()) + 1;
  uint32_t nextNumber = number;

  uint8_t* mapping = firstPage.data() + 28;
  // Byte 13 of the mapping packet is the STREAMINFO type byte, whose last-block flag must be off
  // as more blocks follow. Bytes 7 and 8 hold the number of header packets after this one.
  mapping[13] &= 0x7F;
  bytes::PutBE16(mapping + 7, uint16_t(std::min<int64_t>(written, 0xFFFF)));
  // The checksum covers the whole page, so it has to come after both edits to the mapping packet.
  ogg::SetPageChecksum(firstPage.data(), firstPage.size());
  std::vector<uint8_t> head = firstPage;
  head.insert(head.end(), pages.Data(), pages.Data() + pages.Size());

  if (exact) {
    // In place only when the audio pages already carry the numbers that follow the new metadata
    // pages, so that the one write over the metadata is all that changes.
    ogg::TOggHeader next;
    bool numbered = source.SetPosition(FAudioOffset) && ogg::ReadPageHeaderAt(source, source.Size(), next) &&
                    next.Serial() == templ.Serial() && next.PageNumber() == nextNumber;
    if (numbered || FAudioOffset == source.Size())
      return WriteInPlace(source, fileName, PreserveFileDateTime, k, head);
  }
  int64_t audio = FAudioOffset;
  uint32_t serial = templ.Serial();
  return Rebuild(source, fileName, PreserveFileDateTime, [&](Stream& output) {
    // The audio pages keep their serial but are numbered on from the new metadata pages, so the
    // sequence has no gap when the page count changed.
    return CopyRange(source, 0, k, output) && output.WriteBuffer(head) && source.SetPosition(audio) &&
           ogg::RenumberStreamPages(source, serial, nextNumber, output);
  });
}

}  // namespace vocamo::flac
