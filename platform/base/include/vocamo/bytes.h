// Little- and big-endian integers, byte swaps and ID3 sync-safe integers, read from and written
// to byte buffers. Every file format in the system goes through these instead of casting structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vocamo::bytes {

inline uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetLE24(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }
inline uint32_t GetLE32(const uint8_t* p) { return GetLE24(p) | (uint32_t(p[3]) << 24); }
inline uint64_t GetLE64(const uint8_t* p) { return uint64_t(GetLE32(p)) | (uint64_t(GetLE32(p + 4)) << 32); }
inline uint16_t GetBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t GetBE24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]); }
inline uint32_t GetBE32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | GetBE24(p + 1); }
inline uint64_t GetBE64(const uint8_t* p) { return (uint64_t(GetBE32(p)) << 32) | uint64_t(GetBE32(p + 4)); }

inline void PutLE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void PutLE24(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); }
inline void PutLE32(uint8_t* p, uint32_t v) { PutLE16(p, uint16_t(v)); PutLE16(p + 2, uint16_t(v >> 16)); }
inline void PutLE64(uint8_t* p, uint64_t v) { PutLE32(p, uint32_t(v)); PutLE32(p + 4, uint32_t(v >> 32)); }
inline void PutBE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void PutBE24(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 16); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v); }
inline void PutBE32(uint8_t* p, uint32_t v) { PutBE16(p, uint16_t(v >> 16)); PutBE16(p + 2, uint16_t(v)); }
inline void PutBE64(uint8_t* p, uint64_t v) { PutBE32(p, uint32_t(v >> 32)); PutBE32(p + 4, uint32_t(v)); }

// Little-endian integers of `width` bytes (a WMA attribute's 1, 2, 4 or 8): bytes past the
// eighth are read as nothing and written as 0.
inline uint64_t GetLE(const uint8_t* p, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width && i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}
inline void PutLE(uint8_t* p, size_t width, uint64_t v) {
  for (size_t i = 0; i < width; ++i) p[i] = i < 8 ? uint8_t(v >> (8 * i)) : 0;
}

// The same appended to a growing buffer (std::vector<uint8_t> or std::string).
template <class Buffer> void AppendLE16(Buffer& out, uint16_t v) {
  uint8_t b[2];
  PutLE16(b, v);
  out.insert(out.end(), b, b + 2);
}
template <class Buffer> void AppendLE32(Buffer& out, uint32_t v) {
  uint8_t b[4];
  PutLE32(b, v);
  out.insert(out.end(), b, b + 4);
}

// Sync-safe integers: 7 bits per byte, the top bit always clear (ID3v2 sizes).
// DecodeSyncSafe32 ignores the top bits; IsSyncSafe tells whether all of them are clear.
inline uint32_t DecodeSyncSafe32(const uint8_t* p) {
  return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) | (uint32_t(p[2] & 0x7F) << 7) | uint32_t(p[3] & 0x7F);
}
inline bool IsSyncSafe(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] & 0x80) return false;
  return true;
}
// Values above 0x0FFFFFFF cannot be encoded; the caller checks first.
inline void EncodeSyncSafe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t((v >> 21) & 0x7F); p[1] = uint8_t((v >> 14) & 0x7F); p[2] = uint8_t((v >> 7) & 0x7F); p[3] = uint8_t(v & 0x7F);
}
constexpr uint32_t kMaxSyncSafe32 = 0x0FFFFFFF;

// The whole size of an ID3v2 tag (10 header bytes + the sync-safe size at 6; a v2.4 footer not
// counted) from its first 10 bytes; 0 when they do not begin with "ID3".
inline uint32_t ID3v2TagSize(const uint8_t* header) {
  if (header[0] != 'I' || header[1] != 'D' || header[2] != '3') return 0;
  return DecodeSyncSafe32(header + 6) + 10;
}

inline uint16_t Swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
inline uint32_t Swap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

}  // namespace vocamo::bytes
