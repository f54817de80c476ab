// manager_save_run <file>: the manager's whole command below the window on one file, as one
// process: open it (the playback stream's exact length, the MPEG frame count), cut ten seconds
// out of its middle into a work file, and Save it over the file with its tags.
#include <cstdio>
#include <string>

#include "LibraryBindings.h"
#include "ManagerEditing.h"
#include "MPEGFrameEdits.h"
#include "SaveManagerFile.h"
#include "Utils.h"
#include "vocamo/bass.h"
#include "vocamo/text.h"

int main(int argc, char** argv) {
  using namespace vocamo::app;
  if (argc != 2) {
    std::fprintf(stderr, "usage: manager_save_run file\n");
    return 2;
  }
  const std::string file = argv[1];
  BASS_Init(0, 44100, 0, nullptr, nullptr);
  const uint8_t type = ManagerFileTypeOf(file);
  if (type == mftMPEG && !LoadFramwiseDLL({FRAMWISE_FOLDER})) return 1;
  const std::u16string name = vocamo::text::FromUtf8(file);
  const HSTREAM stream =
      BASS_StreamCreateFile(FALSE, name.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_FLOAT);
  ChannelInfo info{};
  if (!stream || !BASS_ChannelGetInfo(stream, &info)) return 1;
  const double length = double(BASS_ChannelGetLength(stream, BASS_POS_BYTE));
  BASS_StreamFree(stream);
  int64_t frames = 0;
  if (type == mftMPEG && CountMPEGFrames(file, frames) != 0) return 1;

  ManagerSaveState state;
  state.fileName = file;
  state.fileType = type;
  state.workFileName = GetTempFileNameForType(type);
  state.workFileIsTemporary = true;
  const std::string clipboard = GetTempFileNameForType(type);
  const double tenSeconds = 10.0 * info.freq * info.chans * 4, middle = length / 2;
  bool done = CutAudio(type, file, state.workFileName, frames, length, middle + tenSeconds / 2,
                       middle - tenSeconds / 2, clipboard);
  ManagerSaveHost host;
  host.showError = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
  done = done && SaveManagerFile(state, {}, host) == ManagerSaveResult::Saved;
  std::remove(state.workFileName.c_str());
  std::remove(clipboard.c_str());
  if (type == mftMPEG) UnloadFramwiseDLL();
  if (!done) std::fprintf(stderr, "manager_save_run: the cut or the save failed\n");
  return done ? 0 : 1;
}
