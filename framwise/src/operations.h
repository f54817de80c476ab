// The three walks over the frames of a file (count, copy a range, analyse), the process-wide
// abort request and the pump calls that keep the caller's windows alive meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "vocamo/FramwiseDefs.h"

namespace vocamo::framwise {

// Set by Framwise_Abort, possibly from another thread; cleared when an operation starts.
extern std::atomic<bool> AbortRequested;

void ProcessMessages();

// A null pointer, an empty name or invalid UTF-16 gives no path.
std::optional<std::filesystem::path> PathFromUtf16(const char16_t* name);

void CountFramesInFile(TFramwiseResult& result, const TFramwiseParams& params);
void CopyFrameRange(TFramwiseResult& result, const TFramwiseCopyParams& params);
void AnalizeFrames(TFramwiseAnalizeResult& result, const TFramwiseParams& params);

}  // namespace vocamo::framwise
