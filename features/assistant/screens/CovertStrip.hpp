#pragma once
// The prompter strip's face, black with rounded corners under the camera: in script
// mode the script scrolling with play, speed, "Follow my voice" and End; in ask mode the
// small ask panel over the shared session (header, the answer or plan, the field).
#include <memory>

#include "features/assistant/PrompterPresenter.hpp"
#include "features/assistant/ZeruziSession.hpp"
#include "ui/View.hpp"

namespace halvo {

class QuickNotesStore;

struct CovertStrip {
  std::shared_ptr<PrompterPresenter> presenter;
  // The session the ask mode drives; none: the ask mode shows only its header.
  std::shared_ptr<ZeruziSession> session;
  // Where a plan's notes land; none: no landing lines.
  std::shared_ptr<QuickNotesStore> notes;
  static constexpr double kScriptType = 26;  // points
  static constexpr double kCornerRadius = 22;  // points
  static constexpr double kDragStart = 4;    // points a drag moves before it scrubs
  static constexpr std::size_t kAskPlanRows = 3;
  // "· 1 file", "· 4 files"; empty for none.
  static std::string fileCount(std::size_t count);
  // The ask mode's invite for the files it has.
  static std::string askInvite(std::size_t files, bool voiceMode);
  ui::View body(ui::Ctx& ctx) const;
};

// The scroll a drag of `dy` points (down positive) gives from `start` over a script of
// `range` points: up moves forward, held between 0 and 1.
double scrubbedScroll(double start, double dy, double range);

}  // namespace halvo
