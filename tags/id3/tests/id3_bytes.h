// Hand-made ID3v2 byte images for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vocamo::id3test {

using Bytes = std::vector<uint8_t>;

inline Bytes B(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }
inline Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes BE32(uint32_t v) { return B({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)}); }
inline Bytes SyncSafe(uint32_t v) {
  return B({int((v >> 21) & 0x7F), int((v >> 14) & 0x7F), int((v >> 7) & 0x7F), int(v & 0x7F)});
}

// A v2.3 frame: ID, 32-bit size of what follows, two flag bytes, extras and body.
inline Bytes Frame3(const std::string& id, const Bytes& body, int flag0 = 0, int flag1 = 0, const Bytes& extras = {}) {
  return Str(id) + BE32(uint32_t(extras.size() + body.size())) + B({flag0, flag1}) + extras + body;
}
// A v2.4 frame: the size is synchsafe.
inline Bytes Frame4(const std::string& id, const Bytes& body, int flag0 = 0, int flag1 = 0, const Bytes& extras = {}) {
  return Str(id) + SyncSafe(uint32_t(extras.size() + body.size())) + B({flag0, flag1}) + extras + body;
}
// A v2.2 frame: 3-character ID and 24-bit size.
inline Bytes Frame2(const std::string& id, const Bytes& body) {
  uint32_t n = uint32_t(body.size());
  return Str(id) + B({int(n >> 16), int((n >> 8) & 0xFF), int(n & 0xFF)}) + body;
}
// The tag header followed by `area` and `padding` zero bytes.
inline Bytes Tag(int major, int flags, const Bytes& area, size_t padding = 0) {
  return Str("ID3") + B({major, 0, flags}) + SyncSafe(uint32_t(area.size() + padding)) + area + Bytes(padding, 0);
}

}  // namespace vocamo::id3test
