#pragma once
// The widget view of every kind at each of its sizes, and what the faces read besides the
// panel model: one bundle of models and services the open notch puts in the environment.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/style/HalvoType.hpp"
#include "kit/views/SurfaceState.hpp"
#include "kit/views/WidgetCard.hpp"
#include "pager/WidgetKind.hpp"
#include "tiles/PeekReading.hpp"
#include "ui/View.hpp"

namespace halvo {

class ClipboardManager;
class CloudScreenLive;
class CodeHostMonitor;
class CodesModel;
class DropNav;
class DropStore;
struct QuorvoDoors;
class FileIcons;
class WeatherPlaceRequest;
class LiveActivityCoordinator;
class MusicManager;
class ShelfManager;
class PasswordsWidgetModel;
class NotchViewModel;
class TodoJotFocus;
namespace platform {
class RunLoop;
}
namespace controls {
class RunningAppsModel;
}

// A running program as the system widget lists it.
struct RunningAppEntry {
  int pid = 0;
  std::string name;
  std::optional<std::uint64_t> memory;  // bytes
  std::shared_ptr<const ui::ImageBitmap> icon;
  bool operator==(const RunningAppEntry&) const = default;
};

struct WidgetServices {
  // The modules' models (system monitor, reminders, notes, meetings, batteries...).
  std::shared_ptr<PeekReading::Sources> feeds;
  std::function<std::shared_ptr<CodesModel>()> codes;
  // Shows the codes page on a notch; none while no notch has installed its opener.
  std::function<std::optional<bool>()> openCodesScreen;
  std::function<std::shared_ptr<PasswordsWidgetModel>()> passwords;
  // A new running apps model over the desktop, one for each large system widget; none:
  // the widget lists no apps.
  std::function<std::shared_ptr<controls::RunningAppsModel>()> makeRunningApps;
  // When the running screen recording began (wall seconds); none: no recording runs.
  std::function<std::optional<double>()> recordingStartedAt;
  std::function<void()> stopRecording;
  // Wall-clock seconds since 1970 and the focus timer's clock; none: the host's clock.
  std::function<double()> now;
  // "New to-do" raises it and the to-do page answers it by focusing its jot field.
  std::shared_ptr<TodoJotFocus> todoFocus;
  // The media widgets' models; none: the face shows its least state (the shelf and the
  // clipboard history fall back to the modules' own).
  std::shared_ptr<MusicManager> music;
  std::shared_ptr<ShelfManager> shelf;
  std::shared_ptr<ClipboardManager> clipboard;
  // Where files dragged out of the Shelf widget settle the notch's file activities.
  std::shared_ptr<LiveActivityCoordinator> activities;
  // Switches the clipboard history on; none: its widget's off state offers nothing.
  std::function<void()> turnOnClipboardHistory;
  // The file icons the thumbnails draw; none: the notch's, from the environment.
  FileIcons* fileIcons = nullptr;
  // The Drop store once Drop runs, and the screen's navigation (none: the face's own).
  std::function<DropStore*()> drop;
  DropNav* dropNav = nullptr;
  // The Cloud screen's live side once Cloud is wired: its store, list and drop handler.
  std::function<std::shared_ptr<CloudScreenLive>()> cloud;
  // The recorders' doors (installed checks, web pages, Parlo's record ask).
  std::shared_ptr<const QuorvoDoors> recorderDoors;
  // Where the faces' tasks run (Drop's sends); none: they send nothing.
  platform::RunLoop* loop = nullptr;
  // Where the weather widget's "Set a place" asks the next weather screen for its place
  // card; none: it only opens the screen.
  std::shared_ptr<WeatherPlaceRequest> weatherPlace;
  // The pull-requests widget's monitor; none: each widget makes one of its own.
  std::shared_ptr<CodeHostMonitor> codeHost;
};

namespace widgetenv {
// The services of the widgets below; none: every face shows its least state.
inline const ui::EnvKey<std::shared_ptr<const WidgetServices>> services{"widgetServices", nullptr};
}  // namespace widgetenv

// The view of a kind at a size; everything it reads comes from the environment.
ui::View widget(WidgetKind kind, WidgetSize size);

// A face with nothing to show, no access or a failure: the tile layout labelled at the
// small size, else the label over the compact layout, padded 12. `trailing` (a badge)
// stands at the label row's far end.
ui::View widgetStateCard(WidgetSize size, const WidgetLabel& label, SurfaceState state,
                         std::optional<ui::View> trailing = std::nullopt);
// A kind whose own face is not built here: its label over an empty state.
ui::View leastWidgetFace(WidgetKind kind, WidgetSize size);
// The label of a kind: its title and glyph.
WidgetLabel widgetLabel(WidgetKind kind);

// Says a text on the panel's toasts, else logs it.
void sayOnWidgetToasts(const std::shared_ptr<NotchViewModel>& vm, const std::string& text);
// Wall-clock seconds for the face: the services' clock, else the host's.
double widgetNow(const ui::Ctx& ctx);
// What to add to a timeline's time (the host's wall seconds) to get the faces' wall seconds.
double widgetClockOffset(const ui::Ctx& ctx);

// Other subsystems' text made safe to draw on one line: control characters become
// spaces and it is cut to `limit` characters.
std::string plainLine(const std::string& text, std::size_t limit = 200);

}  // namespace halvo
