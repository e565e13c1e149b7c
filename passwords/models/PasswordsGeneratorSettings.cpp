/*
 * Keeps changes to the generator settings within what the current kind allows: lengths are clamped
 * to its range, and an option flips only if the kind offers it. setLength and toggle return false
 * when nothing changed. Kinds and options also map to raw words and back, and the parsers compare
 * against toString, so both directions share one spelling.
 */
#include "passwords/models/PasswordsGeneratorSettings.hpp"

#include <algorithm>

namespace halvo {

PasswordsGeneratorSettings PasswordsGeneratorSettings::defaults(Kind kind) {
  PasswordsGeneratorSettings s;
  s.kind = kind;
  // The member initialisers already fit the characters kind, so words override the length and
  // clear the two flags they do not offer.
  if (kind == Kind::words) {
    s.length = 5;
    s.numbers = false;
    s.symbols = false;
  }
  return s;
}

// With characters, 100 becomes 64; with words, 1 becomes 3.
int PasswordsGeneratorSettings::clamped(Kind kind, int length) {
  return std::clamp(length, lowest(kind), highest(kind));
}

bool PasswordsGeneratorSettings::offers(Kind kind, Option option) {
  if (kind == Kind::characters) return option == Option::numbers || option == Option::symbols;
  return option == Option::capitals || option == Option::number;
}

bool PasswordsGeneratorSettings::setLength(int asked) {
  // Compared after clamping: at 64 characters, asking for 70 gives 64 again and returns false.
  int next = clamped(kind, asked);
  if (next == length) return false;
  length = next;
  return true;
}

bool PasswordsGeneratorSettings::toggle(Option option) {
  if (!offers(kind, option)) return false;
  // A reference to the field itself, so the flip lands in these settings and not in a copy.
  bool& f = flag(option);
  f = !f;
  return true;
}

bool& PasswordsGeneratorSettings::flag(Option option) {
  switch (option) {
    case Option::numbers: return numbers;
    case Option::symbols: return symbols;
    case Option::capitals: return capitals;
    case Option::number: break;
  }
  return number;
}

bool PasswordsGeneratorSettings::flag(Option option) const {
  // Casting const away is sound because the other overload writes nothing; the value is copied out
  // here.
  return const_cast<PasswordsGeneratorSettings*>(this)->flag(option);
}

std::string_view toString(PasswordsGeneratorSettings::Kind kind) {
  return kind == PasswordsGeneratorSettings::Kind::words ? "words" : "characters";
}

std::string_view toString(PasswordsGeneratorSettings::Option option) {
  switch (option) {
    case PasswordsGeneratorSettings::Option::numbers: return "numbers";
    case PasswordsGeneratorSettings::Option::symbols: return "symbols";
    case PasswordsGeneratorSettings::Option::capitals: return "capitals";
    case PasswordsGeneratorSettings::Option::number: break;
  }
  return "number";
}

std::optional<PasswordsGeneratorSettings::Kind> passwordsGeneratorKind(std::string_view raw) {
  for (auto kind : {PasswordsGeneratorSettings::Kind::characters, PasswordsGeneratorSettings::Kind::words})
    if (toString(kind) == raw) return kind;
  return std::nullopt;
}

std::optional<PasswordsGeneratorSettings::Option> passwordsGeneratorOption(std::string_view raw) {
  using O = PasswordsGeneratorSettings::Option;
  for (auto option : {O::numbers, O::symbols, O::capitals, O::number})
    if (toString(option) == raw) return option;
  return std::nullopt;
}

}  // namespace halvo
