/*
 * Lists a folder's files in a fixed order and loads their tags one by one through the chosen
 * reader, adding up files and fields so that callers can check that the readers found comparable
 * content.
 */
#include "tags_folder_load.h"

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <algorithm>

#include "vocamo/tags.h"

namespace vocamo::bench {

std::vector<std::filesystem::path> FolderFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // Directory iteration has no specified order; sorting gives both readers the same sequence.
  std::sort(files.begin(), files.end());
  return files;
}

FolderPass LoadFolder(const std::string& reader, const std::vector<std::filesystem::path>& files) {
  FolderPass pass;
  for (const auto& file : files) {
    if (reader == "ttags") {
      tags::TTags set;
      if (set.LoadFromFile(file) == 0 && set.Count() > 0) {
        ++pass.files;
        pass.fields += set.Count();
      }
    } else {
      TagLib::FileRef ref(file.c_str(), true, TagLib::AudioProperties::Average);
      if (!ref.isNull()) {
        TagLib::PropertyMap map = ref.file()->properties();
        if (!map.isEmpty()) {
          ++pass.files;
          // Counts keys, not values: two artists under one key add 1.
          pass.fields += int(map.size());
        }
      }
    }
  }
  return pass;
}

}  // namespace vocamo::bench
