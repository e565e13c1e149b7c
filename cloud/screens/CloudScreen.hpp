#pragma once
// The Cloud screen of the open notch: what is kept, each row a drag source whose file
// comes back only where it is let go, its Get back and Share link buttons, and the
// share-link sheet laid over the screen while a link is being made.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/screens/CloudScreenBody.hpp"
#include "cloud/CloudCentres.hpp"
#include "cloud/CloudExportNames.hpp"
#include "kit/Glyph.hpp"
#include "cloud/CloudItemActs.hpp"
#include "cloud/CloudWire.hpp"
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"
#include "ui/View.hpp"

namespace halvo {

class OutboundDrag;
class FileIcons;

class CloudLinkModel;
class CloudList;
class CloudStore;

namespace platform {
class RunLoop;
class UserDefaults;
}  // namespace platform

// A list answered this long ago is asked again when the screen appears, in seconds.
inline constexpr std::int64_t kCloudScreenListMaxAgeSeconds = 30;

class CloudScreenLive {
 public:
  struct Deps {
    platform::RunLoop* loop = nullptr;
    CloudStore* store = nullptr;
    std::shared_ptr<CloudList> list;
    CloudGetBackCenter* center = nullptr;
    std::function<std::shared_ptr<CloudLinkModel>(CloudShelfItem)> shareLink;
    std::function<std::int64_t()> nowMs;
    std::string timeZone;  // empty: this computer's
    std::function<void(const std::string&)> log;
    // An account is signed in on this computer; `accountEmails` tells each change of the
    // signed-in address, so the screen follows a sign-out while it shows.
    std::function<bool()> signedIn;
    // The account's sign-in holds an address (read from memory, never the keychain): what the
    // widget asks at every drawing; none: `signedIn`.
    std::function<bool()> accountSignedIn;
    platform::Signal<std::optional<std::string>>* accountEmails = nullptr;
    platform::UserDefaults* defaults = nullptr;  // where copies on this computer are recorded
    CloudItemActs::Calls calls;                  // delete, put back, delete now
    CloudExportCenter* exportCenter = nullptr;   // Download everything
    // Shows a file in the file manager; the second hears whether anything showed it.
    std::function<void(const std::string&, std::function<void(bool)>)> reveal;
    std::function<void(const std::string&)> copyText;
    std::function<void()> openSettings;  // the Settings window at its Cloud section
    std::function<void()> writeToUs;
    std::function<platform::Task<platform::FileChoice>()> chooseFiles;
    std::function<bool(const std::string&)> openURL;  // the first-open card's help page
    // Where a dragged-out item is fetched for a receiver that takes a file's URI rather
    // than a direct save; empty: direct save only.
    std::filesystem::path dragCache;
  };
  explicit CloudScreenLive(Deps deps);
  ~CloudScreenLive();
  CloudScreenLive(const CloudScreenLive&) = delete;
  CloudScreenLive& operator=(const CloudScreenLive&) = delete;

  // False once Cloud is unwired.
  platform::Published<bool> attached{true};

  // The screen is shown: the list is asked for unless a fresh answer is in hand.
  void appeared();
  // A keep finished: the list is asked again so the new item shows.
  void keepFinished();
  // A new model of the item's share link, for the screen's sheet; none when links are not
  // wired.
  std::shared_ptr<CloudLinkModel> linkFor(const CloudShelfItem& item) const;
  // Into the get-back centre's folder (Downloads).
  void getBack(const CloudShelfItem& item);
  // What a row hands the drag when it starts: a promise of the item's file, written
  // only where it is let go. The drag is marked on `out` (none: unmarked).
  // The drag of an item out; its picture the type's icon from `typeIcons` when it is kept
  // there, else read from the desktop's theme.
  ui::DropPayload dragOut(const CloudShelfItem& item, OutboundDrag* out = nullptr, const FileIcons* typeIcons = nullptr);
  // The drag's session ended: its promise goes once it is delivered or another drag fills
  // the table (a receiver may still ask late).
  void dragEnded();
  const Deps& deps() const { return deps_; }
  // Cloud is unwired: the screen shows nothing more of it and starts nothing.
  void detach();
  const CloudPromiseTable& promises() const { return promises_; }

  // The banner's and the footer's account-level buttons.
  void act(CloudBanner::Act what);
  // Files dropped on the screen or chosen with Add files go to the keep; answers the
  // failure when the keep could not start (already logged), for its sentence.
  std::optional<CloudFailure> keepFiles(std::vector<std::filesystem::path> urls);
  bool here(const std::string& itemId) const;
  // The sentence an item action leaves on the screen, if any.
  platform::Task<std::optional<CloudScreenNotice>> runItemAct(CloudItemAct what);
  // What Show in Finder says where nothing showed the copy: where it lies.
  static CloudScreenNotice unshownNotice(const CloudShelfItem& item, const std::filesystem::path& copy);
  // Whether an account is signed in: read when the screen appears and at each change of
  // the account's address.
  platform::Published<bool> signedIn{true};
  // The body the screen draws now, from the shared Cloud objects.
  CloudScreenBody bodyNow(const std::shared_ptr<CloudScreenLive>& self) const;

 private:
  platform::Task<void> deliverTask(std::uint64_t id, std::string path, bool intoCache, std::function<void(bool)> answer);
  void log(const std::string& line) const {
    if (deps_.log) deps_.log(line);
  }
  Deps deps_;
  CloudPromiseTable promises_;
  std::optional<std::uint64_t> dragging_;  // the promise of the drag under way
  std::shared_ptr<ScreenIntroCardState> intro_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  platform::Subscription emails_;
};

// How far, in points, a press on a kept item may move and still be a click.
inline constexpr double kCloudDragOutStartsBeyond = 4.0;

// A kept item's row that can be dragged out of the notch; a press that moves no further
// than kCloudDragOutStartsBeyond runs `tap` when it is let go, wherever that is.
struct CloudDragOutSource {
  CloudShelfItem item;
  std::function<void()> tap;
  std::shared_ptr<CloudScreenLive> live;
  ui::View content;
  ui::View body(ui::Ctx& ctx) const;
};

struct CloudLinkSheet {
  std::shared_ptr<CloudLinkModel> model;
  std::function<void()> close;
  platform::RunLoop* loop = nullptr;  // where the make button's task runs
  std::function<std::int64_t()> nowMs;  // the until line's now; none: the system clock
  std::string timeZone;                 // empty: this computer's
  ui::View body(ui::Ctx& ctx) const;
  // What a link to a file of `bytes` costs of this month's reading.
  static std::string readingNote(std::int64_t bytes, const CloudWire::Usage& usage, std::string_view timeZone);
};

// The notice card of the download-everything sheet and the Cloud settings: a sentence
// and one action.
struct CloudPlanNotice {
  std::string sentence;
  std::string action;
  std::function<void()> act;
  ui::View body(ui::Ctx& ctx) const;
};

// Download everything: before the start where it goes, how much and what it costs; while
// it runs its steps; afterwards where everything is. A window onto the export centre,
// which keeps running while the sheet is closed.
struct CloudExportSheet {
  CloudExportCenter* center = nullptr;
  std::function<std::optional<CloudWire::Me>()> me;
  std::function<std::int64_t()> nowMs;
  std::string timeZone;
  // Closes the sheet; none: the centre's sheet is hidden.
  std::function<void()> onClose;
  // The failures' doors: Settings at Cloud (the recovery key), writing to us, and the
  // chosen folder in the file manager (this desktop has no storage settings).
  std::function<void()> openCloudSettings;
  std::function<void()> writeToUs;
  std::function<void(const std::filesystem::path&)> showFolder;
  static constexpr double width = 480;  // points
  ui::View body(ui::Ctx& ctx) const;
  // The "How much" row's sub-line for the chosen folder's volume; none when it can't be read.
  static std::optional<std::string> roomLine(const std::optional<CloudRoomFacts>& room);
  // (title, glyph) of the progress view for the phase.
  static std::pair<std::string, Glyph> progressTitle(const CloudExportCenter::Phase& phase, const std::string& place);
};

struct CloudScreenPage {
  std::shared_ptr<CloudScreenLive> live;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
