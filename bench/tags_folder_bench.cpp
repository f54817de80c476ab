// The tags of every file of a folder of 1,000 files, one sixth each MP3, FLAC, Opus, M4A, WAV
// (ID3v2 chunk) and WMA, each with title, artist, album, date, track and comment, all in the page
// cache. The same work on every side, with audio properties read:
// - in-process: TTags::LoadFromFile against TagLib::FileRef (average audio properties) with its
//   property map, over the same files in the same order;
// - process against process: tags_folder_load with either reader against /usr/bin/python3 with
//   mutagen.File and its tags, each started once per pass over the whole folder.
// The files are made at start-up by lame, flac, opusenc, ffmpeg and tagged by mutagen.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tags_folder_load.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
// The tagger deals out six kinds by i % 6. Since 1000 = 6 * 166 + 4, MP3, FLAC, Opus and M4A get
// 167 files each, WAV and WMA 166.
constexpr int kFiles = 1000;

// Turns a non-zero exit code into an exception carrying the tool's error output, so the set-up
// stops at the first tool that fails instead of going on with a partial folder.
void Run(const std::vector<std::string>& argv) {
  vocamo::test::RunResult r = vocamo::test::Run(argv);
  if (r.exitCode != 0) throw std::runtime_error(argv[0] + " failed: " + r.errors);
}

// Run with python -c, so sys.argv[1] is the folder of source tones, then the target folder and the
// count. The raw string hands escapes such as \xa9 to Python untouched. Numbers are padded to four
// digits, so sorting by name gives the order of creation. The track is i % 20 + 1: file 45 gets
// track 6.
constexpr const char* kTagger = R"PY(
import os, shutil, sys
import mutagen
from mutagen.asf import ASF
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TDRC, TRCK, COMM
from mutagen.mp4 import MP4
from mutagen.wave import WAVE
base, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
kinds = ['mp3', 'flac', 'opus', 'm4a', 'wav', 'wma']
for i in range(count):
    ext = kinds[i % len(kinds)]
    path = os.path.join(folder, 'Dictation %04d.%s' % (i, ext))
    shutil.copyfile(os.path.join(base, 'tone.' + ext), path)
    title, track = 'Letter number %d' % i, str(i % 20 + 1)
    if ext in ('mp3', 'wav'):
        f = WAVE(path) if ext == 'wav' else None
        if f is not None:
            f.add_tags()
            tags = f.tags
        else:
            tags = ID3()
        tags.add(TIT2(encoding=3, text=title)); tags.add(TPE1(encoding=3, text='Speaker'))
        tags.add(TALB(encoding=3, text='Dictations')); tags.add(TDRC(encoding=3, text='2026'))
        tags.add(TRCK(encoding=3, text=track))
        tags.add(COMM(encoding=3, lang='eng', desc='', text='Notes of the dictation'))
        if f is not None:
            f.save()
        else:
            tags.save(path)
    elif ext == 'm4a':
        f = MP4(path)
        f['\xa9nam'] = title; f['\xa9ART'] = 'Speaker'; f['\xa9alb'] = 'Dictations'; f['\xa9day'] = '2026'
        f['trkn'] = [(int(track), 0)]; f['\xa9cmt'] = 'Notes of the dictation'
        f.save()
    elif ext == 'wma':
        f = ASF(path)
        f['Title'] = title; f['Author'] = 'Speaker'; f['WM/AlbumTitle'] = 'Dictations'; f['WM/Year'] = '2026'
        f['WM/TrackNumber'] = track; f['Description'] = 'Notes of the dictation'
        f.save()
    else:
        f = mutagen.File(path)
        f['title'] = title; f['artist'] = 'Speaker'; f['album'] = 'Dictations'; f['date'] = '2026'
        f['tracknumber'] = track; f['comment'] = 'Notes of the dictation'
        f.save()
)PY";

// Prints "files fields" in the form Process parses. A file counts only if it has tags, and its
// fields are the distinct keys, so a key with several values adds one.
constexpr const char* kMutagen = R"PY(
import os, sys
import mutagen
folder = sys.argv[1]
files = fields = 0
for n in sorted(os.listdir(folder)):
    f = mutagen.File(os.path.join(folder, n))
    if f is not None and f.tags:
        files += 1
        fields += len(f.tags.keys())
print(files, fields)
)PY";

// Owns the test files for the life of the process. The order of the members matters: temp_ must be
// constructed before the two paths derived from it, and it is destroyed after them.
class Folder {
 public:
  Folder() {
    const fs::path wav = base_ / "tone.wav";
    Run({"sox", "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", wav.string(), "synth", "1", "sine", "440"});
    Run({"lame", "--quiet", wav.string(), (base_ / "tone.mp3").string()});
    Run({"flac", "-s", "-f", "-o", (base_ / "tone.flac").string(), wav.string()});
    Run({"opusenc", "--quiet", wav.string(), (base_ / "tone.opus").string()});
    Run({"ffmpeg", "-loglevel", "error", "-i", wav.string(), "-c:a", "aac", (base_ / "tone.m4a").string()});
    Run({"ffmpeg", "-loglevel", "error", "-i", wav.string(), "-c:a", "wmav2", (base_ / "tone.wma").string()});
    // The tagger's copyfile does not create directories, so the target must exist first. Being a
    // subfolder, it also keeps the tone files in base_ out of the listing.
    fs::create_directories(folder_);
    Run({vocamo::test::kPython, "-c", kTagger, base_.string(), folder_.string(), std::to_string(kFiles)});
    files_ = vocamo::bench::FolderFiles(folder_);
    if (files_.size() != size_t(kFiles)) throw std::runtime_error("the folder is not complete");
  }
  const fs::path& Path() const { return folder_; }
  const std::vector<fs::path>& Files() const { return files_; }

 private:
  vocamo::test::TempDir temp_;
  fs::path base_ = temp_.Path();
  fs::path folder_ = temp_ / "recordings";
  std::vector<fs::path> files_;
};

// Built on the first call and then shared by the benchmarks, which make that call before their
// timed loops.
const Folder& TheFolder() {
  static Folder folder;
  return folder;
}

// Zero files is reported as an error, since a reader that loads nothing would otherwise show up as
// a very fast one.
void Report(benchmark::State& state, int files, int fields) {
  state.counters["files"] = files;
  state.counters["fields"] = fields;
  if (files == 0) state.SkipWithError("no file read");
}

void InProcess(benchmark::State& state, const char* reader) {
  const auto& files = TheFolder().Files();
  vocamo::bench::FolderPass pass;
  // Each pass overwrites the last, so the counters describe one pass over the folder, not a sum
  // over the iterations.
  for (auto _ : state) pass = vocamo::bench::LoadFolder(reader, files);
  Report(state, pass.files, pass.fields);
}

void Process(benchmark::State& state, const std::vector<std::string>& argv) {
  // Makes sure the folder exists before timing starts, whatever argv holds.
  TheFolder();
  int files = 0, fields = 0;
  for (auto _ : state) {
    // The timed work includes starting the child, its whole pass, collecting its output and
    // parsing the two numbers.
    vocamo::test::RunResult r = vocamo::test::Run(argv);
    std::istringstream(r.output) >> files >> fields;
  }
  Report(state, files, fields);
}

void BM_Folder_TTags(benchmark::State& state) { InProcess(state, "ttags"); }
void BM_Folder_TagLib(benchmark::State& state) { InProcess(state, "taglib"); }
void BM_FolderProcess_TTags(benchmark::State& state) {
  Process(state, {TAGS_FOLDER_LOAD, "ttags", TheFolder().Path().string()});
}
void BM_FolderProcess_TagLib(benchmark::State& state) {
  Process(state, {TAGS_FOLDER_LOAD, "taglib", TheFolder().Path().string()});
}
void BM_FolderProcess_Mutagen(benchmark::State& state) {
  Process(state, {vocamo::test::kPython, "-c", kMutagen, TheFolder().Path().string()});
}

}  // namespace

BENCHMARK(BM_Folder_TTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Folder_TagLib)->Unit(benchmark::kMillisecond);
// The count is fixed because the library would otherwise choose it from this process's CPU time,
// in which the child's work does not appear. For the same reason the wall time is the column to
// compare.
BENCHMARK(BM_FolderProcess_TTags)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FolderProcess_TagLib)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FolderProcess_Mutagen)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
