// Test-only fault injection for file writes. Tests arm it to prove that a failing write at any
// point leaves the user's file intact; nothing in the product arms it.
#pragma once

#include <cstdint>

namespace vocamo::faults {

// The n-th file write from now on (1 = the next one) fails with ENOSPC, and every later one too
// until Disarm(). Counts FileStream::Write, SetSize, Reserve and Sync (fsync), and the rename of
// FileRewrite::Commit.
void FailFileWriteAt(int64_t n);
// Only the n-th file write from now on fails; the ones after it succeed again, as with a
// transient error. Shows whether a caller writes again behind a failure it reported.
void FailOnlyFileWriteAt(int64_t n);
// A full disk: file writes, resizes and reservations that would reach past `offset` in their
// file fail with ENOSPC; a write that crosses it first writes the bytes before it.
void FillDiskAt(int64_t offset);
void Disarm();
// How many file writes ran since the last FailFileWriteAt/Disarm; lets a test find the number
// of write points of an operation before injecting at each of them.
int64_t FileWritesSeen();

// Called by the file layer before each write; true when this write must fail.
bool ShouldFailFileWrite();
// The end offset a write may reach in its file: INT64_MAX unless FillDiskAt is armed.
int64_t DiskFullAt();

}  // namespace vocamo::faults
