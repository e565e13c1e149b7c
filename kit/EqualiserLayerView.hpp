#pragma once
// The looping equaliser: it draws the frame function on the frame loop while it may
// run, holds a still pose when it may not, and springs between poses when playback
// starts or stops. The loop is phase-locked to the wall clock.
#include <functional>
#include <optional>

#include "kit/Equaliser.hpp"
#include "kit/style/Palette.hpp"
#include "ui/View.hpp"

namespace halvo {

class EqualiserLayerView {
 public:
  struct State {
    Equaliser::Style style = Equaliser::Style::bars;
    Equaliser::Metrics metrics;
    PaletteColor tint = Palette::ink;
    bool isPlaying = false;
    bool runs = false;
    bool reduceMotion = false;
    bool operator==(const State&) const = default;
  };
  enum class Mode { dancing, holding, resting };
  // What one apply did, for the drawing and for tests.
  struct Outcome {
    bool rebuilt = false;
    bool painted = false;
    bool tintSprung = false;
    bool modeApplied = false;
    bool sprung = false;
  };

  // `clock`: wall-clock seconds since 1 January 2001; `post`: runs work on a later turn of
  // the main queue.
  EqualiserLayerView(std::function<double()> clock, std::function<void(std::function<void()>)> post);

  Outcome apply(const State& s, bool animated);
  // The outcome of the live check: mounted in a window that can be seen. A change sets
  // the mode without springs and reports the flag on a later turn; no change, no report.
  void refreshLive(bool live);

  std::function<void(bool)> onLiveChange;
  const std::optional<State>& state() const { return state_; }
  Mode mode() const { return mode_; }
  bool isLive() const { return live_; }
  // Whether anything moves (a loop or a spring), so frames are needed.
  bool isMoving(double now) const;

  // The frame and colour on screen at a wall-clock time (seconds since 1 January 2001).
  EqualiserMotion::Frame frameAt(double now) const;
  PaletteColor tintAt(double now) const;

 private:
  Mode wantedMode(const State& s) const;
  void applyMode(bool animated);
  EqualiserMotion::Frame targetAt(double now) const;

  std::function<double()> clock_;
  std::function<void(std::function<void()>)> post_;
  std::optional<State> state_;
  Mode mode_ = Mode::resting;
  bool live_ = false;
  // A pose spring: the offset from the target at its start, decaying to nothing.
  std::optional<EqualiserMotion::Frame> springOffset_;
  double springStart_ = 0;
  bool springReduced_ = false;
  PaletteColor tint_ = Palette::ink, tintFrom_ = Palette::ink;
  std::optional<double> tintStart_;
  bool tintReduced_ = false;
};

// One frame of the equaliser drawn in a colour, centred in the metrics' box.
ui::View equaliserDrawing(Equaliser::Style style, const Equaliser::Metrics& m, const EqualiserMotion::Frame& f,
                          PaletteColor ink);

namespace kitenv {
// Whether the looping equaliser may be used; with it off the equaliser only springs
// between its still poses.
inline const ui::EnvKey<bool> loopLayers{"loopLayers", true};
}  // namespace kitenv

// Hosts the looping equaliser in a view tree; hits pass through to what lies below.
struct EqualiserLayers {
  EqualiserLayerView::State state;
  std::function<void(bool)> onLiveChange;
  ui::View body(ui::Ctx& ctx) const;
};

// The now-playing equaliser beside the track, in a tint chosen by the caller. It loops
// only while playing where loops may run, and springs between its still poses when
// playback starts or stops.
struct EqualiserView {
  Equaliser::Style style = Equaliser::Style::bars;
  bool isPlaying = false;
  PaletteColor tint = Palette::ink;
  Equaliser::Size size = Equaliser::Size::regular;
  bool isVisible = true;

  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const EqualiserView&) const = default;
};

}  // namespace halvo
