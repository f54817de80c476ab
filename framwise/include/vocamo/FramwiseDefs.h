// The outside face of libFramwise.so: its records, the progress callback and the types of its
// five exports. The library and the program's binding both include this header, so that both
// sides agree on every byte; the binding resolves the exports with dlsym and needs no linking.
// Records use natural alignment; every offset is pinned below.
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Status codes, one set for all operations.
enum {
  FramwiseStatusDone = 0,
  FramwiseStatusNotRun = 1,
  FramwiseStatusSourceMissing = 2,
  FramwiseStatusDestinationNotWritable = 3,
  FramwiseStatusNothingFound = 4,
  FramwiseStatusAborted = 5,
  FramwiseStatusOutOfMemory = 6,
};

// Progress phases.
enum {
  FramwisePhaseCounting = 1,
  FramwisePhaseSeekingOrAnalysing = 2,
  FramwisePhaseCopying = 3,
};

// Booleans cross the boundary as 32-bit values: -1 is written for true, any non-zero is true.
typedef int32_t FramwiseBool;

typedef void (*TFramwiseProgressCallback)(double Percent, int32_t Phase, int32_t UserData);

typedef struct TFramwiseParams {
  const char16_t* FileName;  // null-terminated UTF-16
  TFramwiseProgressCallback Callback;  // null: no progress calls
  int32_t UserData;
} TFramwiseParams;

typedef struct TFramwiseCopyParams {
  const char16_t* SourceFileName;
  const char16_t* DestFileName;
  int64_t StartFrame;  // negative means 0
  int64_t FrameCount;  // negative: up to the last frame; 0: nothing at all
  FramwiseBool Append;
  TFramwiseProgressCallback Callback;
  int32_t UserData;
  int32_t Reserved;  // ignored
} TFramwiseCopyParams;

typedef struct TFramwiseResult {
  int64_t Frames;
  int64_t Errors;
  int32_t Status;
} TFramwiseResult;

typedef struct TFramwiseFrameInfo {
  int64_t Position;
  uint32_t Header;
  int32_t FrameLength;
  int32_t Version;   // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5, 0 reserved
  int32_t Layer;     // 1..3, 0 reserved
  FramwiseBool Protected;  // a CRC follows the header
  int32_t Bitrate;   // kbit/s
  int32_t SampleRate;  // Hz
  FramwiseBool Padding;
  FramwiseBool Private;
  int32_t ChannelMode;  // 0 stereo, 1..4 joint stereo by mode extension, 5 dual, 6 single
  FramwiseBool Copyright;
  FramwiseBool Original;
  int32_t Emphasis;
  int32_t Reserved;  // always 0
} TFramwiseFrameInfo;

typedef struct TFramwiseAnalizeResult {
  int64_t Frames;
  TFramwiseFrameInfo* FrameInfos;  // owned by the library until Framwise_FreeAnalizeResult
  int32_t Status;
} TFramwiseAnalizeResult;

typedef void (*TFramwiseCountFrames)(TFramwiseResult* Result, TFramwiseParams Params);
typedef void (*TFramwiseCopyFrames)(TFramwiseResult* Result, TFramwiseCopyParams Params);
typedef void (*TFramwiseAnalize)(TFramwiseAnalizeResult* Result, TFramwiseParams Params);
typedef int32_t (*TFramwiseAbort)(void);
typedef int32_t (*TFramwiseFreeAnalizeResult)(TFramwiseAnalizeResult* Result);

#define FRAMWISE_LIBRARY_NAME "libFramwise.so"

#ifdef __cplusplus
}
// The five export names, in the order of the interface.
inline constexpr const char* kFramwiseExportNames[5] = {"Framwise_CountFrames", "Framwise_CopyFrames",
                                                        "Framwise_Analize", "Framwise_Abort",
                                                        "Framwise_FreeAnalizeResult"};
#define FRAMWISE_STATIC_ASSERT(condition) static_assert(condition, #condition)
#else
#define FRAMWISE_STATIC_ASSERT(condition) _Static_assert(condition, #condition)
#endif

FRAMWISE_STATIC_ASSERT(sizeof(void*) == 8);

FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseParams, FileName) == 0);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseParams, Callback) == 8);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseParams, UserData) == 16);
FRAMWISE_STATIC_ASSERT(sizeof(TFramwiseParams) == 24);

FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseCopyParams, SourceFileName) == 0);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseCopyParams, DestFileName) == 8);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseCopyParams, StartFrame) == 16);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseCopyParams, FrameCount) == 24);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseCopyParams, Append) == 32);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseCopyParams, Callback) == 40);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseCopyParams, UserData) == 48);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseCopyParams, Reserved) == 52);
FRAMWISE_STATIC_ASSERT(sizeof(TFramwiseCopyParams) == 56);

FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseResult, Frames) == 0);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseResult, Errors) == 8);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseResult, Status) == 16);
FRAMWISE_STATIC_ASSERT(sizeof(TFramwiseResult) == 24);

FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseFrameInfo, Position) == 0);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseFrameInfo, Header) == 8);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseFrameInfo, FrameLength) == 12);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseFrameInfo, Version) == 16);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseFrameInfo, Layer) == 20);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseFrameInfo, Protected) == 24);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseFrameInfo, Bitrate) == 28);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseFrameInfo, SampleRate) == 32);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseFrameInfo, Padding) == 36);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseFrameInfo, Private) == 40);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseFrameInfo, ChannelMode) == 44);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseFrameInfo, Copyright) == 48);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseFrameInfo, Original) == 52);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseFrameInfo, Emphasis) == 56);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseFrameInfo, Reserved) == 60);
FRAMWISE_STATIC_ASSERT(sizeof(TFramwiseFrameInfo) == 64);

FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseAnalizeResult, Frames) == 0);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseAnalizeResult, FrameInfos) == 8);
FRAMWISE_STATIC_ASSERT(offsetof(TFramwiseAnalizeResult, Status) == 16);
FRAMWISE_STATIC_ASSERT(sizeof(TFramwiseAnalizeResult) == 24);

#undef FRAMWISE_STATIC_ASSERT
