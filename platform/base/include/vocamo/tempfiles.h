// Temporary files of the program and its libraries: one private folder per user under the
// temporary folder, and names reserved by creating the file exclusively, so that no other user
// can predict, pre-create or redirect them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vocamo {

// "<$TMPDIR or /tmp>/vocamo-<uid>": used when it is a real folder (not a link) owned by the
// user with mode 0700; created so when missing; otherwise a fresh
// "<tmp>/vocamo-<uid>-XXXXXX" (mkdtemp). Decided once per process. Empty when nothing could be
// made.
std::filesystem::path PrivateTempFolder();
// The same decision for a given base folder (tests pass their own).
std::filesystem::path MakePrivateTempFolder(const std::filesystem::path& base);

// `folder` / (prefix + a random number 0...maxNumber + extension), reserved by creating the
// file empty with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600; a taken name draws again. The
// numbers come from a randomly seeded generator, so two processes draw different sequences.
// Empty after too many taken names or when the folder is not writable.
std::filesystem::path ReserveTempFile(const std::filesystem::path& folder, const std::string& prefix,
                                      uint32_t maxNumber, const std::string& extension);

}  // namespace vocamo
