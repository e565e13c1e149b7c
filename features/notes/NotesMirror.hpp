#pragma once
// A folder of Markdown files, one per quick note, kept up to date after every save of the
// notes: new and changed notes are written, a renamed note's old file is removed and a
// deleted note's file goes to the Trash. Only files that carry the note's own mark
// ("halvo: <id>" in their front matter) are ever changed or removed, so the user's other
// files in the folder stay as they are. Which file holds which note is kept in
// "notes-mirror.json". Main thread only; no timers, nothing runs by itself.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "features/notes/QuickNotesStore.hpp"
#include "platform/Bytes.hpp"
#include "platform/Observation.hpp"
#include "platform/Result.hpp"

namespace halvo {

class NotesMirror : public platform::Observable {
 public:
  struct Config {
    bool enabled = false;
    std::optional<std::filesystem::path> folder;
    bool operator==(const Config&) const = default;
    static Config off() { return {}; }
  };
  struct State {
    // Folder path -> (note id, upper case -> file name).
    std::map<std::string, std::map<std::string, std::string>> folders;
    std::optional<double> lastWrite;  // seconds since 1970
    bool operator==(const State&) const = default;
  };
  // The disk as the mirror touches it.
  struct FileOps {
    struct Kind {
      bool exists = false, folder = false;
    };
    std::function<Kind(const std::filesystem::path&)> fileExists;
    std::function<platform::Result<platform::Bytes, std::error_code>(const std::filesystem::path&)> read;
    std::function<std::error_code(platform::ByteView, const std::filesystem::path&)> write;
    std::function<std::error_code(const std::filesystem::path&)> remove;
    std::function<std::error_code(const std::filesystem::path&)> trash;
    // Whole-file replacing through a temporary file; removed files go to the desktop's Trash.
    static FileOps live();
  };
  struct Services {
    std::function<Config()> config = [] { return Config::off(); };
    std::optional<std::filesystem::path> stateURL;
    FileOps files = FileOps::live();
    std::function<double()> now;                  // seconds since 1970
    std::function<std::string()> home;            // the home folder's path, for "~"
    std::function<void(const std::string&)> log;  // none: the system log
  };

  explicit NotesMirror(Services services);

  platform::Published<std::optional<std::string>> lastError;
  platform::Published<int> savedCount{0};
  platform::Published<std::optional<double>> lastWrite;

  void sync(const std::vector<QuickNotesStore::Note>& notes, const std::optional<QuickNotesStore::IdSet>& deleted);
  void refreshStatus(const Config& config);
  const State& state() const { return state_; }

  static constexpr std::size_t ownerHeadBytes = 1024;
  static constexpr std::size_t baseNameLimit = 60;  // characters
  static inline const std::string stateFileName = "notes-mirror.json";

  static std::string baseName(const QuickNotesStore::Note& note);
  static std::string markdown(const QuickNotesStore::Note& note);
  static std::string yamlScalar(const std::string& value);
  static std::optional<platform::Uuid> frontMatterID(std::string_view head);
  static bool nameFits(const std::string& name, const std::string& base);
  static std::string failureMessage(const std::filesystem::path& folder, const std::string& reason,
                                    const std::string& home);
  static std::string marked(const std::string& text);
  static std::string isoDate(double seconds);
  static std::optional<State> decodeState(std::string_view json);
  static std::string encodeState(const State& state);

 private:
  std::optional<platform::Uuid> ownerOf(const std::filesystem::path& file) const;
  bool isFree(const std::string& name, const platform::Uuid& id, const std::filesystem::path& folder) const;
  void reportFailure(const std::filesystem::path& folder, const std::string& reason);
  void saveFolderMap(const std::map<std::string, std::string>& map, const std::string& path);
  void log(const std::string& line) const;

  Services services_;
  State state_;
  std::unordered_map<platform::Uuid, std::string> written_;
  std::optional<std::string> lastFolderPath_;
};

// "~/Notes" for "/home/ann/Notes" with the home "/home/ann".
std::string abbreviateHomePath(const std::filesystem::path& path, const std::string& home);

}  // namespace halvo
