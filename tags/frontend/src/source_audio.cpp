// The source audio attributes: the header readers first, then the format objects in load order.
#include "vocamo/source_audio.h"

#include <cmath>
#include <optional>

#include "vocamo/tags.h"

namespace vocamo::tags {
using namespace vocamo::id3;

namespace {

// Rounded to the nearest integer, ties to even; a value out of range (from a broken header)
// gives 0.
int64_t Rounded(double v) {
  // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. The limits lie just inside the
  // int64_t range, since casting a double beyond it is undefined; NaN fails both comparisons and
  // gives 0 too.
  double r = std::nearbyint(v);
  return r > -9.2e18 && r < 9.2e18 ? int64_t(r) : 0;
}

enum class Field { Channels, SamplesPerSec, BitsPerSample, SampleCount, BitRate };

// One format object's answer: a value (0 lets the walk go on) or a value that ends the walk.
struct Answer {
  int64_t value = 0;
  // True together with value 0 says that this object is the source but has no such figure, which
  // keeps the later objects from being asked.
  bool stop = false;
};

Answer Flac(const flac::TFlacTag& f, Field field) {
  switch (field) {
    case Field::Channels: return {f.Channels()};
    case Field::SamplesPerSec: return {f.SampleRate()};
    case Field::BitsPerSample: return {f.BitsPerSample()};
    case Field::SampleCount: return {f.SampleCount()};
    case Field::BitRate: return {f.Bitrate()};
  }
  return {};
}

Answer ID3v2(TID3v2Tag& t, Field field) {
  // The container type decides which info block is read; a type not listed here gives the empty
  // answer and the walk goes on.
  switch (t.SourceFileType()) {
    case sftMPEG:
      switch (field) {
        case Field::Channels:
          // MPEG stores a channel mode, not a count, so the mode is mapped: mono is 1, the three
          // two-channel modes are 2, and another value lets the walk go on.
          switch (t.MPEGInfo.ChannelMode) {
            case tmpegcmMono: return {1};
            case tmpegcmDualChannel:
            case tmpegcmJointStereo:
            case tmpegcmStereo: return {2};
            default: return {};
          }
        case Field::SamplesPerSec: return {t.MPEGInfo.SampleRate};
        // MPEG audio has no fixed sample depth. A known sample rate, say 44100, makes the answer 0
        // final; with rate 0 the walk goes on.
        case Field::BitsPerSample: return {0, t.MPEGInfo.SampleRate != 0};
        case Field::SampleCount: return {t.SampleCount()};
        case Field::BitRate: return {t.BitRate()};
      }
      return {};
    case sftWAVE:
    case sftRF64:
      switch (field) {
        case Field::Channels: return {t.WAVInfo.Channels};
        case Field::SamplesPerSec: return {t.WAVInfo.SamplesPerSec};
        case Field::BitsPerSample: return {t.WAVInfo.BitsPerSample};
        case Field::SampleCount: return {t.SampleCount()};
        case Field::BitRate: return {t.BitRate()};
      }
      return {};
    case sftAIFF:
      switch (field) {
        case Field::Channels: return {t.AIFFInfo.Channels};
        case Field::SamplesPerSec: return {Rounded(t.AIFFInfo.SampleRate)};
        case Field::BitsPerSample: return {t.AIFFInfo.SampleSize};
        case Field::SampleCount: return {t.AIFFInfo.SampleFrames};
        case Field::BitRate: return {t.BitRate()};
      }
      return {};
    case sftDSF:
      switch (field) {
        case Field::Channels: return {t.DSFInfo.ChannelNumber};
        case Field::SamplesPerSec: return {t.DSFInfo.SamplingFrequency};
        case Field::BitsPerSample: return {t.DSFInfo.BitsPerSample};
        case Field::SampleCount: return {int64_t(t.DSFInfo.SampleCount)};
        case Field::BitRate: return {t.DSFInfo.BitRate()};
      }
      return {};
    case sftDFF:
      switch (field) {
        case Field::Channels: return {t.DFFInfo.ChannelNumber};
        case Field::SamplesPerSec: return {t.DFFInfo.SampleRate};
        case Field::BitsPerSample: return {1, true};
        case Field::SampleCount: return {int64_t(t.DFFInfo.SampleCount)};
        case Field::BitRate: return {t.DFFInfo.BitRate};
      }
      return {};
    default:
      return {};
  }
}

Answer Ogg(const ogg::TOpusTag& o, Field field) {
  const ogg::TFileInfo& info = o.Info;
  if (o.Format == ogg::ofOpus) {
    switch (field) {
      case Field::Channels: return {info.OpusParameters.ChannelCount};
      case Field::SamplesPerSec: return {info.OpusParameters.SampleRate};
      case Field::BitsPerSample: return {0, info.OpusParameters.ChannelCount != 0};
      case Field::SampleCount: return {info.SampleCount};
      case Field::BitRate: return {info.BitRate};
    }
  } else if (o.Format == ogg::ofVorbis) {
    switch (field) {
      case Field::Channels: return {info.VorbisParameters.ChannelMode};
      case Field::SamplesPerSec: return {info.VorbisParameters.SampleRate};
      case Field::BitsPerSample: return {0, info.VorbisParameters.ChannelMode != 0};
      case Field::SampleCount: return {info.SampleCount};
      // Final even at 0: in the Vorbis branch no later object is asked for the bit rate, while
      // Opus above lets a 0 pass.
      case Field::BitRate: return {info.BitRate, true};
    }
  }
  return {};
}

Answer Wav(const wav::TWAVTag& w, Field field) {
  switch (field) {
    case Field::Channels: return {w.Attributes.Channels};
    case Field::SamplesPerSec: return {w.Attributes.SamplesPerSec};
    case Field::BitsPerSample: return {w.Attributes.BitsPerSample};
    case Field::SampleCount: return {int64_t(w.SampleCount)};
    case Field::BitRate: return {w.BitRate};
  }
  return {};
}

Answer MP4(const mp4::TMP4Tag& m, Field field) {
  switch (field) {
    case Field::Channels: return {m.AudioChannelCount};
    case Field::SamplesPerSec: return {m.AudioSampleRate};
    case Field::BitsPerSample: return {m.AudioResolution};
    case Field::SampleCount: return {};
    // A non-zero mdatAtomSize makes the answer final, so a bit rate of 0 is then reported as it is
    // instead of being looked for further on.
    case Field::BitRate: return {m.BitRate, m.mdatAtomSize != 0};
  }
  return {};
}

Answer WMA(const wma::TWMATag& w, Field field) {
  switch (field) {
    case Field::SampleCount: return {w.NumberOfFrames()};
    case Field::BitRate: return {w.BitRate()};
    default: return {};
  }
}

int64_t Walk(TTags& set, Field field) {
  // The first hit in TagLoadPriority wins, so changing that order can change the audio attributes
  // too. If Flac answers {0, false} and ID3v2 {2, false}, the channel count is 2 and nothing after
  // ID3v2 is asked. ttAPEv2, ttID3v1 and ttNone have no case below and leave the empty answer.
  for (TTagType type : set.TagLoadPriority) {
    Answer a;
    switch (type) {
      case ttFlac: a = Flac(*set.FlacTag, field); break;
      case ttID3v2: a = ID3v2(*set.ID3v2Tag, field); break;
      case ttOpusVorbis: a = Ogg(*set.OggVorbisAndOpusTag, field); break;
      case ttWAV: a = Wav(*set.WAVTag, field); break;
      case ttMP4: a = MP4(*set.MP4Tag, field); break;
      case ttWMA: a = WMA(*set.WMATag, field); break;
      default: break;
    }
    if (a.stop || a.value != 0) return a.value;
  }
  return 0;
}

// The readers' answer, or nothing when none is present or the present ones say "go on".
std::optional<int64_t> FromReaders(const TSourceAudioAttributes& s, Field field) {
  if (const TWAVPackfile* w = s.WAVPackAttributes.get()) {
    switch (field) {
      case Field::Channels: return w->Channels();
      case Field::SamplesPerSec: return w->SampleRate();
      // A depth of 0 falls out of the switch to the next reader, and from the last one to the
      // walk; the other fields return at once, even with 0.
      case Field::BitsPerSample:
        if (w->Bits() != 0) return w->Bits();
        break;
      case Field::SampleCount: return w->Samples();
      case Field::BitRate: return Rounded(w->Bitrate());
    }
  }
  if (const TMPEGplus* m = s.MusePackAttributes.get()) {
    switch (field) {
      // A count of 0 is taken as stereo, so this reader's channel answer is never 0.
      case Field::Channels: return m->ChannelCount() != 0 ? m->ChannelCount() : 2;
      case Field::SamplesPerSec: return m->SampleRate();
      case Field::BitsPerSample: return 0;
      case Field::SampleCount: return m->SampleCount();
      case Field::BitRate: return m->BitRate();
    }
  }
  if (const TMonkey* a = s.MonkeyAttributes.get()) {
    switch (field) {
      case Field::Channels: return a->Channels();
      case Field::SamplesPerSec: return a->SampleRate();
      case Field::BitsPerSample:
        if (a->Bits() != 0) return a->Bits();
        break;
      case Field::SampleCount: return a->TotalSamples();
      case Field::BitRate: return Rounded(a->Bitrate());
    }
  }
  return std::nullopt;
}

int64_t Get(const TSourceAudioAttributes& s, Field field) {
  // An empty optional and a 0 differ: Musepack's depth of 0 ends the search here, while an empty
  // optional sends the question to the walk. Without a Parent there is no walk and the result is
  // 0.
  if (auto v = FromReaders(s, field)) return *v;
  return s.Parent ? Walk(*s.Parent, field) : 0;
}

}  // namespace

// Nothing is stored: each getter asks again and, where its type is smaller, narrows the 64-bit
// result.
uint16_t TSourceAudioAttributes::Channels() const { return uint16_t(Get(*this, Field::Channels)); }
uint32_t TSourceAudioAttributes::SamplesPerSec() const { return uint32_t(Get(*this, Field::SamplesPerSec)); }
uint16_t TSourceAudioAttributes::BitsPerSample() const { return uint16_t(Get(*this, Field::BitsPerSample)); }
int64_t TSourceAudioAttributes::SampleCount() const { return Get(*this, Field::SampleCount); }
int TSourceAudioAttributes::BitRate() const { return int(Get(*this, Field::BitRate)); }

// The order here is fixed and does not follow TagLoadPriority. A present reader ends the search
// even with duration 0. Among the format objects the first non-zero time wins, and the ID3v2
// object is asked by container type: MPEG before WMA, the others after it.
double TSourceAudioAttributes::PlayTime() const {
  if (WAVPackAttributes) return WAVPackAttributes->Duration();
  if (MusePackAttributes) return MusePackAttributes->Duration();
  if (MonkeyAttributes) return MonkeyAttributes->Duration();
  if (!Parent) return 0;
  TTags& set = *Parent;
  if (set.FlacTag->Valid() && set.FlacTag->Playtime() != 0) return set.FlacTag->Playtime();
  if (set.OggVorbisAndOpusTag->Info.PlayTime != 0) return set.OggVorbisAndOpusTag->Info.PlayTime;
  if (set.WAVTag->PlayTime != 0) return set.WAVTag->PlayTime;
  if (set.MP4Tag->Playtime != 0) return set.MP4Tag->Playtime;
  TID3v2Tag& v2 = *set.ID3v2Tag;
  const TSourceFileType type = v2.SourceFileType();
  if (type == sftMPEG && v2.PlayTime() != 0) return v2.PlayTime();
  // Milliseconds here, seconds in the result: 1500 gives 1.5, and the conversion to double keeps
  // the fraction.
  if (set.WMATag->Duration() != 0) return double(set.WMATag->Duration()) / 1000;
  if ((type == sftWAVE || type == sftRF64) && v2.PlayTime() != 0) return v2.PlayTime();
  if (type == sftAIFF && v2.PlayTime() != 0) return std::nearbyint(v2.PlayTime());
  if (type == sftDSF && v2.DSFInfo.PlayTime != 0) return v2.DSFInfo.PlayTime;
  if (type == sftDFF && v2.DFFInfo.PlayTime != 0) return v2.DFFInfo.PlayTime;
  return 0;
}

// Once the readers are gone, Get and PlayTime fall back to the format objects. TTags::Clear calls
// this, so a reader made for one file does not answer for the next.
void TSourceAudioAttributes::FreeReaders() {
  WAVPackAttributes.reset();
  MusePackAttributes.reset();
  MonkeyAttributes.reset();
}

}  // namespace vocamo::tags
