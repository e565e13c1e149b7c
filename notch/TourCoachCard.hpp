#pragma once
// The small dark card beside the notch while the tour runs: the step's looping scene, the
// progress through the five steps, the step's words and extra, and the controls to go on
// or leave. Everything it shows is read from the session; every control calls it.
#include "platform/Signal.hpp"
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "notch/NotchGeometry.hpp"
#include "notch/TourRecord.hpp"
#include "ui/View.hpp"

namespace halvo {

class TourSession;

struct TourCoachCard {
  static constexpr double kWidth = 320;  // points, the card's fixed width
  std::shared_ptr<TourSession> session;
  // The settings store's change notice: the card draws again when open-on-hover turns.
  platform::Signal<>* settingsWillChange = nullptr;
  ui::View body(ui::Ctx& ctx) const;
};

// The step titles and bodies the card shows.
std::string_view coachTitle(TourStep step);
std::string coachBody(TourStep step, DisplayKind kind, bool opensOnHover, bool hasSample, bool livesSample);

struct TourCoachProgress {
  TourStep step = TourStep::openClose;
  std::optional<TourRecord> record;
  ui::View body(ui::Ctx& ctx) const;
};

struct TourOpenChoice {
  bool hover = true;
  std::function<void(bool)> choose;
  ui::View body(ui::Ctx& ctx) const;
};

struct TourSampleFile {
  std::filesystem::path url;
  std::function<void()> reveal;
  ui::View body(ui::Ctx& ctx) const;
};

struct TourAgentSample {
  std::function<void(const std::string&)> answer;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
