#pragma once
// What is being typed before it is stored, kept by the stores so that a half-typed note or
// to-do outlives the panel that shows it. A to-do draft files itself: due words typed in
// the text win over the due choice picked beside it.
#include <optional>
#include <string>
#include <string_view>

#include "features/notes/DueParser.hpp"
#include "platform/Observation.hpp"

namespace halvo {

template <class Draft>
class DraftBox : public platform::Observable {
 public:
  explicit DraftBox(Draft first = {}) : draft(std::move(first)) {}
  platform::Published<Draft> draft;
};

struct NoteDraft {
  std::string text, category;
  bool operator==(const NoteDraft&) const = default;
};

struct TodoDraft {
  enum class DueChoice { none, today, tomorrow, nextWeek, custom };
  struct Filing {
    std::string title;
    std::optional<std::string> list;
    std::optional<double> due;  // seconds since 1970
    bool dueHasTime = false;
    bool operator==(const Filing&) const = default;
  };
  std::string text;
  std::optional<std::string> list;
  DueChoice due = DueChoice::none;
  std::optional<double> customDue;
  bool operator==(const TodoDraft&) const = default;

  // "None", "Today", "Tomorrow", "Next week", "Pick…": the words the screens show.
  static std::string_view toString(DueChoice choice);
  static std::optional<DueChoice> choiceFrom(std::string_view raw);
  // None when the text is blank.
  std::optional<Filing> filing(double now, const DueParser::Calendar& calendar, const std::string& locale) const;
};

}  // namespace halvo
