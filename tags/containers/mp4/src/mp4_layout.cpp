/*
 * Walks the atoms of an MP4 file, in a memory buffer or by reading just the headers from a stream,
 * and records where each one lies. A size is checked against the enclosing range before the walk
 * moves past it. In memory a bad size throws if checking is on and otherwise ends the walk; on a
 * stream it is reported in the result.
 */
#include "mp4_layout.h"

#include "vocamo/bytes.h"
#include "vocamo/mp4_tag.h"
#include "vocamo/text.h"

namespace vocamo::mp4 {

CorruptAtom::CorruptAtom(const TAtomName& type)
    : std::runtime_error("Corrupted MP4 file. Atom name: " + text::ToUtf8(AtomNameText(type))) {}

bool ParseHeader(std::span<const uint8_t> data, uint64_t pos, uint64_t end, AtomRef& atom) {
  if (end > data.size()) end = data.size();
  // The order matters: with pos beyond end, the unsigned subtraction would wrap to a huge number.
  if (pos >= end || end - pos < 8) return false;
  const uint8_t* p = data.data() + pos;
  atom.offset = pos;
  atom.size = bytes::GetBE32(p);
  std::copy(p + 4, p + 8, atom.type.begin());
  atom.header = 8;
  // Size 1 means that the real size follows the name as 64 bits, which makes the header 16 bytes
  // long.
  if (atom.size == 1) {
    if (end - pos < 16) return false;
    atom.size = bytes::GetBE64(p + 8);
    atom.header = 16;
  }
  return true;
}

bool Plausible(const AtomRef& atom, uint64_t end) {
  // Subtracting avoids the overflow that offset plus a huge 64-bit size could cause. With offset
  // 100 and end 150, size 60 fails because only 50 bytes remain.
  return atom.size >= atom.header && atom.offset <= end && atom.size <= end - atom.offset;
}

std::vector<AtomRef> Children(std::span<const uint8_t> data, uint64_t begin, uint64_t end, bool checked) {
  checked = checked || StrictAtomSizeCheck;
  std::vector<AtomRef> children;
  uint64_t pos = begin;
  AtomRef atom;
  while (pos < end && ParseHeader(data, pos, end, atom)) {
    // Without checking, the atoms found before the bad one are still returned.
    if (!Plausible(atom, end)) {
      if (checked) throw CorruptAtom(atom.type);
      break;
    }
    children.push_back(atom);
    pos = atom.End();
  }
  // A few bytes left over that cannot hold a header pass the check: nothing is read from them.
  return children;
}

bool FindChild(std::span<const uint8_t> data, uint64_t begin, uint64_t end, const char* type, AtomRef& found,
               bool checked) {
  checked = checked || StrictAtomSizeCheck;
  uint64_t pos = begin;
  AtomRef atom;
  while (pos < end && ParseHeader(data, pos, end, atom)) {
    if (!Plausible(atom, end)) {
      if (checked) throw CorruptAtom(atom.type);
      return false;
    }
    // The walk ends at the first match, so damage behind it goes unnoticed even when checked.
    if (atom.Is(type)) {
      found = atom;
      return true;
    }
    pos = atom.End();
  }
  return false;
}

TopLevel ScanTopLevel(Stream& stream) {
  int64_t size = stream.Size();
  return ScanChildren(stream, 0, size > 0 ? uint64_t(size) : 0);
}

TopLevel ScanChildren(Stream& stream, uint64_t begin, uint64_t end) {
  TopLevel result;
  result.streamSize = stream.Size();
  uint64_t pos = begin;
  while (pos + 8 <= end) {
    uint8_t h[16];
    if (!stream.SetPosition(int64_t(pos)) || !stream.ReadBuffer(h, 8)) break;
    AtomRef atom;
    atom.offset = pos;
    atom.size = bytes::GetBE32(h);
    std::copy(h + 4, h + 8, atom.type.begin());
    if (atom.size == 1) {
      if (pos + 16 > end || !stream.ReadBuffer(h + 8, 8)) {
        result.broken = true, result.brokenAtom = atom;
        break;
      }
      atom.size = bytes::GetBE64(h + 8);
      atom.header = 16;
    }
    // The atom is recorded with size 0 as stored, so its real length has to come from the range
    // scanned.
    if (atom.size == 0) {  // runs to the end of the file
      result.atoms.push_back(atom);
      break;
    }
    if (!Plausible(atom, end)) {
      result.broken = true, result.brokenAtom = atom;
      break;
    }
    result.atoms.push_back(atom);
    pos = atom.End();
  }
  return result;
}

bool ReadAtomBytes(Stream& stream, const AtomRef& atom, std::vector<uint8_t>& out) {
  // The buffer takes the whole atom, header included, in one allocation.
  out.resize(size_t(atom.size));
  return stream.SetPosition(int64_t(atom.offset)) && stream.ReadBuffer(out.data(), out.size());
}

}  // namespace vocamo::mp4
