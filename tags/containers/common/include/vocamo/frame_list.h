// The owned item lists every container tag class keeps: room for 256 items at creation, growth by
// 256, items that know their parent and their index, and the list operations built on that.
#pragma once

#include <memory>
#include <vector>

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

}  // namespace vocamo::toolkit
