// One pass over a folder: every file's tags loaded, with the audio properties, by one reader.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vocamo::bench {

struct FolderPass {
  int files = 0;   // files the reader opened as audio with tags
  int fields = 0;  // fields it read in all
};

// The regular files of the folder, sorted by name.
std::vector<std::filesystem::path> FolderFiles(const std::filesystem::path& folder);
// "ttags": TTags::LoadFromFile; "taglib": TagLib::FileRef with average audio properties and its
// property map.
FolderPass LoadFolder(const std::string& reader, const std::vector<std::filesystem::path>& files);

}  // namespace vocamo::bench
