// Helpers of the frame accessors: writing the parts of a frame body.
#pragma once

#include <string_view>
#include <vector>

#include "vocamo/id3v2.h"
#include "vocamo/text.h"

namespace vocamo::id3::body {

inline void PutLatin1(std::vector<uint8_t>& b, std::u16string_view s) {
  std::string bytes = text::ToLatin1(s);
  b.insert(b.end(), bytes.begin(), bytes.end());
}
inline void PutUtf8(std::vector<uint8_t>& b, std::u16string_view s) {
  std::string bytes = text::ToUtf8(s);
  b.insert(b.end(), bytes.begin(), bytes.end());
}
inline void PutUtf16(std::vector<uint8_t>& b, std::u16string_view s, bool bom) {
  std::vector<uint8_t> bytes = text::ToUtf16LE(s, bom);
  b.insert(b.end(), bytes.begin(), bytes.end());
}
inline void PutZero(std::vector<uint8_t>& b, int count) { b.insert(b.end(), size_t(count), 0); }

// A UTF-8 setter in a tag below v2.4 writes the UTF-16 body: older readers show encoding 3 as
// empty.
inline bool Utf8Allowed(const TID3v2Frames& list) { return list.Root && list.Root->MajorVersion >= 4; }

// The frame for a getter or setter by index, with its body positioned at the start.
inline TID3v2Frame* FrameAt(const TID3v2Frames& list, int index) {
  TID3v2Frame* frame = list.Frame(index);
  if (frame) frame->Stream.Seek(0, SeekOrigin::Begin);
  return frame;
}

// The emptied body of the frame a setter writes, or nullptr when there is no such frame.
inline std::vector<uint8_t>* NewBody(const TID3v2Frames& list, int index) {
  TID3v2Frame* frame = FrameAt(list, index);
  if (!frame) return nullptr;
  frame->BeginNewBody();
  return &frame->Body();
}

// A description and a value in one single-byte (0) or UTF-8 (3) body: encoding byte, the
// description and its terminator, the value (terminated in UTF-8).
inline bool SetDescribedValue(const TID3v2Frames& list, int index, uint8_t encoding, std::u16string_view description,
                              std::u16string_view value) {
  std::vector<uint8_t>* body = NewBody(list, index);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.push_back(encoding);
  auto put = encoding == 3 ? PutUtf8 : PutLatin1;
  put(b, description);
  PutZero(b, 1);
  put(b, value);
  if (encoding == 3) PutZero(b, 1);
  return true;
}

// Encoding 0 and a decimal number, no terminator.
inline bool SetDecimalText(const TID3v2Frames& list, int index, int64_t value) {
  std::vector<uint8_t>* body = NewBody(list, index);
  if (!body) return false;
  std::vector<uint8_t>& b = *body;
  b.push_back(0);
  PutLatin1(b, text::FromInt(value));
  return true;
}

}  // namespace vocamo::id3::body
