// The save: every check, size and offset shift is done on the new "moov" in memory before the
// first byte is written; then one positioned write (the padding fits) or a new file beside the
// target, renamed over it.
#include <algorithm>
#include <functional>
#include <optional>

#include "mp4_layout.h"
#include "vocamo/bytes.h"
#include "vocamo/mp4_tag.h"
#include "vocamo/rewrite.h"

namespace vocamo::mp4 {

namespace {

constexpr uint64_t k4G = uint64_t(1) << 32;

// The 33-byte handler a "meta" needs for players to show the items.
constexpr uint8_t kHandler[33] = {0, 0, 0, 0x21, 'h', 'd', 'l', 'r', 0, 0, 0, 0, 0, 0, 0, 0, 'm', 'd',
                                  'i', 'r', 'a', 'p', 'p', 'l', 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Adds the header to a body and picks its form from the sum: a body of 100 gives 108, while
// 4294967288 would reach 2^32 with an 8-byte header and so gives 4294967304.
uint64_t Total(uint64_t body) { return body + 8 < k4G ? body + 8 : body + 16; }

// The total counts the header itself, so it must be sized for the form asked for. In the long form
// the 32-bit field holds 1 and the real size follows the type.
void PutHeader(std::vector<uint8_t>& out, const char* type, uint64_t total, bool longForm) {
  uint8_t h[16];
  if (longForm) {
    bytes::PutBE32(h, 1);
    bytes::PutBE64(h + 8, total);
  } else {
    bytes::PutBE32(h, uint32_t(total));
  }
  for (int i = 0; i < 4; ++i) h[4 + i] = uint8_t(type[i]);
  out.insert(out.end(), h, h + (longForm ? 16 : 8));
}
void PutHeader(std::vector<uint8_t>& out, const char* type, uint64_t total) { PutHeader(out, type, total, total >= k4G); }

void Append(std::vector<uint8_t>& out, std::span<const uint8_t> d, const AtomRef& atom) {
  out.insert(out.end(), d.begin() + atom.offset, d.begin() + atom.End());
}

// Thrown from deep inside the planning to leave with a result code; Plan turns it into its return
// value.
struct Refusal {
  int code;
};

// Positions count from the start of the old moov bytes, which stay unchanged while planning, so
// the offset also serves as the key by which Emit finds the table again.
struct Table {
  uint64_t offset;  // of the table atom in the moov bytes
  bool co64;
  uint32_t count;
  uint64_t entries;  // offset of the first entry
  bool promote = false;
};

}  // namespace

// Plans one save and holds its outcome: Region() replaces the source bytes from RegionStart() to
// RegionEnd(), and the bytes around them are kept. The stores are never emptied, so each save
// takes a new object, and the results count only after Plan returned kMP4Ok.
class TMP4Saver {
 public:
  TMP4Saver(TMP4Tag& tag, bool keepPadding) : tag_(tag), keepPadding_(keepPadding) {}

  // Plans the save of `source` (nullptr: a missing file); 0 or the refusal's result code.
  int Plan(Stream* source) {
    try {
      return PlanOrThrow(source);
    } catch (const Refusal& refusal) {
      return refusal.code;
    } catch (const CorruptAtom&) {
      return kMP4CannotOpen;
    }
  }

  bool InPlace() const { return inPlace_; }
  uint64_t RegionStart() const { return regionStart_; }
  uint64_t RegionEnd() const { return regionEnd_; }
  uint64_t SourceSize() const { return sourceSize_; }
  const std::vector<uint8_t>& Prefix() const { return prefix_; }  // a new "ftyp" for an empty source
  const std::vector<uint8_t>& Region() const { return region_; }

 private:
  // The steps depend on each other: the region bounds are set before offsets are compared with
  // them, SplitMoov runs before BuildItems, which may need the old cover item, and the stores are
  // complete before the first length is worked out.
  int PlanOrThrow(Stream* source) {
    TopLevel top;
    if (source) top = ScanTopLevel(*source);
    sourceSize_ = source ? uint64_t(std::max<int64_t>(top.streamSize, 0)) : 0;
    if (sourceSize_ == 0) {
      PutHeader(prefix_, "ftyp", 8);
    } else {
      // A first "ftyp" with a broken header still passes here, so that the file is refused further
      // down as corrupt and not as something other than MP4.
      bool ftyp = top.atoms.empty() ? top.broken && top.brokenAtom.Is("ftyp") : top.atoms.front().Is("ftyp");
      if (!ftyp) return kMP4NotMP4;
    }
    const AtomRef* moov = nullptr;
    size_t index = 0;
    for (; index < top.atoms.size(); ++index) {
      if (top.atoms[index].size == 0) throw CorruptAtom(top.atoms[index].type);
      if (top.atoms[index].Is("moov")) {
        moov = &top.atoms[index];
        break;
      }
    }
    if (!moov && top.broken) throw CorruptAtom(top.brokenAtom.type);
    // With no "moov" the region is empty and sits at the end, so the new one is appended.
    regionStart_ = regionEnd_ = sourceSize_;
    std::vector<uint8_t> moovBytes;
    if (moov) {
      regionStart_ = moov->offset;
      regionEnd_ = moov->End();
      // Padding right behind the "moov" counts as room for the new one: a "moov" from 5000 to 6000
      // followed by a "free" of 500 gives a region end of 6500.
      for (size_t i = index + 1; i < top.atoms.size() && top.atoms[i].Is("free") && top.atoms[i].size != 0; ++i)
        regionEnd_ = top.atoms[i].End();
      if (!ReadAtomBytes(*source, *moov, moovBytes)) return kMP4CannotOpen;
      SplitMoov(moovBytes, *moov);
    }
    // Fragments carry positions that the chunk-offset rewrite does not reach. The flag refuses a
    // save only if bytes behind the region would move.
    for (const AtomRef& atom : top.atoms)
      if (atom.Is("moof") || atom.Is("mfra")) fragmented_ = true;
    if (MetaHasIloc(source, top)) fragmented_ = true;
    if (!HasHandler()) metaStore_.insert(metaStore_.begin(), kHandler, kHandler + sizeof kHandler);

    BuildItems();
    if (tag_.ParseXtra) {
      MemoryStream x;
      if (tag_.CreateXtraAtomStream(x)) xtra_ = x.Bytes();
    }

    uint64_t old = regionEnd_ - regionStart_;
    // No table has been collected yet, so this pass copies the chunk-offset tables byte for byte.
    // The in-place save writes this very store, which is right because nothing behind the region
    // moves.
    std::vector<uint8_t> store = BuildMoovStore(moovBytes, 0, 0);
    uint64_t bare = RegionLength(store.size(), 0);
    uint64_t padding;
    // An exact fit goes in place without padding. Otherwise the gap must be at least 10 bytes, and
    // the padded length is worked out again because padding can carry a container past 4 GiB,
    // where its header grows by 8. An old region of 1500 and a bare length of 1400 give a padding
    // of 100.
    if (keepPadding_ && moov && bare == old) {
      inPlace_ = true, padding = 0;
    } else if (keepPadding_ && moov && bare + 9 < old && RegionLength(store.size(), old - bare) == old) {
      inPlace_ = true, padding = old - bare;
    } else {
      padding = tag_.PaddingToWrite;
      if (padding > 0 && padding < 8) padding = 8;  // the smallest "free" atom
    }
    int64_t delta = 0;
    if (!inPlace_) {
      // Promote every 32-bit table that the shift would carry past 4 GiB; each promotion makes
      // the "moov" larger and the shift with it, so repeat until none is needed.
      while (true) {
        // Mode 0 is enough here, since both modes write the same number of bytes. The loop ends
        // because each further pass has marked at least one more table and marks are never taken
        // back. A promoted table of 1000 entries adds 4000 bytes.
        store = BuildMoovStore(moovBytes, 0, 0);
        delta = int64_t(RegionLength(store.size(), padding)) - int64_t(old);
        if (!PromoteTables(moovBytes, delta)) break;
      }
      // Has to follow the loop: PromoteTables collects the tables, and that walk can still set
      // fragmented_ when it meets a "saio".
      if (delta != 0 && regionEnd_ < sourceSize_ && fragmented_) return kMP4CannotShift;
      CheckTables(moovBytes);
      store = BuildMoovStore(moovBytes, delta, 1);
    }
    BuildRegion(store, padding);
    if (inPlace_ && region_.size() != old) return kMP4CannotOpen;  // cannot happen: sizes were checked
    return kMP4Ok;
  }

  // Fills the stores from the old "moov": its children but "udta" and "free"; of each "udta"
  // its children but "meta", "Xtra" and "free"; of each "meta" its children but "ilst", "free".
  void SplitMoov(std::span<const uint8_t> d, const AtomRef& atom) {
    for (const AtomRef& child : Children(d, atom.header, atom.size, true)) {
      if (child.Is("free")) continue;
      if (!child.Is("udta")) {
        moovChildren_.push_back(child);
        if (child.Is("mvex")) fragmented_ = true;
        continue;
      }
      // Several "udta" or "meta" atoms end up as one, because their kept children are gathered in
      // the same stores.
      for (const AtomRef& u : Children(d, child.Body(), child.End(), true)) {
        if (u.Is("free")) continue;
        if (u.Is("Xtra")) {
          if (!tag_.ParseXtra) Append(udtaStore_, d, u);  // not loaded, so kept as it is
          continue;
        }
        if (!u.Is("meta")) {
          Append(udtaStore_, d, u);
          continue;
        }
        uint64_t begin = u.Body() + 4;
        // A QuickTime-style "meta" has no version and flag bytes: its first child starts at once.
        AtomRef first;
        if (ParseHeader(d, u.Body(), u.End(), first) && first.Is("hdlr") && Plausible(first, u.End())) begin = u.Body();
        if (begin > u.End()) continue;
        for (const AtomRef& m : Children(d, begin, u.End(), true)) {
          if (m.Is("free")) continue;
          if (m.Is("ilst")) {
            if (oldCovr_.empty()) FindCovr(d, m);
            continue;
          }
          Append(metaStore_, d, m);
        }
      }
    }
  }

  void FindCovr(std::span<const uint8_t> d, const AtomRef& ilst) {
    uint64_t pos = ilst.Body();
    AtomRef item;
    while (ParseHeader(d, pos, ilst.End(), item) && Plausible(item, ilst.End())) {
      if (item.Is("covr")) {
        oldCovr_.assign(d.begin() + item.offset, d.begin() + item.End());
        return;
      }
      pos = item.End();
    }
  }

  bool HasHandler() const {
    std::span<const uint8_t> d(metaStore_);
    uint64_t pos = 0;
    AtomRef atom;
    while (ParseHeader(d, pos, d.size(), atom) && Plausible(atom, d.size())) {
      if (atom.Is("hdlr")) return true;
      pos = atom.End();
    }
    return false;
  }

  // A top-level "meta" with an "iloc" holds absolute offsets too.
  bool MetaHasIloc(Stream* source, const TopLevel& top) {
    for (const AtomRef& atom : top.atoms) {
      if (!atom.Is("meta") || atom.size > (uint64_t(64) << 20)) continue;
      std::vector<uint8_t> bytes;
      if (!ReadAtomBytes(*source, atom, bytes)) continue;
      AtomRef local = atom;
      local.offset = 0;
      AtomRef iloc;
      for (uint64_t begin : {uint64_t(local.header) + 4, uint64_t(local.header)}) {
        try {
          if (FindChild(bytes, begin, local.size, "iloc", iloc, false)) return true;
        } catch (const CorruptAtom&) {
        }
      }
    }
    return false;
  }

  void BuildItems() {
    for (const auto& atom : tag_.Atoms) {
      // True also for an item without any data. Setting a payload after the load makes this false,
      // and the item is then written like the others.
      bool untouched = std::all_of(atom->Datas.begin(), atom->Datas.end(), [](const auto& d) { return d->Data.empty(); });
      if (atom->PayloadsSkipped && untouched) {
        // The pictures were not loaded: the target's own item is written in their place.
        if (SameName(atom->ID, "covr") && !oldCovr_.empty()) items_.insert(items_.end(), oldCovr_.begin(), oldCovr_.end());
        continue;
      }
      if (atom->CalculateAtomSize() >= k4G) throw Refusal{kMP4TooLarge};
      MemoryStream out;
      if (!atom->Write(out)) throw Refusal{kMP4WriteFailed};
      items_.insert(items_.end(), out.Bytes().begin(), out.Bytes().end());
    }
  }

  // These three lengths must mirror BuildRegion. The 4 is version and flags, and padding includes
  // the header of the "free". With 33 bytes of kept children, 100 of items and 50 of padding the
  // "meta" takes 8 + 4 + 33 + 108 + 50 = 203; an otherwise empty "udta" is then 211, and 1000
  // bytes of "moov" children give a region of 1219.
  uint64_t MetaTotal(uint64_t padding) const { return Total(4 + metaStore_.size() + Total(items_.size()) + padding); }
  uint64_t UdtaTotal(uint64_t padding) const { return Total(udtaStore_.size() + MetaTotal(padding) + xtra_.size()); }
  uint64_t RegionLength(uint64_t moovStore, uint64_t padding) const { return Total(moovStore + UdtaTotal(padding)); }

  // The kept "moov" children, with the containers down to the chunk-offset tables rebuilt when
  // `mode` is 1 (shift by `delta`, promote the marked tables) or sized as they will be (mode 0).
  std::vector<uint8_t> BuildMoovStore(std::span<const uint8_t> d, int64_t delta, int mode) {
    std::vector<uint8_t> out;
    for (const AtomRef& child : moovChildren_) Emit(out, d, child, 0, delta, mode);
    return out;
  }

  // Goes down the path one level per call: an atom matching kPath[depth] is rebuilt from its
  // children, so a grown table raises the size of the containers above it. Atoms off the path are
  // copied. Depth 4 means a child of "stbl", the only place where tables are looked up.
  void Emit(std::vector<uint8_t>& out, std::span<const uint8_t> d, const AtomRef& atom, int depth, int64_t delta,
            int mode) {
    static const char* kPath[] = {"trak", "mdia", "minf", "stbl"};
    if (depth < 4 && atom.Is(kPath[depth])) {
      std::vector<uint8_t> body;
      uint64_t covered = atom.Body();
      for (const AtomRef& child : Children(d, atom.Body(), atom.End(), false)) {
        Emit(body, d, child, depth + 1, delta, mode);
        covered = child.End();
      }
      // Bytes that are no atom (a short tail, a broken child) are kept as they are.
      body.insert(body.end(), d.begin() + covered, d.begin() + atom.End());
      uint64_t total = atom.header == 16 ? body.size() + 16 : Total(body.size());
      PutHeader(out, kPath[depth], total, total >= k4G || atom.header == 16);
      out.insert(out.end(), body.begin(), body.end());
      return;
    }
    const Table* table = depth == 4 ? FindTable(atom.offset) : nullptr;
    if (!table) {
      Append(out, d, atom);
      return;
    }
    bool to64 = table->co64 || table->promote;
    // The 8 is version, flags and count. Three entries in an atom with the short header make 28
    // bytes as "stco" and 40 as "co64".
    uint64_t body = 8 + uint64_t(table->count) * (to64 ? 8 : 4);
    PutHeader(out, to64 ? "co64" : "stco", body + atom.header, atom.header == 16);
    out.insert(out.end(), d.begin() + atom.Body(), d.begin() + atom.Body() + 4);  // version, flags
    uint8_t b[8];
    bytes::PutBE32(b, table->count);
    out.insert(out.end(), b, b + 4);
    for (uint32_t i = 0; i < table->count; ++i) {
      uint64_t e = table->co64 ? bytes::GetBE64(d.data() + table->entries + 8ull * i)
                               : bytes::GetBE32(d.data() + table->entries + 4ull * i);
      // Only chunks behind the region move. With a region end of 6500 and a delta of 200, an entry
      // of 7000 becomes 7200, while 48 stays.
      if (mode == 1 && e >= regionEnd_) e = uint64_t(int64_t(e) + delta);
      if (to64) {
        bytes::PutBE64(b, e);
        out.insert(out.end(), b, b + 8);
      } else {
        bytes::PutBE32(b, uint32_t(e));
        out.insert(out.end(), b, b + 4);
      }
    }
  }

  const Table* FindTable(uint64_t offset) const {
    for (const Table& t : tables_)
      if (t.offset == offset) return &t;
    return nullptr;
  }

  // Finds every "stco"/"co64" under trak/mdia/minf/stbl once; a table whose entries do not fill
  // it exactly refuses the save.
  void CollectTables(std::span<const uint8_t> d) {
    // PromoteTables comes here on each pass; collecting again would double the tables and lose the
    // promotion marks.
    if (tablesCollected_) return;
    tablesCollected_ = true;
    std::function<void(const AtomRef&, int)> walk = [&](const AtomRef& atom, int depth) {
      static const char* kPath[] = {"trak", "mdia", "minf", "stbl"};
      // The same unchecked walk as in Emit, so both stop at the same broken child and see the same
      // tables.
      for (const AtomRef& child : Children(d, atom.Body(), atom.End(), false)) {
        if (depth < 3 && child.Is(kPath[depth + 1])) walk(child, depth + 1);
        if (depth != 3) continue;
        if (child.Is("saio")) fragmented_ = true;
        bool co64 = child.Is("co64");
        if (!co64 && !child.Is("stco")) continue;
        uint64_t body = child.size - child.header;
        int code = co64 ? kMP4Co64Failed : kMP4StcoFailed;
        if (body < 8) throw Refusal{code};
        uint32_t count = bytes::GetBE32(d.data() + child.Body() + 4);
        // Multiplied in 64 bits, as a count of 2^30 times 4 would wrap to 0 in 32. An "stco" with
        // 3 entries must have a body of 20.
        if (uint64_t(count) * (co64 ? 8 : 4) != body - 8) throw Refusal{code};
        tables_.push_back(Table{child.offset, co64, count, child.Body() + 8});
      }
    };
    for (const AtomRef& child : moovChildren_)
      if (child.Is("trak")) walk(child, 0);
  }

  // Marks the tables the shift would carry past 32 bits; true when one more was marked.
  bool PromoteTables(std::span<const uint8_t> d, int64_t delta) {
    CollectTables(d);
    bool more = false;
    for (Table& t : tables_) {
      if (t.co64 || t.promote || delta <= 0) continue;
      for (uint32_t i = 0; i < t.count; ++i) {
        uint64_t e = bytes::GetBE32(d.data() + t.entries + 4ull * i);
        // Uses the same limit as the shift in Emit. An entry of 4294967000 with a delta of 500
        // becomes 4294967500, past 4294967295, so its table is promoted.
        if (e >= regionEnd_ && e + uint64_t(delta) > 0xFFFFFFFFu) {
          t.promote = more = true;
          break;
        }
      }
    }
    return more;
  }

  // An entry pointing into the old "moov" or its padding: the file is inconsistent.
  void CheckTables(std::span<const uint8_t> d) {
    CollectTables(d);
    for (const Table& t : tables_)
      for (uint32_t i = 0; i < t.count; ++i) {
        uint64_t e = t.co64 ? bytes::GetBE64(d.data() + t.entries + 8ull * i) : bytes::GetBE32(d.data() + t.entries + 4ull * i);
        if (e >= regionStart_ && e < regionEnd_) throw Refusal{t.co64 ? kMP4Co64Failed : kMP4StcoFailed};
      }
  }

  // Writes each header before its content with a length worked out beforehand, so the order and
  // the parts here must stay in step with MetaTotal, UdtaTotal and RegionLength.
  void BuildRegion(const std::vector<uint8_t>& store, uint64_t padding) {
    std::vector<uint8_t>& r = region_;
    PutHeader(r, "moov", RegionLength(store.size(), padding));
    r.insert(r.end(), store.begin(), store.end());
    PutHeader(r, "udta", UdtaTotal(padding));
    r.insert(r.end(), udtaStore_.begin(), udtaStore_.end());
    PutHeader(r, "meta", MetaTotal(padding));
    r.push_back(tag_.Version);
    r.insert(r.end(), {0, 0, 0});
    r.insert(r.end(), metaStore_.begin(), metaStore_.end());
    PutHeader(r, "ilst", Total(items_.size()));
    r.insert(r.end(), items_.begin(), items_.end());
    // The padding lies inside the "meta", behind the "ilst", so that a later save drops it in
    // SplitMoov and finds its bytes free again.
    if (padding > 0) {
      PutHeader(r, "free", padding);
      r.resize(r.size() + size_t(padding) - (padding >= k4G ? 16 : 8), 0);
    }
    r.insert(r.end(), xtra_.begin(), xtra_.end());
  }

  TMP4Tag& tag_;
  bool keepPadding_;
  bool inPlace_ = false;
  bool fragmented_ = false;
  bool tablesCollected_ = false;
  uint64_t regionStart_ = 0, regionEnd_ = 0, sourceSize_ = 0;
  // Offsets into the local buffer of PlanOrThrow, so they mean something only together with those
  // bytes.
  std::vector<AtomRef> moovChildren_;
  std::vector<Table> tables_;
  std::vector<uint8_t> prefix_, udtaStore_, metaStore_, items_, xtra_, oldCovr_, region_;
};

int64_t TMP4Tag::CalculateSize() const {
  uint64_t sum = 0;
  for (const auto& atom : Atoms) sum += atom->CalculateAtomSize();
  if (sum == 0) return 0;
  return int64_t(Total(sum));
}

namespace {
// Called at the start of both saves, so the tag counts as not loaded even when the save is
// refused. Atoms stay as they are.
void AfterSave(TMP4Tag& tag, bool& valid, bool& loaded) {
  valid = loaded = false;
  tag.Flags = 0;
}
}  // namespace

int TMP4Tag::SaveToStream(Stream& stream, bool keepPadding) {
  AfterSave(*this, valid_, loaded_);
  FileName.clear();
  TMP4Saver saver(*this, keepPadding);
  int result = saver.Plan(&stream);
  if (result != kMP4Ok) return result;
  const auto& region = saver.Region();
  if (saver.InPlace()) {
    bool ok = stream.SetPosition(int64_t(saver.RegionStart())) && stream.WriteBuffer(region.data(), region.size());
    stream.SetPosition(0);
    return ok ? kMP4Ok : kMP4WriteFailed;
  }
  // The bytes behind the region are read into memory first, because a longer region would
  // overwrite them in the same stream.
  std::vector<uint8_t> rest(size_t(saver.SourceSize() - saver.RegionEnd()));
  if (!rest.empty() && (!stream.SetPosition(int64_t(saver.RegionEnd())) || !stream.ReadBuffer(rest.data(), rest.size())))
    return kMP4WriteFailed;
  // The prefix is empty unless the source was, so the bytes ahead of the region are left in place.
  // SetSize cuts what remains of a longer old file: a start of 5000, 1000 new bytes and a rest of
  // 3000 end at 9000.
  bool ok = stream.SetPosition(0) && stream.WriteBuffer(saver.Prefix()) &&
            stream.SetPosition(int64_t(saver.Prefix().size() + saver.RegionStart())) &&
            stream.WriteBuffer(region.data(), region.size()) && stream.WriteBuffer(rest) &&
            stream.SetSize(int64_t(saver.Prefix().size() + saver.RegionStart() + region.size() + rest.size()));
  stream.SetPosition(0);
  return ok ? kMP4Ok : kMP4WriteFailed;
}

int TMP4Tag::SaveToFile(const std::filesystem::path& fileName, bool keepPadding, int64_t useMemoryForTempDataMaxFileSize) {
  AfterSave(*this, valid_, loaded_);
  std::error_code ec;
  bool exists = std::filesystem::exists(fileName, ec);
  std::unique_ptr<FileStream> file;
  if (exists) {
    // The probe: a read-only file is refused before anything is planned or written.
    file = FileStream::Open(fileName, FileStream::Mode::ReadWrite);
    if (!file) return kMP4CannotOpen;
  }
  std::optional<ModificationTime> time;
  if (PreserveFileDateTime && exists) time = ModificationTime::Read(fileName);
  int64_t size = file ? file->Size() : 0;
  // The stores always live in memory; the name rule of the temporary data is kept.
  FileName = size >= useMemoryForTempDataMaxFileSize ? fileName.u16string() : std::u16string();
  TMP4Saver saver(*this, keepPadding);
  int result = saver.Plan(file.get());
  if (result != kMP4Ok) return result;
  const auto& region = saver.Region();
  if (saver.InPlace()) {
    if (!file->SetPosition(int64_t(saver.RegionStart())) || !file->WriteBuffer(region.data(), region.size()) ||
        !file->Sync())
      return kMP4WriteFailed;
    if (time) time->Restore(fileName);
    return kMP4Ok;
  }
  FileRewrite::Error error = FileRewrite::Error::None;
  FileRewrite::Options options;
  options.keepModificationTime = PreserveFileDateTime;
  options.targetMayBeMissing = true;
  auto rewrite = FileRewrite::Begin(fileName, FileRewrite::RandomSuffixPattern(".rest.tmp"), options, error);
  if (!rewrite) return error == FileRewrite::Error::CreateFailed || error == FileRewrite::Error::WriteFailed
                           ? kMP4WriteFailed
                           : kMP4CannotOpen;
  Stream& out = rewrite->Output();
  // The new file is put together in order: prefix, old bytes ahead of the region, region, tail. A
  // copy that comes up short counts as a failure.
  bool ok = out.WriteBuffer(saver.Prefix());
  if (ok && file && saver.RegionStart() > 0)
    ok = file->SetPosition(0) && out.CopyFrom(*file, int64_t(saver.RegionStart())) == int64_t(saver.RegionStart());
  ok = ok && out.WriteBuffer(region.data(), region.size());
  uint64_t tail = saver.SourceSize() - saver.RegionEnd();
  if (ok && file && tail > 0)
    ok = file->SetPosition(int64_t(saver.RegionEnd())) && out.CopyFrom(*file, int64_t(tail)) == int64_t(tail);
  if (!ok) return kMP4WriteFailed;
  // The source is closed first because Windows can refuse to replace a file that is still open.
  file.reset();
  return rewrite->Commit() == FileRewrite::Error::None ? kMP4Ok : kMP4WriteFailed;
}

}  // namespace vocamo::mp4
