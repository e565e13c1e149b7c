#include "app/TourWiring.hpp"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include "settings/store/SettingsStore.hpp"
#include "settingkeys/SettingRead.hpp"
#include "features/agents/AgentPromptSwitch.hpp"
#include "features/controls/SettingsPanels.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "notch/NotchController.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/TourCoachCard.hpp"
#include "notch/TourCoachWindow.hpp"
#include "notch/TourSession.hpp"
#include "onboarding/InstallFacts.hpp"
#include "pager/ModeStore.hpp"
#include "pager/SpacesStore.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Workspace.hpp"
#include "ui/Environment.hpp"

namespace halvo {

namespace {

// The system's reduce-motion flag reaches the coach card's springs; the read is recorded,
// so turning the setting draws the card again.
struct CoachRoot {
  std::shared_ptr<TourSession> session;
  std::shared_ptr<const std::function<bool()>> reduceMotion;
  platform::Signal<>* settingsWillChange = nullptr;
  bool operator==(const CoachRoot&) const = default;
  ui::View body(ui::Ctx&) const {
    const bool reduce = reduceMotion && *reduceMotion && (*reduceMotion)();
    return ui::View(TourCoachCard{session, settingsWillChange}).env(ui::env::reduceMotion, reduce);
  }
};

constexpr std::string_view kSampleText = "A sample file from the Halvo tour. Halvo removes it when the tour is done.\n";

HalvoMode homePage(const SpacesStore& spaces) {
  for (const auto& m : spaces.pageModes())
    if (m.id == "home") return m;
  return HalvoMode::home();
}

std::optional<HalvoMode> pageWithID(const SpacesStore& spaces, const std::string& id) {
  for (const auto& m : spaces.pageModes())
    if (m.id == id) return m;
  if (id == "home") return HalvoMode::home();
  return std::nullopt;
}

std::optional<std::filesystem::path> writeSample(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::string why;
  if (ec) {
    why = ec.message();
  } else {
    auto temp = file;
    temp += ".writing";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << kSampleText;
      out.close();
      if (!out) why = "the file could not be written";
    }
    if (why.empty()) {
      std::filesystem::rename(temp, file, ec);
      if (ec) why = ec.message();
    }
    if (!why.empty()) std::filesystem::remove(temp, ec);
  }
  if (why.empty()) return file;
  std::string l = "Halvo tour: the sample file could not be written at ";
  l += file.string();
  l += " (";
  l += why;
  l += ")";
  platform::Log::line(l);
  return std::nullopt;
}

// The path names the tour's own sample: the very file it writes, under a real folder of
// the program's own (not a link that leads elsewhere), and no folder itself.
bool isTourOwnSample(const std::filesystem::path& file, const std::filesystem::path& own) {
  if (file.lexically_normal() != own.lexically_normal()) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto folder = fs::symlink_status(own.parent_path(), ec).type();
  if (folder != fs::file_type::directory) return folder == fs::file_type::not_found;
  const auto type = fs::symlink_status(file, ec).type();
  return type == fs::file_type::regular || type == fs::file_type::symlink || type == fs::file_type::not_found;
}

}  // namespace

std::filesystem::path tourSampleFile(const std::filesystem::path& applicationSupport) {
  return applicationSupport / "Tour" / "Halvo sample.txt";
}

std::string tourDisplayIdentity(const platform::Screen& s) {
  if (!s.id.empty()) return s.id;
  std::string out = s.localizedName;
  out += "@";
  out += std::to_string(static_cast<long long>(s.frame.minX()));
  out += ",";
  out += std::to_string(static_cast<long long>(s.frame.minY()));
  return out;
}

DisplayKind displayKindOf(const NotchController& controller) { return controller.vm()->geometry().kind; }

namespace {

struct PanelTourWatch : std::enable_shared_from_this<PanelTourWatch> {
  std::weak_ptr<NotchViewModel> vm;
  platform::RunLoop* loop = nullptr;
  platform::Tracking tracking;
  NotchViewModel::PanelState state = NotchViewModel::PanelState::closed;
  std::optional<std::string> page;
  bool arranging = false;

  void arm() {
    auto v = vm.lock();
    if (!v) return;
    std::weak_ptr<PanelTourWatch> weak = weak_from_this();
    tracking = platform::track(
        [v] {
          (void)v->state();
          (void)v->pageID.get();
          (void)v->arranging();
        },
        [weak, l = loop] {
          l->post([weak] {
            if (auto self = weak.lock()) self->changed();
          });
        });
  }
  void changed() {
    auto v = vm.lock();
    if (!v) return;
    const auto tour = TourSession::of(v.get());
    const auto nowState = v->state();
    const auto nowPage = v->pageID.peek();
    const bool nowArranging = v->arranging();
    using S = NotchViewModel::PanelState;
    if (nowState == S::open && state != S::open) tour->notchOpened();
    if (nowState == S::closed && state != S::closed) tour->notchClosed();
    if (nowState == S::open && state == S::open && nowPage != page && page && nowPage) tour->pageTurned();
    if (arranging && !nowArranging) tour->tidyUp(false, "editing ended");
    state = nowState;
    page = nowPage;
    arranging = nowArranging;
    arm();
  }
};

}  // namespace

std::shared_ptr<void> watchPanelForTour(const std::shared_ptr<NotchViewModel>& vm, platform::RunLoop& loop) {
  auto w = std::make_shared<PanelTourWatch>();
  w->vm = vm;
  w->loop = &loop;
  w->state = vm->state();
  w->page = vm->pageID.peek();
  w->arranging = vm->arranging();
  w->arm();
  return w;
}

TourWiring::TourWiring(TourWiringDeps deps) : d_(std::move(deps)) {
  d_.session->setSeams(seams());
  std::weak_ptr<bool> alive = alive_;
  auto frames = [this, alive]() -> std::optional<CoachFrames> {
    if (alive.expired()) return std::nullopt;
    auto screen = tourScreen();
    if (!screen) return std::nullopt;
    return CoachFrames{screen->frame, screen->visibleFrame};
  };
  // The coach card under the system's reduce-motion setting as it is when drawn.
  platform::Signal<>* settingsWillChange = d_.settings ? &d_.settings->objectWillChange() : nullptr;
  auto card = [session = d_.session, reduce = std::make_shared<const std::function<bool()>>(d_.reduceMotion),
               settingsWillChange] { return ui::View(CoachRoot{session, reduce, settingsWillChange}); };
  coach_ = TourCoachWindow::make(d_.windows, d_.loop, d_.session,
                                 d_.settings ? &d_.settings->objectWillChange() : nullptr, std::move(frames), std::move(card));
  coach_->setDragSource(d_.drags, d_.fileIcons);
  // 1. The record's status pins the tour's screen.
  watches_.push_back(d_.session->objectWillChange().connect([this, alive] {
    d_.loop.post([this, alive] {
      if (!alive.expired()) followRecord();
    });
  }));
  followRecord();
  // 2. The Shelf, 4. the saved layouts (3., the agents, come later in the launch).
  watchShelf();
  watchLayouts();
  // 5. The screens: once the window manager has placed its notches again.
  watches_.push_back(d_.screens.changed().connect([this, alive] {
    (void)d_.loop.after(kScreensSettle, [this, alive] {
      if (alive.expired()) return;
      if (auto c = tourController()) d_.session->screenChanged(displayKindOf(*c));
      if (coach_) coach_->look();
    });
  }));
}

TourWiring::~TourWiring() { stop(); }

void TourWiring::stop() {
  // The seams reach into this wiring: the session falls back to its defaults.
  if (alive_ && *alive_) d_.session->setSeams(TourSeams{});
  alive_ = std::make_shared<bool>(false);
  watches_.clear();
  shelfWatch_.cancel();
  layoutsWatch_.cancel();
  if (coach_) {
    coach_->panel().orderOut();
    coach_.reset();
  }
}

void TourWiring::followRecord() {
  const auto& r = d_.session->record();
  const int status = r ? static_cast<int>(r->status) : -1;
  if (lastStatus_ == status) return;
  lastStatus_ = status;
  if (!r || r->status == TourRecord::Status::finished) {
    tourDisplay_.reset();
    return;
  }
  if (tourDisplay_) return;
  if (auto c = d_.focused ? d_.focused() : nullptr) tourDisplay_ = tourDisplayIdentity(c->screen());
}

void TourWiring::watchShelf() {
  if (!d_.shelf) return;
  std::weak_ptr<bool> alive = alive_;
  shelfWatch_ = platform::track([shelf = d_.shelf] { (void)shelf->items.get(); },
                                [this, alive] {
                                  d_.loop.post([this, alive] {
                                    if (alive.expired()) return;
                                    watchShelf();
                                    d_.session->shelfChanged();
                                  });
                                });
}

void TourWiring::watchLayouts() {
  std::weak_ptr<bool> alive = alive_;
  layoutsWatch_ = platform::track([spaces = &d_.spaces] { (void)spaces->layouts.get(); },
                                  [this, alive] {
                                    d_.loop.post([this, alive] {
                                      if (alive.expired()) return;
                                      watchLayouts();
                                      d_.session->widgetsChanged();
                                    });
                                  });
}

void TourWiring::watchAgents(platform::Signal<bool>& pendingEmpty, bool emptyNow) {
  std::weak_ptr<bool> alive = alive_;
  auto last = std::make_shared<bool>(!emptyNow);
  if (!emptyNow) d_.session->agentAsking(true);
  watches_.push_back(pendingEmpty.connect([this, alive, last](bool empty) {
    if (*last == !empty) return;
    *last = !empty;
    d_.loop.post([this, alive, asking = !empty] {
      if (!alive.expired()) d_.session->agentAsking(asking);
    });
  }));
}

std::shared_ptr<NotchController> TourWiring::tourController() const {
  if (!tourDisplay_ || !d_.panels) return nullptr;
  for (const auto& c : d_.panels())
    if (c && tourDisplayIdentity(c->screen()) == *tourDisplay_) return c;
  return nullptr;
}

std::shared_ptr<NotchViewModel> TourWiring::tourModel() const {
  if (auto c = tourController()) return c->vm();
  if (auto c = d_.focused ? d_.focused() : nullptr) return c->vm();
  return nullptr;
}

std::optional<platform::Screen> TourWiring::tourScreen() {
  if (!tourController())
    if (auto c = d_.focused ? d_.focused() : nullptr) {
      tourDisplay_ = tourDisplayIdentity(c->screen());
      d_.session->screenChanged(displayKindOf(*c));
    }
  auto c = tourController();
  if (!c) return std::nullopt;
  for (const auto& s : d_.screens.screens())
    if (tourDisplayIdentity(s) == *tourDisplay_) return s;
  return std::nullopt;
}

TourSeams TourWiring::seams() {
  TourSeams s;
  SpacesStore* spaces = &d_.spaces;
  platform::UserDefaults* defaults = &d_.defaults;
  s.homeBefore = [spaces, defaults]() -> std::optional<TourRecord::HomeBefore> {
    const auto page = homePage(*spaces);
    return TourRecord::HomeBefore{page.id, defaults->dataForKey(SpacesStore::key(page.id))};
  };
  s.restoreHome = [spaces, defaults](const std::string& id,
                           const std::optional<platform::Bytes>& bytes) -> platform::Result<void, HomeRestoreError> {
    const auto page = pageWithID(*spaces, id);
    if (!page) return std::unexpected(HomeRestoreError::pageGone);
    // The store answers false also when the layout was already the snapshot's.
    if (!spaces->restore(*page, bytes) && defaults->dataForKey(SpacesStore::key(page->id)) != bytes)
      return std::unexpected(HomeRestoreError::notWritten);
    return {};
  };
  s.homeSizes = [spaces] {
    std::map<std::string, std::string> out;
    for (const auto& w : spaces->widgets(homePage(*spaces))) out[std::string(toString(w.kind))] = std::string(letter(w.size));
    return out;
  };
  s.firstHomeWidget = [spaces]() -> std::optional<WidgetKind> {
    const auto widgets = spaces->widgets(homePage(*spaces));
    if (widgets.empty()) return std::nullopt;
    return widgets.front().kind;
  };
  s.makeSample = [file = tourSampleFile(d_.applicationSupport)] { return writeSample(file); };
  std::weak_ptr<ShelfManager> shelf = d_.shelf;
  s.removeSample = [shelf, own = tourSampleFile(d_.applicationSupport)](const std::filesystem::path& file) {
    // The record is a stored file anyone can edit: only the sample the tour makes, in the
    // program's own folder, is ever deleted.
    if (!isTourOwnSample(file, own)) {
      std::string l = "Halvo tour: the stored sample path ";
      l += file.string();
      l += " is not the tour's own sample; nothing was deleted";
      platform::Log::line(l);
      return false;
    }
    if (auto sh = shelf.lock()) {
      std::vector<platform::Uuid> gone;
      for (const auto& item : sh->items.peek())
        if (item.path == file.string()) gone.push_back(item.id);
      for (const auto& id : gone) sh->remove(id);
    }
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return true;
    std::filesystem::remove(file, ec);
    if (ec) {
      std::string l = "Halvo tour: the sample file at ";
      l += file.string();
      l += " could not be deleted (";
      l += ec.message();
      l += ")";
      platform::Log::line(l);
    }
    return true;
  };
  s.shelfPaths = [shelf] {
    std::set<std::string> out;
    if (auto sh = shelf.lock())
      for (const auto& item : sh->items.peek()) out.insert(item.path);
    return out;
  };
  platform::Workspace* workspace = d_.workspace;
  auto showFolder = [workspace](const std::filesystem::path& folder) {
    if (!workspace || !workspace->open(folder.string())) {
      std::string l = "Halvo tour: no file manager showed ";
      l += folder.string();
      platform::Log::line(l);
    }
  };
  // The file itself selected, as the other reveals show theirs; the folder only without one.
  auto reveal = [showFolder, select = d_.revealFile](const std::filesystem::path& file) {
    if (select) return select(file);
    showFolder(file.parent_path());
  };
  s.revealSample = reveal;
  s.revealHalvo = [reveal, exe = d_.executable] { reveal(exe); };
  s.agentsConnected = [defaults, hook = d_.approvalHookInstalled] { return answerPromptsOrHookInstalled(*defaults, hook); };
  std::weak_ptr<SettingsStore> settings = d_.settings;
  s.opensOnHover = [settings] {
    auto st = settings.lock();
    return st && st->opensOnHover();
  };
  s.setOpensOnHover = [settings](bool on) {
    auto st = settings.lock();
    if (!st) return;
    st->set(Settings::openOnHoverKey, platform::PlistValue(on));
  };
  auto panels = d_.panels;
  s.endEditing = [panels] {
    if (!panels) return;
    for (const auto& c : panels())
      if (c && c->vm()->arranging()) c->vm()->setArranging(false);
  };
  s.openYoureSet = [this] {
    auto vm = tourModel();
    if (!vm) {
      platform::Log::line("Halvo tour: You're set is owed but no notch is on a screen; it shows on the next open");
      return;
    }
    if (vm->state() != NotchViewModel::PanelState::open) vm->open(std::nullopt, false);
  };
  LoginItemService* login = d_.loginItems;
  s.loginRow = [login, exe = d_.executable] {
    const char* home = std::getenv("HOME");
    const auto where = InstallFacts::location(exe, home ? home : "");
    if (where == InstallLocation::diskImage || where == InstallLocation::translocated)
      return TourLoginRow::moveFirst;
    if (!login) return TourLoginRow::off;
    switch (login->status()) {
      case LaunchAtLogin::on: return TourLoginRow::on;
      case LaunchAtLogin::needsApproval: return TourLoginRow::needsApproval;
      case LaunchAtLogin::off: break;
    }
    return TourLoginRow::off;
  };
  s.setLaunchAtLogin = [settings](bool on) {
    auto st = settings.lock();
    return st && st->setLaunchAtLogin(on);
  };
  // Halvo's own window coming to the front is what its becoming active is here.
  s.becameActive = [workspace](std::function<void()> became) {
    if (!workspace) return platform::Subscription();
    const int own = static_cast<int>(::getpid());
    return workspace->frontmostChanged().connect([own, became = std::move(became)](const std::optional<platform::RunningApp>& app) {
      if (app && app->pid == own) became();
    });
  };
  // Linux has no Login Items pane: the autostart entry is the whole of it.
  // KDE's Autostart panel lists the entry Halvo writes; elsewhere that entry is all there is.
  s.openLoginItems = [panels = d_.settingsPanels] {
    if (panels && !panels->openOrWhy(controls::SettingsPanel::autostart)) return;
    platform::Log::line("Halvo tour: Login Items asked for; the autostart entry is all there is");
  };
  return s;
}

}  // namespace halvo
