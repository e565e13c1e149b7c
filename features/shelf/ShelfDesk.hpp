#pragma once
// What the Shelf page does with picked shelf files: open, open with, AirDrop, compress,
// show in the file manager, remove, copy, move or copy into a folder, convert pictures,
// save all, clear. Each request is answered once, on the main thread, with an optional
// message and whether it reports a failure; every file that went wrong gets one log line.
// Files no longer on disk are left out first, and said so. The desk does no file work
// itself: every effect is one of its replaceable operations (the program binds the live
// ones), and the slow file operations run one batch at a time off the main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/share/PrepareToShare.hpp"
#include "features/shelf/ShelfActions.hpp"
#include "features/shelf/ShelfManager.hpp"

namespace halvo {

class ClipboardManager;

class ShelfDesk : public std::enable_shared_from_this<ShelfDesk> {
 public:
  struct Action {
    enum class Kind { convert, openWith, airDrop, compress, reveal, remove, open, copy, moveToFolder, copyToFolder,
                      saveAll, clearAll };
    Action(Kind k) : kind(k) {}  // NOLINT: an action without payload is its kind
    Action(Kind k, ShelfActions::ImageFormat f, std::filesystem::path app = {})
        : kind(k), format(f), application(std::move(app)) {}
    static Action convert(ShelfActions::ImageFormat f) { return {Kind::convert, f}; }
    static Action openWith(std::filesystem::path app) { return {Kind::openWith, ShelfActions::ImageFormat::png, std::move(app)}; }
    Kind kind = Kind::open;
    ShelfActions::ImageFormat format = ShelfActions::ImageFormat::png;  // convert
    std::filesystem::path application;                                  // openWith
    bool operator==(const Action&) const = default;
    // The action's name in log lines ("convert to PNG", "Show in Finder"…).
    std::string name() const;
  };
  using Completion = std::function<void(std::optional<std::string> message, bool failed)>;

  ShelfDesk(std::weak_ptr<ShelfManager> shelf, std::weak_ptr<ClipboardManager> clipboard);

  std::weak_ptr<ShelfManager> shelf;
  std::weak_ptr<ClipboardManager> clipboard;
  // The replaceable operations; all are called on the main thread except a batch's file
  // operations.
  std::function<bool(const std::filesystem::path&)> exists;
  std::function<void(std::function<void()>)> offMain;
  std::function<void(std::function<void()>)> backOnMain;
  std::function<bool(const std::vector<std::filesystem::path>&)> airDrop;
  // Whether a sharing service stands behind AirDrop; none here, so no screen offers it.
  bool offersAirDrop() const;
  std::function<void(const std::vector<std::filesystem::path>&)> reveal;
  std::function<bool(const std::filesystem::path&)> openFile;
  // Calls back once, on the main thread, with the system's reason or none.
  std::function<void(const std::filesystem::path& file, const std::filesystem::path& app,
                     std::function<void(std::optional<std::string>)>)>
      openWithApp;
  std::function<bool(const std::vector<std::filesystem::path>&)> copyFiles;
  // The pasteboard's change count now, for the clipboard history after a copy.
  std::function<std::int64_t()> pasteboardChangeCount;
  // Asks for a folder with the chooser's button text; answers once, on the main thread, none
  // when cancelled. The desktop's chooser is a window of its own: the loop runs meanwhile.
  using Chosen = std::function<void(std::optional<std::filesystem::path>)>;
  std::function<void(const std::string& buttonText, Chosen)> chooseFolder;
  // The programs that open a file, in the desktop's order ("Open With").
  struct App {
    std::filesystem::path id;  // the program's desktop entry
    std::string name;          // its display name
    bool operator==(const App&) const = default;
  };
  std::function<std::vector<App>(const std::filesystem::path&)> applicationsFor;
  // Asks for another program to open a file with; answers as `chooseFolder` does.
  std::function<void(const std::filesystem::path& file, Chosen)> chooseApp;
  LogLine log;
  PrepareToShare::Doors shareDoors;
  std::function<void()> openStorage;
  // The file operations a batch runs (the live ones by default).
  std::function<ShelfActions::Made(const std::filesystem::path&, ShelfActions::ImageFormat)> convertFile =
      ShelfActions::convert;
  std::function<ShelfActions::Made(const std::filesystem::path&)> compressFile = ShelfActions::compress;
  std::function<ShelfActions::Made(const std::filesystem::path&, const std::filesystem::path&)> moveFile =
      ShelfActions::move;
  std::function<ShelfActions::Made(const std::filesystem::path&, const std::filesystem::path&)> copyFile =
      ShelfActions::copy;
  std::function<bool(const std::filesystem::path&)> isPicture = ShelfActions::isPicture;

  void perform(const Action& action, const std::vector<ShelfManager::Item>& picked, Completion completion);
  // What the Shelf page shows after a share run: its sentence, the action it offers, whether
  // it failed (a cancel does not), and what was made.
  struct ShareOutcome {
    enum class Action { none, reveal, openStorage, tryAgain };
    std::string line;
    Action action = Action::none;
    std::filesystem::path url;  // reveal
    bool failed = false;
    std::optional<std::filesystem::path> made;
    bool operator==(const ShareOutcome&) const = default;
  };
  // The shelf's Prepare to Share: off the main thread into ShelfDrops; a made zip joins
  // the shelf. Progress lines and the outcome come on the main thread; a run that could not
  // start (no shelf, nothing picked) ends at once without an outcome.
  void prepareToShare(const std::vector<ShelfManager::Item>& picked, std::function<void(std::optional<ShareOutcome>)> finished,
                      std::shared_ptr<ShareCancel> cancel = std::make_shared<ShareCancel>(),
                      std::function<void(const std::string& line)> progress = {});
  static ShareOutcome shareOutcome(const platform::Result<PrepareToShare::Made, PrepareToShare::Failure>& result);
  // The sentence a person reads for a run's result.
  static std::string shareSentence(const platform::Result<PrepareToShare::Made, PrepareToShare::Failure>& result);
  void saveAll(Completion completion);
  // At quit: stops every Prepare to Share still running and answers (on the main thread)
  // once each has ended and taken its partial file away; at once when none runs.
  void stopShares(std::function<void()> done);

  // "a.txt is no longer on this Mac." for one name, else "Those files are no longer on this Mac."
  static std::string missingMessage(const std::vector<std::string>& names);

 private:
  // The runs not yet reported, and who waits for them to end. Main thread.
  std::vector<std::shared_ptr<ShareCancel>> sharing_;
  std::vector<std::function<void()>> afterShares_;
  void shareEnded(const std::shared_ptr<ShareCancel>& cancel);
  struct Pair {
    ShelfManager::Item item;
    std::filesystem::path url;
  };
  enum class Ending { plain, save, folder };
  struct Batch {
    std::function<ShelfActions::Made(const std::filesystem::path&)> operation;
    std::string verb;
    bool addMade = false;
    std::string doneText;
    Ending ending = Ending::plain;
    bool moves = false;
  };
  void line(const std::string& text) const;
  void runBatch(std::vector<Pair> pairs, Batch batch, Completion completion);
  void reportBatch(const std::vector<Pair>& pairs, const std::vector<ShelfActions::Made>& results, const Batch& batch,
                   const Completion& completion);
  void openWith(const std::vector<Pair>& pairs, const std::filesystem::path& app, Completion completion);
};

}  // namespace halvo
