/*
 * Turns UTF-16 names into paths, opens and removes recording files, copies a finished stream to
 * its target and splits encoder command lines into arguments. The open helpers pass their
 * descriptor through one check that admits regular files only and report failure as null. Copies
 * are written to a temporary file and committed only once their size matches the source. Nothing
 * here keeps state between calls except a random generator per thread.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <system_error>

#include "vocamo/bass.h"
#include "vocamo/rewrite.h"
#include "vocamo/text.h"

namespace vocamo::capturo {

namespace fs = std::filesystem;

namespace {

// Takes ownership of fd: it ends up in the returned stream or is closed here. A negative fd gives
// null, so the result of open can be passed straight in. Checking the open descriptor rather than
// the path means the file tested is the file used; a FIFO, for example, is turned away.
std::unique_ptr<vocamo::FileStream> WrapRegular(int fd) {
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<vocamo::FileStream>(fd);
}

std::string RandomName(const char* prefix) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  // The array holds 62 characters plus the terminating zero, so sizeof is 63 and the highest index
  // drawn is 61, the final '9'.
  std::uniform_int_distribution<int> pick(0, int(sizeof(kChars)) - 2);
  std::string name = prefix;
  for (int i = 0; i < 6; ++i) name += kChars[pick(generator)];
  return name;
}

void ReplaceAll(std::u16string& text, std::u16string_view what, const std::u16string& with) {
  // The search resumes behind the inserted text. Replacing {o} with a name that itself contains
  // {o} would otherwise never end.
  for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

bool ToPath(const std::u16string& name, fs::path& path) {
  if (name.empty()) return false;
  const std::string utf8 = vocamo::text::ToUtf8(name);
  // A name that does not survive the trip to UTF-8 and back, as can happen with an unpaired
  // surrogate, is refused rather than used as a different file name. path is left untouched on
  // failure.
  if (vocamo::text::FromUtf8(utf8) != name) return false;
  path = fs::path(utf8);
  return true;
}

std::u16string ToU16(const fs::path& path) { return vocamo::text::FromUtf8(path.string()); }

std::unique_ptr<vocamo::FileStream> OpenExistingFile(const fs::path& path) {
  // O_NOFOLLOW makes the open fail if the last path component is a symbolic link, and O_CLOEXEC
  // keeps the descriptor out of programs started later, such as command-line encoders.
  return WrapRegular(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
}

std::unique_ptr<vocamo::FileStream> CreateExclusiveFile(const fs::path& path) {
  // O_EXCL makes an existing name a failure, so nothing is overwritten; the new file is accessible
  // to its owner only.
  return WrapRegular(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

std::unique_ptr<vocamo::FileStream> CreateRecordingFile(const fs::path& path) {
  struct stat st;
  // lstat sees a link itself, so even a dangling one counts as existing and is then refused by
  // OpenExistingFile. An existing regular file is emptied in place and keeps its permissions and
  // hard links.
  if (lstat(path.c_str(), &st) != 0) return CreateExclusiveFile(path);
  auto file = OpenExistingFile(path);
  if (!file || !file->SetSize(0)) return nullptr;
  return file;
}

bool RemoveFile(const fs::path& path) {
  struct stat st;
  // A path that lstat cannot find counts as removed. A symbolic link is unlinked itself, not its
  // target, and directories are refused.
  if (lstat(path.c_str(), &st) != 0) return true;
  if (S_ISDIR(st.st_mode)) return false;
  return unlink(path.c_str()) == 0;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  struct stat sa, sb;
  // Comparing device and inode recognises hard and symbolic links to one file. A target that does
  // not exist yet gives false, which lets a conversion create it.
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool PublishCopy(vocamo::Stream& source, const fs::path& target, void (*onBlock)()) {
  vocamo::FileRewrite::Error error = vocamo::FileRewrite::Error::None;
  vocamo::FileRewrite::Options options;
  options.targetMayBeMissing = true;
  auto rewrite = vocamo::FileRewrite::Begin(
      target,
      [](const fs::path& resolved, int attempt) -> fs::path {
        // Attempts 0 to 99 each get a fresh random name in the target's own directory; after that
        // an empty path is returned.
        if (attempt >= 100) return {};
        return resolved.parent_path() / RandomName(".VocamoTMP-");
      },
      options, error);
  if (!rewrite || !source.SetPosition(0)) return false;
  std::vector<uint8_t> block(1 << 20);
  for (;;) {
    const size_t n = source.Read(block.data(), block.size());
    if (n == 0) break;
    if (!rewrite->Output().WriteBuffer(block.data(), n)) return false;
    if (onBlock) onBlock();
  }
  // The loop ends on a zero read whatever caused it, so a copy that stopped short is caught here,
  // before Commit.
  if (rewrite->Output().Size() != source.Size()) return false;
  return rewrite->Commit() == vocamo::FileRewrite::Error::None;
}

bool BuildEncoderArgv(const std::u16string& commandLine, const std::u16string& rate, const std::u16string& channels,
                      const std::u16string& bits, const std::u16string& output, std::vector<std::u16string>& args) {
  // Arguments need a separator between them, so "a b c" with 5 characters holds 3, and 5 / 2 + 2
  // leaves room for 4. The storage adds one terminator per possible argument.
  const DWORD maxArgs = DWORD(commandLine.size() / 2 + 2);
  std::vector<const char16_t*> argv(maxArgs);
  std::vector<char16_t> storage(commandLine.size() + maxArgs + 1);
  const DWORD count = BASSX_SplitCommandLine(commandLine.c_str(), argv.data(), maxArgs, storage.data(),
                                             DWORD(storage.size()));
  if (count == 0xFFFFFFFFu || count == 0) return false;
  args.clear();
  for (DWORD i = 0; i < count; ++i) {
    // Placeholders are filled in after splitting, so an output path with spaces or quotes stays a
    // single argument.
    std::u16string arg = argv[i];
    ReplaceAll(arg, u"{s}", rate);
    ReplaceAll(arg, u"{c}", channels);
    ReplaceAll(arg, u"{b}", bits);
    // The output name goes last, so a {s}, {c} or {b} that is part of the file name is not
    // replaced.
    ReplaceAll(arg, u"{o}", output);
    args.push_back(std::move(arg));
  }
  return true;
}

}  // namespace vocamo::capturo
