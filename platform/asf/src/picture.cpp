#include "vocamo/asf.h"
#include "vocamo/bytes.h"
#include "vocamo/text.h"

namespace vocamo::asf {

namespace {
// Reads UTF-16LE from `pos` up to a NUL character; `pos` ends behind the NUL.
bool TextUpToNul(std::span<const uint8_t> v, size_t& pos, std::u16string& out) {
  out.clear();
  while (v.size() - pos >= 2) {
    char16_t c = char16_t(bytes::GetLE16(v.data() + pos));
    pos += 2;
    if (c == 0) return true;
    out.push_back(c);
  }
  return false;
}
}  // namespace

std::optional<PictureRecord> ParsePictureRecord(std::span<const uint8_t> value, bool clampData) {
  if (value.size() < kPictureRecordHead) return std::nullopt;
  PictureRecord r;
  r.type = value[4];
  r.dataLength = bytes::GetLE32(value.data() + 9);
  size_t pos = kPictureRecordHead;
  if (!TextUpToNul(value, pos, r.mimeType)) return std::nullopt;
  r.descriptionOffset = pos;
  if (!TextUpToNul(value, pos, r.description)) return std::nullopt;
  r.dataOffset = pos;
  size_t left = value.size() - pos;
  if (r.dataLength > left) {
    if (!clampData) return std::nullopt;
    r.dataLength = uint32_t(left);
  }
  return r;
}

std::vector<uint8_t> BuildPictureRecord(uint8_t type, std::u16string_view mimeType, std::u16string_view description,
                                        std::span<const uint8_t> data) {
  std::vector<uint8_t> mime = text::ToUtf16LE(mimeType), desc = text::ToUtf16LE(description);
  size_t descriptionOffset = kPictureRecordHead + mime.size() + 2;
  size_t dataOffset = descriptionOffset + desc.size() + 2;
  std::vector<uint8_t> v(dataOffset + data.size(), 0);
  bytes::PutLE32(v.data(), uint32_t(kPictureRecordHead));
  v[4] = type;
  bytes::PutLE32(v.data() + 5, uint32_t(descriptionOffset));
  bytes::PutLE32(v.data() + 9, uint32_t(data.size()));
  bytes::PutLE32(v.data() + 13, uint32_t(dataOffset));
  std::copy(mime.begin(), mime.end(), v.begin() + kPictureRecordHead);
  std::copy(desc.begin(), desc.end(), v.begin() + descriptionOffset);
  std::copy(data.begin(), data.end(), v.begin() + dataOffset);
  return v;
}

}  // namespace vocamo::asf
