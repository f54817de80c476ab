// The PICTURE block of FLAC, also carried as Base64 text by the METADATA_BLOCK_PICTURE fields of
// Ogg comments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vocamo/stream.h"
#include "vocamo/text.h"

namespace vocamo::toolkit {

struct PictureBlock {
  uint32_t type = 0;
  std::string mime;         // bytes as stored
  std::string description;  // UTF-8 bytes as stored
  uint32_t width = 0, height = 0, colorDepth = 0, colors = 0;
  size_t dataOffset = 0;    // where the picture bytes start inside the block
  uint32_t dataLength = 0;
};

// Parses a block; false when a length runs past its end (the fields read so far are kept).
bool ParsePictureBlock(const uint8_t* data, size_t size, PictureBlock& out);
// True when the three lengths add up to the block exactly (what metaflac and ffprobe demand).
bool PictureBlockIsExact(const uint8_t* data, size_t size);
// The block of a picture read whole from `picture` (none when null). Throws std::runtime_error
// when the picture stream reads short.
std::vector<uint8_t> BuildPictureBlock(uint32_t type, std::string_view mime, std::string_view description,
                                       uint32_t width, uint32_t height, uint32_t colorDepth, uint32_t colors,
                                       Stream* picture);

// Fills a cover-art record (the Ogg or the FLAC one) from a parsed block: the MIME type byte as
// character, the description as UTF-8.
template <typename CoverArtInfo>
void FillCoverArtInfo(const PictureBlock& picture, CoverArtInfo& info) {
  info.PictureType = picture.type;
  info.MIMEType = text::FromLatin1(std::string_view(picture.mime));
  info.Description = text::FromUtf8(std::string_view(picture.description));
  info.Width = picture.width;
  info.Height = picture.height;
  info.ColorDepth = picture.colorDepth;
  info.NoOfColors = picture.colors;
  info.SizeOfPictureData = picture.dataLength;
}

}  // namespace vocamo::toolkit
