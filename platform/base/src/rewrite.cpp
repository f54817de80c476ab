/*
 * Replaces a file by writing its new content to a temporary beside it and renaming that over the
 * target, so a reader of the name finds the old content or the new, not a mixture. Begin and
 * BeginStaged first run Probe, which resolves the target and records its owner, mode and time.
 * Begin then creates a temporary file under a pattern's name, while BeginStaged makes a folder for
 * writers that work by name. The caller fills the temporary and calls Commit, which syncs it, sets
 * its attributes and renames it. Destroying the object without a successful Commit removes the
 * temporary.
 */
#include "vocamo/rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <random>

#include "vocamo/faults.h"

namespace vocamo {

namespace fs = std::filesystem;

namespace {

// Random-name patterns give up after this many taken names; so does Begin for any pattern.
constexpr int kRandomAttempts = 100;
constexpr int kMaxAttempts = 1000;

// Draws from 0 to below - 1. The argument must be at least 1, since 0 would wrap the upper bound
// to the largest 64-bit value.
uint64_t RandomNumber(uint64_t below) {
  thread_local std::mt19937_64 generator = [] {
    uint32_t words[4];
    try {
      std::random_device device;
      for (auto& w : words) w = device();
    } catch (const std::exception&) {
      // Without a random device the seed mixes the clock, the process id and a stack address, so
      // names still tend to differ between processes.
      auto now = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
      words[0] = uint32_t(now);
      words[1] = uint32_t(now >> 32);
      words[2] = uint32_t(getpid());
      words[3] = uint32_t(uintptr_t(&now));
    }
    std::seed_seq seed(std::begin(words), std::end(words));
    return std::mt19937_64(seed);
  }();
  return std::uniform_int_distribution<uint64_t>(0, below - 1)(generator);
}

// The umask without changing it, which umask() alone cannot do safely in a threaded program.
mode_t CurrentUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return mode_t(mask);
  }
  // The customary umask, used when /proc cannot be read or has no Umask line.
  return 022;
}

// A rename survives a power loss only once the folder that holds the entry has been synced too.
void SyncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

FileRewrite::NamePattern FileRewrite::DotTmpPattern() {
  // For song.mp3, attempt 0 gives song.mp3.tmp and later ones names like song.mp3.004217.tmp. The
  // empty path after attempt 100 tells Begin to stop.
  return [](const fs::path& target, int attempt) -> fs::path {
    if (attempt == 0) return fs::path(target.native() + ".tmp");
    if (attempt > kRandomAttempts) return {};
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06u", unsigned(RandomNumber(1000000)));
    return fs::path(target.native() + "." + digits + ".tmp");
  };
}

FileRewrite::NamePattern FileRewrite::TildePattern() {
  // Gives song.mp3~ first, then song.mp3~1 up to song.mp3~99, in a fixed order.
  return [](const fs::path& target, int attempt) -> fs::path {
    if (attempt == 0) return fs::path(target.native() + "~");
    if (attempt > 99) return {};
    return fs::path(target.native() + "~" + std::to_string(attempt));
  };
}

FileRewrite::NamePattern FileRewrite::RandomSuffixPattern(std::string suffix) {
  // The target's extension is dropped before the suffix is added: song.mp3 with the suffix -new
  // gives a name like song-new18233.
  return [suffix = std::move(suffix)](const fs::path& target, int attempt) -> fs::path {
    if (attempt >= kRandomAttempts) return {};
    fs::path name = target;
    name.replace_extension();
    return fs::path(name.native() + suffix + std::to_string(RandomNumber(2147483647)));
  };
}

// Sets error only on failure; the callers store None once their temporary is in place. A target
// that does not exist passes only if the options allow it, and then existed_ keeps its initial
// value and original_ stays unset.
std::unique_ptr<FileRewrite> FileRewrite::Probe(const fs::path& target, Options options, Error& error) {
  std::unique_ptr<FileRewrite> rewrite(new FileRewrite);
  rewrite->options_ = options;
  struct stat st;
  std::error_code ec;
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      error = Error::NotRegularFile;
      return nullptr;
    }
    // Replacing the file a link points to keeps the link.
    rewrite->target_ = fs::canonical(target, ec);
    if (ec) {
      error = Error::TargetNotWritable;
      return nullptr;
    }
    // rename() would replace a read-only file in a writable folder; the probe refuses it.
    int fd = ::open(rewrite->target_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    // The path may have come to name something else since stat, so the type is checked again on
    // the open descriptor, and the attributes recorded below come from that same file.
    struct stat opened;
    if (fd < 0 || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      if (fd >= 0) ::close(fd);
      error = Error::TargetNotWritable;
      return nullptr;
    }
    int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    rewrite->original_ = std::make_unique<FileStream>(fd);
    rewrite->existed_ = true;
    rewrite->mode_ = uint32_t(opened.st_mode);
    rewrite->uid_ = opened.st_uid;
    rewrite->gid_ = opened.st_gid;
    rewrite->mtimeSec_ = opened.st_mtim.tv_sec;
    rewrite->mtimeNsec_ = opened.st_mtim.tv_nsec;
  } else {
    // Kept before lstat below can overwrite errno.
    int statError = errno;
    // A dangling link is not followed: the new file would replace the link itself.
    struct stat link;
    bool linkThere = ::lstat(target.c_str(), &link) == 0;
    if (statError != ENOENT || !options.targetMayBeMissing || linkThere) {
      error = linkThere && options.targetMayBeMissing ? Error::NotRegularFile : Error::TargetNotWritable;
      return nullptr;
    }
    // The file does not exist yet, so only its folder can be resolved. A bare name such as
    // song.mp3 has an empty parent and belongs to the current folder.
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    fs::path resolved = fs::canonical(folder, ec);
    if (ec || !target.has_filename()) {
      error = Error::CreateFailed;
      return nullptr;
    }
    rewrite->target_ = resolved / target.filename();
  }
  return rewrite;
}

bool FileRewrite::CreateTemporary(const fs::path& name) {
  // O_EXCL refuses a name that is already taken, even by a link. Mode 0600 keeps the unfinished
  // content from other users until Commit sets the final mode. On failure errno is left for Begin
  // to read.
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  temporary_ = name;
  output_ = std::make_unique<FileStream>(fd);
  temporaryExists_ = true;
  return true;
}

std::unique_ptr<FileRewrite> FileRewrite::Begin(const fs::path& target, const NamePattern& pattern, Options options,
                                                Error& error) {
  auto rewrite = Probe(target, options, error);
  if (!rewrite) return nullptr;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    fs::path name = pattern(rewrite->target_, attempt);
    if (name.empty()) break;
    if (rewrite->CreateTemporary(name)) {
      error = Error::None;
      return rewrite;
    }
    // Only a taken name is worth another try; other errors, such as a folder without write
    // permission, would come back for the next name as well.
    if (errno != EEXIST) break;
  }
  error = Error::CreateFailed;
  return nullptr;
}

std::unique_ptr<FileRewrite> FileRewrite::BeginStaged(const fs::path& target, const std::string& folderPrefix,
                                                      Options options, Error& error) {
  auto rewrite = Probe(target, options, error);
  if (!rewrite) return nullptr;
  // The staging folder lies beside the target because rename cannot move a file across file
  // systems. mkdtemp replaces the six X characters in place.
  std::string folder = (rewrite->target_.parent_path() / (folderPrefix + "XXXXXX")).string();
  if (::mkdtemp(folder.data()) == nullptr) {
    error = Error::CreateFailed;
    return nullptr;
  }
  rewrite->staging_ = folder;
  rewrite->temporary_ = rewrite->staging_ / rewrite->target_.filename();
  // Set although no file exists yet: Commit needs the flag to go on, and RemoveTemporary accepts
  // an unlink that finds nothing. output_ stays unset until Commit opens what the writers left.
  rewrite->temporaryExists_ = true;
  error = Error::None;
  return rewrite;
}

// After a successful Commit the flag is down and staging_ is empty, so nothing is removed here.
FileRewrite::~FileRewrite() {
  RemoveTemporary();
  if (!staging_.empty()) {
    std::error_code ec;
    fs::remove_all(staging_, ec);
  }
}

void FileRewrite::RemoveTemporary() {
  if (!temporaryExists_) return;
  ::unlink(temporary_.c_str());
  temporaryExists_ = false;
}

// Calling again after success returns None once more; after a failure the temporary is gone and
// the answer is WriteFailed. A change of owner refused with EPERM is tolerated, because an
// ordinary user cannot give a file away, and the new file then keeps the current user's ownership.
FileRewrite::Error FileRewrite::Commit() {
  if (committed_) return Error::None;
  if (!temporaryExists_) return Error::WriteFailed;
  auto fail = [this](Error e) {
    RemoveTemporary();
    return e;
  };
  if (!staging_.empty()) {
    // The writers wrote by name: commit the file they left there.
    int written = ::open(temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (written < 0) return fail(Error::WriteFailed);
    // The stream owns the descriptor from here on, so the failing returns below need not close it.
    output_ = std::make_unique<FileStream>(written);
    struct stat st;
    if (::fstat(written, &st) != 0 || !S_ISREG(st.st_mode)) return fail(Error::WriteFailed);
  } else if (output_->Failed()) {
    return fail(Error::WriteFailed);
  }
  int fd = output_->Descriptor();
  // The content must reach the disk before the rename, or a crash could leave the target's name on
  // an empty or partial file.
  if (!output_->Sync()) return fail(Error::WriteFailed);
  // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
  if (existed_ && ::fchown(fd, uid_, gid_) != 0 && errno != EPERM) return fail(Error::WriteFailed);
  // A new file gets the mode of a plain create: a umask of 022 gives 0644. An existing file passes
  // on its permission and special bits, with the file type masked off.
  mode_t mode = existed_ ? mode_t(mode_ & 07777) : mode_t(0666 & ~CurrentUmask());
  if (::fchmod(fd, mode) != 0) return fail(Error::WriteFailed);
  if (existed_ && options_.keepModificationTime) {
    // UTIME_OMIT leaves the access time alone, so only the modification time is carried over.
    struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(mtimeSec_), long(mtimeNsec_)}};
    if (::futimens(fd, times) != 0) return fail(Error::WriteFailed);
  }
  if (faults::ShouldFailFileWrite() || ::rename(temporary_.c_str(), target_.c_str()) != 0)
    return fail(Error::RenameFailed);
  // The temporary name no longer exists after the rename; lowering the flag keeps the destructor
  // from unlinking a file that might since have taken that name.
  temporaryExists_ = false;
  committed_ = true;
  if (!staging_.empty()) {
    std::error_code ec;
    fs::remove_all(staging_, ec);
    staging_.clear();
  }
  // The new content is in place; a failing folder sync cannot be undone and is not reported.
  SyncFolder(target_.parent_path());
  return Error::None;
}

std::optional<ModificationTime> ModificationTime::Read(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Seconds and nanoseconds are both kept, so Restore can put back the time without rounding it.
  ModificationTime time;
  time.sec_ = st.st_mtim.tv_sec;
  time.nsec_ = st.st_mtim.tv_nsec;
  return time;
}

bool ModificationTime::Restore(const fs::path& path) const {
  struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(sec_), long(nsec_)}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace vocamo
