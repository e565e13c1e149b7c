#pragma once
// The card under the password field while the editor's generator is open: the candidate
// by character class, characters or words, the length and the kind's two options, and
// Use this password. Each control is one editor call; nothing of it is stored here.
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "passwords/models/PasswordsEditor.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct PasswordsGeneratorCard {
  std::shared_ptr<PasswordsEditor> editor;

  using Kind = PasswordsGeneratorSettings::Kind;
  using Option = PasswordsGeneratorSettings::Option;
  // "Length" or "Words" before the slider.
  static std::string lengthLabel(Kind kind);
  // The slider's own label: "How many characters", "How many words".
  static std::string sliderLabel(Kind kind);
  static std::vector<Option> chips(Kind kind);
  static std::string chipTitle(Option option);
  static std::string hint(Kind kind);
  // The slider's value as the length it asks for: halves away from zero.
  static int lengthOf(double slider);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
