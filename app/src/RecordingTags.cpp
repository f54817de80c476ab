/*
 * Writes the title, notes and date of a recording into an audio file, with one writer for each
 * form of tag. SniffTagContent tells FLAC and Ogg by content, but the writers do not call it, so
 * the choice rests with the caller. The FLAC and Ogg writers load the existing tag, change it
 * through SetRecordingComments and save it, while the ID3v2 writer fills a new tag object.
 */
#include "RecordingTags.h"

#include <ctime>
#include <fstream>

#include "vocamo/datetime.h"
#include "vocamo/flac_tag.h"
#include "vocamo/id3v2.h"
#include "vocamo/opus_tag.h"

namespace vocamo::app {

namespace {

vocamo::datetime::TDateTime UtcDateTime(std::chrono::system_clock::time_point instant) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // A tm counts years from 1900 and months from 0, so 126 and 0 become 2026 and 1. A date that
  // cannot be encoded becomes 0.0.
  return vocamo::datetime::EncodeDateTime(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                                          utc.tm_sec, 0)
      .value_or(0.0);
}

// Shared by both kinds of Vorbis comments: a missing value deletes the field.
template <typename Tag>
void SetRecordingComments(Tag& tag, const RecordingTagValues& values) {
  tag.SetTextFrameText(u"TITLE", values.title.value_or(u""));
  tag.SetTextFrameText(u"COMMENT", values.notes.value_or(u""));
  // Unlike the two fields above, a missing date leaves a loaded RECORDINGDATE as it is.
  if (values.date) tag.SetTextFrameText(u"RECORDINGDATE", RecordingDateText(*values.date));
}

}  // namespace

std::u16string RecordingDateText(std::chrono::system_clock::time_point instant) {
  return vocamo::id3::DateTimeToISO8601(UtcDateTime(instant));
}

TagContent SniffTagContent(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  // A file that cannot be opened or holds fewer than four bytes counts as Other, not as an error.
  if (!in.read(magic, 4)) return TagContent::Other;
  const std::string m(magic, 4);
  if (m == "fLaC") return TagContent::FLAC;
  if (m == "OggS") return TagContent::Ogg;
  return TagContent::Other;
}

int WriteID3v2RecordingTags(const std::filesystem::path& file, const RecordingTagValues& values) {
  vocamo::id3::TID3v2Tag tag;
  if (values.title) tag.SetUnicodeText(u"TIT2", *values.title);
  if (values.notes) tag.SetUnicodeComment(u"COMM", *values.notes, vocamo::id3::StringToLanguageID(u"eng"), u"Notes");
  if (values.date) tag.SetTime(u"TDRC", UtcDateTime(*values.date));
  return tag.SaveToFile(file, true);
}

int WriteFlacRecordingTags(const std::filesystem::path& file, const RecordingTagValues& values) {
  vocamo::flac::TFlacTag tag;
  // A failed load ends here, so the save never runs on a tag that was not read.
  if (const int loaded = tag.LoadFromFile(file, true); loaded != 0) return loaded;
  SetRecordingComments(tag, values);
  return tag.SaveToFile(file, true);
}

int WriteOggRecordingTags(const std::filesystem::path& file, const RecordingTagValues& values) {
  vocamo::ogg::TOpusTag tag;
  if (const int loaded = tag.LoadFromFile(file); loaded != 0) return loaded;
  SetRecordingComments(tag, values);
  return tag.SaveToFile(file);
}

}  // namespace vocamo::app
