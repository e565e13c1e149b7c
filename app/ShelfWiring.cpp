/*
 * Joins the shelf to the running app: its start and quit steps, its pictures, its settings, its
 * clipboard and its pages. makeDesktopShelf creates the manager and fitShelfToDesktop fills the
 * hooks still empty on it. At launch the delegate's hooks run start and startActivity, which do
 * nothing when there is no shelf. For the pages, makeShelfDesk builds the desk that carries out
 * their actions, and its result is handed to wireShelfScreens. Slow picture work goes to an
 * executor and its answers are posted back to the loop.
 */
#include "app/ShelfWiring.hpp"

#include <algorithm>

#include "app/AppPlatform.hpp"
#include "app/CaptureWiring.hpp"
#include "app/DesktopBuild.hpp"
#include "desktop/DesktopFiles.hpp"
#include "desktop/ShelfDesktop.hpp"
#include "features/clipboard/ClipboardManager.hpp"
#include "features/shelf/ShelfDesk.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "features/shelf/screens/ShelfActivity.hpp"
#include "features/shelf/screens/ShelfScreen.hpp"
#include "features/shelf/screens/ShelfView.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/faces/FileIcons.hpp"
#include "activity/LiveActivityCoordinator.hpp"
#include "pager/PagerState.hpp"
#include "platform/Log.hpp"
#include "platform/Observation.hpp"
#include "platform/Paths.hpp"
#include "platform/PictureConvert.hpp"
#include "settings/store/SettingsStore.hpp"

namespace halvo::app {

// The launch hooks hold this, so the wiring must live until the delegate has run them. The quit
// hook holds only a reference to the desktop and looks the shelf up at quit, so a desktop made
// after this constructor still counts.
ShelfWiring::ShelfWiring(AppCore& core) : core_(core) {
  auto& delegate = core.delegate;
  auto& desktop = core.platform.desktop;
  delegate.hooks[LaunchStep::shelf] = [this] { start(); };
  delegate.hooks[LaunchStep::shelfActivity] = [this] { startActivity(); };
  delegate.quitHooks[QuitStep::shelf] = [&desktop](QuitSequence::Done done) {
    quitShelf(desktop ? desktop->shelf.get() : nullptr, std::move(done));
  };
}

void quitShelf(ShelfManager* shelf, std::function<void()> done) {
  // The list is written at once; a zip still being made only leaves its hidden partial
  // file, which the next launch clears, so nothing else waits for it.
  if (shelf) shelf->saveNow();
  // Runs with a null shelf too, so a quit with no desktop still gets its answer for this step.
  done();
}

ShelfWiring::~ShelfWiring() = default;

// The shelf starts once: its list, then its watch of the settings.
void ShelfWiring::start() {
  auto& desktop = core_.platform.desktop;
  auto shelf = desktop ? desktop->shelf : nullptr;
  // The flag sits on the shelf, not on this wiring, so whoever else starts the same shelf shares
  // it and the list isn't restored twice.
  if (!shelf || shelf->started) return;
  shelf->started = true;
  shelf->restore();
  // No desktop names where screenshots are saved: its Pictures/Screenshots, else Pictures.
  const auto pictures = platform::Paths::userPictures();
  // With an error code passed, is_directory answers false for a missing or unreadable folder
  // instead of throwing, and the watch falls back to Pictures.
  std::error_code noFolder;
  shelf->startScreenshotWatch(core_.loop, std::filesystem::is_directory(pictures / "Screenshots", noFolder)
                                              ? pictures / "Screenshots"
                                              : pictures);
  if (auto settings = core_.delegate.settings()) shelf->watchSettings(settings->objectWillChange());
}

// Files dropped on the notch wait beside it; its open action opens the Shelf page of the
// notch under the pointer.
void ShelfWiring::startActivity() {
  auto& delegate = core_.delegate;
  auto& desktop = core_.platform.desktop;
  auto shelf = desktop ? desktop->shelf : nullptr;
  if (!shelf || activity_) return;
  // The view model is looked up when the action runs, so the notch that opens is the one under the
  // pointer then; with none, nothing happens.
  activity_ = ShelfActivity::make(shelf, delegate.liveActivities(), [&delegate](NotchTab tab) {
    auto vm = delegate.viewModelUnderPointer ? delegate.viewModelUnderPointer() : nullptr;
    if (vm) vm->open(tab);
  });
  auto* loop = &core_.loop;
  // Set before start, so the activity has its timer from its first step. Fractional seconds
  // survive down to the clock's own tick: 0.25 becomes 250 ms on a millisecond clock.
  activity_->later = [loop](double seconds, std::function<void()> work) {
    return loop->after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                       std::move(work));
  };
  activity_->start();
}

namespace {

// A premultiplied ARGB icon as the shelf's premultiplied RGBA rows.
ShelfManager::Picture shelfPictureOfIcon(const ui::ImageBitmap& icon) {
  // Only the byte order changes; the colours are already multiplied by alpha on both sides. The
  // pixel 0x80402010 has alpha 80, red 40, green 20 and blue 10, and comes out as the bytes 40 20
  // 10 80. Each cast keeps the low eight bits of the shifted value.
  platform::RgbaPicture out;
  out.width = icon.width;
  out.height = icon.height;
  out.rgba.reserve(icon.pixels.size() * 4);
  for (std::uint32_t p : icon.pixels) {
    out.rgba.push_back(std::uint8_t(p >> 16));
    out.rgba.push_back(std::uint8_t(p >> 8));
    out.rgba.push_back(std::uint8_t(p));
    out.rgba.push_back(std::uint8_t(p >> 24));
  }
  return std::make_shared<const platform::RgbaPicture>(std::move(out));
}

}  // namespace

// The loop is held by reference in the hooks set here, so it must outlive the shelf and any
// picture work still queued.
std::shared_ptr<ShelfManager> makeDesktopShelf(platform::RunLoop& loop, platform::Executor* background) {
  auto shelf = std::make_shared<ShelfManager>(platform::Paths::fromEnvironment().applicationSupport(), loop.clock());
  // The shelf's pictures are made off the main thread (none given: on the loop); each
  // answer comes back on the loop.
  platform::Executor* pictureWork = background ? background : &loop;
  // The answer is called for a failure as well, with a null picture, so the caller isn't left
  // waiting. The thumbnail is tried first; the icon is read only when that gives nothing and
  // orIcon is set.
  shelf->pictures = [&loop, pictureWork](const std::string& path, int width, int height, bool orIcon,
                                         std::function<void(ShelfManager::Picture)> answer) {
    pictureWork->post([&loop, path, width, height, orIcon, answer = std::move(answer)]() mutable {
      auto made = platform::pictureThumbnail(path, width, height);
      ShelfManager::Picture picture;
      if (made) picture = std::make_shared<const platform::RgbaPicture>(std::move(*made));
      // No picture of its own: the file's icon, as the file manager shows it, square in the box.
      if (!picture && orIcon)
        if (auto icon = readDesktopFileIcon(path, std::min(width, height))) picture = shelfPictureOfIcon(*icon);
      loop.post([answer = std::move(answer), picture] { answer(picture); });
    });
  };
  shelf->convertPicture = [&loop, pictureWork](platform::Bytes picture, auto answer) {
    // The lambda is mutable so that the moves inside it really move; in a const one the captured
    // bytes and answer would be copied.
    pictureWork->post([&loop, picture = std::move(picture), answer = std::move(answer)]() mutable {
      auto png = platform::reencodedPicture(platform::view(picture), platform::PictureFormat::png);
      loop.post([answer = std::move(answer), png = std::move(png)]() mutable { answer(std::move(png)); });
    });
  };
  return shelf;
}

// Fills only the hooks that are still empty, so one set earlier by the caller stays. The settings
// and the clipboard history are held weakly: the shelf doesn't keep them alive. Once the settings
// are gone, files are kept forever and both screenshot choices read as on.
void fitShelfToDesktop(ShelfManager& shelf, platform::RunLoop& loop, const std::shared_ptr<SettingsStore>& settings,
                       platform::Pasteboard& pasteboard, const std::shared_ptr<ClipboardManager>& clipboard) {
  // Saves wait on the loop's clock; the expiry sweep waits for its calendar moment, so time
  // asleep counts and setting the system clock moves it. The keep choice is read at each use.
  if (!shelf.later)
    shelf.later = [&loop](double seconds, std::function<void()> work) {
      return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                        std::move(work));
    };
  if (!shelf.atWall)
    shelf.atWall = [&loop](platform::Clock::WallTime when, std::function<void()> work) {
      return loop.atWall(when, std::move(work));
    };
  std::weak_ptr<SettingsStore> keepFrom = settings;
  if (!shelf.keep)
    shelf.keep = [keepFrom] {
      auto s = keepFrom.lock();
      return s ? s->shelfKeep() : ShelfKeep::forever;
    };
  if (!shelf.autoScreenshots)
    shelf.autoScreenshots = [keepFrom] {
      auto s = keepFrom.lock();
      return !s || s->wrapped(Settings::autoShelfScreenshots);
    };
  if (!shelf.screenshotFlash)
    shelf.screenshotFlash = [keepFrom] {
      auto s = keepFrom.lock();
      return !s || s->wrapped(Settings::screenshotFlash);
    };
  // The board and its after-write hook are set as a pair; a shelf that came with its own
  // pasteboard keeps its own hook as well.
  if (!shelf.pasteboard) {
    shelf.pasteboard = &pasteboard;
    std::weak_ptr<ClipboardManager> history = clipboard;
    auto* board = shelf.pasteboard;
    shelf.afterPasteboardWrite = [history, board] {
      // Brings the history's count level with the board's after the shelf's own write, so
      // comparing the two finds no new change.
      if (auto h = history.lock()) h->changeCount = board->changeCount();
    };
  }
}

// With a shelf given, the display must exist, as it is dereferenced here without a check. With
// none, the desk in the result is null, and the menu is empty unless a shelf desktop was already
// there.
ShelfPages makeShelfDesk(DesktopBuild& b) {
  auto& d = b.d;
  auto& loop = b.loop;
  auto& given = b.given;
  auto shelf = given.shelf;
  // The Shelf page acts through the one desk of this shelf.
  auto desk = shelf ? std::make_shared<ShelfDesk>(shelf, given.clipboard) : nullptr;
  if (desk) {
    // Without a background executor offMain is left as the desk made it; the way back to the loop
    // is set in both cases.
    if (auto* background = given.background)
      desk->offMain = [background](std::function<void()> work) { background->post(std::move(work)); };
    desk->backOnMain = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
    auto* workspace = &d.display->workspace();
    desk->openFile = [workspace](const std::filesystem::path& file) { return workspace->open(file.string()); };
    auto* pasteboard = &d.display->pasteboard();
    // A path that can't be made into a file URL is left out and the rest are still copied.
    desk->copyFiles = [pasteboard](const std::vector<std::filesystem::path>& files) {
      std::vector<platform::PasteboardItem> out;
      for (const auto& f : files)
        if (auto url = fileURLOfPath(f.string())) out.push_back(platform::PasteboardItem::fileURL(*url));
      pasteboard->clearContents();
      return pasteboard->writeObjects(out);
    };
    desk->pasteboardChangeCount = [pasteboard] { return pasteboard->changeCount(); };
    desk->shareDoors = PrepareToShare::liveDoors();
    // No Storage settings pane here: the file manager opens the folder the zips are made in.
    desk->openStorage = [workspace, drops = shelf->dropsFolder()] { (void)workspace->open(drops.string()); };
    auto files = given.files ? given.files->forCaller({"Halvo shelf"}) : nullptr;
    d.shelfDesktop = std::make_shared<ShelfDesktop>(ShelfDesktop::Deps{&loop, &d.display->windows(), &d.display->pointer(),
                                                                        workspace, given.sessionBus, &d.display->screens(),
                                                                        std::move(files), given.menus});
    // Bound before the desk is handed out, so the pages get a desk already joined to its desktop.
    d.shelfDesktop->bind(*desk);
    d.shelfDesk = desk;
  }
  return {desk, d.shelfDesktop ? d.shelfDesktop->menus() : ShowShelfMenu{}};
}

// Answers a function to be called while a page is built. With no store, or once the store is gone,
// it answers true.
std::function<bool()> shelfScreenshotsSetting(const std::shared_ptr<SettingsStore>& settings) {
  // The store's change notice bumps a count the read records, so a page showing the tool
  // row is rebuilt when the setting changes under it.
  struct Watch {
    platform::Published<std::uint64_t> changes{0};
    platform::Subscription notice;
  };
  auto watch = std::make_shared<Watch>();
  // The subscription lives inside Watch, so a strong pointer in its callback would make Watch own
  // itself and never be freed.
  if (settings)
    watch->notice = settings->objectWillChange().connect([weak = std::weak_ptr<Watch>(watch)] {
      // peek reads the count without recording the read; only the get in the returned function is
      // meant to be tracked.
      if (auto w = weak.lock()) w->changes.set(w->changes.peek() + 1);
    });
  std::weak_ptr<SettingsStore> store = settings;
  // Holding watch here keeps the subscription alive as long as any copy of this function, and all
  // copies share one count.
  return [watch, store] {
    (void)watch->changes.get();
    auto s = store.lock();
    return !s || s->wrapped(Settings::autoShelfScreenshots);
  };
}

// Wraps the two page builders already in the seams: each takes the shelf's case and passes other
// kinds and tabs to the one it replaced. Builders set before this call are therefore still
// reached, while one assigned afterwards without wrapping would drop the shelf's page.
void wireShelfScreens(DesktopBuild& b, const ShelfPages& pages, const CaptureActions& capture, ShelfSendTo sendTo) {
  auto& given = b.given;
  auto& seams = b.seams;
  auto automatic = shelfScreenshotsSetting(given.settings);
  auto shelf = given.shelf;
  auto clipboard = given.clipboard;
  // The clock is held by bare pointer, so the loop has to outlive the pages that ask for the time.
  auto* clock = &b.loop.clock();
  auto now = [clock] { return clock->wallNow(); };
  std::weak_ptr<LiveActivityCoordinator> fileActivities = given.activities;
  seams.screen = [inner = seams.screen, shelf, clipboard, desk = pages.desk, automatic, capture, fileActivities,
                  showMenu = pages.showMenu, sendTo](WidgetKind kind) -> std::optional<ui::View> {
    if (kind != WidgetKind::shelf) return inner ? inner(kind) : std::nullopt;
    ShelfScreen page;
    page.shelf = shelf;
    page.clipboard = clipboard;
    page.desk = desk;
    page.autoScreenshots = automatic;
    page.screenshot = capture.screenshot;  // the page closes its own panel first
    page.record = capture.record;
    page.isRecording = capture.isRecording;
    page.say = [](const std::string& text) { sayOnToasts(text, {}); };
    // Dragging a file out dismisses the file activities, if their coordinator is still alive; the
    // page doesn't keep it so.
    page.droppedOut = [fileActivities] {
      if (auto c = fileActivities.lock()) dismissFileActivities(*c);
    };
    page.showMenu = showMenu;
    page.sendTo = sendTo;
    return ui::View(page);
  };
  seams.moduleBody = [inner = seams.moduleBody, shelf, clipboard, desk = pages.desk, automatic, now, capture,
                      showMenu = pages.showMenu](NotchTab tab,
                                                 const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (tab != NotchTab::shelf) return inner ? inner(tab, vm) : std::nullopt;
    // The page holds its view model weakly, so closing the panel after the model has gone does
    // nothing.
    std::weak_ptr<NotchViewModel> weakVm = vm;
    ShelfView page;
    page.shelf = shelf;
    page.clipboard = clipboard;
    page.desk = desk;
    page.closePanel = [weakVm] {
      if (auto v = weakVm.lock()) v->close();
    };
    page.screenshot = capture.screenshot;
    page.record = capture.record;
    page.isRecording = capture.isRecording;
    page.autoScreenshots = automatic;
    page.now = now;
    page.showMenu = showMenu;
    return ui::View(page);
  };
}

// Uses the display's pasteboard at once, so the display must exist when this is called.
void wireShelfPeekCopy(DesktopBuild& b) {
  b.services.copyFiles = [pasteboard = &b.d.display->pasteboard()](const std::vector<std::string>& paths) {
    auto items = platform::copiedFiles(paths);
    // Checked before the board is cleared: when no path gives an item, what was on the clipboard
    // stays and the answer is false.
    if (items.empty()) return false;
    pasteboard->clearContents();
    return pasteboard->writeObjects(items);
  };
}

}  // namespace halvo::app
