#pragma once
// The dashboard's assistant widget: a question for the local Zeruzi Code tool typed on the
// widget page, sent or stopped from it, and a short reading of the one shared assistant
// session (looking for the tool, missing, thinking, the answer, a failure, a plan to
// review, a plan's results, idle). It keeps only the draft and two flags of its own.
#include <memory>
#include <string>

#include "features/assistant/ZeruziSession.hpp"
#include "features/assistant/screens/ZeruziViews.hpp"
#include "pager/WidgetKind.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;

struct ZeruziWidgetReading {
  enum class Kind { thinking, answer, failed, plan, results, idle, checking, missing };
  Kind kind = Kind::checking;
  std::string question;  // thinking, answer, failed
  std::string text;      // the answer, the error, the results' words or the idle status
  int count = 0;         // plan
  bool operator==(const ZeruziWidgetReading&) const = default;

  // The first rule that holds, over the session and its settings store.
  static ZeruziWidgetReading of(const ZeruziSession& session, const CopilotStore* copilot);
  // "A plan to review" for one action, else "A plan of <count> to review".
  static std::string planLine(int count);
};

// The face's actions on the session and the panel, apart from its drawing.
struct ZeruziWidgetActions {
  std::shared_ptr<ZeruziSession> session;
  std::weak_ptr<NotchViewModel> vm;
  // Sends a non-blank draft unless an answer runs; true when it was sent (the draft goes).
  bool ask(std::string& draft, bool& sentHere) const;
  // Stops a running answer (the draft stays), else asks.
  bool sendOrStop(std::string& draft, bool& sentHere) const;
  // The field's focus: takes the panel's pin only when it is free, and lets go only of its own.
  void focusChanged(bool focused, bool& holdsPanel) const;
  // The session stopped running: a plan asked from here opens the Zeruzi page.
  void runningEnded(bool& sentHere) const;
};

struct ZeruziWidget {
  WidgetSize size = WidgetSize::small;
  std::shared_ptr<ZeruziSession> session;
  ZeruziDesk desk;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
