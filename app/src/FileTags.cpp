/*
 * Picks a tag class by file extension and moves title, notes and recording date between the file
 * and plain values. TagKindOf makes the choice for reading and saving alike, and an extension it
 * does not recognise is handled as ID3v2. The comment-style formats share ReadComments and
 * SetComments, which vary only in field names and the date, while ID3v2 has its own path for its
 * frames and unsynchronisation. The tag is loaded afresh in each call, so nothing is kept between
 * calls.
 */
#include "FileTags.h"

#include "vocamo/bass.h"
#include "vocamo/flac_tag.h"
#include "vocamo/id3v2.h"
#include "vocamo/opus_tag.h"
#include "vocamo/text.h"
#include "vocamo/wma_tag.h"

namespace vocamo::app {

namespace fs = std::filesystem;

namespace {

// The extension includes its dot, so the names compared with it must too; a file without one gives
// an empty text and matches none.
bool ExtensionIs(const fs::path& file, std::u16string_view extension) {
  return text::EqualsIgnoringAsciiCase(file.extension().u16string(), extension);
}

// Title and notes of the three comment-style tags; the date where the format has one.
template <typename Tag>
void ReadComments(Tag& tag, FileInformation& info, bool hasDate) {
  // hasDate also chooses the field names: false stands for WMA, with "Title" and "Description".
  info.title = tag.ReadFrameByNameAsText(hasDate ? u"TITLE" : u"Title");
  info.titleTicked = !info.title.empty();
  info.notes = tag.ReadFrameByNameAsText(hasDate ? u"COMMENT" : u"Description");
  info.notesTicked = !info.notes.empty();
  if (!hasDate) return;
  const std::u16string date = tag.ReadFrameByNameAsText(u"RECORDINGDATE");
  int parts = 0;
  const datetime::TDateTime value = id3::TryISO8601ToDateTime(date, parts);
  // When no part of the date could be parsed, recordingDate stays unset instead of holding a
  // meaningless value.
  if (!date.empty() && parts > 0) info.recordingDate = value;
}

template <typename Tag>
void SetComments(Tag& tag, bool wma, bool titleTicked, std::u16string_view title, bool notesTicked,
                 std::u16string_view notes) {
  // An empty text deletes the field, as an unticked box does.
  tag.SetTextFrameText(wma ? u"Title" : u"TITLE", titleTicked ? title : std::u16string_view());
  tag.SetTextFrameText(wma ? u"Description" : u"COMMENT", notesTicked ? notes : std::u16string_view());
}

int SaveID3v2(const fs::path& file, bool titleTicked, std::u16string_view title, bool notesTicked,
              std::u16string_view notes) {
  id3::TID3v2Tag tag;
  const int loaded = tag.LoadFromFile(file, true);
  // Code 1, a file without a tag, is accepted so that a first tag can be written; any other
  // failure returns before the file is written.
  if (loaded != 0 && loaded != 1) return loaded;
  // The load has already taken a whole-tag unsynchronisation off; the save puts it back.
  const bool unsynchronised = tag.WasUnsynchronised() || tag.Unsynchronised;
  // The frames must be plain while the texts are set; otherwise old and new frames would be in
  // different states when unsynchronisation is applied to all of them below.
  tag.RemoveUnsynchronisationOnAllFrames();
  if (titleTicked) tag.SetUnicodeText(u"TIT2", title);
  if (notesTicked) tag.SetUnicodeComment(u"COMM", notes, id3::StringToLanguageID(u"eng"), u"Notes");
  if (unsynchronised) tag.ApplyUnsynchronisationOnAllFrames();
  return tag.SaveToFile(file, true);
}

}  // namespace

TagKind TagKindOf(const fs::path& file) {
  if (ExtensionIs(file, u".WMA")) return TagKind::WMA;
  if (ExtensionIs(file, u".OPUS")) return TagKind::Opus;
  if (ExtensionIs(file, u".FLAC")) return TagKind::Flac;
  return TagKind::ID3v2;
}

std::u16string ReadTitle(const fs::path& file) {
  switch (TagKindOf(file)) {
    case TagKind::WMA: {
      wma::TWMATag tag;
      tag.LoadFromFile(file);
      return tag.ReadFrameByNameAsText(u"Title");
    }
    case TagKind::Opus: {
      ogg::TOpusTag tag;
      tag.LoadFromFile(file);
      return tag.ReadFrameByNameAsText(u"TITLE");
    }
    case TagKind::Flac: {
      flac::TFlacTag tag;
      tag.LoadFromFile(file, true);
      return tag.ReadFrameByNameAsText(u"TITLE");
    }
    case TagKind::ID3v2: break;
  }
  id3::TID3v2Tag tag;
  tag.LoadFromFile(file, true);
  // Unsynchronisation is taken off first, so that the title is read from plain frame bytes.
  tag.RemoveUnsynchronisationOnAllFrames();
  return tag.GetUnicodeText(u"TIT2");
}

std::u16string CutTitle(std::u16string_view title, size_t units) {
  if (title.size() <= units) return std::u16string(title);
  // With units 255 and a high surrogate such as 0xD83D at index 254, n drops to 254. For units 0
  // the test on n keeps the index from going below the start.
  size_t n = units;
  // A high surrogate as the last unit kept would stand alone.
  if (n > 0 && (title[n - 1] & 0xFC00) == 0xD800) --n;
  return std::u16string(title.substr(0, n));
}

FileInformation ReadFileInformation(const fs::path& file) {
  FileInformation info;
  switch (TagKindOf(file)) {
    case TagKind::WMA: {
      wma::TWMATag tag;
      tag.LoadFromFile(file);
      ReadComments(tag, info, false);
      return info;
    }
    case TagKind::Opus: {
      ogg::TOpusTag tag;
      tag.LoadFromFile(file);
      ReadComments(tag, info, true);
      return info;
    }
    case TagKind::Flac: {
      flac::TFlacTag tag;
      tag.LoadFromFile(file, true);
      ReadComments(tag, info, true);
      return info;
    }
    case TagKind::ID3v2: break;
  }
  id3::TID3v2Tag tag;
  tag.LoadFromFile(file, true);
  info.unknownDateText = u"Unknown";
  info.title = tag.GetUnicodeText(u"TIT2");
  // Ticked even when the title is empty, unlike the comment-style tags, where the tick follows the
  // text.
  info.titleTicked = true;
  // A result of 0 counts as found too, so this cannot be shortened to a plain truth test.
  if (tag.FrameExists(u"COMM") >= 0) {
    id3::TLanguageID language{};
    std::u16string description;
    info.notes = tag.GetUnicodeComment(u"COMM", language, description);
    info.notesTicked = true;
  }
  if (tag.FrameExists(u"TDRC") >= 0) {
    int parts = 0;
    const datetime::TDateTime value = tag.GetTime(u"TDRC", parts);
    if (parts > 0) info.recordingDate = value;
  }
  return info;
}

// The kind is returned along with the code, so that a caller can pick the matching success or
// error text without looking at the extension again.
SaveOutcome SaveFileInformation(const fs::path& file, bool titleTicked, std::u16string_view title, bool notesTicked,
                                std::u16string_view notes) {
  const TagKind kind = TagKindOf(file);
  switch (kind) {
    case TagKind::WMA: {
      wma::TWMATag tag;
      if (const int loaded = tag.LoadFromFile(file); loaded != 0) return {kind, loaded};
      SetComments(tag, true, titleTicked, title, notesTicked, notes);
      return {kind, tag.SaveToFile(file)};
    }
    case TagKind::Opus: {
      ogg::TOpusTag tag;
      if (const int loaded = tag.LoadFromFile(file); loaded != 0) return {kind, loaded};
      SetComments(tag, false, titleTicked, title, notesTicked, notes);
      return {kind, tag.SaveToFile(file)};
    }
    case TagKind::Flac: {
      flac::TFlacTag tag;
      if (const int loaded = tag.LoadFromFile(file, true); loaded != 0) return {kind, loaded};
      SetComments(tag, false, titleTicked, title, notesTicked, notes);
      return {kind, tag.SaveToFile(file, true)};
    }
    case TagKind::ID3v2: break;
  }
  return {kind, SaveID3v2(file, titleTicked, title, notesTicked, notes)};
}

std::string SaveSuccessText(TagKind kind) {
  switch (kind) {
    case TagKind::WMA: return "Saved WMA tags to file.";
    case TagKind::Opus: return "Saved Opus tags to file.";
    case TagKind::Flac: return "Saved Flac tags to file.";
    case TagKind::ID3v2: break;
  }
  return "Saved ID3v2 tags to file.";
}

std::string SaveErrorText(TagKind kind) {
  switch (kind) {
    case TagKind::WMA: return "Error while saving WMA tags to file:\r\n";
    case TagKind::Opus: return "Error while saving Opus tags to file:\r\n";
    case TagKind::Flac: return "Error while saving Flac tags to file:\r\n";
    case TagKind::ID3v2: break;
  }
  return "Error while saving ID3v2 tags to file:\r\n";
}

double GetAudioFileDuration(const fs::path& file) {
  const std::u16string name = file.u16string();
  // A decoding stream plays nothing. If it cannot be created the handle is 0, the length query
  // fails and the conversion gives a negative value, so the failure reaches the caller without a
  // check of its own.
  const HSTREAM stream = BASS_StreamCreateFile(FALSE, name.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_UNICODE);
  const double seconds = BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetLength(stream, BASS_POS_BYTE));
  BASS_StreamFree(stream);
  return seconds;
}

}  // namespace vocamo::app
