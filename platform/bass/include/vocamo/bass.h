// The audio layer: BASS 2.4-style functions over SDL2, libsndfile, mpg123, vorbisfile, opusfile,
// FFmpeg, LAME and libopusenc. One shared library holds every function, the encoders included,
// because channels and encoders share one handle table.
//
// Types: DWORD uint32_t, QWORD uint64_t, BOOL int32_t with 1/0. Failures are 0, (DWORD)-1,
// (QWORD)-1 or -1.0 as each function says; BASS_ErrorGetCode() tells why (per thread).
// With BASS_UNICODE in the flags, texts are null-terminated UTF-16 (const char16_t*); without
// it they are UTF-8 (const char*).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Everything declared here is exported; the rest of the library stays hidden.
#pragma GCC visibility push(default)

typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef int32_t BOOL;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
typedef DWORD HSTREAM;
typedef DWORD HRECORD;
typedef DWORD HENCODE;
typedef DWORD HSYNC;
typedef DWORD HDSP;
typedef DWORD HPLUGIN;

#define BASSVERSION 0x0204
// The layer's soname, for a module that looks it up in the running process instead of linking it.
#define BASS_LIBRARY_SONAME "libvocamo_bass.so"

// Flags.
#define BASS_UNICODE 0x80000000u
#define BASS_SAMPLE_FLOAT 0x100u
#define BASS_RECORD_PAUSE 0x8000u
#define BASS_STREAM_PRESCAN 0x100000u
#define BASS_STREAM_DECODE 0x200000u
// The record update period in ms sits in bits 16-31 of the BASS_RecordStart flags.
#define BASS_RECORD_PERIOD(ms) ((DWORD)(ms) << 16)

#define BASS_ENCODE_NOHEAD 1u
#define BASS_ENCODE_FP_16BIT 4u
#define BASS_ENCODE_PCM 64u
#define BASS_ENCODE_RF64 128u
#define BASS_ENCODE_AUTOFREE 0x40000u

#define BASS_WMA_ENCODE_PRO 0x4000u
#define BASS_WMA_VBR 0x10000u
#define BASS_WMA_TAG_UNICODE 1u

#define BASS_ACTIVE_STOPPED 0u
#define BASS_ACTIVE_PLAYING 1u
#define BASS_ACTIVE_STALLED 2u
#define BASS_ACTIVE_PAUSED 3u

#define BASS_DATA_AVAILABLE 0u
#define BASS_DATA_FFT4096 0x80000004u
#define BASS_DATA_FLOAT 0x40000000u

#define BASS_POS_BYTE 0u
#define BASS_ATTRIB_FREQ 1u
#define BASS_SYNC_POS 1u
#define BASS_SYNC_ONETIME 0x80000000u

#define BASS_TAG_ID3 0u
#define BASS_TAG_ID3V2 1u
#define BASS_TAG_OGG 2u
#define BASS_TAG_HTTP 3u
#define BASS_TAG_ICY 4u
#define BASS_TAG_META 5u
#define BASS_TAG_APE 6u
#define BASS_TAG_MP4 7u
#define BASS_TAG_WMA 8u
#define BASS_TAG_VENDOR 10u
#define BASS_TAG_ID3V2_2 13u
#define BASS_TAG_RIFF_INFO 0x100u
#define BASS_TAG_RIFF_BEXT 0x101u
#define BASS_TAG_RIFF_CART 0x102u
#define BASS_TAG_RIFF_DISP 0x103u
#define BASS_TAG_APE_BINARY 0x10000u
#define BASS_TAG_MUSIC_NAME 0x13000u
#define BASS_TAG_MUSIC_MESSAGE 0x13001u
#define BASS_TAG_MUSIC_INST 0x13100u

#define BASS_DEVICE_ENABLED 1u
#define BASS_DEVICE_DEFAULT 2u

// Process priority classes for encoder processes.
#define IDLE_PRIORITY_CLASS 64u
#define BELOW_NORMAL_PRIORITY_CLASS 16384u
#define NORMAL_PRIORITY_CLASS 32u
#define ABOVE_NORMAL_PRIORITY_CLASS 32768u
#define HIGH_PRIORITY_CLASS 128u
#define REALTIME_PRIORITY_CLASS 256u

// Error codes.
#define BASS_OK 0
#define BASS_ERROR_MEM 1
#define BASS_ERROR_FILEOPEN 2
#define BASS_ERROR_DRIVER 3
#define BASS_ERROR_HANDLE 4
#define BASS_ERROR_FORMAT 5
#define BASS_ERROR_POSITION 6
#define BASS_ERROR_INIT 7
#define BASS_ERROR_DEVICE 8
#define BASS_ERROR_NOPLAY 9
#define BASS_ERROR_DECODE 10
#define BASS_ERROR_NOTAVAIL 11
#define BASS_ERROR_FILEFORM 12
#define BASS_ERROR_CODEC 13
#define BASS_ERROR_ALREADY 14
#define BASS_ERROR_ILLPARAM 15
#define BASS_ERROR_ENDED 16
#define BASS_ERROR_ENCODER 17
#define BASS_ERROR_UNKNOWN (-1)

typedef struct RecordDeviceInfo {
  const char* name;    // UTF-8, valid for the life of the process
  const char* driver;
  DWORD flags;         // BASS_DEVICE_ENABLED, BASS_DEVICE_DEFAULT
} RecordDeviceInfo;

typedef struct ChannelInfo {
  DWORD freq;
  DWORD chans;
  DWORD flags;  // BASS_SAMPLE_FLOAT for float data, BASS_STREAM_DECODE for decode channels
} ChannelInfo;

typedef BOOL RECORDPROC(HRECORD handle, const void* buffer, DWORD length, void* user);
typedef void DSPPROC(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
typedef void SYNCPROC(HSYNC handle, DWORD channel, DWORD data, void* user);
typedef void ENCODEPROC(HENCODE handle, DWORD channel, const void* buffer, DWORD length, void* user);
typedef DWORD STREAMPROC(HSTREAM handle, void* buffer, DWORD length, void* user);

// Library, output device, plug-ins, errors.
DWORD BASS_GetVersion(void);
int BASS_ErrorGetCode(void);
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
BOOL BASS_Free(void);
HPLUGIN BASS_PluginLoad(const void* file, DWORD flags);

// Recording devices and capture.
BOOL BASS_RecordGetDeviceInfo(DWORD device, RecordDeviceInfo* info);
BOOL BASS_RecordInit(int device);
BOOL BASS_RecordSetDevice(DWORD device);
BOOL BASS_RecordFree(void);
HRECORD BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user);

// Streams.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user);
BOOL BASS_StreamFree(HSTREAM handle);

// Channels.
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelPause(DWORD handle);
BOOL BASS_ChannelStop(DWORD handle);
DWORD BASS_ChannelIsActive(DWORD handle);
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
BOOL BASS_ChannelGetInfo(DWORD handle, ChannelInfo* info);
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
HDSP BASS_ChannelSetDSP(DWORD handle, DSPPROC* proc, void* user, int priority);
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);
const char* BASS_ChannelGetTags(DWORD handle, DWORD tags);

// Encoders (PCM/ACM files, command-line processes, MP3, Opus).
HENCODE BASS_Encode_Start(DWORD handle, const void* cmdline, DWORD flags, ENCODEPROC* proc, void* user);
HENCODE BASS_Encode_StartACMFile(DWORD handle, const void* form, DWORD flags, const void* file);
BOOL BASS_Encode_Write(DWORD handle, const void* buffer, DWORD length);
DWORD BASS_Encode_IsActive(DWORD handle);
BOOL BASS_Encode_Stop(DWORD handle);
HENCODE BASS_Encode_MP3_StartFile(DWORD handle, const void* options, DWORD flags, const void* file);
HENCODE BASS_Encode_OPUS_StartFile(DWORD handle, const void* options, DWORD flags, const void* file);

// WMA encoding.
DWORD BASS_WMA_EncodeOpenFile(DWORD freq, DWORD chans, DWORD flags, DWORD bitrate, const void* file);
BOOL BASS_WMA_EncodeSetTag(DWORD handle, const void* tag, const void* value, DWORD form);
BOOL BASS_WMA_EncodeWrite(DWORD handle, const void* buffer, DWORD length);
BOOL BASS_WMA_EncodeClose(DWORD handle);
const DWORD* BASS_WMA_EncodeGetRates(DWORD freq, DWORD chans, DWORD flags);

// Extensions of our own.
// Splits a command line: unquoted blanks separate, a double quote toggles quoting and is
// removed, no escapes. Writes up to `maxArgs` pointers into `argv` (each a null-terminated
// UTF-16 string inside `storage`, which must hold at least as many char16_t as `cmd` plus one
// per argument). Returns the number of arguments, or (DWORD)-1 when they do not fit.
DWORD BASSX_SplitCommandLine(const char16_t* cmd, const char16_t** argv, DWORD maxArgs, char16_t* storage, DWORD storageLength);
// Starts a command-line encoder from an argv that is already split and substituted.
HENCODE BASSX_Encode_StartArgv(DWORD handle, const char16_t* const* argv, DWORD flags, ENCODEPROC* proc, void* user);
BOOL BASSX_Encode_SetPriorityClass(HENCODE handle, DWORD priorityClass);
// Decodes up to `length` bytes of a decode channel for its DSPs and encoders only: what
// BASS_ChannelGetData does, without handing the data out (same results and error codes).
// Samples that a WAV file holds as the channel delivers them (16-bit PCM) go to the encoders
// straight from the file while the channel has no DSP.
DWORD BASSX_ChannelFeedEncoders(DWORD handle, DWORD length);
// The number of floats BASS_ChannelGetData writes for an FFT length flag (0 when refused).
DWORD BASSX_DataFloatCount(DWORD length);

// Test-only calls: a recording device that delivers a known ramp, and fault switches.
// Never called by the product.
// Adds a recording device "Test ramp" after SDL's devices (the last number of the list). It
// delivers blocks of 10 ms in real time whose sample k of channel c is
// (int16_t)(start + k * chans + c), start counting every sample since the capture started
// (that value / 32768 in float).
BOOL BASSX_Test_AddRampRecordDevice(void);
// The next BASS_RecordStart with BASS_SAMPLE_FLOAT fails with FORMAT.
void BASSX_Test_FailNextFloatRecordStart(void);
// The next write of a file encoder (PCM, ACM, MP3, Opus, WMA) fails as on a full disk.
void BASSX_Test_FailNextFileWrite(void);
// The next BASS_Encode_Write or channel feed of an encoder fails and marks it dead.
void BASSX_Test_FailNextEncoderWrite(void);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif
