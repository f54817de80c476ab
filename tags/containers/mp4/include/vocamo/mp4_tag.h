// The metadata of MP4, M4A and M4B files: the items of moov/udta/meta/ilst, the "Xtra"
// attributes in "udta" and a few media properties. A save rebuilds the "moov": in place when the
// caller keeps the padding and it fits, otherwise beside the file with the media data moved and
// every chunk offset shifted, or refused before a byte is written.
//
// Result codes: 0 done; 1 an MP4 file without items; 4 cannot open (load) / cannot open or an
// error during the save; 5 a read error or a corrupt atom; 6 writing the new file failed; 7 an
// item or atom would pass 32-bit sizes; 9 not an MP4 file; 10 the file holds offsets that cannot
// be shifted (fragments, "saio", "iloc"); 11 / 12 a "stco" / "co64" table is inconsistent.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vocamo/mp4_atom.h"
#include "vocamo/mp4_xtra.h"
#include "vocamo/stream.h"

namespace vocamo::mp4 {

enum class TMP4AudioFormat { mp4afUnknown, mp4afAAC, mp4afALAC, mpfafAC3 };

// Defaults copied into every new tag.
struct TMP4TagDefaults {
  uint32_t PaddingToWrite = 4096;
  bool ParseXtra = true;
  TMP4XtraUsageConversion XtraUsageConversion = TMP4XtraUsageConversion::mp4eucParseAndWrite;
  TMP4XtraPriority XtraPriority = TMP4XtraPriority::mp4epXtraHasPriority;
  bool PreserveFileDateTime = false;
};
extern TMP4TagDefaults MP4TagDefaults;
// Process-wide: size-check every atom header read, not only the walks that ask for it.
extern std::atomic<bool> StrictAtomSizeCheck;

constexpr int kMP4Ok = 0, kMP4NoItems = 1, kMP4CannotOpen = 4, kMP4ReadError = 5, kMP4WriteFailed = 6,
              kMP4TooLarge = 7, kMP4NotMP4 = 9, kMP4CannotShift = 10, kMP4StcoFailed = 11, kMP4Co64Failed = 12;

class TMP4Tag {
 public:
  TMP4Tag();
  ~TMP4Tag();
  TMP4Tag(const TMP4Tag&) = delete;
  TMP4Tag& operator=(const TMP4Tag&) = delete;

  std::u16string FileName;
  std::vector<std::unique_ptr<TMP4Atom>> Atoms;
  std::vector<std::unique_ptr<TMP4Xtra>> Xtras;
  uint8_t Version = 0;
  uint32_t Flags = 0;
  uint32_t PaddingToWrite;
  bool ParseXtra;
  TMP4XtraUsageConversion XtraUsageConversion;
  TMP4XtraPriority XtraPriority;
  bool ParseCoverArts = true;
  bool ParseMediaAttributes = true;
  bool PreserveFileDateTime;

  // Media properties and positions as the last load found them.
  bool Valid() const { return valid_; }
  bool Loaded() const { return loaded_; }
  int64_t FileSize = 0;
  int64_t mdatAtomPosition = -1, mdatAtomSize = 0;
  double Playtime = 0;
  int BitRate = 0;
  uint16_t AudioChannelCount = 0;
  int AudioResolution = 0;
  uint32_t AudioSampleRate = 0;
  int VideoWidth = 0, VideoHeight = 0;
  TMP4AudioFormat AudioFormat = TMP4AudioFormat::mp4afUnknown;
  int64_t AtommoovPosition = 0, AtommoovSize = 0, AtomudtaPosition = 0, AtomudtaSize = 0;
  int64_t AtommetaPosition = 0, AtommetaSize = 0, AtomilstPosition = 0, AtomilstSize = 0;

  // Loading.
  int LoadFromFile(const std::filesystem::path& fileName);
  int LoadFromStream(Stream& stream);
  TMP4Atom* AddAtom(const TAtomName& name);
  TMP4Atom* AddAtom(std::u16string_view name) { return AddAtom(AtomName(name)); }
  int Count() const { return int(Atoms.size()); }
  void Clear();
  bool DeleteAtom(int index);
  bool DeleteAtom(const TAtomName& name);
  bool DeleteAtom(std::u16string_view name) { return DeleteAtom(AtomName(name)); }
  bool DeleteAtomCommon(std::u16string_view atomName, std::u16string_view name_, std::u16string_view mean_);
  void ReSetAlreadyParsedState();

  // Saving. KeepPadding lets a save that fits write only the old "moov" region.
  int SaveToFile(const std::filesystem::path& fileName, bool keepPadding = true,
                 int64_t useMemoryForTempDataMaxFileSize = 262144000);
  int SaveToStream(Stream& stream, bool keepPadding = true);
  // Size of the "ilst" a save writes (0 without items).
  int64_t CalculateSize() const;

  // Find operations.
  TMP4Atom* FindAtom(const TAtomName& name) const;
  TMP4Atom* FindAtom(std::u16string_view name) const { return FindAtom(AtomName(name)); }
  // Name and mean texts compared ASCII case-insensitively.
  TMP4Atom* FindAtomCommon(const TAtomName& name, std::u16string_view name_, std::u16string_view mean_) const;
  TMP4Atom* FindAtomCommon(std::u16string_view name, std::u16string_view name_, std::u16string_view mean_) const {
    return FindAtomCommon(AtomName(name), name_, mean_);
  }
  // Folds ASCII case, unlike XtraCount.
  TMP4Xtra* FindAtomXtra(std::u16string_view fieldName) const;
  int FindAtomXtraIndex(std::u16string_view fieldName) const;
  int CoverArtCount() const;
  // Compares the name exactly (case-sensitive), unlike FindAtomXtra.
  uint32_t XtraCount(std::u16string_view fieldName, bool onlyValid) const;

  // Typed accessors by atom name.
  std::u16string GetText(const TAtomName& name) const;
  bool SetText(const TAtomName& name, std::u16string_view text);
  bool GetInteger(const TAtomName& name, uint64_t& value) const;
  uint8_t GetInteger8(const TAtomName& name) const;
  bool SetInteger8(const TAtomName& name, uint8_t value);
  uint16_t GetInteger16(const TAtomName& name) const;
  bool SetInteger16(const TAtomName& name, uint16_t value);
  uint32_t GetInteger32(const TAtomName& name) const;
  bool SetInteger32(const TAtomName& name, uint32_t value);
  bool GetInteger48(const TAtomName& name, uint32_t& lowDWord, uint16_t hiWord, uint64_t& value) const;
  bool SetInteger48(const TAtomName& name, uint64_t value);
  bool SetInteger48(const TAtomName& name, uint32_t lowDWord, uint16_t highWord);
  bool GetInteger64(const TAtomName& name, uint32_t& lowDWord, uint32_t& hiDWord, uint64_t& value) const;
  bool SetInteger64(const TAtomName& name, uint64_t value);
  bool SetInteger64(const TAtomName& name, uint32_t lowDWord, uint32_t highDWord);
  bool GetBool(const TAtomName& name) const;
  bool SetBool(const TAtomName& name, bool value);
  bool GetList(const TAtomName& name, std::vector<std::u16string>& list) const;
  bool SetList(const TAtomName& name, const std::vector<std::u16string>& list);
  // String forms of the names.
  std::u16string GetText(std::u16string_view n) const { return GetText(AtomName(n)); }
  bool SetText(std::u16string_view n, std::u16string_view t) { return SetText(AtomName(n), t); }
  uint8_t GetInteger8(std::u16string_view n) const { return GetInteger8(AtomName(n)); }
  bool SetInteger8(std::u16string_view n, uint8_t v) { return SetInteger8(AtomName(n), v); }
  uint16_t GetInteger16(std::u16string_view n) const { return GetInteger16(AtomName(n)); }
  bool SetInteger16(std::u16string_view n, uint16_t v) { return SetInteger16(AtomName(n), v); }
  uint32_t GetInteger32(std::u16string_view n) const { return GetInteger32(AtomName(n)); }
  bool SetInteger32(std::u16string_view n, uint32_t v) { return SetInteger32(AtomName(n), v); }
  bool GetBool(std::u16string_view n) const { return GetBool(AtomName(n)); }
  bool SetBool(std::u16string_view n, bool v) { return SetBool(AtomName(n), v); }

  // Several values of one name.
  bool GetMultipleValuesMultipleAtoms(const TAtomName& name, std::vector<std::u16string>& list) const;
  void SetMultipleValuesMultipleAtoms(const TAtomName& name, const std::vector<std::u16string>& list);
  void SetMultipleValuesCommaSeparated(const TAtomName& name, const std::vector<std::u16string>& list);
  bool DeleteAllAtoms(const TAtomName& name);

  // Special items.
  std::u16string GetMediaType() const;
  bool SetMediaType(std::u16string_view media);
  uint16_t GetTrack() const;
  uint16_t GetTotalTracks() const;
  uint16_t GetDisc() const;
  uint16_t GetTotalDiscs() const;
  bool SetTrack(uint16_t track, uint16_t totalTracks);
  bool SetDisc(uint16_t disc, uint16_t totalDiscs);
  std::u16string GetGenre() const;
  bool SetGenre(std::u16string_view genre);
  std::u16string GetPurchaseCountry() const;
  bool SetPurchaseCountry(std::u16string_view country);

  // Xtra attributes by field name.
  std::u16string GetTextXtra(std::u16string_view fieldName, bool multipleValues) const;
  bool SetTextXtra(std::u16string_view fieldName, std::u16string_view value, bool multipleValues);
  bool GetIntegerXtra(std::u16string_view fieldName, int64_t& value) const;
  bool SetIntegerXtra(std::u16string_view fieldName, int64_t value);
  bool GetGUIDXtra(std::u16string_view fieldName, TGUID& value) const;
  bool SetGUIDXtra(std::u16string_view fieldName, const TGUID& value);
  bool GetFileTimeXtra(std::u16string_view fieldName, datetime::TDateTime& value) const;
  bool SetFileTimeXtra(std::u16string_view fieldName, datetime::TDateTime value);

  // Free-form items and their map onto "WM/" attributes.
  std::u16string GetCommon(std::u16string_view name_, std::u16string_view mean_) const;
  bool SetCommon(std::u16string_view name_, std::u16string_view mean_, std::u16string_view value);

  bool Assign(const TMP4Tag* source);

  // The "Xtra" entries.
  bool LoadXtra(const uint8_t* content, uint64_t size);
  bool CreateXtraAtomStream(MemoryStream& xtraStream) const;
  TMP4Xtra* AddXtra(std::u16string_view fieldName);
  void ClearXtras() { Xtras.clear(); }
  bool DeleteXtra(int index);
  bool DeleteXtra(std::u16string_view fieldName);
  bool MergeTags(const TMP4Tag* tag, TMP4MergeMode mode);

 private:
  friend class TMP4Reader;
  friend class TMP4Saver;
  TMP4Xtra* FindOrAddXtra(std::u16string_view fieldName);
  bool valid_ = false;
  bool loaded_ = false;
  bool xtraMalformed_ = false;  // the last LoadXtra met a length passing the atom
};

}  // namespace vocamo::mp4
