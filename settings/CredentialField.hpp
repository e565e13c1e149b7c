#pragma once
// A one-row editor for a secret the program keeps for the user: a caption, a masked (or
// plain) entry, and a trailing mark that says whether what is typed is stored. The row
// never stores anything itself: `commit` does, and answers why it could not.
#include <functional>
#include <optional>
#include <string>

#include "ui/Views.hpp"

namespace halvo {

struct CredentialField {
  std::string label;
  std::string placeholder;
  bool secure = true;
  std::string initial;  // what is stored when the row is shown; empty: nothing
  // Stores the text; none when stored, else the sentence that says why not.
  std::function<std::optional<std::string>(const std::string&)> commit;

  enum class Mark { save, saved, none };
  // "Save" while the text differs from what was last stored, "Saved" while it matches and
  // is not empty, else nothing.
  static Mark mark(const std::string& text, const std::string& saved) {
    if (text != saved) return Mark::save;
    return text.empty() ? Mark::none : Mark::saved;
  }
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
