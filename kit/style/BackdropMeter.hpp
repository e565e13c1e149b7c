#pragma once
// How light the picture behind a screen rectangle is, without capturing the screen: the
// desktop picture under it (a 96-pixel luminance thumbnail, read once per file on a
// worker) mixed with the other programs' windows that cover it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/style/LookStyle.hpp"
#include "platform/Geometry.hpp"
#include "platform/Screens.hpp"
#include "platform/Workspace.hpp"
#include "platform/Observation.hpp"

namespace halvo {

// Where the sampler looks. Any part may be absent: no screens, no picture, no windows.
struct BackdropSources {
  // The screens in the system's order, the primary one first (program coordinates).
  std::function<std::vector<platform::Screen>()> screens;
  // The desktop picture's file path for a screen, none when it shows none.
  std::function<std::optional<std::string>(const platform::Screen&)> picture;
  // On-screen windows, front to back.
  std::function<std::vector<platform::WindowInfo>()> windows;
  int ownPid = 0;
  std::function<bool()> isDarkAppearance;
  // Runs `work` away from the main thread, then its result on the main thread.
  std::function<void(std::function<std::function<void()>()> work)> background;
  std::function<void(const std::string&)> log;
};

class BackdropSampler {
 public:
  struct Thumb {
    int width = 0, height = 0;
    std::vector<double> lum;  // width × height relative luminances, top row first
  };
  // The greatest side of a thumbnail, pixels.
  static constexpr int thumbSide = 96;
  // The grid of points window cover is counted on, per side.
  static constexpr int coverGrid = 16;

  // The one sampler of the process; its sources are set at launch. Process-wide on
  // purpose: every notch's glass reads the same desktop picture, sampled once.
  static BackdropSampler& shared();
  BackdropSampler() = default;
  explicit BackdropSampler(BackdropSources sources) : sources_(std::move(sources)) {}
  void setSources(BackdropSources sources) { sources_ = std::move(sources); }

  // The light behind `r` now, or none; starts reading the picture when its thumbnail is
  // missing and calls `completion` once it is ready.
  std::optional<BackdropLight> sample(const platform::Rect& r, std::function<void()> completion);
  void load(const std::string& path, std::function<void()> completion);
  static std::optional<Thumb> thumbnail(const std::string& path);
  static std::optional<BackdropLight> regionLight(const Thumb& t, const platform::Rect& screen,
                                                  const platform::Rect& r);
  double windowCoverage(const platform::Rect& r) const;
  bool isDarkAppearance() const;
  static std::optional<BackdropLight> blend(const std::optional<BackdropLight>& picture, double coverage,
                                            double windowLum);

  bool isReading(const std::string& path) const { return reading_.contains(path); }
  bool hasFailed(const std::string& path) const { return failed_.contains(path); }

 private:
  BackdropSources sources_;
  std::map<std::string, Thumb> thumbs_;
  std::set<std::string> reading_, failed_;
};

class BackdropMeter : public platform::Observable, public std::enable_shared_from_this<BackdropMeter> {
 public:
  using Sample = std::function<std::optional<BackdropLight>(const platform::Rect&, std::function<void()>)>;
  // Made shared: a pending picture read holds the meter weakly.
  static std::shared_ptr<BackdropMeter> make(Sample sample = nullptr);
  explicit BackdropMeter(Sample sample);

  // Samples the rectangle (screen coordinates) and publishes the light when it differs.
  void measure(const platform::Rect& r);
  std::optional<BackdropLight> light() const { return light_.get(); }
  const std::optional<platform::Rect>& lastRect() const { return lastRect_; }

 private:
  Sample sample_;
  platform::Published<std::optional<BackdropLight>> light_;
  std::optional<platform::Rect> lastRect_;
};

namespace kitenv {
// The meter a window's glass reads its backdrop from; none where nothing is measured.
inline const ui::EnvKey<std::shared_ptr<BackdropMeter>> backdropMeter{"backdropMeter", nullptr};
}  // namespace kitenv

// The desktop's picture for the sampler: "picture-uri" of "org.gnome.desktop.background"
// ("picture-uri-dark" under a dark scheme), as a file path; none for other URIs.
std::optional<std::string> desktopPicturePath(const std::optional<std::string>& uri);

}  // namespace halvo

namespace halvo {
namespace platform {
class Executor;
class RunLoop;
class DesktopSettings;
}  // namespace platform

// Points the shared sampler at this desktop: its screens and windows, the desktop
// picture from `desktop` (GSettings), the dark scheme from `isDark`, thumbnails read on
// `worker` and brought back to `loop`. Called once at launch.
void installDesktopBackdrop(const platform::Screens& screens, const platform::Workspace& workspace,
                            const platform::DesktopSettings& desktop, platform::RunLoop& loop,
                            platform::Executor& worker, std::function<bool()> isDark);

}  // namespace halvo
