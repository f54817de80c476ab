/*
 * Process-wide atomics hold an armed fault, either a failing write number or a disk end, which the
 * stream and rewrite code asks about before changing a file.
 */
#include "vocamo/faults.h"

#include <atomic>

namespace vocamo::faults {

namespace {
std::atomic<int64_t> failAt{0};
std::atomic<bool> onlyOnce{false};
std::atomic<int64_t> seen{0};
std::atomic<int64_t> diskEnd{INT64_MAX};
}  // namespace

void FailFileWriteAt(int64_t n) {
  seen = 0;
  onlyOnce = false;
  failAt = n;
}

void FailOnlyFileWriteAt(int64_t n) {
  seen = 0;
  onlyOnce = true;
  failAt = n;
}

void FillDiskAt(int64_t offset) { diskEnd = offset; }

void Disarm() {
  failAt = 0;
  onlyOnce = false;
  seen = 0;
  diskEnd = INT64_MAX;
}

int64_t FileWritesSeen() { return seen; }

bool ShouldFailFileWrite() {
  int64_t count = ++seen;
  int64_t at = failAt;
  // Armed with 3, the lasting form fails calls 3, 4, 5 and on, the single form call 3 alone; 0
  // means disarmed.
  return at > 0 && (onlyOnce ? count == at : count >= at);
}

int64_t DiskFullAt() { return diskEnd; }

}  // namespace vocamo::faults
