/*
 * Builds small audio and picture files with command line encoders, then lets other programs judge
 * and read them, so that tests can hold the tag code against independent readers. A fixture whose
 * program fails records a test failure and still returns its path, while the validators hand back
 * their complaints as text. The mutagen readers share one helper that carries names and values
 * through an escaped line format. CheckCorpusSaves joins the parts: it loads, copies, saves, reads
 * back and compares the decoded audio. Unwritable changes a file on disk for as long as the guard
 * lives.
 */
#include "oggflac_fixtures.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "test_support.h"

namespace vocamo::oggtest {

namespace fs = std::filesystem;
using test::Run;

namespace {

// The cast matters because toupper is undefined for negative values, which the bytes of non-ASCII
// UTF-8 text are where char is signed.
std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Lines that report a problem (WARNING/ERROR), apart from a hole at the very start when asked.
std::string Problems(const std::string& output, bool allowLeadingHole) {
  std::istringstream in(output);
  std::string line, problems;
  while (std::getline(in, line)) {
    // "rror" catches both "Error" and "error", whatever comes before it on the line.
    bool bad = line.find("WARNING") != std::string::npos || line.find("ERROR") != std::string::npos ||
               line.find("Warning") != std::string::npos || line.find("rror") != std::string::npos;
    if (allowLeadingHole && line.find("Hole in data") != std::string::npos) bad = false;
    if (bad) problems += line + "\n";
  }
  return problems;
}

// With outputMatters false only the exit code counts. That suits a tool that prints the tags
// themselves, where a title holding the word "error" would look like a complaint.
std::string Check(const std::vector<std::string>& argv, bool allowLeadingHole, bool outputMatters = true) {
  test::RunResult r = Run(argv);
  std::string problems = outputMatters ? Problems(r.output + r.errors, allowLeadingHole) : std::string();
  // ogginfo and opusinfo exit 1 on the expected hole of a kept ID3v2 tag as well.
  bool onlyHole = allowLeadingHole && problems.empty() && (r.output + r.errors).find("Hole in data") != std::string::npos;
  // A non-zero exit is forgiven only when the hole was reported and no other line was bad. The
  // quoted output stops at 2000 bytes to keep the failure message readable.
  if (r.exitCode != 0 && !onlyHole)
    problems += argv[0] + " exit " + std::to_string(r.exitCode) + ": " + (r.output + r.errors).substr(0, 2000);
  return problems.empty() ? std::string() : argv[0] + ": " + problems;
}

// Runs a mutagen script that prints "name\tvalue" lines (values with \n escaped).
std::vector<std::pair<std::string, std::string>> MutagenLines(const fs::path& file, const std::string& body,
                                                              bool* loaded = nullptr) {
  // Backslashes are doubled before line breaks are escaped. In the other order the backslash of a
  // fresh \n would be doubled too, and the loop below would give back a backslash and an n instead
  // of a line break.
  std::string script =
      "import sys, mutagen, base64\n"
      "from mutagen.flac import Picture\n"
      "f = mutagen.File(sys.argv[1])\n"
      "def out(k, v):\n"
      "    print(k + '\\t' + v.replace('\\\\', '\\\\\\\\').replace('\\n', '\\\\n').replace('\\r', '\\\\r'))\n" +
      body;
  test::RunResult r = Run({test::kPython, "-c", script, file.string()});
  // A caller that passes `loaded` decides for itself what an unreadable file means; for the others
  // a failed script is a test failure. mutagen.File gives None for a type it does not know, and
  // f.tags then raises, so that case ends with a non-zero exit as well.
  if (loaded)
    *loaded = r.exitCode == 0;
  else
    EXPECT_EQ(r.exitCode, 0) << r.errors;
  std::vector<std::pair<std::string, std::string>> lines;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string value, raw = line.substr(tab + 1);
    // Undoes the script's escaping from left to right, taking the character after a backslash
    // together with it. The four characters a, backslash, n, b become a, line break, b, and a
    // doubled backslash becomes one.
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) {
        char c = raw[++i];
        value += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
      } else {
        value += raw[i];
      }
    }
    lines.emplace_back(line.substr(0, tab), value);
  }
  return lines;
}

}  // namespace

// Sox runs without dither (-D), so random noise does not make two runs differ. The name is fixed,
// so a second call in the same directory replaces the first tone.
fs::path MakeWav(const fs::path& dir, double seconds, int rate, int channels) {
  fs::path wav = dir / "tone.wav";
  test::RunResult r = Run({"sox", "-D", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16",
                           wav.string(), "synth", std::to_string(seconds), "sine", "440", "vol", "0.5"});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  return wav;
}

fs::path MakePng(const fs::path& dir, const std::string& name, int width, int height) {
  fs::path png = dir / name;
  std::string size = std::to_string(width) + "x" + std::to_string(height);
  test::RunResult r = Run({"convert", "-size", size, "plasma:fractal", "-seed", "7", png.string()});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  return png;
}

// Each comment travels as one NAME=value argument, so spaces and further equals signs in the value
// need no quoting. `extra` comes before the file names for each encoder, and the encoders differ
// in whether input or output is named first.
fs::path Encode(const fs::path& wav, Codec codec, const fs::path& out, const Comments& comments,
                const std::vector<std::string>& extra) {
  std::vector<std::string> argv;
  switch (codec) {
    case Codec::Opus:
      argv = {"opusenc", "--quiet"};
      for (auto& [k, v] : comments) argv.insert(argv.end(), {"--comment", k + "=" + v});
      argv.insert(argv.end(), extra.begin(), extra.end());
      argv.insert(argv.end(), {wav.string(), out.string()});
      break;
    case Codec::Vorbis:
      argv = {"oggenc", "-Q", "-q", "1"};
      for (auto& [k, v] : comments) argv.insert(argv.end(), {"-c", k + "=" + v});
      argv.insert(argv.end(), extra.begin(), extra.end());
      argv.insert(argv.end(), {"-o", out.string(), wav.string()});
      break;
    case Codec::Flac:
    case Codec::OggFlac:
      argv = {"flac", "-s", "-f"};
      if (codec == Codec::OggFlac) argv.push_back("--ogg");
      for (auto& [k, v] : comments) argv.insert(argv.end(), {"-T", k + "=" + v});
      argv.insert(argv.end(), extra.begin(), extra.end());
      argv.insert(argv.end(), {"-o", out.string(), wav.string()});
      break;
  }
  test::RunResult r = Run(argv);
  EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.errors;
  return out;
}

// The first four are needed for each codec: sox makes the tone, ffmpeg and ffprobe decode and
// probe, and Python runs the mutagen scripts.
std::vector<std::string> ToolsFor(Codec codec) {
  std::vector<std::string> tools = {"sox", "ffmpeg", "ffprobe", test::kPython};
  switch (codec) {
    case Codec::Opus: tools.insert(tools.end(), {"opusenc", "opusinfo", "ogginfo"}); break;
    case Codec::Vorbis: tools.insert(tools.end(), {"oggenc", "ogginfo"}); break;
    case Codec::Flac: tools.insert(tools.end(), {"flac", "metaflac"}); break;
    case Codec::OggFlac: tools.insert(tools.end(), {"flac", "ogginfo"}); break;
  }
  return tools;
}

std::string ValidatorProblems(const fs::path& file, Codec codec, bool allowLeadingHole) {
  std::string problems;
  std::string f = file.string();
  if (codec != Codec::Flac) problems += Check({"ogginfo", f}, allowLeadingHole);
  if (codec == Codec::Opus) problems += Check({"opusinfo", f}, allowLeadingHole);
  // The hole allowance is not passed on here: flac has to accept the file without any complaint,
  // even when the caller allows a hole.
  if (codec == Codec::Flac || codec == Codec::OggFlac) problems += Check({"flac", "-s", "-t", f}, false);
  if (codec == Codec::Flac) problems += Check({"metaflac", "--list", f}, false, false);
  // At this log level ffprobe writes to its error stream only when it has something to object to,
  // so any text there counts, even with exit code 0.
  test::RunResult probe = Run({"ffprobe", "-v", "warning", "-i", f});
  if (probe.exitCode != 0 || !probe.errors.empty()) problems += "ffprobe: " + probe.errors;
  return problems;
}

// Fields that share a name, in whatever case, end up in one vector. The size of the map is
// therefore the number of distinct names, not of fields.
std::map<std::string, std::vector<std::string>> MutagenTags(const fs::path& file) {
  std::map<std::string, std::vector<std::string>> tags;
  for (auto& [k, v] : MutagenLines(file,
                                   "for k, v in (f.tags or []):\n"
                                   "    out(k, v)\n"))
    tags[Upper(k)].push_back(v);
  return tags;
}

// Success is the script's exit code, not the number of lines: a readable file without tags gives
// true and an empty list.
bool MutagenFieldList(const fs::path& file, std::vector<std::pair<std::string, std::string>>& fields) {
  bool loaded = false;
  fields = MutagenLines(file,
                        "for k, v in (f.tags or []):\n"
                        "    out(k.upper(), v)\n",
                        &loaded);
  return loaded;
}

// Native picture blocks come first, and the base64 comment fields are decoded only when there are
// none. Each entry reads "mime type length md5", such as "image/png 3 3000 ..." for a front cover
// of 3000 bytes, so comparing strings compares the picture data through its hash.
std::vector<std::string> MutagenPictures(const fs::path& file) {
  std::vector<std::string> pictures;
  for (auto& [k, v] : MutagenLines(file,
                                   "pics = list(getattr(f, 'pictures', []))\n"
                                   "for b in (f.tags or {}).get('metadata_block_picture', []) if not pics else []:\n"
                                   "    pics.append(Picture(base64.b64decode(b)))\n"
                                   "for p in pics:\n"
                                   "    out('PICTURE', p.mime + ' ' + str(p.type) + ' ' + str(len(p.data)) + ' ' + "
                                   "__import__('hashlib').md5(p.data).hexdigest())\n"))
    pictures.push_back(v);
  return pictures;
}

std::map<std::string, std::string> FfprobeTags(const fs::path& file) {
  test::RunResult r = Run({"ffprobe", "-v", "error", "-show_entries", "format_tags:stream_tags", "-of",
                           "default=noprint_wrappers=1", file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  std::map<std::string, std::string> tags;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    // Only lines that begin with TAG: are taken, so the later lines of a value with line breaks
    // are dropped. In "TAG:title=Morning" the equals sign is at 9, and the name is the 9 - 4 = 5
    // characters from offset 4. When a name comes twice, the last value stays.
    if (line.rfind("TAG:", 0) != 0 || eq == std::string::npos) continue;
    tags[Upper(line.substr(4, eq - 4))] = line.substr(eq + 1);
  }
  return tags;
}

// Returns 0 when stat fails, so two missing files compare as equal; check that the file exists
// where that matters.
uint64_t Inode(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
}

// Looks at the directory itself and not below it, and counts a tilde anywhere in the name.
std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.find('~') != std::string::npos) names.push_back(name);
  }
  return names;
}

// The mode has to change first, because an immutable file refuses a change of mode. Whether it
// worked is then found out by really opening the file for writing, which also covers root without
// chattr and file systems that lack the attribute.
Unwritable::Unwritable(const fs::path& file) : file_(file) {
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (::geteuid() == 0 && test::HaveTool("chattr")) immutable_ = Run({"chattr", "+i", file.string()}).exitCode == 0;
  int fd = ::open(file.c_str(), O_RDWR);
  done_ = fd < 0;
  if (fd >= 0) ::close(fd);
}

// The attribute goes first, since the mode cannot change while it is set. Errors are dropped
// because a destructor must not throw. An immutable file cannot be deleted either, so the guard
// has to end before the directory of its file is removed.
Unwritable::~Unwritable() {
  if (immutable_) Run({"chattr", "-i", file_.string()});
  std::error_code ignored;
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ignored);
}

// Only audio streams are mapped (0:a), so an added or changed cover picture does not alter the
// result. The string is ffmpeg's whole output line, meant for comparison and not as a bare hash.
std::string DecodedMd5(const fs::path& file) {
  test::RunResult r = Run({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a", "-f", "md5", "-"});
  return r.exitCode == 0 ? r.output : std::string();
}

}  // namespace vocamo::oggtest

namespace vocamo::oggtest {

int CheckCorpusSaves(const fs::path& corpus, const CorpusSaver& saver) {
  test::TempDir dir;
  int saved = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file() || saver.load(entry.path()) != 0) continue;
    // Subdirectories are flattened into one directory, so files with the same name replace each
    // other. That works because each copy is checked completely before the next one is made.
    fs::path copy = dir / entry.path().filename().string();
    fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
    auto before = test::ReadFile(copy);
    // A refusal is a valid outcome, provided that the copy still holds the bytes it had before.
    if (saver.saveTitle(entry.path(), copy) != 0) {
      EXPECT_EQ(test::ReadFile(copy), before) << entry.path();
      continue;
    }
    ++saved;
    // The title is fixed here, so saveTitle has to write exactly this text.
    EXPECT_EQ(saver.readTitle(copy), u"corpus title") << entry.path();
    std::string audio = DecodedMd5(entry.path());
    // When ffmpeg cannot decode the original there is nothing to compare with, and the file still
    // counts as saved.
    if (!audio.empty()) {
      EXPECT_EQ(DecodedMd5(copy), audio) << entry.path();
    }
  }
  EXPECT_TRUE(Leftovers(dir.Path()).empty());
  return saved;
}

}  // namespace vocamo::oggtest
