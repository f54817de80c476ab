// The owned item lists every container tag class keeps: room for 256 items at creation, growth by
// 256, items that know their parent and their index, and the list operations built on that. Also
// the item members the APEv2, WAV and WMA frames share (TagFrame) and the copy of their text and
// binary items (CopyTextAndBinaryFrames).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vocamo/stream.h"

namespace vocamo::toolkit {

template <class Frame>
using FrameList = std::vector<std::unique_ptr<Frame>>;

constexpr size_t kListGrowth = 256;

// Position of `frame` in `list`, -1 when absent.
template <class Frame>
int IndexOf(const FrameList<Frame>& list, const Frame* frame) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == frame) return int(i);
  return -1;
}

// Appends a new frame of `parent` named `name`, growing the list by 256 entries when it is full.
template <class Frame, class Parent, class Name>
Frame* Append(FrameList<Frame>& list, Parent* parent, const Name& name) {
  if (list.size() == list.capacity()) list.reserve(list.capacity() + kListGrowth);
  list.push_back(std::make_unique<Frame>(parent));
  list.back()->Name = name;
  return list.back().get();
}

template <class Frame>
bool Delete(FrameList<Frame>& list, int index) {
  if (index < 0 || size_t(index) >= list.size()) return false;
  list.erase(list.begin() + index);
  return true;
}

// Frees every frame, from the last to the first, and sets the capacity back to 256.
template <class Frame>
void DeleteAll(FrameList<Frame>& list) {
  while (!list.empty()) list.pop_back();
  list.shrink_to_fit();
  list.reserve(kListGrowth);
}

template <class Frame>
int CoverArtCount(const FrameList<Frame>& list) {
  int n = 0;
  for (const auto& frame : list) n += frame->IsCoverArt();
  return n;
}

// List index of the n-th (from 0) cover art, -1 when there are fewer.
template <class Frame>
int IndexOfCoverArt(const FrameList<Frame>& list, int coverArtIndex) {
  int n = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i]->IsCoverArt()) continue;
    if (n++ == coverArtIndex) return int(i);
  }
  return -1;
}

template <class Frame>
void DeleteAllCoverArts(FrameList<Frame>& list) {
  for (size_t i = list.size(); i-- > 0;)
    if (list[i]->IsCoverArt()) list.erase(list.begin() + std::ptrdiff_t(i));
}

template <class Frame>
void ResetAlreadyParsed(FrameList<Frame>& list) {
  for (const auto& frame : list) frame->AlreadyParsed = false;
}

// An item with a name, a format, its value bytes in a memory stream and the tag that holds it in
// its `Frames`. `Frame` is the class built on it, `kUnknownFormat` the format of an empty item.
template <class Frame, class Tag, class FormatType, FormatType kUnknownFormat>
class TagFrame {
 public:
  explicit TagFrame(Tag* parent) : Parent(parent) {}

  std::u16string Name;
  FormatType Format = kUnknownFormat;
  MemoryStream Stream;
  Tag* Parent;
  bool AlreadyParsed = false;

  // Position in Parent->Frames, -1 when absent.
  int Index() const { return Parent ? IndexOf(Parent->Frames, static_cast<const Frame*>(this)) : -1; }
  // Format and value, not the name.
  void Clear() {
    Format = kUnknownFormat;
    Bytes().clear();
    Stream.SetPosition(0);
  }

  std::vector<uint8_t>& Bytes() { return Stream.Bytes(); }
  const std::vector<uint8_t>& Bytes() const { return Stream.Bytes(); }
};

// Adds the text and binary items of `source` to `target` through its own setters: a text by
// name (SetTextFrameText, so a repeated name keeps its last value), a binary value whole
// (AddBinaryFrame). Items of any other format are not copied.
template <class Tag, class Frame, class FormatType>
void CopyTextAndBinaryFrames(Tag& target, const FrameList<Frame>& source, FormatType text, FormatType binary) {
  for (const auto& frame : source) {
    if (frame->Format == text) {
      target.SetTextFrameText(frame->Name, frame->GetAsText());
    } else if (frame->Format == binary) {
      MemoryStream value(frame->Bytes());
      target.AddBinaryFrame(frame->Name, value, value.Size());
    }
  }
}

}  // namespace vocamo::toolkit
