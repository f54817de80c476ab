#include "operations.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "counted_frames.h"
#include "destination.h"
#include "scanner.h"
#include "vocamo/pump.h"
#include "vocamo/text.h"

namespace vocamo::framwise {

std::atomic<bool> AbortRequested{false};

void ProcessMessages() { Pump_ProcessEvents(); }

std::optional<std::filesystem::path> PathFromUtf16(const char16_t* name) {
  if (!name || !*name) return std::nullopt;
  std::u16string_view text(name);
  if (!vocamo::text::IsValidUtf16(text)) return std::nullopt;
  return std::filesystem::path(vocamo::text::ToUtf8(text));
}

namespace {

constexpr int64_t kCountProgressSteps = 256;
constexpr int64_t kWalkProgressSteps = 64;

class Progress {
 public:
  Progress(TFramwiseProgressCallback callback, int32_t userData) : callback_(callback), userData_(userData) {}
  void operator()(double percent, int32_t phase) const {
    if (callback_) callback_(percent, phase, userData_);
  }

 private:
  TFramwiseProgressCallback callback_;
  int32_t userData_;
};

bool Aborted() { return AbortRequested.load(); }

// Long searches through bytes that hold no frame pump and test the abort request as they go.
FrameScanner::SearchHook PumpingHook() {
  return [] {
    ProcessMessages();
    return !Aborted();
  };
}

// One walk over the frames of a file: the pump call before it, then the first frame.
struct Walk {
  Walk(const std::filesystem::path& path, SourceFile& file) : scanner(file, PumpingHook()) {
    ProcessMessages();
    Next(FindStartOffset(path, file));
  }
  // Goes on with a walk that has begun: the first frame at or after `position`.
  Walk(SourceFile& file, int64_t position) : scanner(file, PumpingHook()) { Next(position); }
  SearchResult Next(int64_t position) { return search = scanner.NextFrame(position, frame); }

  FrameScanner scanner;
  FoundFrame frame;
  SearchResult search;
};

// The frames of a copy, in order from 0: taken from the record of the copy's own count while it
// lasts, so that the file is searched once, else found by the search.
class CopyWalk {
 public:
  CopyWalk(const std::filesystem::path& path, SourceFile& file, CountedFrames* record)
      : path_(path), file_(file), record_(record) {
    if (record_) {
      ProcessMessages();
    } else {
      walk_.emplace(path_, file_);
      next_ = walk_->frame.position;
    }
  }

  // Whether the walk has a first frame; a recorded one always has.
  SearchResult First() const { return walk_ ? walk_->search : SearchResult::Found; }

  // Frame `index`, asked for in order; the first one was found by the constructor. For frames
  // before the range of a recorded walk only `gap` is known.
  SearchResult Step(int64_t index, FoundFrame& frame, bool& gap) {
    if (record_) {
      CountedFrames::Frame kept;
      if (record_->Next(index, kept)) {
        frame = {kept.position, 0, kept.length};
        gap = kept.gap;
        return SearchResult::Found;
      }
      if (!record_->Full()) return SearchResult::None;
      next_ = record_->ResumePosition();
      record_ = nullptr;
      walk_.emplace(file_, next_);
    } else if (index > 0) {
      walk_->Next(next_);
    }
    if (walk_->search != SearchResult::Found) return walk_->search;
    frame = walk_->frame;
    gap = frame.position != next_;
    next_ = frame.position + frame.length;
    return SearchResult::Found;
  }

 private:
  const std::filesystem::path& path_;
  SourceFile& file_;
  CountedFrames* record_;
  std::optional<Walk> walk_;
  int64_t next_ = 0;
};

double Percent(int64_t part, int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) * 100.0 : 0.0;
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  return b > std::numeric_limits<int64_t>::max() - a ? std::numeric_limits<int64_t>::max() : a + b;
}

// A copy to the end writes the frames of its range while its count passes them, from the
// count's own read buffer, so that the file is read once; the copy's walk that follows replays
// them (callbacks, errors, the result of every write). The destination is opened at the
// range's first frame: a count that gets there always goes on to the copy.
class Prewrite {
 public:
  Prewrite(Destination& destination, const std::optional<std::filesystem::path>& path, bool append, int64_t start)
      : destination_(destination), path_(path), append_(append), start_(start) {}

  void Add(int64_t index, const FoundFrame& frame) {
    if (index < start_ || stopped_) return;
    if (!opened_) {
      if (!path_ || !destination_.Open(*path_, append_)) {
        openFailed_ = stopped_ = true;
        return;
      }
      opened_ = true;
    }
    if (destination_.Add(frame.position, frame.length) != Destination::Result::Done) stopped_ = true;
  }

  bool Opened() const { return opened_; }
  bool OpenFailed() const { return openFailed_; }

 private:
  Destination& destination_;
  const std::optional<std::filesystem::path>& path_;
  bool append_;
  int64_t start_;
  bool opened_ = false, openFailed_ = false, stopped_ = false;
};

struct CountOutcome {
  int32_t status = FramwiseStatusNotRun;
  int64_t frames = 0;
  int64_t errors = 0;
};

// The count of an open file; `record`, when given, keeps what a copy needs of every frame, and
// `prewrite` writes the frames of a copy's range.
CountOutcome CountWalk(const std::filesystem::path& path, SourceFile& file, const Progress& progress,
                       CountedFrames* record = nullptr, Prewrite* prewrite = nullptr) {
  CountOutcome outcome;
  const int64_t size = file.Size();
  Walk walk(path, file);
  const FoundFrame& frame = walk.frame;
  if (walk.search == SearchResult::None) {
    outcome.status = FramwiseStatusNothingFound;
    return outcome;
  }
  int64_t steps = 0;
  int64_t next = frame.position;
  while (walk.search == SearchResult::Found) {
    const bool gap = frame.position != next;
    if (record) record->Add(outcome.frames, frame.position, frame.length, gap);
    if (prewrite) prewrite->Add(outcome.frames, frame);
    ++outcome.frames;
    if (gap) ++outcome.errors;
    next = frame.position + frame.length;
    if (++steps % kCountProgressSteps == 0) {
      progress(Percent(next, size), FramwisePhaseCounting);
      ProcessMessages();
    }
    if (Aborted()) break;
    walk.Next(next);
  }
  progress(100.0, FramwisePhaseCounting);
  ProcessMessages();
  outcome.status = Aborted() ? FramwiseStatusAborted : FramwiseStatusDone;
  return outcome;
}

CountOutcome CountWalk(const std::optional<std::filesystem::path>& path, const Progress& progress) {
  std::unique_ptr<SourceFile> file = path ? SourceFile::Open(*path) : nullptr;
  if (!file) return {.status = FramwiseStatusSourceMissing};
  return CountWalk(*path, *file, progress);
}

// A copy that cannot read its source reports it as missing, one that cannot write as such.
int32_t StatusOf(Destination::Result result) {
  switch (result) {
    case Destination::Result::Done: return FramwiseStatusDone;
    case Destination::Result::ReadFailed: return FramwiseStatusSourceMissing;
    case Destination::Result::WriteFailed: break;
  }
  return FramwiseStatusDestinationNotWritable;
}

}  // namespace

void CountFramesInFile(TFramwiseResult& result, const TFramwiseParams& params) {
  result.Frames = 0;
  result.Errors = 0;
  result.Status = FramwiseStatusNotRun;
  const CountOutcome outcome = CountWalk(PathFromUtf16(params.FileName), Progress(params.Callback, params.UserData));
  result.Frames = outcome.frames;
  result.Errors = outcome.errors;
  result.Status = outcome.status;
}

void CopyFrameRange(TFramwiseResult& result, const TFramwiseCopyParams& params) {
  result.Frames = 0;
  result.Errors = 0;
  if (params.FrameCount == 0) {
    result.Status = FramwiseStatusDone;
    return;
  }
  result.Status = FramwiseStatusNotRun;
  const Progress progress(params.Callback, params.UserData);
  const std::optional<std::filesystem::path> source = PathFromUtf16(params.SourceFileName);
  if (!source || GetFileSize64(*source) < 0) {
    result.Status = FramwiseStatusSourceMissing;
    return;
  }
  const int64_t start = std::max<int64_t>(params.StartFrame, 0);
  std::unique_ptr<SourceFile> file = SourceFile::Open(*source);
  if (!file) {
    result.Status = FramwiseStatusSourceMissing;
    return;
  }
  // A copy to the end counts first; what the count finds spares the copy a second search,
  // unless the count was aborted (the copy then searches as far as its first step).
  const std::optional<std::filesystem::path> destPath = PathFromUtf16(params.DestFileName);
  Destination destination(*file);
  bool opened = false;
  int64_t end = 0;
  std::optional<CountedFrames> record;
  if (params.FrameCount < 0) {
    record.emplace(start);
    Prewrite prewrite(destination, destPath, params.Append != 0, start);
    const CountOutcome counted = CountWalk(*source, *file, progress, &*record, &prewrite);
    if (counted.status != FramwiseStatusDone && counted.status != FramwiseStatusAborted) {
      result.Status = counted.status;
      return;
    }
    if (start > counted.frames) {
      result.Status = FramwiseStatusNothingFound;
      return;
    }
    if (prewrite.OpenFailed()) {
      destination.Discard();
      result.Status = FramwiseStatusDestinationNotWritable;
      return;
    }
    opened = prewrite.Opened();
    if (counted.status != FramwiseStatusDone || !record->Usable()) {
      // The walk that follows is not the count's: what was written goes.
      record.reset();
      if (opened && !destination.Rewind()) {
        destination.Discard();
        result.Status = FramwiseStatusDestinationNotWritable;
        return;
      }
    } else {
      destination.Replay();
    }
    end = counted.frames;
  } else {
    end = SaturatingAdd(start, params.FrameCount);
  }

  if (!opened && (!destPath || !destination.Open(*destPath, params.Append != 0))) {
    destination.Discard();
    result.Status = FramwiseStatusDestinationNotWritable;
    return;
  }

  CopyWalk walk(*source, *file, record ? &*record : nullptr);
  const SearchResult first = walk.First();
  if (first == SearchResult::None) {
    destination.Discard();
    result.Status = FramwiseStatusNothingFound;
    return;
  }

  int64_t copied = 0, errors = 0;
  int32_t failure = FramwiseStatusDone;
  FoundFrame frame;
  bool gap = false;
  for (int64_t i = 0; first == SearchResult::Found && i < end; ++i) {
    const SearchResult search = walk.Step(i, frame, gap);
    if (search == SearchResult::Aborted) break;
    if (search == SearchResult::None) {
      ++errors;  // the range runs past the last frame
      break;
    }
    if (gap) ++errors;
    if (i >= start) {
      failure = StatusOf(destination.Add(frame.position, frame.length));
      if (failure != FramwiseStatusDone) {
        ++errors;
        break;
      }
      ++copied;
    }
    if (i % kWalkProgressSteps == 0) {
      progress(Percent(i, end), i >= start ? FramwisePhaseCopying : FramwisePhaseSeekingOrAnalysing);
      ProcessMessages();
    }
    if (Aborted()) break;
  }
  if (failure == FramwiseStatusDone) {
    failure = StatusOf(destination.Finish());
    if (failure != FramwiseStatusDone) ++errors;
  }
  if (failure != FramwiseStatusDone) destination.Discard();
  file.reset();
  progress(100.0, FramwisePhaseCopying);
  result.Frames = copied;
  result.Errors = errors;
  result.Status = failure != FramwiseStatusDone ? failure : Aborted() ? FramwiseStatusAborted : FramwiseStatusDone;
  ProcessMessages();
}

void AnalizeFrames(TFramwiseAnalizeResult& result, const TFramwiseParams& params) {
  const std::optional<std::filesystem::path> path = PathFromUtf16(params.FileName);
  const int64_t size = path ? GetFileSize64(*path) : -1;
  if (size < 0) {
    result.Status = FramwiseStatusSourceMissing;
    return;
  }
  const Progress progress(params.Callback, params.UserData);
  const int64_t total = CountWalk(path, progress).frames;

  std::unique_ptr<SourceFile> file = SourceFile::Open(*path);
  if (!file) {
    result.Status = FramwiseStatusSourceMissing;
    return;
  }
  Walk walk(*path, *file);
  const FoundFrame& frame = walk.frame;
  if (walk.search == SearchResult::None) {
    result.Status = FramwiseStatusNothingFound;
    return;
  }
  if (walk.search == SearchResult::Aborted) {
    result.Status = FramwiseStatusAborted;
    return;
  }
  TFramwiseFrameInfo* infos = nullptr;
  if (total > 0) {
    infos = static_cast<TFramwiseFrameInfo*>(std::calloc(static_cast<size_t>(total), sizeof(TFramwiseFrameInfo)));
    if (!infos) {
      result.Status = FramwiseStatusOutOfMemory;
      return;
    }
  }
  result.FrameInfos = infos;
  int64_t i = 0;
  while (walk.search == SearchResult::Found && i < total) {
    DecodeFrameInfo(frame.header, frame.position, frame.length, infos[i]);
    const int64_t next = frame.position + frame.length;
    if (++i % kWalkProgressSteps == 0) {
      progress(Percent(next, size), FramwisePhaseSeekingOrAnalysing);
      ProcessMessages();
    }
    if (Aborted()) break;
    walk.Next(next);
  }
  result.Frames = i;
  result.Status = Aborted() ? FramwiseStatusAborted : FramwiseStatusDone;
}

}  // namespace vocamo::framwise
