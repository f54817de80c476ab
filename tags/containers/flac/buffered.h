// The seam through which a Buffered read goes. The ID3 library's TBufferedStream takes this
// place once it is part of the build; until then the reads go to the stream itself, which the
// block reader already reads in whole blocks rather than byte by byte.
#pragma once

#include "vocamo/stream.h"

namespace vocamo::flac {

class BufferedReader {
 public:
  BufferedReader(vocamo::Stream& stream, bool /*buffered*/) : stream_(stream) {}
  vocamo::Stream& Stream() { return stream_; }

 private:
  vocamo::Stream& stream_;
};

}  // namespace vocamo::flac
