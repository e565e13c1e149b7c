#pragma once
// The first card of the notch settings panel: where updates stand in one line, with the
// one action that fits (check now, retry, update now), and a running bar while an update
// downloads. It only reads the checker's status and asks it to check or install.
#include <optional>
#include <string>

#include "desktop/UpdateChecker.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct IndeterminateBar {
  ui::Color color;
  bool reduceMotion = false;
  static constexpr double segment = 0.4;  // of the width
  // The segment's shift from the leading edge at second t (counted from 2001) for a bar `width` wide.
  static double shift(double t, double width, bool reduceMotion);
  ui::View body(ui::Ctx& ctx) const;
};

struct SoftwareUpdateCard {
  UpdateChecker* updater = nullptr;
  std::string runningVersion;  // "0" when empty
  bool operator==(const SoftwareUpdateCard&) const = default;
  ui::View body(ui::Ctx& ctx) const;

  enum class Dot { accent, danger, secondary, success };
  enum class Pill { none, updateNow, retry, checkNow };
  struct Face {
    Dot dot;
    std::string title, detail;
    Pill pill;
    bool operator==(const Face&) const = default;
  };
  static Face face(const UpdateChecker::Status& status, const std::string& runningVersion);
};

}  // namespace halvo
