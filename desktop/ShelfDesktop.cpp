/*
 * Connects the shelf to the desktop: it draws shelf menus through one pop-up panel and fills in
 * the desk's callbacks for choosing folders and programs, opening files and revealing them. A menu
 * choice comes back as an index, which is mapped to an entry that either fires or opens its
 * submenu as a new menu. The program list takes the same path, cut into linked pages. Callbacks
 * that use this object hold a weak reference to its lifetime flag and check it first.
 */
#include "desktop/ShelfDesktop.hpp"

#include "desktop/FileManager.hpp"
#include "desktop/DesktopFiles.hpp"
#include "kit/controls/PopUpMenuPanel.hpp"
#include "platform/FileApps.hpp"
#include "platform/Log.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"
#include "platform/Task.hpp"
#include "platform/Workspace.hpp"

namespace halvo {

namespace fs = std::filesystem;

namespace {

// The entries as drawn, separators left out.
std::vector<const ShelfMenuItem*> shownEntries(const ShelfMenu& menu) {
  std::vector<const ShelfMenuItem*> out;
  for (const auto& m : menu)
    if (!m.isSeparator()) out.push_back(&m);
  return out;
}

}  // namespace

ShelfMenu otherProgramsMenu(const std::vector<ShelfDesk::App>& apps, const ShelfDesk::Chosen& answer) {
  constexpr std::size_t rows = ShelfDesktop::kOtherProgramsShown;
  static_assert(rows >= 2, "a menu needs a program and More programs");
  // Built from the last page back, each page's last row opening the next.
  const std::size_t pageSize = rows - 1;
  std::size_t start = 0;
  std::vector<std::size_t> starts;
  // Collects the first index of each page that needs a further one. With 50 programs and 24 rows,
  // starts becomes 0 and 23, and the loop ends at 46 with 4 left. Exactly 24 programs fit one menu
  // with no extra row.
  while (apps.size() - start > rows) {
    starts.push_back(start);
    start += pageSize;
  }
  ShelfMenu menu;
  for (std::size_t i = start; i < apps.size(); ++i)
    menu.push_back({apps[i].name, [answer, id = apps[i].id] { answer(id); }, {}});
  // Wraps from the inside out: programs 46 to 49 go under the page of 23 to 45, and that page goes
  // under the page of 0 to 22, which is returned.
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    ShelfMenu page;
    for (std::size_t i = *it; i < *it + pageSize; ++i)
      page.push_back({apps[i].name, [answer, id = apps[i].id] { answer(id); }, {}});
    page.push_back({"More programs", {}, std::move(menu)});
    menu = std::move(page);
  }
  return menu;
}

std::vector<std::string> shelfMenuTitles(const ShelfMenu& menu) {
  std::vector<std::string> out;
  for (const auto* m : shownEntries(menu)) out.push_back(m->submenu.empty() ? m->title : m->title + " \u203a");
  return out;
}

ShelfDesktop::ShelfDesktop(Deps deps) : deps_(deps) {
  // A menu opens at the pointer, on whichever screen that is, and stays inside its work area.
  PopUpMenuPanel::ScreenFrames screens;
  if (deps_.screens)
    screens = [all = deps_.screens] {
      std::vector<platform::Rect> out;
      // A screen that reports no work area counts with its full frame.
      for (const auto& s : all->screens()) out.push_back(s.visibleFrame.isEmpty() ? s.frame : s.visibleFrame);
      return out;
    };
  // Without both a window system and a run loop there is no panel, and show() then does nothing.
  if (deps_.windows && deps_.loop)
    panel_ = std::make_unique<PopUpMenuPanel>(*deps_.windows, *deps_.loop, deps_.pointer, std::move(screens), deps_.menus);
  fileManager_ = std::make_unique<FileManager>(FileManager::Deps{
      deps_.bus, [workspace = deps_.workspace](const std::string& url) { return workspace && workspace->open(url); },
      [](const std::string& line) { platform::Log::line(line); }, "Halvo shelf"});
}

// Callbacks test whether alive_ has expired, not the value it holds, so they stop once the member
// is released. No callback may keep a strong reference to it.
ShelfDesktop::~ShelfDesktop() { *alive_ = false; }

void ShelfDesktop::show(ShelfMenu menu) {
  if (!panel_) return;
  const auto entries = shownEntries(menu);
  if (entries.empty()) return;
  // The menu opens under the pointer.
  const auto at = deps_.pointer ? deps_.pointer->location() : platform::Point{};
  // The position is taken once, so the menu stays where the pointer was when it opened. The empty
  // rectangle stands for a point.
  auto owner = [at] { return platform::Rect{at.x, at.y, 0, 0}; };
  PopUpMenuRequest request;
  request.titles = shelfMenuTitles(menu);
  for (const auto* m : entries) request.images.push_back(m->image);
  request.separatorAfter = shelfMenuLinesAfter(menu);
  std::weak_ptr<bool> alive = alive_;
  // The closure keeps its own copy of the menu because shownEntries returns pointers into the menu
  // it is given. The index counts drawn rows: with entry, separator, entry, index 1 is the second
  // entry.
  request.choose = [this, alive, menu](int index) {
    if (alive.expired()) return;
    const auto shown = shownEntries(menu);
    if (index < 0 || static_cast<std::size_t>(index) >= shown.size()) return;
    const auto& chosen = *shown[static_cast<std::size_t>(index)];
    // A parent entry opens its submenu through show() again, so its own action isn't fired.
    if (!chosen.submenu.empty()) return show(chosen.submenu);
    chosen.fire();
  };
  panel_->presenterFor(owner)(std::move(request));
}

ShowShelfMenu ShelfDesktop::menus() {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive](ShelfMenu menu) {
    if (!alive.expired()) show(std::move(menu));
  };
}

void ShelfDesktop::bind(ShelfDesk& desk) {
  std::weak_ptr<bool> alive = alive_;
  auto* loop = deps_.loop;
  desk.chooseFolder = [this, alive](const std::string& button, ShelfDesk::Chosen answer) {
    // The desk still gets an answer, an empty one, when no folder can be chosen.
    if (alive.expired() || !deps_.files) return answer(std::nullopt);
    deps_.files->chooseFolder("Choose a folder", button, {}, [alive, answer](platform::FileChoice folder) {
      // If this object goes away while the chooser is open, the late choice is dropped and answer
      // is not called.
      if (!alive.expired()) answer(folder.file());
    });
  };
  desk.applicationsFor = [](const fs::path& file) {
    std::vector<ShelfDesk::App> out;
    for (const auto& app : platform::applicationsForFile(file)) out.push_back({app.id, app.name});
    return out;
  };
  // "Other…": every program the desktop lists, as menus of their own.
  desk.chooseApp = [this, alive](const fs::path&, ShelfDesk::Chosen answer) {
    if (alive.expired()) return answer(std::nullopt);
    std::vector<ShelfDesk::App> apps;
    for (const auto& app : platform::allApplications()) apps.push_back({app.id, app.name});
    if (apps.empty()) return answer(std::nullopt);
    show(otherProgramsMenu(apps, answer));
  };
  // Needs only the loop, so it doesn't check alive_; the loop must outlive the desk's use of this
  // callback. With a loop, done runs on a later turn, and without one it runs before this returns.
  desk.openWithApp = [loop](const fs::path& file, const fs::path& app, std::function<void(std::optional<std::string>)> done) {
    auto why = platform::openFileWith(file, app.string());
    if (loop) loop->post([done, why] { done(why); });
    else done(why);
  };
  // The file manager shows the first file selected (the folder opens where none answers).
  desk.reveal = [this, alive](const std::vector<fs::path>& files) {
    if (!alive.expired() && !files.empty()) fileManager_->reveal(files);
  };
}

}  // namespace halvo
