#include "vocamo/faults.h"

#include <atomic>

namespace vocamo::faults {

namespace {
std::atomic<int64_t> failAt{0};
std::atomic<int64_t> seen{0};
}  // namespace

void FailFileWriteAt(int64_t n) {
  seen = 0;
  failAt = n;
}

void Disarm() {
  failAt = 0;
  seen = 0;
}

int64_t FileWritesSeen() { return seen; }

bool ShouldFailFileWrite() {
  int64_t count = ++seen;
  int64_t at = failAt;
  return at > 0 && count >= at;
}

}  // namespace vocamo::faults
