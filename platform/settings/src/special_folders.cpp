/*
 * Works out the user's folders from environment variables and the desktop's user-dirs.dirs file,
 * falling back to fixed places under HOME. The settings folder is built on the application-data
 * folder and is the one path created here; the others are returned without a check that they
 * exist.
 */
#include "vocamo/special_folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vocamo::settings {

namespace fs = std::filesystem;

namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  return home ? std::string(home) : std::string();
}

}  // namespace

std::string MusicFolder() {
  const std::string home = HomeFolder();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset. If the file can't be opened, the loop below ends at
  // once and the environment is tried.
  fs::path dirs = (config && *config ? fs::path(config) : fs::path(home) / ".config") / "user-dirs.dirs";
  std::ifstream in(dirs);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_MUSIC_DIR=";
    // The key must start the line, which also passes over lines commented out with '#'.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // With HOME=/home/a, "$HOME/Musik" becomes /home/a/Musik; 5 is the length of "$HOME".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    // Only an absolute path is accepted; otherwise the search goes on with later lines.
    if (!value.empty() && value.front() == '/') return value;
  }
  const char* env = std::getenv("XDG_MUSIC_DIR");
  if (env && *env == '/') return env;
  return home.empty() ? std::string() : home + "/Music";
}

std::string LocalAppDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative or empty value is ignored, as the XDG rules ask.
  if (data && *data == '/') return data;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.local/share";
}

std::string SettingsFolder() {
  const std::string data = LocalAppDataFolder();
  // Without this stop the path would begin at the file system's root.
  if (data.empty()) return {};
  const std::string folder = data + "/Orvanta/Vocamo/";
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The error code decides, not the return value of create_directories, which is also false when
  // the folder already exists.
  if (ec || !fs::is_directory(folder, ec)) return {};
  return folder;
}

}  // namespace vocamo::settings
