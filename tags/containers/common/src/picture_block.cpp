/*
 * Converts picture metadata between a struct and one big-endian byte layout, where each text and
 * the picture follow their own 32-bit length. The parser walks a cursor forward and leaves the
 * picture bytes in place, giving their offset. The exactness test parses first, then compares the
 * end of the picture with the block size.
 */
#include "vocamo/picture_block.h"

#include <stdexcept>

#include "vocamo/bytes.h"

namespace vocamo::toolkit {

bool ParsePictureBlock(const uint8_t* data, size_t size, PictureBlock& out) {
  out = PictureBlock{};
  size_t pos = 0;
  auto u32 = [&](uint32_t& v) {
    // pos never passes size, so this subtraction cannot wrap below zero.
    if (size - pos < 4) return false;
    v = bytes::GetBE32(data + pos);
    pos += 4;
    return true;
  };
  auto str = [&](std::string& s) {
    uint32_t n;
    if (!u32(n) || n > size - pos) return false;
    s.assign(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    return true;
  };
  // The chain stops at the first failure; fields after it keep the zeros of the reset.
  if (!u32(out.type) || !str(out.mime) || !str(out.description) || !u32(out.width) || !u32(out.height) ||
      !u32(out.colorDepth) || !u32(out.colors) || !u32(out.dataLength))
    return false;
  out.dataOffset = pos;
  // Surplus bytes pass here.
  return out.dataLength <= size - pos;
}

bool PictureBlockIsExact(const uint8_t* data, size_t size) {
  PictureBlock block;
  return ParsePictureBlock(data, size, block) && block.dataOffset + block.dataLength == size;
}

std::vector<uint8_t> BuildPictureBlock(uint32_t type, std::string_view mime, std::string_view description,
                                       uint32_t width, uint32_t height, uint32_t colorDepth, uint32_t colors,
                                       Stream* picture) {
  std::vector<uint8_t> block;
  auto u32 = [&](uint32_t v) {
    uint8_t b[4];
    bytes::PutBE32(b, v);
    block.insert(block.end(), b, b + 4);
  };
  u32(type);
  u32(uint32_t(mime.size()));
  block.insert(block.end(), mime.begin(), mime.end());
  u32(uint32_t(description.size()));
  block.insert(block.end(), description.begin(), description.end());
  u32(width);
  u32(height);
  u32(colorDepth);
  u32(colors);
  if (picture) {
    int64_t size = picture->Size();
    u32(uint32_t(size));
    // Kept as an offset because resize may move the buffer.
    size_t at = block.size();
    block.resize(at + size_t(size));
    picture->SetPosition(0);
    // The length is already in the block, so a short read must not return it.
    if (size > 0 && !picture->ReadBuffer(block.data() + at, size_t(size))) throw std::runtime_error("picture read");
  }
  return block;
}

}  // namespace vocamo::toolkit
