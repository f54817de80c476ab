// The library as a program binds it: loaded by file name and resolved by name, with only the
// records of CapturoDefs.h and no link to the library.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "vocamo/CapturoDefs.h"
#include "test_support.h"

namespace {

// Path of the built library under the build tree, a compile-time constant, so both dlopen and nm
// look at the same file.
const char* LibraryPath() { return VOCAMO_BINARY_DIR "/capturo/libCapturo.so"; }

// RTLD_LOCAL keeps the library's symbols out of the global scope, so lookups have to go through
// the handle from dlopen. The first loop uses EXPECT and therefore lists all missing names in one
// run.
TEST(CapturoBinding, LoadsByNameAndExportsTheThirteenFunctionsOnly) {
  void* library = dlopen(LibraryPath(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : kCapturoExportNames) EXPECT_NE(dlsym(library, name), nullptr) << name;

  auto create = reinterpret_cast<TCapturo_Create>(dlsym(library, "Capturo_Create"));
  auto getParams = reinterpret_cast<TCapturo_GetParams>(dlsym(library, "Capturo_GetParams"));
  auto setParams = reinterpret_cast<TCapturo_SetParams>(dlsym(library, "Capturo_SetParams"));
  auto progress = reinterpret_cast<TCapturo_Progress>(dlsym(library, "Capturo_Progress"));
  auto free = reinterpret_cast<TCapturo_Free>(dlsym(library, "Capturo_Free"));
  CapturoHandle h = create();
  ASSERT_NE(h, nullptr);
  TCapturoParams p{};
  ASSERT_EQ(getParams(h, &p), -1);
  EXPECT_EQ(p.NoOfChannels, 2);
  p.SampleRate = 22050;
  p.FileName = u"take.wav";
  ASSERT_EQ(setParams(h, p), -1);
  TCapturoParams back{};
  getParams(h, &back);
  EXPECT_EQ(back.SampleRate, 22050);
  EXPECT_EQ(std::u16string(back.FileName), u"take.wav");
  EXPECT_EQ(progress(h), 0);
  // The recorder must be freed before dlclose, since the resolved pointers lead nowhere once the
  // library is unmapped.
  EXPECT_EQ(free(h), -1);
  dlclose(library);

  const auto nm = vocamo::test::Run({"nm", "-D", "--defined-only", LibraryPath()});
  ASSERT_EQ(nm.exitCode, 0) << nm.errors;
  std::set<std::string> exported;
  std::istringstream lines(nm.output);
  // The symbol name follows the last blank of an nm line: "0000000000001139 T Capturo_Free" gives
  // "Capturo_Free". Comparing whole sets then catches extra exports as well as missing ones.
  for (std::string line; std::getline(lines, line);) exported.insert(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(exported, std::set<std::string>(std::begin(kCapturoExportNames), std::end(kCapturoExportNames)));
}

}  // namespace
