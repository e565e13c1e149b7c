#pragma once
// The assistant's screen on the open notch: while the zeruzi tool is looked for, a
// checking line; without it, the install invite; else the conversation: the route
// chips, the files and model pills and Go covert, the route's sentence, the unreadable
// files' notice, the field that grows to five lines and sends on Return, the send
// button, the reading area (invite with the clipboard offer, thinking, the streaming
// answer with its buttons, the failure, the plan with "Do it", the results) and the
// engine foot with the subscription's quotas. It owns no model.
#include <functional>
#include <memory>
#include <string>

#include "features/assistant/ZeruziSession.hpp"
#include "features/assistant/screens/ZeruziViews.hpp"
#include "ui/View.hpp"

namespace halvo {

struct ZeruziScreen {
  static constexpr double kAnswerCap = 250;      // points: a taller answer scrolls
  static constexpr std::size_t kTitleChars = 40;     // characters of the question a presented script is titled by
  static constexpr std::size_t kPlanRows = 4;    // plan rows shown before the list scrolls
  std::shared_ptr<ZeruziSession> session;
  // Where a plan's notes land; none: no landing lines.
  std::shared_ptr<QuickNotesStore> notes;
  // Keeps the notch open while the field is being edited (true) and lets it go (false).
  std::function<void(bool)> holdPanel;
  ZeruziDesk desk;
  double width = 476;  // points: the column's width, where the answer and the field wrap

  // The route's sentence under the chips.
  static std::string routeLine(ZeruziRoute route);
  // A presented answer's title: the question's first kTitleChars characters.
  static std::string scriptTitle(const std::string& question);

  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
