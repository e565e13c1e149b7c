#pragma once
// The dashboard's widgets of the family's two recorders, Vidlo (the screen) and Parlo
// (meetings): whether the app is here, resting, recording or paused; while it records a
// running clock with pause or resume and cut or stop, sent to the app over the family bus;
// Parlo at rest can record the current meeting. One face serves both apps.
#include <memory>
#include <optional>
#include <string>

#include "features/siblings/QuorvoDoors.hpp"
#include "features/siblings/RecorderMonitors.hpp"
#include "pager/WidgetKind.hpp"
#include "ui/View.hpp"

namespace halvo {

class MeetingManager;

struct QuorvoWidgetFace {
  enum class Mode { recording, paused, resting, missing };
  struct Lines {
    std::string title, subtitle, hint;
    bool operator==(const Lines&) const = default;
  };

  QuorvoApp app = QuorvoApp::vidlo;
  WidgetSize size = WidgetSize::small;
  std::shared_ptr<SiblingRecFeed> monitor;
  std::shared_ptr<MeetingManager> meetings;  // none: no current meeting
  QuorvoDoors doors;

  // A running or paused recording counts whether or not the app is found.
  static Mode modeOf(const BeaconState& state, bool installed);
  // The title, subtitle and hint of the main face (the title is unused while live).
  static Lines linesOf(QuorvoApp app, Mode mode, const std::optional<std::string>& meetingTitle, bool autoRecord);
  // Pause, or resume when paused; Vidlo knows no resume and takes pause again.
  static ControlVerb pauseVerb(QuorvoApp app, bool paused);

  ui::View body(ui::Ctx& ctx) const;
};

struct VidloWidget {
  WidgetSize size = WidgetSize::small;
  ui::View body(ui::Ctx& ctx) const;
};

struct ParloWidget {
  WidgetSize size = WidgetSize::small;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
