// WAV, RF64, AIFF and FLAC through libsndfile's virtual I/O.
#include <sndfile.h>

#include <cstdio>
#include <cstring>

#include "streams/decoder.h"
#include "vocamo/bytes.h"

namespace vocamo::bass {

namespace {

sf_count_t VioLength(void* user) { return static_cast<sf_count_t>(static_cast<Cursor*>(user)->Size()); }
sf_count_t VioSeek(sf_count_t offset, int whence, void* user) { return static_cast<Cursor*>(user)->SeekTell(offset, whence); }
sf_count_t VioRead(void* ptr, sf_count_t count, void* user) {
  return static_cast<sf_count_t>(static_cast<Cursor*>(user)->Read(ptr, static_cast<size_t>(count)));
}
sf_count_t VioWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t VioTell(void* user) { return static_cast<sf_count_t>(static_cast<Cursor*>(user)->Tell()); }

SF_VIRTUAL_IO gVio = {VioLength, VioSeek, VioRead, VioWrite, VioTell};

void PutText(std::string& out, const char* text, size_t size) {
  size_t n = strnlen(text, size);
  out.append(text, n);
  out.append(size - n, '\0');
}
// A chunk's closing text of `declared` bytes, no more than the field holds and up to a NUL.
void PutTail(std::string& out, const char* text, size_t declared, size_t capacity) {
  out.append(text, strnlen(text, declared < capacity ? declared : capacity));
}

class SndfileDecoder : public Decoder {
 public:
  explicit SndfileDecoder(const std::shared_ptr<ByteSource>& source) : cursor_(source) {}
  ~SndfileDecoder() override {
    if (file_) sf_close(file_);
  }

  bool Open() {
    SF_INFO info{};
    file_ = sf_open_virtual(&gVio, SFM_READ, &info, &cursor_);
    if (!file_) return false;
    int sub = info.format & SF_FORMAT_SUBMASK;
    // 8- and 16-bit data read as 16-bit are exact; everything wider or float goes as float.
    bool wide = !(sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8);
    if (!Describe(info.samplerate, info.channels, info.frames, wide)) return false;
    major_ = info.format & SF_FORMAT_TYPEMASK;
    return true;
  }

  size_t Read(void* out, size_t frames) override {
    sf_count_t n = float_ ? sf_readf_float(file_, static_cast<float*>(out), static_cast<sf_count_t>(frames))
                          : sf_readf_short(file_, static_cast<short*>(out), static_cast<sf_count_t>(frames));
    return n > 0 ? static_cast<size_t>(n) : 0;
  }

  bool Seek(uint64_t frame) override { return sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) >= 0; }

  void Tags(TagBlocks& tags) override {
    if (major_ != SF_FORMAT_WAV && major_ != SF_FORMAT_RF64 && major_ != SF_FORMAT_WAVEX) return;
    static const struct {
      int id;
      const char* name;
    } kInfo[] = {{SF_STR_TITLE, "INAM"},    {SF_STR_ARTIST, "IART"},      {SF_STR_COPYRIGHT, "ICOP"},
                 {SF_STR_SOFTWARE, "ISFT"}, {SF_STR_COMMENT, "ICMT"},     {SF_STR_DATE, "ICRD"},
                 {SF_STR_ALBUM, "IPRD"},    {SF_STR_TRACKNUMBER, "ITRK"}, {SF_STR_GENRE, "IGNR"}};
    std::string info;
    for (const auto& e : kInfo) {
      if (const char* v = sf_get_string(file_, e.id)) {
        info += e.name;
        info += '=';
        info += v;
        info += '\0';
      }
    }
    if (!info.empty()) tags[BASS_TAG_RIFF_INFO] = info + '\0';

    SF_BROADCAST_INFO bext{};
    if (sf_command(file_, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE) {
      std::string b;
      PutText(b, bext.description, 256);
      PutText(b, bext.originator, 32);
      PutText(b, bext.originator_reference, 32);
      PutText(b, bext.origination_date, 10);
      PutText(b, bext.origination_time, 8);
      bytes::AppendLE32(b, bext.time_reference_low);
      bytes::AppendLE32(b, bext.time_reference_high);
      bytes::AppendLE16(b, static_cast<uint16_t>(bext.version));
      b.append(bext.umid, 64);
      bytes::AppendLE16(b, static_cast<uint16_t>(bext.loudness_value));
      bytes::AppendLE16(b, static_cast<uint16_t>(bext.loudness_range));
      bytes::AppendLE16(b, static_cast<uint16_t>(bext.max_true_peak_level));
      bytes::AppendLE16(b, static_cast<uint16_t>(bext.max_momentary_loudness));
      bytes::AppendLE16(b, static_cast<uint16_t>(bext.max_shortterm_loudness));
      b.append(180, '\0');
      PutTail(b, bext.coding_history, bext.coding_history_size, sizeof bext.coding_history);
      tags[BASS_TAG_RIFF_BEXT] = b + '\0';
    }

    SF_CART_INFO cart{};
    if (sf_command(file_, SFC_GET_CART_INFO, &cart, sizeof cart) == SF_TRUE) {
      std::string c;
      PutText(c, cart.version, 4);
      for (const char* f : {cart.title, cart.artist, cart.cut_id, cart.client_id, cart.category, cart.classification, cart.out_cue})
        PutText(c, f, 64);
      PutText(c, cart.start_date, 10);
      PutText(c, cart.start_time, 8);
      PutText(c, cart.end_date, 10);
      PutText(c, cart.end_time, 8);
      PutText(c, cart.producer_app_id, 64);
      PutText(c, cart.producer_app_version, 64);
      PutText(c, cart.user_def, 64);
      bytes::AppendLE32(c, static_cast<uint32_t>(cart.level_reference));
      for (const auto& t : cart.post_timers) {
        PutText(c, t.usage, 4);
        bytes::AppendLE32(c, static_cast<uint32_t>(t.value));
      }
      c.append(276, '\0');
      PutText(c, cart.url, 1024);
      PutTail(c, cart.tag_text, cart.tag_text_size, sizeof cart.tag_text);
      tags[BASS_TAG_RIFF_CART] = c + '\0';
    }
  }

 private:
  Cursor cursor_;
  SNDFILE* file_ = nullptr;
  int major_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> OpenSndfile(const std::shared_ptr<ByteSource>& source) {
  return OpenAs<SndfileDecoder>(source);
}

bool HaveFlacDecoder() {
  SF_INFO info{};
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  info.channels = 2;
  info.samplerate = 44100;
  return sf_format_check(&info) == SF_TRUE;
}

}  // namespace vocamo::bass
