// ID3v1 and ID3v1.1 tags (the 128-byte "TAG" block at the end of a file), the Lyrics3 v2 block
// that may stand in front of it, and the ID3v1 genre list.
//
// Result codes: 0 done; 3 the file is missing or cannot be opened (or created, for a save);
// 4 a load could not read, or a save could not read the old block; 5 a save could not build or
// write the block; 65535 no "TAG" block (loads), no Lyrics3 block, or any other failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vocamo/stream.h"

namespace vocamo::id3 {

class TID3LyricsFrame {
 public:
  std::u16string ID;    // 3 characters
  std::u16string Data;
};

class TID3v1Tag {
 public:
  TID3v1Tag();
  ~TID3v1Tag();

  std::filesystem::path SourceFileName;
  bool Loaded = false;
  bool Revision1 = false;  // read as ID3v1.1
  std::u16string Title, Artist, Album, Year, Comment;
  uint8_t Track = 0;
  std::u16string TrackString;
  std::u16string Genre;
  std::vector<std::unique_ptr<TID3LyricsFrame>> LyricsFrames;
  bool LyricsHasTimeStamp = false;
  bool InhibitTracksForRandomSelection = false;
  // Options, copied from the defaults below by the constructor.
  bool TrimText, TreatUnknownGenresAsOther, ReturnANSIText, SetANSIText, PreserveFileDateTime;

  // Bytes of the Lyrics3 v2 block in front of the ID3v1 block (0 when none).
  uint32_t LyricsSize() const { return FLyricsTagSize; }
  int64_t FileSize() const { return FFileSize; }

  void Clear();
  bool Assign(const TID3v1Tag& source);

  int LoadFromFile(const std::filesystem::path& fileName);
  int LoadFromStream(Stream& tagStream);
  // The 128 bytes at the address.
  int LoadFromMemory(const void* memoryAddress);
  // With writeLyricsTag an old ID3v1 + Lyrics3 pair is removed first and a new Lyrics3 block
  // is written in front of the ID3v1 block.
  int SaveToFile(const std::filesystem::path& fileName, bool writeLyricsTag);
  // Overwrites a "TAG" block in the last 128 bytes, else appends one.
  int SaveToStream(Stream& tagStream);
  // The Lyrics3 v2 block in front of an ID3v1 block at the end of the stream.
  int LoadLyricsTag(Stream& tagStream);
  // Appends a Lyrics3 v2 block at the end of the stream (replacing one that ends the stream).
  int LyricsTagSaveToStream(Stream& tagStream);

  TID3LyricsFrame* AddLyricsFrame(std::u16string_view id);
  bool DeleteLyricsFrame(int index);
  TID3LyricsFrame* FindLyricsFrame(std::u16string_view id);
  // The last "LYR" frame's data; setting it writes the first "LYR" frame (an empty text
  // deletes it).
  std::u16string Lyrics() const;
  void SetLyrics(std::u16string_view text);

 private:
  // The 128-byte block of the current fields.
  void BuildBlock(uint8_t* block) const;
  uint32_t FLyricsTagSize = 0;
  int64_t FFileSize = 0;
};

// Defaults copied into every new TID3v1Tag.
struct TID3v1Defaults {
  bool TrimText = true;
  bool TreatUnknownGenresAsOther = false;
  bool ReturnANSIText = true;
  bool SetANSIText = true;
  bool PreserveFileDateTime = false;
};
extern TID3v1Defaults ID3v1Defaults;

constexpr int kID3v1GenreCount = 192;
extern const char16_t* const ID3v1Genres[kID3v1GenreCount];

// 0..191 the list's name, 255 "", anything else the number as decimal text.
std::u16string ID3v1GenreName(uint8_t index);
// As ID3v1GenreName, but "Other" above 191 (255 included).
std::u16string ID3v1GenreNameOrOther(uint8_t index);
// A decimal number 0..255 gives itself, a list name its index, the empty name 255 (no
// genre); a number above 255 and an unknown name give 12 ("Other").
int ID3v1GenreIndex(std::u16string_view name);
// Removes the ID3v1 block and a Lyrics3 v2 block in front of it; 65535 when the file is
// missing, shorter than 128 bytes or has no "TAG" block (file unchanged), 3 when it cannot be
// opened.
int RemoveID3v1TagFromFile(const std::filesystem::path& fileName, bool keepFileDate);

}  // namespace vocamo::id3
