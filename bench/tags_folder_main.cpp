// tags_folder_load <ttags|taglib> <folder>: loads the tags of every file of the folder and prints
// "files fields".
#include <cstdio>
#include <string>

#include "tags_folder_load.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tags_folder_load <ttags|taglib> <folder>\n");
    return 2;
  }
  vocamo::bench::FolderPass pass = vocamo::bench::LoadFolder(argv[1], vocamo::bench::FolderFiles(argv[2]));
  std::printf("%d %d\n", pass.files, pass.fields);
  return 0;
}
