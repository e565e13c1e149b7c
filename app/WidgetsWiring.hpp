#pragma once
// The page widgets as the app hands them to the pages: the face table over the services
// the desktop lends (the stage's module models, the codes and passwords models, the
// running programs, keep-awake and the focus widget's stored length).
#include <functional>
#include <memory>
#include <optional>

#include "features/controls/SettingsPanels.hpp"
#include "pager/WidgetKind.hpp"
#include "ui/View.hpp"
#include "widgets/kit/ControlsParts.hpp"
#include "widgets/kit/WidgetFaces.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
class Workspace;
}  // namespace platform

// The controls seams over the stage's stores: the switches, haptics, battery health, the
// reminders and the focus length; privacy and settings panes open through `panels`.
std::shared_ptr<ControlsSeams> controlsSeamsOver(const PeekReading::Sources* feeds, platform::UserDefaults& defaults,
                                                 const controls::SettingsPanels& panels);

// Every kind's face over the services and seams, for the pages' plates.
std::function<std::optional<ui::View>(WidgetKind, WidgetSize)> widgetFaceContent(std::shared_ptr<const WidgetServices> services,
                                                                                 std::shared_ptr<const ControlsSeams> seams);

namespace app {
struct DesktopBuild;
// Every page widget draws its own face in its card, over the desktop's services, the
// controls' seams and the pages over them.
void wireDesktopWidgets(DesktopBuild& b);
}  // namespace app

}  // namespace halvo
