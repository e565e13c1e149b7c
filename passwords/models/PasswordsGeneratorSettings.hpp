#pragma once
// What the editor asks the password generator for: random characters or hyphen-joined
// words, how long, which extras, and how many times another one was asked for. Plain
// values; nothing of it is stored.
#include <optional>
#include <string_view>

namespace halvo {

struct PasswordsGeneratorSettings {
  enum class Kind { characters, words };
  enum class Option { numbers, symbols, capitals, number };
  static constexpr Kind allKinds[] = {Kind::characters, Kind::words};

  Kind kind = Kind::characters;
  int length = 20;
  bool numbers = true;
  bool symbols = true;
  bool capitals = false;
  bool number = false;
  int attempt = 0;
  // Equal only with the same attempt, so asking again always makes a new value.
  bool operator==(const PasswordsGeneratorSettings&) const = default;

  static PasswordsGeneratorSettings defaults(Kind kind);
  // Length limits in characters (characters) or words (words).
  static int lowest(Kind kind) { return kind == Kind::characters ? 8 : 3; }
  static int highest(Kind kind) { return kind == Kind::characters ? 64 : 10; }
  static int clamped(Kind kind, int length);
  static bool offers(Kind kind, Option option);

  // Clamps; false when that is the length already set.
  bool setLength(int asked);
  // Flips an option this kind offers; false for one it does not.
  bool toggle(Option option);
  bool& flag(Option option);
  bool flag(Option option) const;
};

std::string_view toString(PasswordsGeneratorSettings::Kind kind);
std::string_view toString(PasswordsGeneratorSettings::Option option);
// From a raw value; none for any other text.
std::optional<PasswordsGeneratorSettings::Kind> passwordsGeneratorKind(std::string_view raw);
std::optional<PasswordsGeneratorSettings::Option> passwordsGeneratorOption(std::string_view raw);

// Thrown by the editor's generate seam when no generator is wired in.
struct PasswordsGeneratorUnwired {
  enum class Case { notWired };
  Case kind = Case::notWired;
};

}  // namespace halvo
