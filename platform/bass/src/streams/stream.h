// The base of file streams and user streams: channels made by BASS_StreamCreate*, freed by
// BASS_StreamFree (recording channels are freed by BASS_ChannelStop / BASS_RecordFree instead).
#pragma once

#include "core/channel.h"

namespace vocamo::bass {

class Stream : public Channel {
 public:
  using Channel::Channel;
};

}  // namespace vocamo::bass
