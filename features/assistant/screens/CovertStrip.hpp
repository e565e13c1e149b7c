#pragma once
// The prompter strip's face: the script scrolling under the camera with its play, speed
// and End controls, or the ask mode's short note. Black, 640 wide.
#include <memory>

#include "features/assistant/PrompterPresenter.hpp"
#include "ui/View.hpp"

namespace halvo {

struct CovertStrip {
  std::shared_ptr<PrompterPresenter> presenter;
  static constexpr double kScriptType = 22;  // points
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
