// Paths and files of the recorder: UTF-16 names from the interface, exclusive creation of the
// files it makes, and publishing a finished conversion output over its target.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vocamo/stream.h"

namespace vocamo::capturo {

// Converts a UTF-16 file name; false for an empty name or text that is no valid UTF-16.
bool ToPath(const std::u16string& name, std::filesystem::path& path);
std::u16string ToU16(const std::filesystem::path& path);

// An existing regular file opened for reading and writing (links are not followed).
std::unique_ptr<vocamo::FileStream> OpenExistingFile(const std::filesystem::path& path);
// A new file created exclusively with mode 0600.
std::unique_ptr<vocamo::FileStream> CreateExclusiveFile(const std::filesystem::path& path);
// A recording file that starts empty: an existing regular file (the name reserved by the
// caller) is truncated, a missing one is created exclusively.
std::unique_ptr<vocamo::FileStream> CreateRecordingFile(const std::filesystem::path& path);
// Removes a file or link if present; false only when one is there and stays.
bool RemoveFile(const std::filesystem::path& path);

// True when both names reach the same existing file (hard and symbolic links included).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Copies `source` over `target` through the safe rewrite: the target changes only when the
// whole copy is in place. `onBlock` runs after every block (the event pump).
bool PublishCopy(vocamo::Stream& source, const std::filesystem::path& target, void (*onBlock)());

// Replaces every "{s}", "{c}", "{b}" and "{o}" (in this order, case-sensitive) inside each
// argument of a split command line.
bool BuildEncoderArgv(const std::u16string& commandLine, const std::u16string& rate, const std::u16string& channels,
                      const std::u16string& bits, const std::u16string& output, std::vector<std::u16string>& args);

}  // namespace vocamo::capturo
