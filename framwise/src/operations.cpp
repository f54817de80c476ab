#include "operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "scanner.h"
#include "vocamo/pump.h"
#include "vocamo/rewrite.h"
#include "vocamo/stream.h"
#include "vocamo/text.h"

namespace framwise {

std::atomic<bool> AbortRequested{false};

void ProcessMessages() { Pump_ProcessEvents(); }

std::optional<std::filesystem::path> PathFromUtf16(const char16_t* name) {
  if (!name || !*name) return std::nullopt;
  std::u16string_view text(name);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
  }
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

double Percent(int64_t part, int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) * 100.0 : 0.0;
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  return b > std::numeric_limits<int64_t>::max() - a ? std::numeric_limits<int64_t>::max() : a + b;
}

struct CountOutcome {
  int32_t status = FramwiseStatusNotRun;
  int64_t frames = 0;
  int64_t errors = 0;
};

CountOutcome CountWalk(const std::optional<std::filesystem::path>& path, const Progress& progress) {
  CountOutcome outcome;
  std::unique_ptr<SourceFile> file = path ? SourceFile::Open(*path) : nullptr;
  if (!file) {
    outcome.status = FramwiseStatusSourceMissing;
    return outcome;
  }
  ProcessMessages();
  const int64_t size = file->Size();
  FrameScanner scanner(*file, PumpingHook());
  FoundFrame frame;
  SearchResult search = scanner.NextFrame(FindStartOffset(*path, *file), frame);
  if (search == SearchResult::None) {
    outcome.status = FramwiseStatusNothingFound;
    return outcome;
  }
  int64_t steps = 0;
  int64_t next = frame.position;
  while (search == SearchResult::Found) {
    ++outcome.frames;
    if (frame.position != next) ++outcome.errors;
    next = frame.position + frame.length;
    if (++steps % kCountProgressSteps == 0) {
      progress(Percent(next, size), FramwisePhaseCounting);
      ProcessMessages();
    }
    if (Aborted()) break;
    search = scanner.NextFrame(next, frame);
  }
  progress(100.0, FramwisePhaseCounting);
  ProcessMessages();
  outcome.status = Aborted() ? FramwiseStatusAborted : FramwiseStatusDone;
  return outcome;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// "<name>~fw" and six random digits, beside the destination; a name that exists is never reused.
vocamo::FileRewrite::NamePattern TemporaryNamePattern() {
  return [](const std::filesystem::path& target, int attempt) -> std::filesystem::path {
    if (attempt >= 100) return {};
    std::random_device device;
    std::string suffix = std::to_string(device() % 1000000);
    suffix.insert(0, 6 - suffix.size(), '0');
    std::filesystem::path name = target;
    name += "~fw" + suffix;
    return name;
  };
}

// Where the copied frames go: a new file renamed over the destination at the end, or the end of
// the destination itself when appending. A failed copy leaves the destination as it was.
class Destination {
 public:
  // Returns false when the destination cannot be written; the source file is given to refuse
  // copying a file into itself before anything is created.
  bool Open(const std::filesystem::path& path, bool append, const struct stat& source) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      if (SameFile(st, source)) return false;
      // Replacing a file that may not be written would surprise the user even where the folder
      // allows it.
      if (::access(path.c_str(), W_OK) != 0) return false;
    }
    if (!append) {
      vocamo::FileRewrite::Error error = vocamo::FileRewrite::Error::None;
      rewrite_ = vocamo::FileRewrite::Begin(path, TemporaryNamePattern(), {.targetMayBeMissing = true}, error);
      if (!rewrite_) return false;
      stream_ = &rewrite_->Output();
      return true;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return false;
    appended_ = std::make_unique<vocamo::FileStream>(fd);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || SameFile(st, source)) return false;
    originalSize_ = appended_->Seek(0, vocamo::SeekOrigin::End);
    if (originalSize_ < 0) return false;
    stream_ = appended_.get();
    return true;
  }

  // Frames are gathered and written in large blocks.
  bool Write(const uint8_t* data, size_t count) {
    if (pending_.size() + count > kBlock && !Flush()) return false;
    pending_.insert(pending_.end(), data, data + count);
    written_ = true;
    return true;
  }

  bool Flush() {
    const bool ok = pending_.empty() || stream_->WriteBuffer(pending_.data(), pending_.size());
    pending_.clear();
    return ok;
  }

  // Makes the written frames part of the destination.
  bool Finish() {
    if (!Flush()) return false;
    return rewrite_ ? rewrite_->Commit() == vocamo::FileRewrite::Error::None : true;
  }

  // Drops everything written: the new file is removed, an appended file cut back to its size.
  void Discard() {
    pending_.clear();
    rewrite_.reset();
    // Shrinking needs no space, so it works on a full disk too.
    if (appended_ && written_ && originalSize_ >= 0)
      while (::ftruncate(appended_->Descriptor(), static_cast<off_t>(originalSize_)) != 0 && errno == EINTR) {
      }
  }

 private:
  static constexpr size_t kBlock = 1 << 20;
  std::unique_ptr<vocamo::FileRewrite> rewrite_;
  std::unique_ptr<vocamo::FileStream> appended_;
  vocamo::Stream* stream_ = nullptr;
  int64_t originalSize_ = -1;
  bool written_ = false;
  std::vector<uint8_t> pending_;
};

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
  int64_t count = params.FrameCount;
  if (count < 0) {
    const CountOutcome counted = CountWalk(source, progress);
    if (counted.status != FramwiseStatusDone && counted.status != FramwiseStatusAborted) {
      result.Status = counted.status;
      return;
    }
    count = counted.frames;
    if (start > count) {
      result.Status = FramwiseStatusNothingFound;
      return;
    }
  }
  const int64_t end = SaturatingAdd(start, count);

  std::unique_ptr<SourceFile> file = SourceFile::Open(*source);
  struct stat sourceStat {};
  if (!file || ::fstat(file->Descriptor(), &sourceStat) != 0) {
    result.Status = FramwiseStatusSourceMissing;
    return;
  }
  const std::optional<std::filesystem::path> destPath = PathFromUtf16(params.DestFileName);
  Destination destination;
  if (!destPath || !destination.Open(*destPath, params.Append != 0, sourceStat)) {
    destination.Discard();
    result.Status = FramwiseStatusDestinationNotWritable;
    return;
  }

  ProcessMessages();
  FrameScanner scanner(*file, PumpingHook());
  FoundFrame frame;
  SearchResult search = scanner.NextFrame(FindStartOffset(*source, *file), frame);
  if (search == SearchResult::None) {
    destination.Discard();
    result.Status = FramwiseStatusNothingFound;
    return;
  }

  int64_t copied = 0, errors = 0;
  int32_t failure = FramwiseStatusDone;
  int64_t next = frame.position;
  for (int64_t i = 0; search == SearchResult::Found && i < end; ++i) {
    if (i > 0) {
      search = scanner.NextFrame(next, frame);
      if (search == SearchResult::Aborted) break;
      if (search == SearchResult::None) {
        ++errors;  // the range runs past the last frame
        break;
      }
    }
    if (frame.position != next) ++errors;
    if (i >= start) {
      const uint8_t* bytes = file->Bytes(frame.position, static_cast<size_t>(frame.length));
      if (!bytes) {
        ++errors;
        failure = FramwiseStatusSourceMissing;
        break;
      }
      if (!destination.Write(bytes, static_cast<size_t>(frame.length))) {
        ++errors;
        failure = FramwiseStatusDestinationNotWritable;
        break;
      }
      ++copied;
    }
    next = frame.position + frame.length;
    if (i % kWalkProgressSteps == 0) {
      progress(Percent(i, end), i >= start ? FramwisePhaseCopying : FramwisePhaseSeekingOrAnalysing);
      ProcessMessages();
    }
    if (Aborted()) break;
  }
  file.reset();
  if (failure == FramwiseStatusDone && !destination.Finish()) {
    ++errors;
    failure = FramwiseStatusDestinationNotWritable;
  }
  if (failure != FramwiseStatusDone) destination.Discard();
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
  ProcessMessages();
  FrameScanner scanner(*file, PumpingHook());
  FoundFrame frame;
  SearchResult search = scanner.NextFrame(FindStartOffset(*path, *file), frame);
  if (search == SearchResult::None) {
    result.Status = FramwiseStatusNothingFound;
    return;
  }
  if (search == SearchResult::Aborted) {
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
  while (search == SearchResult::Found && i < total) {
    DecodeFrameInfo(frame.header, frame.position, frame.length, infos[i]);
    const int64_t next = frame.position + frame.length;
    if (++i % kWalkProgressSteps == 0) {
      progress(Percent(next, size), FramwisePhaseSeekingOrAnalysing);
      ProcessMessages();
    }
    if (Aborted()) break;
    search = scanner.NextFrame(next, frame);
  }
  result.Frames = i;
  result.Status = Aborted() ? FramwiseStatusAborted : FramwiseStatusDone;
}

}  // namespace framwise
