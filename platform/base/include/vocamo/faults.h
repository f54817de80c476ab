// Test-only fault injection for file writes. Tests arm it to prove that a failing write at any
// point leaves the user's file intact; nothing in the product arms it.
#pragma once

#include <cstdint>

namespace vocamo::faults {

// The n-th file write from now on (1 = the next one) fails with ENOSPC, and every later one too
// until Disarm(). Counts FileStream::Write, SetSize and Sync (fsync), and the rename of
// FileRewrite::Commit.
void FailFileWriteAt(int64_t n);
void Disarm();
// How many file writes ran since the last FailFileWriteAt/Disarm; lets a test find the number
// of write points of an operation before injecting at each of them.
int64_t FileWritesSeen();

// Called by the file layer before each write; true when this write must fail.
bool ShouldFailFileWrite();

}  // namespace vocamo::faults
