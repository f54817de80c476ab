// A stretch of an open file that an encoder takes as it stands, so that samples a file already
// holds in the encoder's format need not pass through this process's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vocamo::bass {

struct FileBytes {
  std::shared_ptr<const void> keep;  // holds the descriptor open while the bytes wait in a queue
  int fd = -1;
  uint64_t offset = 0;
  size_t length = 0;
};

}  // namespace vocamo::bass
