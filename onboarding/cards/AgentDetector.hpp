#pragma once
// Which coding agents this computer has, for the first run's agents step. The look runs on
// a worker; Codex, the Copilot CLI and a Zeruzi Code in a usual folder answer at once, and
// when Zeruzi Code is not there the login shell is asked too, which may take a while: the
// early answer says so, the final one follows.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "notch/FirstRunSession.hpp"
#include "platform/Clock.hpp"

namespace halvo {

namespace platform {
class Executor;
}

// Where Zeruzi Code's command is: the folders first, then the login shell's answer. A miss
// is remembered for a while, so steps that appear one after the other ask the shell once.
class ZeruziFinder {
 public:
  static constexpr std::chrono::seconds kMissRemembered{60};
  static constexpr std::chrono::seconds kShellLimit{5};
  struct Seams {
    std::vector<std::filesystem::path> folders;  // $PATH's, then ~/.local/bin, /usr/local/bin, /usr/bin
    std::function<bool(const std::filesystem::path&)> isExecutable;
    // `$SHELL -lc 'command -v zeruzi'` under a 5-second limit; its line when it found one.
    std::function<std::optional<std::string>()> askLoginShell;
    std::function<platform::Clock::MonoTime()> now;
  };
  explicit ZeruziFinder(Seams seams) : seams_(std::move(seams)) {}
  std::optional<std::filesystem::path> inFolders() const;
  // The folders, then the shell unless a miss is remembered. Any thread.
  std::optional<std::filesystem::path> find();

  // The folders searched for a $PATH and a home folder.
  static std::vector<std::filesystem::path> searchFolders(const std::string& path, const std::filesystem::path& home);

 private:
  Seams seams_;
  std::mutex mutex_;
  std::optional<platform::Clock::MonoTime> missedAt_;
};

class AgentDetector {
 public:
  struct Seams {
    std::shared_ptr<ZeruziFinder> zeruzi;
    std::function<bool()> codexPresent, copilotPresent;
    platform::Executor* worker = nullptr;
    platform::Executor* main = nullptr;
  };
  explicit AgentDetector(Seams seams) : seams_(std::move(seams)) {}
  // Looks once per call; the answers go to the session on the main loop, while it lives.
  void detect(const std::weak_ptr<FirstRunSession>& session);
  // Looks once; each answer, and whether it is the final one, goes to `arrived` on the main loop.
  void detect(std::function<void(const AgentDetection&, bool final)> arrived);

 private:
  Seams seams_;
};

}  // namespace halvo
