// The records and functions of libCapturo.so, shared by the library and every program that
// binds it. A program may include this header without linking the library: it loads
// libCapturo.so with dlopen and resolves the thirteen names into the pointer types below.
//
// Conventions at the boundary: records are plain C structs with natural 64-bit alignment (every
// offset is pinned below); strings are null-terminated UTF-16 (const char16_t*) owned by the
// caller; LongBool is int32_t, written as -1 for true and read as true when non-zero; audio
// handles are the audio layer's 32-bit handles.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int32_t LongBool;
constexpr LongBool kLongTrue = -1;
constexpr LongBool kLongFalse = 0;

// Output kinds.
enum TCapturoFormat : uint32_t { cfNone = 0, cfWAV = 1, cfCommandLine = 2, cfWMA = 3, cfACM = 4 };

// How a start treats an existing WAV recording.
enum TContinueExistingType : int32_t {
  cetNew = 0,        // a new recording; an existing output file is replaced
  cetContinue = 1,   // cut at ContinuePosition and record on from there
  cetInsert = 2,     // record at ContinuePosition, the old remainder follows the take
  cetOverwrite = 3,  // record over the old audio from ContinuePosition
  cetAppend = 4,     // record on at the end
};

// The header of the recorder's WAV stream: positions count from its first byte, so the audio
// of a 16-bit recording starts at kCapturoWAVHeaderSize16 and of a float one at
// kCapturoWAVHeaderSizeFloat.
constexpr int64_t kCapturoWAVHeaderSize16 = 44;
constexpr int64_t kCapturoWAVHeaderSizeFloat = 46;

// Tag values written into every WMA output; a null or empty entry is not written.
struct TWMATags {
  const char16_t* Encoder;
  const char16_t* Genre;
  const char16_t* Author;
  const char16_t* Title;
  const char16_t* Album;
  const char16_t* Composer;
  const char16_t* Url;
  const char16_t* Track;
  const char16_t* Year;
  const char16_t* CopyRight;
  const char16_t* Comments;
  const char16_t* Lyrics;
  const char16_t* Rating;
  const char16_t* PromotionURL;
  const char16_t* AlbumCoverURL;
};

// The wave format for ACM-codec output: a packed little-endian WAVEFORMATEX image (tag u16,
// channels u16, rate u32, bytes per second u32, block align u16, bits u16, cbSize u16, then
// cbSize extra bytes).
struct TACMSettings {
  uint32_t FormLen;
  const void* Form;
};

// The settings of a recorder.
struct TCapturoParams {
  int32_t Device;              // recording device; -1 the default device
  int32_t SampleRate;
  int32_t NoOfChannels;
  const char16_t* FileName;
  uint32_t Format;             // TCapturoFormat
  const char16_t* EncCmdLine;  // placeholders {s} rate, {c} channels, {b} bits, {o} output
  uint32_t EncoderPriority;    // priority class of the encoder process
  uint32_t EncoderFlags;       // encoder flags; the Unicode flag is always added
  LongBool WMAVBR;
  int32_t WMAQuality;
  LongBool WMAPro;
  TWMATags WMATags;
  TACMSettings ACMSettings;
  LongBool TryFloatChannel;
  LongBool StartPaused;
  LongBool DualRecording;
  const char16_t* DualFileNameL;
  const char16_t* DualFileNameR;
  LongBool DualRecordingL;
  LongBool DualRecordingR;
  LongBool RecordInMemory;
  int32_t ContinueExistingType;  // TContinueExistingType
  int64_t ContinuePosition;      // byte position from the first byte of the WAV stream
};

// The audio handles of a running recording. DualLChannel and DualRChannel are encoder handles.
struct TCapturoHandles {
  uint32_t RecordChannel;
  uint32_t RecExtEnc;
  uint32_t WMAEnc;
  uint32_t DualWMAEncL;
  uint32_t DualWMAEncR;
  uint32_t DualLChannel;
  uint32_t DualRChannel;
};

// The target of a conversion.
struct TCapturoEncodingParams {
  int32_t SampleRate;
  int32_t NoOfChannels;
  const char16_t* FileName;
  uint32_t Format;  // TCapturoFormat
  const char16_t* EncCmdLine;
  uint32_t EncoderPriority;
  uint32_t EncoderFlags;
  LongBool WMAVBR;
  int32_t WMAQuality;
  LongBool WMAPro;
  TWMATags WMATags;
  TACMSettings ACMSettings;
  LongBool AppendMode;  // append the encoder's output to the existing FileName
};

typedef void* CapturoHandle;

// The exports. Every one catches all failures and answers 0, false or null; Capturo_Pause and
// Capturo_Resume pass the audio layer's 1/0 on unchanged; Capturo_Progress gives 0 to 100.
CapturoHandle Capturo_Create(void) noexcept;
LongBool Capturo_Free(CapturoHandle handle) noexcept;
LongBool Capturo_GetParams(CapturoHandle handle, TCapturoParams* params) noexcept;
LongBool Capturo_SetParams(CapturoHandle handle, TCapturoParams params) noexcept;
LongBool Capturo_Record(CapturoHandle handle) noexcept;
LongBool Capturo_Stop(CapturoHandle handle, LongBool freeRecording, LongBool freeStream) noexcept;
LongBool Capturo_StopDual(CapturoHandle handle, int32_t channel, LongBool freeRecording) noexcept;
int32_t Capturo_Pause(CapturoHandle handle) noexcept;
int32_t Capturo_Resume(CapturoHandle handle) noexcept;
LongBool Capturo_GetHandles(CapturoHandle handle, TCapturoHandles* handles) noexcept;
LongBool Capturo_SaveWAVRecordingToFile(CapturoHandle handle, const char16_t* inputFileName,
                                        TCapturoEncodingParams params) noexcept;
// The recorder's current WAV stream object (opaque; meaningful only inside the library's own
// stream classes), or null.
void* Capturo_GetMemoryStream(CapturoHandle handle) noexcept;
int32_t Capturo_Progress(CapturoHandle handle) noexcept;

// The same functions as pointer types, for binding by name.
typedef CapturoHandle (*TCapturo_Create)(void);
typedef LongBool (*TCapturo_Free)(CapturoHandle);
typedef LongBool (*TCapturo_GetParams)(CapturoHandle, TCapturoParams*);
typedef LongBool (*TCapturo_SetParams)(CapturoHandle, TCapturoParams);
typedef LongBool (*TCapturo_Record)(CapturoHandle);
typedef LongBool (*TCapturo_Stop)(CapturoHandle, LongBool, LongBool);
typedef LongBool (*TCapturo_StopDual)(CapturoHandle, int32_t, LongBool);
typedef int32_t (*TCapturo_Pause)(CapturoHandle);
typedef int32_t (*TCapturo_Resume)(CapturoHandle);
typedef LongBool (*TCapturo_GetHandles)(CapturoHandle, TCapturoHandles*);
typedef LongBool (*TCapturo_SaveWAVRecordingToFile)(CapturoHandle, const char16_t*, TCapturoEncodingParams);
typedef void* (*TCapturo_GetMemoryStream)(CapturoHandle);
typedef int32_t (*TCapturo_Progress)(CapturoHandle);

}  // extern "C"

// The thirteen export names, in the order of the interface.
inline constexpr const char* kCapturoExportNames[13] = {
    "Capturo_Create",     "Capturo_Free",       "Capturo_GetParams",
    "Capturo_SetParams",  "Capturo_Record",     "Capturo_Stop",
    "Capturo_StopDual",   "Capturo_Pause",      "Capturo_Resume",
    "Capturo_GetHandles", "Capturo_SaveWAVRecordingToFile",
    "Capturo_GetMemoryStream", "Capturo_Progress"};

static_assert(sizeof(LongBool) == 4);
static_assert(sizeof(TCapturoFormat) == 4 && sizeof(TContinueExistingType) == 4);

static_assert(sizeof(TWMATags) == 120);
static_assert(offsetof(TWMATags, Encoder) == 0);
static_assert(offsetof(TWMATags, Genre) == 8);
static_assert(offsetof(TWMATags, Author) == 16);
static_assert(offsetof(TWMATags, Title) == 24);
static_assert(offsetof(TWMATags, Album) == 32);
static_assert(offsetof(TWMATags, Composer) == 40);
static_assert(offsetof(TWMATags, Url) == 48);
static_assert(offsetof(TWMATags, Track) == 56);
static_assert(offsetof(TWMATags, Year) == 64);
static_assert(offsetof(TWMATags, CopyRight) == 72);
static_assert(offsetof(TWMATags, Comments) == 80);
static_assert(offsetof(TWMATags, Lyrics) == 88);
static_assert(offsetof(TWMATags, Rating) == 96);
static_assert(offsetof(TWMATags, PromotionURL) == 104);
static_assert(offsetof(TWMATags, AlbumCoverURL) == 112);

static_assert(sizeof(TACMSettings) == 16);
static_assert(offsetof(TACMSettings, FormLen) == 0);
static_assert(offsetof(TACMSettings, Form) == 8);

static_assert(sizeof(TCapturoParams) == 256);
static_assert(offsetof(TCapturoParams, Device) == 0);
static_assert(offsetof(TCapturoParams, SampleRate) == 4);
static_assert(offsetof(TCapturoParams, NoOfChannels) == 8);
static_assert(offsetof(TCapturoParams, FileName) == 16);
static_assert(offsetof(TCapturoParams, Format) == 24);
static_assert(offsetof(TCapturoParams, EncCmdLine) == 32);
static_assert(offsetof(TCapturoParams, EncoderPriority) == 40);
static_assert(offsetof(TCapturoParams, EncoderFlags) == 44);
static_assert(offsetof(TCapturoParams, WMAVBR) == 48);
static_assert(offsetof(TCapturoParams, WMAQuality) == 52);
static_assert(offsetof(TCapturoParams, WMAPro) == 56);
static_assert(offsetof(TCapturoParams, WMATags) == 64);
static_assert(offsetof(TCapturoParams, ACMSettings) == 184);
static_assert(offsetof(TCapturoParams, TryFloatChannel) == 200);
static_assert(offsetof(TCapturoParams, StartPaused) == 204);
static_assert(offsetof(TCapturoParams, DualRecording) == 208);
static_assert(offsetof(TCapturoParams, DualFileNameL) == 216);
static_assert(offsetof(TCapturoParams, DualFileNameR) == 224);
static_assert(offsetof(TCapturoParams, DualRecordingL) == 232);
static_assert(offsetof(TCapturoParams, DualRecordingR) == 236);
static_assert(offsetof(TCapturoParams, RecordInMemory) == 240);
static_assert(offsetof(TCapturoParams, ContinueExistingType) == 244);
static_assert(offsetof(TCapturoParams, ContinuePosition) == 248);

static_assert(sizeof(TCapturoHandles) == 28);
static_assert(offsetof(TCapturoHandles, RecordChannel) == 0);
static_assert(offsetof(TCapturoHandles, RecExtEnc) == 4);
static_assert(offsetof(TCapturoHandles, WMAEnc) == 8);
static_assert(offsetof(TCapturoHandles, DualWMAEncL) == 12);
static_assert(offsetof(TCapturoHandles, DualWMAEncR) == 16);
static_assert(offsetof(TCapturoHandles, DualLChannel) == 20);
static_assert(offsetof(TCapturoHandles, DualRChannel) == 24);

static_assert(sizeof(TCapturoEncodingParams) == 200);
static_assert(offsetof(TCapturoEncodingParams, SampleRate) == 0);
static_assert(offsetof(TCapturoEncodingParams, NoOfChannels) == 4);
static_assert(offsetof(TCapturoEncodingParams, FileName) == 8);
static_assert(offsetof(TCapturoEncodingParams, Format) == 16);
static_assert(offsetof(TCapturoEncodingParams, EncCmdLine) == 24);
static_assert(offsetof(TCapturoEncodingParams, EncoderPriority) == 32);
static_assert(offsetof(TCapturoEncodingParams, EncoderFlags) == 36);
static_assert(offsetof(TCapturoEncodingParams, WMAVBR) == 40);
static_assert(offsetof(TCapturoEncodingParams, WMAQuality) == 44);
static_assert(offsetof(TCapturoEncodingParams, WMAPro) == 48);
static_assert(offsetof(TCapturoEncodingParams, WMATags) == 56);
static_assert(offsetof(TCapturoEncodingParams, ACMSettings) == 176);
static_assert(offsetof(TCapturoEncodingParams, AppendMode) == 192);
