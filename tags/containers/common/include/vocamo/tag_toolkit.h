// The toolkit the container tag libraries (Ogg, FLAC, APEv2, WMA and the ones to come) build on:
// Base64, the byte-count text, the ID3v2 tag in front of a file, the bytes of a stored value,
// field-name matching and the CR LF list layout. The item lists are in frame_list.h, FLAC
// picture blocks in picture_block.h, the two ways of putting new metadata into a file in
// tag_save.h.
//
// Errors, the same in every tag library:
// - Nothing leaves a tag class as an exception. Loads and saves catch everything at their own
//   boundary and return the format's result code for an unexpected failure (65535 in most);
//   edits that decode or build a value (cover art, binary and list values) catch everything
//   and return false.
// - Inside, helpers may throw: std::bad_alloc and std::length_error from the containers, and
//   std::runtime_error where a helper deep in a build meets a short read it cannot report
//   otherwise. Only those boundaries catch them.
// - A plain edit (adding or renaming a field) lets std::bad_alloc through: running out of
//   memory is not a fault of the file. The FLAC tag's two routines that copy a block from the
//   caller's stream (AddMetaDataCoverArt, AddMetaDataOther) throw std::runtime_error to that
//   caller when its stream reads short, as a stream copy that cannot finish does.
// - The base layer below (streams, FileRewrite) never throws: it returns counts and codes, and
//   a failed write is never retried behind the caller's back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vocamo/stream.h"

namespace vocamo::toolkit {

// Base64 of the METADATA_BLOCK_PICTURE fields. Decoding skips every character outside the
// alphabet (line breaks in particular) and ends a group at "=".
void EncodeBase64Stream(Stream& input, Stream& output);
void DecodeBase64Stream(Stream& input, Stream& output);

// "1023 Byte", "1.50 KB", ... "8.00 EB": four significant digits shown with two decimals and
// the decimal separator of the current LC_NUMERIC.
std::u16string FormatByteSize(int64_t size);

// The size of an ID3v2 tag in front of a stream of `streamSize` bytes from its first 10 bytes;
// 0 when there is none or it would run past the end.
int64_t ID3v2TagSizeOf(const uint8_t* header, int64_t streamSize);
// The same read from the start of `stream` (the position is left after the 10 bytes).
int64_t GetID3v2TagSize(Stream& stream);

// The bytes of a stored value.
inline std::span<const uint8_t> ValueBytes(const MemoryStream& stream) { return stream.Contents(); }
// Replaces a value with `bytes`, positioned at 0.
void SetValueBytes(MemoryStream& value, std::string_view bytes);

// Name matching of every look-up: ASCII a-z upper-cased.
bool SameFieldName(std::u16string_view a, std::u16string_view b);
// The first item whose name matches (SameFieldName), -1 when none.
template <typename Items>
int FindByName(const Items& items, std::u16string_view name) {
  for (size_t i = 0; i < items.size(); ++i)
    if (SameFieldName(items[i]->Name, name)) return int(i);
  return -1;
}

// A list entry "name=value" split at its first "="; no "=" gives an empty value.
inline std::pair<std::u16string, std::u16string> SplitNameValue(const std::u16string& entry) {
  size_t eq = entry.find(u'=');
  if (eq == std::u16string::npos) return {entry, std::u16string()};
  return {entry.substr(0, eq), entry.substr(eq + 1)};
}
// The CR LF list layout of list values: pairs of lines, one "first=second" entry per pair.
std::vector<std::u16string> ParseListValue(const uint8_t* data, size_t size);
std::string BuildListValue(const std::vector<std::u16string>& list);

}  // namespace vocamo::toolkit
