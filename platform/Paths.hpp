#pragma once
// Where the program keeps its files. With $HALVO_HOME set (tests always set it) every
// folder lives below it; otherwise the XDG base folders are used. Each accessor creates
// its folder on first use, mode 0700 (private user data).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include "platform/Result.hpp"

namespace halvo::platform {

class Paths {
 public:
  // $HALVO_HOME when set (a relative one taken against the working folder); else
  // applicationSupport → $XDG_DATA_HOME/Halvo,
  // caches → $XDG_CACHE_HOME/Halvo, config → $XDG_CONFIG_HOME/Halvo,
  // groupContainer → $XDG_RUNTIME_DIR/halvo (caches/group when there is no runtime dir).
  static Paths fromEnvironment();
  // $HALVO_HOME as an absolute folder, none when it is not set. Empty when the working
  // folder a relative one stands on cannot be read.
  static std::optional<std::filesystem::path> halvoHome();
  // An XDG folder variable, counted only when set and absolute, as the XDG rules say.
  static std::optional<std::filesystem::path> environmentFolder(const char* name);
  // $HOME when absolute, else the user database's, else the temp folder.
  static std::filesystem::path homeFolder();
  // $HOME when absolute, else the user database's; none when there is neither, for a
  // reader that must not stand in the shared temp folder (where a program is looked for).
  static std::optional<std::filesystem::path> usersHomeFolder();
  // Why $HALVO_HOME could not be settled; the program then refuses to start rather than
  // write elsewhere.
  struct SettleError {
    enum class Kind { workingFolderUnreadable, notWrittenBack } kind;
    std::string given;  // workingFolderUnreadable: the relative value; else the absolute one
    std::string sentence() const;
  };
  // Writes $HALVO_HOME back in its absolute form, so that every later reader and every
  // child process agrees on it.
  static platform::Result<void, SettleError> settleHalvoHome();

  // Everything below one root: data/, cache/, config/, group/, Downloads/.
  explicit Paths(const std::filesystem::path& root);
  // Without a downloads folder: the user's own (user-dirs.dirs, else ~/Downloads).
  Paths(std::filesystem::path applicationSupport, std::filesystem::path caches,
        std::filesystem::path config, std::filesystem::path groupContainer,
        std::filesystem::path downloads = {});

  std::filesystem::path applicationSupport() const { return ensure(applicationSupport_); }
  std::filesystem::path caches() const { return ensure(caches_); }
  // Defaults files, one JSON file per domain.
  std::filesystem::path config() const { return ensure(config_); }
  // Sockets and files shared with our helper processes.
  std::filesystem::path groupContainer() const { return ensure(groupContainer_); }
  // The user's Downloads folder: the XDG "DOWNLOAD" user directory, else ~/Downloads;
  // Downloads/ below $HALVO_HOME. Not created here: it is the user's folder, not ours.
  std::filesystem::path downloads() const { return downloads_; }
  // The "DOWNLOAD" entry of a user-dirs.dirs text ($HOME/… or absolute), none without one.
  static std::optional<std::filesystem::path> userDownloadsEntry(std::string_view text,
                                                                 const std::filesystem::path& home);
  // The entry of any user directory ("DOWNLOAD", "PICTURES"…) in a user-dirs.dirs text.
  static std::optional<std::filesystem::path> userDirectoryEntry(std::string_view text,
                                                                 const std::filesystem::path& home,
                                                                 std::string_view name);
  // The user's Pictures folder: Pictures/ below $HALVO_HOME, else the XDG "PICTURES" user
  // directory, else ~/Pictures. Not created here.
  static std::filesystem::path userPictures();

 private:
  // Creates the folder (and its parents) when missing; logs once when that fails and
  // returns the path anyway so the caller's own open reports the error.
  static std::filesystem::path ensure(const std::filesystem::path& folder);

  std::filesystem::path applicationSupport_;
  std::filesystem::path caches_;
  std::filesystem::path config_;
  std::filesystem::path groupContainer_;
  std::filesystem::path downloads_;
};

}  // namespace halvo::platform
