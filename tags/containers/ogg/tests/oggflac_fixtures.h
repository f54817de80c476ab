// Fixtures and independent checks for the Ogg and FLAC tag tests: files made by Debian's
// encoders, the validators every written file must pass, and what mutagen and ffmpeg read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vocamo/tag_toolkit.h"
#include "vocamo/text.h"

namespace vocamo::oggtest {

enum class Codec { Opus, Vorbis, Flac, OggFlac };
using Comments = std::vector<std::pair<std::string, std::string>>;

// A sine tone as 16-bit WAV (sox).
std::filesystem::path MakeWav(const std::filesystem::path& dir, double seconds = 1.0, int rate = 48000,
                              int channels = 2);
// A small PNG picture (ImageMagick).
std::filesystem::path MakePng(const std::filesystem::path& dir, const std::string& name, int width, int height);
// Encodes `wav` with opusenc, oggenc or flac; `extra` goes to the encoder as it is.
std::filesystem::path Encode(const std::filesystem::path& wav, Codec codec, const std::filesystem::path& out,
                             const Comments& comments, const std::vector<std::string>& extra = {});
// The programs the encoders and checks of `codec` need.
std::vector<std::string> ToolsFor(Codec codec);

// What ogginfo, opusinfo, flac -t, metaflac --list and ffprobe object to; empty when nothing.
// `allowLeadingHole` accepts the "Hole in data" report of a kept ID3v2 tag in front.
std::string ValidatorProblems(const std::filesystem::path& file, Codec codec, bool allowLeadingHole = false);
// The comment fields mutagen reads, names upper-cased, values in file order.
std::map<std::string, std::vector<std::string>> MutagenTags(const std::filesystem::path& file);
// The same as a list in file order; false when mutagen cannot read the file.
bool MutagenFieldList(const std::filesystem::path& file, std::vector<std::pair<std::string, std::string>>& fields);
// What mutagen reads from a file we read too: the same fields (the items' Name and Stream) in
// the same order. Nothing is compared when mutagen cannot read the file.
template <typename Items>
void ExpectFieldsAsMutagenReads(const std::filesystem::path& file, const Items& items) {
  std::vector<std::pair<std::string, std::string>> theirs;
  if (!MutagenFieldList(file, theirs)) return;
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& item : items)
    ours.emplace_back(text::ToUtf8(item->Name), text::ToUtf8(text::FromUtf8(toolkit::ValueBytes(item->Stream))));
  EXPECT_EQ(ours, theirs) << file;
}
// The picture data mutagen reads (FLAC PICTURE blocks or METADATA_BLOCK_PICTURE), in order.
std::vector<std::string> MutagenPictures(const std::filesystem::path& file);
// The tags ffprobe reads (format and stream tags), names upper-cased.
std::map<std::string, std::string> FfprobeTags(const std::filesystem::path& file);
// The inode of a file: a save in place keeps it, a rebuild through a temporary file does not.
uint64_t Inode(const std::filesystem::path& file);
// Files a save left beside its target ("<name>~", "<name>~1", ...).
std::vector<std::string> Leftovers(const std::filesystem::path& dir);
// Makes a file that nobody may open for writing: mode 0444, and for root (whom modes do not
// stop) the immutable attribute. False when that cannot be done here. Undone by the guard.
class Unwritable {
 public:
  explicit Unwritable(const std::filesystem::path& file);
  ~Unwritable();
  bool Done() const { return done_; }

 private:
  std::filesystem::path file_;
  bool immutable_ = false;
  bool done_ = false;
};
// Saves a new title into a copy of every corpus file that `load` reads (result 0): each save must
// either write a file that reads back with that title and decodes to the same samples as the
// original, or refuse and leave the copy byte for byte. Returns how many were saved.
struct CorpusSaver {
  std::function<int(const std::filesystem::path&)> load;
  std::function<int(const std::filesystem::path& source, const std::filesystem::path& target)> saveTitle;
  std::function<std::u16string(const std::filesystem::path&)> readTitle;
};
int CheckCorpusSaves(const std::filesystem::path& corpus, const CorpusSaver& saver);
// An MD5 of the decoded samples (ffmpeg), to show that a save left the audio alone; empty when
// ffmpeg cannot decode the file.
std::string DecodedMd5(const std::filesystem::path& file);

}  // namespace vocamo::oggtest
