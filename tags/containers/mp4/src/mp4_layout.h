// Atom headers and walks shared by the load and the save. Every size is checked against the
// bytes left in its parent before anything is read or allocated by it.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "vocamo/mp4_atom.h"
#include "vocamo/stream.h"

namespace vocamo::mp4 {

struct AtomRef {
  TAtomName type{};
  uint64_t offset = 0;  // of the header
  uint64_t size = 0;    // whole atom; a size field 0 is kept as 0
  uint32_t header = 8;  // 8, or 16 for the 64-bit form
  uint64_t End() const { return offset + size; }
  uint64_t Body() const { return offset + header; }
  bool Is(const char* name) const { return type[0] == uint8_t(name[0]) && type[1] == uint8_t(name[1]) &&
                                            type[2] == uint8_t(name[2]) && type[3] == uint8_t(name[3]); }
};

// A corrupt atom met on a size-checked walk.
struct CorruptAtom : std::runtime_error {
  explicit CorruptAtom(const TAtomName& type);
};

// Reads the header at `pos` of a buffer whose walk ends at `end`; false when fewer than 8 bytes
// (16 for the 64-bit form) are left.
bool ParseHeader(std::span<const uint8_t> data, uint64_t pos, uint64_t end, AtomRef& atom);
// Size at least its header and ending within `end`.
bool Plausible(const AtomRef& atom, uint64_t end);
// The children of [begin, end): with `checked` a corrupt child throws CorruptAtom, without it
// the walk stops there (a size 0 stops it too).
std::vector<AtomRef> Children(std::span<const uint8_t> data, uint64_t begin, uint64_t end, bool checked);
// The first child of that type, or nullptr-like (size 0) when there is none.
bool FindChild(std::span<const uint8_t> data, uint64_t begin, uint64_t end, const char* type, AtomRef& found,
               bool checked = true);

// The top-level atoms of a stream, read header by header. The walk stops at the end, at a size
// field 0 (kept, with `size` 0: it runs to the end), or at an implausible header, which is
// returned with `broken` set.
struct TopLevel {
  std::vector<AtomRef> atoms;
  bool broken = false;
  AtomRef brokenAtom;
  int64_t streamSize = 0;
};
TopLevel ScanTopLevel(Stream& stream);
// The same walk over the children of [begin, end) of a stream: only their headers are read.
TopLevel ScanChildren(Stream& stream, uint64_t begin, uint64_t end);

// The whole bytes of an atom read from the stream; false when they cannot be read.
bool ReadAtomBytes(Stream& stream, const AtomRef& atom, std::vector<uint8_t>& out);

inline bool SameName(const TAtomName& a, const char* b) {
  return a[0] == uint8_t(b[0]) && a[1] == uint8_t(b[1]) && a[2] == uint8_t(b[2]) && a[3] == uint8_t(b[3]);
}

}  // namespace vocamo::mp4
