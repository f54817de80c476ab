/*
 * Finds or makes a temporary folder that only the current user may enter, and reserves files with
 * random names in a given folder. PrivateTempFolder chooses its folder once per process through
 * MakePrivateTempFolder, and its result can be handed to ReserveTempFile. An empty path stands for
 * failure in each of these functions.
 */
#include "vocamo/tempfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <vector>

namespace vocamo {

namespace fs = std::filesystem;

namespace {

// Uses lstat so that a link under the expected name does not pass for the folder it points to.
bool IsPrivateFolder(const fs::path& folder) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0777) == 0700;
}

uint32_t RandomUpTo(uint32_t maxNumber) {
  thread_local std::mt19937 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937(seed);
  }();
  return std::uniform_int_distribution<uint32_t>(0, maxNumber)(generator);
}

}  // namespace

fs::path MakePrivateTempFolder(const fs::path& base) {
  const std::string name = "vocamo-" + std::to_string(::getuid());
  const fs::path fixed = base / name;
  if (::mkdir(fixed.c_str(), 0700) == 0) {
    // mkdir honours the umask, which may take bits away but never add them.
    ::chmod(fixed.c_str(), 0700);
  }
  // This also accepts a folder left by an earlier run. One with another owner or mode is left
  // alone, and mkdtemp makes a fresh name.
  if (IsPrivateFolder(fixed)) return fixed;
  std::string pattern = (base / (name + "-XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return {};
  return fs::path(buffer.data());
}

fs::path PrivateTempFolder() {
  // Settled at the first call: later changes of TMPDIR have no effect, and an empty path from a
  // failure is kept as well.
  static const fs::path folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    return MakePrivateTempFolder(tmp && *tmp ? fs::path(tmp) : fs::path("/tmp"));
  }();
  return folder;
}

fs::path ReserveTempFile(const fs::path& folder, const std::string& prefix, uint32_t maxNumber,
                         const std::string& extension) {
  if (folder.empty()) return {};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path candidate = folder / (prefix + std::to_string(RandomUpTo(maxNumber)) + extension);
    // Creating the file is what claims the name, since O_EXCL lets only one creator succeed. The
    // empty file stays, and removing it is left to the caller.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace vocamo
