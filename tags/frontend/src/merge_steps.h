// Small steps that the mergers and writers of every format share.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vocamo/tags.h"
#include "vocamo/text.h"

namespace vocamo::tags {

// A main pass walks a snapshot of the items and skips those that are gone: a number split can
// delete native items of the very object being read, and every item still present is then read
// exactly once.
template <class Item>
std::vector<const Item*> Snapshot(const std::vector<std::unique_ptr<Item>>& items) {
  std::vector<const Item*> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(item.get());
  return out;
}

template <class Item>
int Find(const std::vector<std::unique_ptr<Item>>& items, const Item* item) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == item) return int(i);
  return -1;
}

// A list tag's value: each "key=value" line ended by CR LF.
inline std::u16string ListText(const TStrings& lines) {
  std::u16string out;
  for (const auto& line : lines) out += line + u"\r\n";
  return out;
}

inline bool IsTrackName(std::u16string_view name) {
  return SameTagName(name, u"TRACKNUMBER") || SameTagName(name, u"TRACK");
}
inline bool IsDiscName(std::u16string_view name) { return SameTagName(name, u"DISCNUMBER") || SameTagName(name, u"DISC"); }
inline bool IsListName(std::u16string_view name) { return SameTagName(name, u"TIPL") || SameTagName(name, u"TMCL"); }

inline std::u16string CoverArtName(int number) { return u"Cover art " + text::FromInt(number); }

// A writer's Save: prepares the format object (a failure there gives `failure`), then writes into
// the stream from its start when one is given, else into the file.
template <class Prepare, class ToStream, class ToFile>
int PrepareAndSave(Prepare prepare, int failure, Stream* stream, ToStream toStream, ToFile toFile) {
  try {
    prepare();
  } catch (...) {
    return failure;
  }
  if (!stream) return toFile();
  stream->SetPosition(0);
  return toStream(*stream);
}

}  // namespace vocamo::tags
