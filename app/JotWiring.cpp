#include "app/JotWiring.hpp"

#include <gio/gio.h>

#include "app/DesktopBuild.hpp"
#include "desktop/FileManager.hpp"
#include "features/notes/screens/NotesScreen.hpp"
#include "pager/PagerState.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/x11/X11Display.hpp"

#include "settings/store/SettingsStore.hpp"
#include "features/notes/jot/JotWindow.hpp"
#include "notch/DisplayChoice.hpp"
#include "notch/NotchGeometry.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/Screens.hpp"

namespace halvo::app {

std::unique_ptr<JotPresenter::Surface> makeJotWindow(platform::WindowSystem& windows, const platform::Screens& screens,
                                                     platform::PointerMonitor& pointer, platform::RunLoop& loop,
                                                     const SettingsStore& settings, bool systemReducesMotion,
                                                     JotPresenter& presenter, std::shared_ptr<ShortcutBook> shortcuts) {
  const auto screen = DisplayInfo::screenUnderPointer(screens, pointer.location());
  if (!screen) return nullptr;
  JotWindow::Options options;
  const auto kind = NotchGeometry::of(*screen).kind;
  options.style = settings.externalNotchStyle(kind == DisplayKind::builtInNotchHidden);
  options.reduceMotion = systemReducesMotion;
  options.pointer = &pointer;
  options.shortcuts = std::move(shortcuts);
  options.glowOn = [weak = presenter.weak_from_this(), &settings] {
    return weak.expired() || settings.value(Settings::glow);
  };
  return std::make_unique<JotWindow>(windows, loop, *screen, presenter.shared_from_this(), std::move(options));
}

std::optional<std::string> openTaskProgram() {
  GAppInfo* app = g_app_info_get_default_for_type("text/calendar", FALSE);
  if (!app) return "no task program is installed to make a list in";
  GError* error = nullptr;
  const bool ok = g_app_info_launch(app, nullptr, nullptr, &error);
  g_object_unref(app);
  if (ok) return std::nullopt;
  std::string why = error && error->message ? error->message : "the task program did not start";
  if (error) g_error_free(error);
  return why;
}

JotModules wireNotesAndJot(DesktopBuild& b, std::function<bool()> recorderInstalled) {
  auto& d = b.d;
  auto& given = b.given;
  auto* clock = &b.loop.clock();
  auto notesFiles = std::make_shared<FileManager>(FileManager::Deps{
      given.sessionBus, [files = &d.display->workspace()](const std::string& url) { return files->open(url); },
      [](const std::string& line) { platform::Log::line(line); }, "Halvo Cloud"});
  b.seams.screen = [inner = b.seams.screen, notesFiles, shortcuts = given.shortcuts, notes = given.quickNotes,
                    notesMirror = given.notesMirror, notesMirrorFolder = given.notesMirrorFolder,
                    pasteboard = &d.display->pasteboard(), clock, jotMode = given.jotMode](WidgetKind kind) -> std::optional<ui::View> {
    if (kind == WidgetKind::notes && notes)
      return ui::View(NotesScreen{notes,
                                  [clock] { return std::chrono::duration<double>(clock->wallNow().time_since_epoch()).count(); },
                                  [pasteboard](const std::string& text) {
                                    pasteboard->clearContents();
                                    const std::vector<platform::PasteboardItem> items{platform::PasteboardItem::text(text)};
                                    return pasteboard->writeObjects(items);
                                  },
                                  [](const std::string& text) { sayOnToasts(text, {}); }, jotMode,
                                  // Shown selected in the file manager (its folder opens when none answers).
                                  [notesFiles](const std::filesystem::path& path) { notesFiles->reveal(path); },
                                  notesMirrorFolder, notesMirror, platform::Paths::homeFolder().string(), {},
                                  shortcuts});
    return inner ? inner(kind) : std::nullopt;
  };
  // The notes and todo tabs' bodies: the notes and tasks segments over the shared stores.
  JotModules jotModules = makeJotModules(
      {given.quickNotes, given.jotMode, given.notesMirror, given.notesMirrorFolder,
       [notesFiles](const std::filesystem::path& path) { notesFiles->reveal(path); }, given.reminders, given.todoFocus,
       &d.display->pasteboard(), given.meetings, std::move(recorderInstalled), platform::userLocale()},
      b.loop);
  b.seams.moduleBody = [inner = b.seams.moduleBody, jotModules](
                           NotchTab tab, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (auto jotBody = jotModules.body(tab)) return jotBody;
    return inner ? inner(tab, vm) : std::nullopt;
  };
  return jotModules;
}

}  // namespace halvo::app
