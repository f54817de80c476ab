/*
 * Loads the tag of an MP4 file and manages the tag's list of items. LoadFromStream clears the tag,
 * finds the "moov" among the top-level atoms, and passes its needed children one at a time to
 * TMP4Reader. Use must have loaded a child before Playtime, Track or Items walk it, since they
 * share one buffer; they store what they find in the tag or return it. Play time and media
 * attributes come before the items, whose "udta" decides the final result. Exceptions thrown on
 * the way become kMP4ReadError, and what was read until then stays in the tag.
 */
#include "vocamo/mp4_tag.h"

#include <cmath>

#include "mp4_layout.h"
#include "vocamo/bytes.h"
#include "vocamo/text.h"

namespace vocamo::mp4 {

// Copied by the constructor, so a change affects only tags created later.
TMP4TagDefaults MP4TagDefaults;
std::atomic<bool> StrictAtomSizeCheck{false};

namespace {

// The 16.16 rate keeps only its integer half, so rates above 65535 arrive modulo 65536.
uint32_t HighSampleRate(uint32_t rate) {
  // The cases are the real rates less a multiple of 65536: 96000 - 65536 = 30464 and 192000 -
  // 131072 = 60928. Other rates pass through unchanged.
  switch (rate) {
    case 22664: return 88200;
    case 30464: return 96000;
    case 45328: return 176400;
    case 60928: return 192000;
    default: return rate;
  }
}

// Bytes past the end or the buffer count as zero, so a cut-off atom is not read beyond its limit:
// four bytes with only 01 02 left give 0x01020000.
uint64_t BE(std::span<const uint8_t> d, uint64_t pos, size_t width, uint64_t end) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v = (v << 8) | (pos + i < end && pos + i < d.size() ? d[pos + i] : 0);
  return v;
}

}  // namespace

// Reads one loaded "moov" (its bytes from its header on) into a tag.
class TMP4Reader {
 public:
  explicit TMP4Reader(TMP4Tag& tag) : tag_(tag) {}

  // Reads one child of the "moov" into memory; the walks below work on it.
  bool Use(Stream& stream, const AtomRef& atom) {
    // After false, the reader must not be used until another Use succeeds, as d_ and atom_ have
    // not been set for the new child.
    if (!ReadAtomBytes(stream, atom, bytes_)) return false;
    d_ = bytes_;
    base_ = atom.offset;
    atom_ = atom;
    atom_.offset = 0;
    return true;
  }

  // From the "mvhd" in use.
  double Playtime() {
    // Version 1 stores 64-bit times, which moves the time scale from offset 12 to 20 and the
    // duration from 16 to 24. A scale of 1000 and a duration of 180500 give 180.5 seconds.
    uint64_t p = atom_.Body(), e = atom_.End();
    uint64_t scale, duration;
    if (BE(d_, p, 1, e) == 1) {
      scale = BE(d_, p + 20, 4, e);
      duration = BE(d_, p + 24, 8, e);
    } else {
      scale = BE(d_, p + 12, 4, e);
      duration = BE(d_, p + 16, 4, e);
    }
    if (scale == 0 || duration == 0) return 0;
    return double(duration) / double(scale);
  }

  // From the "trak" in use; a corrupt atom throws and ends the property reading.
  void Track() { Track(atom_); }

  // The load result from the "udta" in use on.
  int Items() {
    const AtomRef& udta = atom_;
    tag_.AtomudtaPosition = int64_t(base_ + udta.offset);
    tag_.AtomudtaSize = int64_t(udta.size);
    int result = kMP4NoItems;
    bool xtraRead = false;
    uint64_t pos = udta.Body();
    AtomRef child;
    while (pos < udta.End() && ParseHeader(d_, pos, udta.End(), child)) {
      if (!Plausible(child, udta.End())) throw CorruptAtom(child.type);
      pos = child.End();
      if (child.Is("meta")) {
        if (!Meta(child)) continue;  // no "ilst": the walk goes on
        if (tag_.Loaded()) result = kMP4Ok;
        // With an "ilst" found, the walk goes on only for an "Xtra" that is wanted and not yet
        // seen.
        if (!tag_.ParseXtra || xtraRead) break;
      } else if (child.Is("Xtra") && tag_.ParseXtra) {
        xtraRead = true;
        tag_.LoadXtra(d_.data() + child.Body(), child.size - child.header);
        if (tag_.xtraMalformed_) return kMP4ReadError;  // the entries read so far stay
        if (tag_.Loaded()) break;
      }
    }
    return tag_.Loaded() ? kMP4Ok : result;
  }


 private:
  void Track(const AtomRef& trak) {
    AtomRef tkhd;
    if (FindChild(d_, trak.Body(), trak.End(), "tkhd", tkhd)) {
      uint64_t p = tkhd.Body(), e = tkhd.End();
      // Version 1 has longer time fields, so the width sits at 88 and not at 76. Width and height
      // are 16.16 numbers of 4 bytes, of which only the integer half is read.
      uint64_t at = p + (BE(d_, p, 1, e) == 1 ? 88 : 76);
      int width = int(BE(d_, at, 2, e)), height = int(BE(d_, at + 4, 2, e));
      // Replaced only when neither side is smaller, so a sound track of 0 x 0 does not displace
      // 1920 x 1080.
      if (width >= tag_.VideoWidth && height >= tag_.VideoHeight) tag_.VideoWidth = width, tag_.VideoHeight = height;
    }
    AtomRef mdia, minf, stbl, stsd;
    if (!FindChild(d_, trak.Body(), trak.End(), "mdia", mdia) ||
        !FindChild(d_, mdia.Body(), mdia.End(), "minf", minf) ||
        !FindChild(d_, minf.Body(), minf.End(), "stbl", stbl) ||
        !FindChild(d_, stbl.Body(), stbl.End(), "stsd", stsd))
      return;
    uint64_t e = stsd.End();
    if (BE(d_, stsd.Body() + 4, 4, e) != 1) return;
    for (const AtomRef& entry : Children(d_, stsd.Body() + 8, e, true)) {
      TMP4AudioFormat format;
      uint64_t skip = 2;
      if (entry.Is("mp4a")) format = TMP4AudioFormat::mp4afAAC;
      else if (entry.Is("ac-3")) format = TMP4AudioFormat::mpfafAC3;
      else if (entry.Is("alac")) format = TMP4AudioFormat::mp4afALAC, skip = 40;
      else continue;
      uint64_t p = entry.Body() + 16, ee = entry.End();
      tag_.AudioChannelCount = uint16_t(BE(d_, p, 2, ee));
      tag_.AudioResolution = int(BE(d_, p + 2, 2, ee));
      // With a skip of 2 this takes two bytes ahead of the 16.16 rate and its integer half, which
      // HighSampleRate then corrects. For "alac" the 40 leads to the full 32-bit rate in the
      // nested atom, which needs no correction.
      uint32_t rate = uint32_t(BE(d_, p + 4 + skip, 4, ee));
      tag_.AudioSampleRate = format == TMP4AudioFormat::mp4afALAC ? rate : HighSampleRate(rate);
      // Each matching "trak" overwrites these fields, so the last one counts.
      tag_.AudioFormat = format;
      return;
    }
  }

  // True when the "meta" holds an "ilst".
  bool Meta(const AtomRef& meta) {
    tag_.AtommetaPosition = int64_t(base_ + meta.offset);
    tag_.AtommetaSize = int64_t(meta.size);
    uint64_t p = meta.Body(), e = meta.End();
    if (e - p >= 4) {
      tag_.Version = d_[p];
      // The first flag byte becomes the lowest: the bytes 0, 0, 1 give 65536.
      tag_.Flags = uint32_t(d_[p + 1]) | (uint32_t(d_[p + 2]) << 8) | (uint32_t(d_[p + 3]) << 16);
    }
    AtomRef ilst;
    if (e - p < 4 || !FindChild(d_, p + 4, e, "ilst", ilst)) return false;
    tag_.AtomilstPosition = int64_t(base_ + ilst.offset);
    tag_.AtomilstSize = int64_t(ilst.size);
    uint64_t pos = ilst.Body();
    while (pos < ilst.End()) {
      AtomRef item;
      // A broken item header ends the list: nothing of it reaches Atoms.
      if (!ParseHeader(d_, pos, ilst.End(), item) || !Plausible(item, ilst.End())) break;
      pos = item.End();
      // The atom is added before its children are read, so one whose child has a size below 8
      // stays in Atoms, though it does not set loaded_.
      TMP4Atom* atom = tag_.AddAtom(item.type);
      atom->Size = uint32_t(item.size);
      if (!Item(*atom, item)) break;
      tag_.loaded_ = true;
    }
    return true;
  }

  // False when a child's size ends the item list as well.
  bool Item(TMP4Atom& atom, const AtomRef& item) {
    bool skipPayloads = !tag_.ParseCoverArts && SameName(item.type, "covr");
    atom.PayloadsSkipped = skipPayloads;
    uint64_t pos = item.Body(), e = item.End();
    while (pos + 8 <= e) {
      uint64_t size = BE(d_, pos, 4, e);
      const uint8_t* type = d_.data() + pos + 4;
      // This also catches a size of 0, which would never move pos on.
      if (size < 8) return false;
      if (size > e - pos) return true;  // the child passes the item: the item ends here
      std::span<const uint8_t> body(d_.data() + pos + 8, size_t(size - 8));
      if (std::equal(type, type + 4, "mean") && size > 8) atom.mean.Data.assign(body.begin(), body.end());
      else if (std::equal(type, type + 4, "name") && size > 8) atom.name.Data.assign(body.begin(), body.end());
      else if (std::equal(type, type + 4, "data")) {
        if (size < 16) return true;
        TMP4AtomData* data = atom.AddData();
        data->DataType = uint32_t(BE(d_, pos + 8, 4, e));
        data->Reserved = uint32_t(BE(d_, pos + 12, 4, e));
        // The entry is added even when the payload is skipped; the save takes empty Data together
        // with PayloadsSkipped as the sign to reuse the target's own cover item.
        if (!skipPayloads) data->Data.assign(body.begin() + 8, body.end());
      }
      pos += size;
    }
    return true;
  }

  TMP4Tag& tag_;
  std::vector<uint8_t> bytes_;
  std::span<const uint8_t> d_;
  AtomRef atom_;  // the atom in use, its header at 0 of d_
  uint64_t base_ = 0;  // its position in the file
};

TMP4Tag::TMP4Tag()
    : PaddingToWrite(MP4TagDefaults.PaddingToWrite),
      ParseXtra(MP4TagDefaults.ParseXtra),
      XtraUsageConversion(MP4TagDefaults.XtraUsageConversion),
      XtraPriority(MP4TagDefaults.XtraPriority),
      PreserveFileDateTime(MP4TagDefaults.PreserveFileDateTime) {
  Atoms.reserve(256);
  Xtras.reserve(256);
}

TMP4Tag::~TMP4Tag() { Clear(); }

// Leaves settings such as PaddingToWrite and ParseXtra alone, and FileName too, which the load
// methods set themselves.
void TMP4Tag::Clear() {
  while (!Atoms.empty()) Atoms.pop_back();
  Version = 0;
  Flags = 0;
  valid_ = loaded_ = false;
  FileSize = 0;
  mdatAtomPosition = -1, mdatAtomSize = 0;
  Playtime = 0;
  BitRate = 0;
  AudioChannelCount = 0, AudioResolution = 0, AudioSampleRate = 0;
  VideoWidth = VideoHeight = 0;
  AudioFormat = TMP4AudioFormat::mp4afUnknown;
  AtommoovPosition = AtommoovSize = AtomudtaPosition = AtomudtaSize = 0;
  AtommetaPosition = AtommetaSize = AtomilstPosition = AtomilstSize = 0;
  ClearXtras();
}

// The returned pointer stays valid while the list grows, because the vector moves only the
// unique_ptr and not the atom. It ends with the atom's removal or Clear.
TMP4Atom* TMP4Tag::AddAtom(const TAtomName& name) {
  if (Atoms.size() == Atoms.capacity()) Atoms.reserve(Atoms.capacity() + 256);
  Atoms.push_back(std::make_unique<TMP4Atom>(this));
  Atoms.back()->ID = name;
  return Atoms.back().get();
}

bool TMP4Tag::DeleteAtom(int index) {
  if (index < 0 || size_t(index) >= Atoms.size()) return false;
  Atoms.erase(Atoms.begin() + index);
  return true;
}

bool TMP4Tag::DeleteAtom(const TAtomName& name) {
  TMP4Atom* atom = FindAtom(name);
  return atom && atom->Delete();
}

bool TMP4Tag::DeleteAtomCommon(std::u16string_view atomName, std::u16string_view name_, std::u16string_view mean_) {
  TMP4Atom* atom = FindAtomCommon(atomName, name_, mean_);
  return atom && atom->Delete();
}

void TMP4Tag::ReSetAlreadyParsedState() {
  for (auto& atom : Atoms) {
    atom->AlreadyParsed = false;
    atom->mean.AlreadyParsed = atom->name.AlreadyParsed = false;
    atom->ReSetAlreadyParsedState();
  }
  for (auto& xtra : Xtras) xtra->ReSetAlreadyParsedState();
}

int TMP4Tag::LoadFromFile(const std::filesystem::path& fileName) {
  Clear();
  FileName = fileName.u16string();
  auto file = FileStream::Open(fileName, FileStream::Mode::Read);
  if (!file) return kMP4CannotOpen;
  int result = LoadFromStream(*file);
  // LoadFromStream has cleared the name, so it is set again; the first assignment serves a file
  // that cannot be opened.
  FileName = fileName.u16string();
  return result;
}

int TMP4Tag::LoadFromStream(Stream& stream) {
  Clear();
  FileName.clear();
  try {
    TopLevel top = ScanTopLevel(stream);
    if (top.atoms.empty() || !top.atoms.front().Is("ftyp")) {
      if (!(top.broken && top.atoms.empty() && top.brokenAtom.Is("ftyp"))) return kMP4NotMP4;
    }
    valid_ = true;
    FileSize = top.streamSize;
    for (const AtomRef& atom : top.atoms)
      if (atom.Is("mdat")) {
        mdatAtomPosition = int64_t(atom.offset);
        mdatAtomSize = int64_t(atom.size == 0 ? uint64_t(FileSize) - atom.offset : atom.size);
        break;
      }
    const AtomRef* moov = nullptr;
    for (const AtomRef& atom : top.atoms) {
      if (atom.size == 0) return kMP4ReadError;  // a size-checked walk refuses size 0
      if (atom.Is("moov")) {
        moov = &atom;
        break;
      }
    }
    if (!moov) return top.broken ? kMP4ReadError : kMP4NoItems;
    AtommoovPosition = int64_t(moov->offset);
    AtommoovSize = int64_t(moov->size);
    // Only the headers of the moov's children are read; then the few children needed (the
    // chunk tables of long recordings stay on disk).
    TopLevel children = ScanChildren(stream, moov->Body(), moov->End());
    TMP4Reader reader(*this);
    for (const AtomRef& child : children.atoms) {
      if (child.size == 0) break;  // a size-checked walk stops here
      if (child.Is("mvhd")) {
        if (reader.Use(stream, child)) Playtime = reader.Playtime();
        break;
      }
    }
    // Bytes per second divided by 125 are kilobits per second, rounded to the nearest: 4000000
    // bytes over 200 seconds give 160.
    if (Playtime != 0) {
      // A tiny play time over a large "mdat" would not fit the integer.
      double rate = std::trunc(double(mdatAtomSize) / Playtime / 125 + 0.5);
      BitRate = rate >= double(INT32_MAX) ? INT32_MAX : int(rate);
    }
    if (ParseMediaAttributes) {
      VideoWidth = VideoHeight = 0;
      // A corrupt "trak" ends only the media attributes; the items are still read below.
      try {
        for (const AtomRef& child : children.atoms)
          if (child.Is("trak") && child.size != 0 && reader.Use(stream, child)) reader.Track();
      } catch (const CorruptAtom&) {
        // what was read stays
      }
    }
    for (const AtomRef& child : children.atoms) {
      if (child.size == 0) return kMP4ReadError;
      if (child.Is("udta")) {
        if (!reader.Use(stream, child)) return kMP4ReadError;
        // The first "udta" decides the result; later ones are not looked at.
        return reader.Items();
      }
    }
    return children.broken ? kMP4ReadError : kMP4NoItems;
  } catch (const std::exception&) {
    return kMP4ReadError;
  }
}

}  // namespace vocamo::mp4
