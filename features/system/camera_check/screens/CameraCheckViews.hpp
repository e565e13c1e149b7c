#pragma once
// The camera check's screens over its engine: the card (picture or problem on the left,
// the device rows, notes and "Done" on the right), its rows, the level bar, the preview
// that shows the one latest frame, and the pane the open notch shows it in.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/system/camera_check/CameraCheck.hpp"
#include "features/system/camera_check/CameraFrames.hpp"
#include "kit/Glyph.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct CameraCheckDeviceRow {
  Glyph glyph = Glyph::camera;
  std::string name;
  std::optional<std::string> note;
  bool choosable = false;
  bool open = false;
  std::string help;
  std::function<void()> action;
  ui::View trailing;
  ui::View body(ui::Ctx& ctx) const;
};

struct CameraCheckListRow {
  std::string name;
  std::optional<std::string> note;
  bool current = false;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct CameraCheckMicBar {
  static constexpr double kWidth = 44, kHeight = 4, kLeastWidth = 4;  // points
  MicMeter* meter = nullptr;
  static double levelWidth(float level);
  ui::View body(ui::Ctx& ctx) const;
};

// The latest frame, cropped to fill; none drawn while no frame came yet.
struct CameraPreviewHost {
  std::shared_ptr<CameraFrames> frames;
  ui::View body(ui::Ctx& ctx) const;
};

struct CameraCheckCard {
  enum class Choosing { camera, mic };
  static constexpr double kPreviewWidth = 312, kPreviewHeight = 196;  // points
  std::shared_ptr<CameraCheck> check;
  std::shared_ptr<CameraFrames> frames;
  std::function<void()> onClose;
  // The chooser a fresh card opens with (none, as the pane shows it).
  std::optional<Choosing> firstChoosing;
  ui::View body(ui::Ctx& ctx) const;
};

struct CameraCheckPane {
  std::shared_ptr<CameraCheck> check;
  std::shared_ptr<CameraFrames> frames;
  ui::View body(ui::Ctx& ctx) const;
};

// The problem's title on the card.
std::string_view cameraProblemTitle(const CameraCheck::Problem& p);

}  // namespace halvo
