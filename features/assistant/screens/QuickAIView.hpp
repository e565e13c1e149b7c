#pragma once
// The assistant's page for the open notch's assistant tabs: the route chips, Go covert,
// the context files and the model switch over the route's sentence; the composer (field,
// mic, send or stop); the body (results, the plan to confirm, the answer or error, else
// the clipboard offer and examples) and the footer with the subscription's readings.
// While the tool is looked for, a checking line; without it, the install invitation.
// It owns nothing but the Copy feedback: the conversation lives in the shared session.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/assistant/ZeruziSession.hpp"
#include "features/assistant/screens/ZeruziViews.hpp"
#include "ui/View.hpp"

namespace halvo {

class QuickNotesStore;

// A module an answer names, as its chip opens it.
struct QuickAIModuleLink {
  std::string title;                   // the module's title ("Weather")
  std::vector<std::string> iconPaths;  // its line icon
  std::function<void()> open;
};

struct QuickAIView {
  std::shared_ptr<ZeruziSession> session;
  // Where a plan's notes land; none: no landing lines.
  std::shared_ptr<QuickNotesStore> notes;
  // clipboard, copy, pickFiles, openURL, goCovert, present, closePanel (this notch's) and usage.
  ZeruziDesk desk;
  // The module a widget identifier opens; none: no chip for it.
  std::function<std::optional<QuickAIModuleLink>(const std::string& widgetId)> moduleLink;
  bool reduceMotion = false;
  // The locale and zone a plan's dates are told in; empty: the user's own.
  std::string locale, timeZone;

  static constexpr double kCopiedHold = 1.4;      // seconds "Copied" shows
  static constexpr std::size_t kTitleChars = 40;  // characters of the question a presented script is titled by
  static constexpr double kFieldHeight = 58;      // points
  static constexpr int kHotPercent = 85;          // a reading from here on is in the alert colour

  ui::View body(ui::Ctx& ctx) const;
};

namespace quickai {

// The route chips' labels and the route's sentence.
std::string chipLabel(ZeruziRoute route);
std::string modeLine(ZeruziRoute route);
// The chip of `chip` carries "routed": Auto is chosen and the reply went its way.
bool routed(ZeruziRoute chosen, std::optional<ZeruziRoute> routedTo, ZeruziRoute chip);
// "Reminder", "To-do", "Note", "Event", "Open".
std::string kindLabel(CopilotActionKind kind);
// A plan row's date: the due of a reminder or to-do, the start of an event, told as the
// abbreviated weekday, month and day, " · " and the short time; else empty.
std::string whenText(const CopilotAction& action, const std::string& locale, const std::string& timeZone);
// Where a note action lands: appended to a stored note (its title cut to 28 characters, its
// category and the lines it will take) or new in a category; none for a new general note or
// a note no longer stored.
struct NoteLandingPlace {
  bool appends = false;
  std::string title, category;
  int first = 0, last = 0;
};
std::optional<NoteLandingPlace> noteLandingPlace(const CopilotAction& action, const QuickNotesStore& notes);
// The same as this page says it: "appends to “…” · CATEGORY · as line 4",
// "new note · CATEGORY", or none (a new general note, or a note no longer stored).
std::optional<std::string> noteLanding(const CopilotAction& action, const QuickNotesStore& notes);

}  // namespace quickai
}  // namespace halvo
