// The encoder kinds and how each one starts. Every start returns nullptr with the error code
// set when it fails; nothing is left behind but the target file it may have created.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encoders/feed_encoder.h"

namespace vocamo::bass {

struct EncoderTarget {
  DWORD channel = 0;
  SampleFormat input;
  DWORD flags = 0;
  bool capture = false;  // fed by a recording channel: keep the file's header current
  // The frames a decode stream of known length still holds when the encoder starts: all that
  // can reach the encoder, since such a stream is read to its end and never past it.
  std::optional<uint64_t> frames;
};

// Work that needs the encoder's handle (a reader thread calling the ENCODEPROC) starts here,
// after the handle is registered.
class StartableEncoder : public FeedEncoder {
 public:
  using FeedEncoder::FeedEncoder;
  virtual void Begin() {}
};

// WAV (or RF64) through libsndfile. `subformat` is a libsndfile SF_FORMAT_* codec.
std::shared_ptr<StartableEncoder> StartSndfileEncoder(const EncoderTarget& target, int subformat,
                                                      const std::string& path);
// The libsndfile codec for a packed wave-format record, or 0 (error CODEC/FORMAT set).
int AcmSubformat(const uint8_t* form, const SampleFormat& input);

std::shared_ptr<StartableEncoder> StartProcessEncoder(const EncoderTarget& target,
                                                      const std::vector<std::string>& argv, ENCODEPROC* proc,
                                                      void* user);
// Sets the scheduling priority of a process encoder's process; false (HANDLE) for other kinds.
bool SetEncoderPriority(Encoder& encoder, DWORD priorityClass);

std::shared_ptr<StartableEncoder> StartMp3Encoder(const EncoderTarget& target, const std::u16string& options,
                                                  const std::string& path);
std::shared_ptr<StartableEncoder> StartOpusEncoder(const EncoderTarget& target, const std::u16string& options,
                                                   const std::string& path);

// The one command-line splitter: unquoted blanks separate, a double quote toggles quoting and
// is removed, there are no escapes.
std::vector<std::u16string> SplitCommandLine(std::u16string_view cmd);
// Splits option texts at blanks.
std::vector<std::u16string> SplitOptions(const std::u16string& options);
// A whole decimal number in 1..limit, or false.
bool ParseNumber(const std::u16string& text, long limit, long& value);

}  // namespace vocamo::bass
