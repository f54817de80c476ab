// MPEG audio after a tag: the frame scan, the first frame header, the Xing/Info/VBRI header with
// the LAME extension, an APEv2 tag at the end, and the play time, sample count and bit rate
// derived from them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "container_walk.h"
#include "vocamo/bytes.h"
#include "vocamo/id3v1.h"
#include "vocamo/id3v2.h"
#include "vocamo/mpeg_header.h"
#include "vocamo/text.h"

namespace vocamo::id3 {

namespace {

using namespace containerwalk;

// The second byte of a candidate frame: the rest of the sync, and a version and a layer that
// are not reserved. Every legal frame passes: MPEG-1, 2 and 2.5, layers I to III, CRC or not.
bool AcceptedSecondByte(uint8_t b) {
  const uint32_t h = 0xFF000000u | (uint32_t(b) << 16);
  return (h >> 21) == 0x7FF && mpeg::VersionBits(h) != 1 && mpeg::LayerBits(h) != 0;
}

}  // namespace

int DecodeMPEGHeaderBytes(const uint8_t b[4], TMPEGHeader& info) {
  const uint32_t h = bytes::GetBE32(b);
  info.Header = h;
  static constexpr TMPEGVersion kVersions[4] = {tmpegv25, tmpegvUnknown, tmpegv2, tmpegv1};
  static constexpr TMPEGLayer kLayers[4] = {tmpeglUnknown, tmpegl3, tmpegl2, tmpegl1};
  info.Version = kVersions[(b[1] >> 3) & 3];
  info.Layer = kLayers[(b[1] >> 1) & 3];
  info.CRC = (b[1] & 1) == 0;
  // Free format reads as 65535 kbit/s; such frames are never valid.
  info.BitRate = mpeg::BitRateIndex(h) == 0 ? 65535 : mpeg::BitRateKbit(h);
  info.SampleRate = mpeg::SampleRate(h);
  info.Padding = (b[2] & 2) != 0;
  info._Private = (b[2] & 1) != 0;
  static constexpr TMPEGChannelMode kModes[4] = {tmpegcmStereo, tmpegcmJointStereo, tmpegcmDualChannel, tmpegcmMono};
  info.ChannelMode = kModes[b[3] >> 6];
  static constexpr TMPEGModeExtension kExtensions[4] = {tmpegmeNone, tmpegmeIntensity, tmpegmeMS, tmpegmeIntensityMS};
  info.ModeExtension = info.ChannelMode == tmpegcmJointStereo ? kExtensions[(b[3] >> 4) & 3] : tmpegmeNone;
  info.Copyrighted = (b[3] & 8) != 0;
  info.Original = (b[3] & 4) != 0;
  static constexpr TMPEGEmphasis kEmphasis[4] = {tmpegeNo, tmpege5015, tmpegeUnknown, tmpegeCCITJ17};
  info.Emphasis = kEmphasis[b[3] & 3];
  info.FrameSize = int(mpeg::FrameLength(h));
  return info.FrameSize;
}

int MPEGSamplesPerFrame(const TMPEGHeader& info) { return int(mpeg::SamplesPerFrame(info.Header)); }

int TID3v2Tag::DecodeMPEGHeader(vocamo::Stream& stream) {
  PositionKeeper keep(stream);
  uint8_t b[4];
  stream.ReadZeroed(b, 4);
  return int(mpeg::FrameLength(bytes::GetBE32(b)));
}

bool IsMPEGAudio(TID3v2Tag& tag, vocamo::Stream& stream) {
  const int64_t steps = std::max<int64_t>(0, int64_t(tag.MPEGSearchLength) + 1);
  const int64_t end = stream.Size();
  int64_t pos = stream.Position();
  // The walk reads through a window of the stream rather than a byte at a time; bytes past the
  // end of the stream count as zeros, as a short read gives them.
  int64_t start = pos;
  std::vector<uint8_t> window;
  auto byteAt = [&](int64_t p) {
    if (p < start || p - start >= int64_t(window.size())) {
      if (p >= end) return uint8_t(0);
      start = p;
      window.resize(size_t(std::min<int64_t>({end - p, 2 * steps + 2, 8192})));
      window.resize(ReadAt(stream, p, window.data(), window.size()));
      if (window.empty()) return uint8_t(0);
    }
    return window[size_t(p - start)];
  };
  for (int64_t step = 0; step < steps && pos < end;) {
    // Each byte that is not 255 costs one step: skip the run of them at once.
    byteAt(pos);
    if (pos < start || pos - start >= int64_t(window.size())) {
      ++pos;
      ++step;
      continue;
    }
    const uint8_t* at = window.data() + (pos - start);
    const size_t avail = size_t(std::min<int64_t>(int64_t(window.size()) - (pos - start), steps - step));
    const auto* sync = static_cast<const uint8_t*>(std::memchr(at, 255, avail));
    const size_t skipped = sync ? size_t(sync - at) : avail;
    pos += int64_t(skipped);
    step += int64_t(skipped);
    if (!sync) continue;
    ++step;
    if (AcceptedSecondByte(byteAt(pos + 1))) {
      stream.Seek(pos, SeekOrigin::Begin);
      int length = tag.DecodeMPEGHeader(stream);
      if (length > 0) {
        stream.Seek(pos + length, SeekOrigin::Begin);
        if (tag.DecodeMPEGHeader(stream) > 0) {
          stream.Seek(pos, SeekOrigin::Begin);
          return true;
        }
      }
    }
    pos += 2;
  }
  stream.Seek(pos, SeekOrigin::Begin);
  return false;
}

int GetAPEv2TagSize(vocamo::Stream& stream) {
  PositionKeeper keep(stream);
  const int64_t size = stream.Size();
  uint8_t tag[3];
  const bool id3v1 = size >= 128 && BytesAt(stream, size - 128, tag, 3) && std::memcmp(tag, "TAG", 3) == 0;
  uint8_t footer[32];
  if (!BytesAt(stream, size - (id3v1 ? 160 : 32), footer, 32) || std::memcmp(footer, "APETAGEX", 8) != 0) return 0;
  return int(bytes::GetLE32(footer + 12) & 0x7FFFFFFF);
}

namespace {

void ReadMPEGVBRInfo(TMPEGHeader& info, Stream& stream) {
  PositionKeeper keep(stream);
  info.VBR = false;
  info.FrameCount = 0;
  info.Quality = 0;
  info.Bytes = 0;
  int side = 0;
  if (info.Version == tmpegv1) side = info.ChannelMode == tmpegcmMono ? 17 : 32;
  else if (info.Version != tmpegvUnknown) side = info.ChannelMode == tmpegcmMono ? 9 : 17;
  if (info.ChannelMode == tmpegcmUnknown) side = 0;
  // A CRC-protected frame carries two more bytes before its side information.
  for (int64_t at : {info.Position + 4 + side, info.CRC ? info.Position + 6 + side : int64_t(-1)}) {
    if (at < 0) break;
    uint8_t x[156];
    ReadAt(stream, at, x, sizeof x);
    const bool xing = std::memcmp(x, "Xing", 4) == 0;
    if (!xing && std::memcmp(x, "Info", 4) != 0) continue;
    info.HasXing = xing;
    info.HasInfo = !xing;
    info.VBR = xing;
    const uint32_t flags = bytes::GetBE32(x + 4);
    size_t p = 8;
    if (flags & 1) info.FrameCount = bytes::GetBE32(x + p), p += 4;
    if (flags & 2) info.Bytes = bytes::GetBE32(x + p), p += 4;
    if (flags & 4) p += 100;
    if (flags & 8) info.Quality = bytes::GetBE32(x + p), p += 4;
    // The LAME extension: 9 version characters and 27 bytes.
    uint8_t l[36];
    ReadAt(stream, at + int64_t(p), l, sizeof l);
    info.EncoderShortVersionString = text::FromLatin1(std::span<const uint8_t>(l, 9));
    const uint8_t* e = l + 9;
    info.InfoTagRevision = e[0] >> 4;
    info.VBRMethod = e[0] & 15;
    info.LowpassFilterValue = e[1] * 100;
    std::memcpy(&info.PeakSignalSmplitude, e + 2, 4);
    std::memcpy(&info.RadioReplayGain, e + 6, 2);
    std::memcpy(&info.AudiophileReplayGain, e + 8, 2);
    info.EncodingFlags = e[10] >> 4;
    info.ATHType = e[10] & 15;
    info.ABROrMinimalBitrate = e[11];
    info.EncoderDelay = e[12] * 16 + (e[13] >> 4);
    info.EncoderPadding = (e[13] & 15) * 256 + e[14];
    info.Misc = e[15];
    info.MP3Gain = e[16];
    std::memcpy(&info.PresetAndSurroundInfo, e + 17, 2);
    std::memcpy(&info.MusicLength, e + 19, 4);
    std::memcpy(&info.MusicCRC, e + 23, 2);
    std::memcpy(&info.CRC16OfInfoTag, e + 25, 2);
    return;
  }
  uint8_t v[18];
  ReadAt(stream, info.Position + 36, v, sizeof v);
  if (std::memcmp(v, "VBRI", 4) == 0) {
    info.HasVBRI = true;
    info.VBR = true;
    info.Quality = bytes::GetBE16(v + 8);
    info.Bytes = bytes::GetBE32(v + 10);
    info.FrameCount = bytes::GetBE32(v + 14);
  }
}

}  // namespace

void ReadMPEGProperties(TID3v2Tag& tag, vocamo::Stream& stream) {
  PositionKeeper keep(stream);
  const int64_t first = stream.Position();
  {
    // The CBR play time leaves out an ID3v1 block and a Lyrics3 block in front of it.
    TID3v1Tag v1;
    tag.FID3v1Size = v1.LoadFromStream(stream) == 0 ? 128 + int64_t(v1.LyricsSize()) : 0;
  }
  tag.APEv2TagSize = GetAPEv2TagSize(stream);
  tag.MPEGInfo = TMPEGHeader();
  tag.MPEGInfo.Position = first;
  uint8_t b[4];
  ReadAt(stream, first, b, 4);
  DecodeMPEGHeaderBytes(b, tag.MPEGInfo);
  ReadMPEGVBRInfo(tag.MPEGInfo, stream);
  tag.FBitRate = 0;
  const double playTime = tag.MPEGInfo.VBR ? tag.PlayTime() : 0;
  if (playTime > 0) {
    double rate = std::trunc(double(stream.Size() - first - tag.APEv2TagSize) / (playTime * 125) + 0.5);
    tag.FBitRate = std::isfinite(rate) && rate > 0 && rate < 2147483647.0 ? int(rate) : 0;
  } else {
    tag.FBitRate = int(tag.MPEGInfo.BitRate);
  }
}

int64_t TID3v2Tag::SampleCount() {
  if (FSampleCount != 0) return FSampleCount;
  if (FSourceFileType == sftMPEG && MPEGInfo.FrameCount > 0) {
    // A short file may carry more delay and padding than samples.
    FSampleCount = std::max<int64_t>(
        0, MPEGInfo.FrameCount * MPEGSamplesPerFrame(MPEGInfo) - MPEGInfo.EncoderDelay - MPEGInfo.EncoderPadding);
    return FSampleCount;
  }
  return 0;
}

double TID3v2Tag::PlayTime() {
  if (FPlayTime != 0) return FPlayTime;
  double time = 0;
  if (UseTLENForPlaytime) {
    int64_t ms = 0;
    std::u16string tlen = GetUnicodeText(u"TLEN");
    if (!tlen.empty() && text::ToInt(tlen, ms)) time = double(ms) / 1000;
  }
  if (time == 0 && FSourceFileType == sftMPEG) {
    if (MPEGInfo.FrameCount > 0) {
      if (MPEGInfo.SampleRate != 0) time = double(SampleCount()) / MPEGInfo.SampleRate;
    } else if (FBitRate > 0) {
      time = double(FFileSize - MPEGInfo.Position - FID3v1Size - APEv2TagSize) / FBitRate * 8 / 1000;
    }
  }
  FPlayTime = time;
  return time;
}

double TID3v2Tag::GetFramePlayTime() const {
  if (FSourceFileType != sftMPEG) return 0;
  double t = MPEGInfo.SampleRate == 0 ? 0 : double(MPEGSamplesPerFrame(MPEGInfo)) / MPEGInfo.SampleRate;
  return t == 0 ? 0.026 : t;
}

}  // namespace vocamo::id3
