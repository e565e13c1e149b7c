#pragma once
// A short live value (time, count, percentage, status word) whose changed characters
// roll into place like a mechanical counter, staggered from right to left.
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/View.hpp"

namespace halvo {

// The separators of the user's number format, as the rolling direction reads them.
struct NumberSeparators {
  std::string decimal = ".";
  std::string grouping = ",";
  bool operator==(const NumberSeparators&) const = default;
};

// The locale of the user's number format: LC_ALL, else LC_NUMERIC, else LANG, as the C
// library takes them (an empty one counts as unset), without its codeset or modifier
// ("de_DE.UTF-8" is "de_DE"); "en_US_POSIX" for none, "C" or "POSIX". The desktop's
// formats setting writes LC_NUMERIC apart from the language.
std::string userNumberLocale(const std::function<const char*(const char*)>& environment = ::getenv);

// The separators of a locale ("de_DE"); empty: the user's own (userNumberLocale). A
// locale without a grouping separator keeps the default one.
NumberSeparators numberSeparatorsOf(const std::string& locale = {});

namespace kitenv {
inline const ui::EnvKey<NumberSeparators> numberSeparators{"numberSeparators", {}};
}

struct RollingText {
  struct Cell {
    int id = 0;
    std::string character;
    std::optional<std::string> ghost;
    bool changed = false;
    double delay = 0;
    bool operator==(const Cell&) const = default;
  };
  struct Roll {
    int generation = 0;
    std::vector<Cell> cells;
    bool up = true;
    bool operator==(const Roll&) const = default;
  };
  struct Separator {
    std::string text;
    int position = 0;  // digits read before it
  };

  std::string text;

  static constexpr double stagger = 0.018;
  static constexpr double tail = 0.5;

  static std::vector<Cell> cells(std::string_view from, std::string_view to);
  static bool rollsUp(std::string_view from, std::string_view to, const NumberSeparators& locale);
  static double numericValue(std::string_view text, const NumberSeparators& locale);
  static std::optional<int> decimalPosition(const std::vector<Separator>& separators, int digitCount,
                                            const NumberSeparators& locale);
  static bool needsPlainText(std::string_view text);
  // The roll a change starts (none: the text swaps at once).
  static std::optional<Roll> startRoll(const std::optional<Roll>& current, std::string_view from,
                                       std::string_view to, bool reduceMotion, const NumberSeparators& locale);
  // How long a roll stays before the plain text shows again.
  static double settleDelay(const Roll& roll) { return static_cast<double>(roll.cells.size()) * stagger + tail; }

  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const RollingText&) const = default;
};

// Moves its content by fraction × the content's own height, without changing layout.
struct RollShift {
  double fraction = 0;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
  void animatableData(std::vector<double>& out) const { out.push_back(fraction); }
  void setAnimatableData(const std::vector<double>& in) { fraction = in.empty() ? fraction : in[0]; }
  bool operator==(const RollShift&) const = default;
};

struct RollCell {
  RollingText::Cell cell;
  bool up = true;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const RollCell&) const = default;
};

struct RollCells {
  RollingText::Roll roll;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const RollCells&) const = default;
};

}  // namespace halvo
