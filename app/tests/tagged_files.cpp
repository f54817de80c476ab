/*
 * Makes short audio files for tests and writes or reads their tags with mutagen, apart from the
 * program's own tag classes. A tone from sox is turned into the wanted format by its usual
 * encoder; one Python script then handles every format, choosing the tag type by the file's
 * extension. Values go in as arguments and come back as four escaped lines in a fixed order:
 * title, notes, date, extra. A tool that fails ends in an exception.
 */
#include "tagged_files.h"

#include <stdexcept>
#include <vector>

#include "test_support.h"

namespace vocamo::app::testing {

namespace fs = std::filesystem;

namespace {

// argv: mode path title notes date extra. Texts cross as UTF-8 arguments; results come back
// one field a line with escaped line breaks.
constexpr const char* kScript = R"PY(
import sys
mode, path, title, notes, date, extra = sys.argv[1:7]
low = path.lower()
def id3file():
    if low.endswith('.wav'):
        from mutagen.wave import WAVE; return WAVE(path)
    if low.endswith('.aif'):
        from mutagen.aiff import AIFF; return AIFF(path)
    from mutagen.mp3 import MP3; return MP3(path)
if low.endswith('.opus') or low.endswith('.flac'):
    if low.endswith('.opus'):
        from mutagen.oggopus import OggOpus as K
    else:
        from mutagen.flac import FLAC as K
    f = K(path)
    if mode == 'write':
        if f.tags is None: f.add_tags()
        for k, v in (('TITLE', title), ('COMMENT', notes), ('RECORDINGDATE', date), ('ARTIST', extra)):
            if v: f.tags[k] = [v]
        f.save()
    else:
        g = lambda k: (f.tags.get(k) or [''])[0] if f.tags else ''
        vals = [g('TITLE'), g('COMMENT'), g('RECORDINGDATE'), g('ARTIST')]
elif low.endswith('.wma'):
    from mutagen.asf import ASF
    f = ASF(path)
    if mode == 'write':
        for k, v in (('Title', title), ('Description', notes), ('Author', extra)):
            if v: f.tags[k] = [v]
        f.save()
    else:
        g = lambda k: str(f.tags[k][0]) if k in f.tags else ''
        vals = [g('Title'), g('Description'), '', g('Author')]
else:
    from mutagen.id3 import TIT2, COMM, TDRC, TPE1
    f = id3file()
    if mode == 'write':
        if f.tags is None: f.add_tags()
        if title: f.tags.add(TIT2(encoding=1, text=title))
        if notes: f.tags.add(COMM(encoding=1, lang='eng', desc='Notes', text=notes))
        if date: f.tags.add(TDRC(encoding=1, text=date))
        if extra: f.tags.add(TPE1(encoding=1, text=extra))
        f.save(v2_version=3)
    else:
        t = f.tags
        g = lambda k: str(t[k].text[0]) if t is not None and k in t else ''
        comms = t.getall('COMM') if t is not None else []
        vals = [g('TIT2'), comms[0].text[0] if comms else '', g('TDRC'), g('TPE1')]
if mode == 'read':
    for v in vals: print(v.replace('\\', '\\\\').replace('\n', '\\n'))
)PY";

void Check(const test::RunResult& r, const std::string& what) {
  if (r.exitCode != 0) throw std::runtime_error(what + " failed: " + r.errors);
}

// Undoes the script's escaping, which doubles backslashes before it turns line breaks into \n.
// Reading in pairs keeps the two apart: \\n gives a backslash and an n, \n a line break. A single
// backslash at the end stays.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[i + 1] == 'n' ? '\n' : s[i + 1];
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

void MakeUntaggedFile(const fs::path& path) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes outside ASCII can have.
  const std::string ext = [&] {
    std::string e = path.extension().string();
    for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return e;
  }();
  // The target's full name is part of the tone's name, so a.mp3 and a.opus in one folder do not
  // share a tone.
  const fs::path tone = path.parent_path() / (path.filename().string() + ".tone.wav");
  Check(test::Run({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", "-e", "signed-integer", tone.string(), "synth",
                   "1", "sine", "440", "vol", "0.3"}),
        "sox");
  if (ext == ".wav") fs::copy_file(tone, path, fs::copy_options::overwrite_existing);
  else if (ext == ".aif") Check(test::Run({"sox", tone.string(), path.string()}), "sox");
  else if (ext == ".mp3") Check(test::Run({"lame", "--quiet", tone.string(), path.string()}), "lame");
  else if (ext == ".opus") Check(test::Run({"opusenc", "--quiet", tone.string(), path.string()}), "opusenc");
  else if (ext == ".flac") Check(test::Run({"flac", "--silent", "-f", "-o", path.string(), tone.string()}), "flac");
  else if (ext == ".wma")
    Check(test::Run({"ffmpeg", "-loglevel", "error", "-y", "-i", tone.string(), "-c:a", "wmav2", path.string()}), "ffmpeg");
  else throw std::runtime_error("no fixture for " + ext);
  fs::remove(tone);
}

// The script skips empty values, so an empty field means no such tag. A date for a .wma is not
// written and reads back as empty.
void MakeTaggedFile(const fs::path& path, const TagValues& v) {
  MakeUntaggedFile(path);
  Check(test::Run({test::kPython, "-c", kScript, "write", path.string(), v.title, v.notes, v.date, v.extra}), "mutagen");
}

TagValues ReadWithMutagen(const fs::path& path) {
  // The script unpacks exactly six arguments, so reading passes four empty ones as well.
  const test::RunResult r = test::Run({test::kPython, "-c", kScript, "read", path.string(), "", "", "", ""});
  Check(r, "mutagen");
  std::vector<std::string> lines;
  size_t start = 0;
  // Lines are split before unescaping; the other way round, a line break inside the notes would
  // look like the end of a field.
  for (size_t i = 0; i < r.output.size(); ++i)
    if (r.output[i] == '\n') {
      lines.push_back(Unescape(r.output.substr(start, i - start)));
      start = i + 1;
    }
  // Makes the four accesses below valid even if fewer lines came back; missing ones read as empty.
  lines.resize(4);
  return {lines[0], lines[1], lines[2], lines[3]};
}

}  // namespace vocamo::app::testing
