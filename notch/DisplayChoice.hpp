#pragma once
// Which display shows the notch: one the user picked, all of them, or the built-in one,
// and the rules that turn that choice into a list of displays with one sentence saying
// why (including why it fell back when the chosen display is missing).
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Geometry.hpp"

namespace halvo {

namespace platform {
struct Screen;
class Screens;
class UserDefaults;
}  // namespace platform

struct DisplayInfo {
  std::string uuid;  // stable identifier; empty when the display has none
  std::string name;
  platform::Rect frame;
  bool isBuiltIn = false;
  bool operator==(const DisplayInfo&) const = default;

  // The uuid, else name + "@" + minX + "," + minY as integers.
  std::string id() const;

  static DisplayInfo fromScreen(const platform::Screen& screen);

  static const DisplayInfo* containing(platform::Point p, const std::vector<DisplayInfo>& displays);
  static const DisplayInfo* nearest(platform::Point p, const std::vector<DisplayInfo>& displays);
  // The screen under the pointer (global points): the one that holds it, else the nearest,
  // so a pointer on a screen's top row, which lies outside every frame, still finds its
  // screen. None when there are no screens.
  static std::optional<platform::Screen> screenUnderPointer(const platform::Screens& screens, platform::Point pointer);
  std::string positionText(const std::vector<DisplayInfo>& among) const;
  static std::vector<std::string> labels(const std::vector<DisplayInfo>& displays);
};

struct DisplayChoice {
  struct Specific {
    std::string uuid;
    std::string name;
    bool operator==(const Specific&) const = default;
  };
  struct AllDisplays {
    bool operator==(const AllDisplays&) const = default;
  };
  struct BuiltIn {
    bool operator==(const BuiltIn&) const = default;
  };
  std::variant<Specific, AllDisplays, BuiltIn> value;
  bool operator==(const DisplayChoice&) const = default;

  static DisplayChoice allDisplays() { return {AllDisplays{}}; }
  static DisplayChoice builtIn() { return {BuiltIn{}}; }
  static DisplayChoice specific(std::string uuid, std::string name) {
    return {Specific{std::move(uuid), std::move(name)}};
  }

  // "all", "builtIn", "display:<uuid>|<name>".
  std::string storedText() const;
  static std::optional<DisplayChoice> fromStoredText(std::optional<std::string_view> text);
  // "displayChoice.v1", else the legacy "showOnAllDisplays" (never rewritten).
  static DisplayChoice read(const platform::UserDefaults& defaults);

  struct Resolution {
    std::vector<DisplayInfo> displays;
    std::string explanation;
  };
  Resolution resolve(const std::vector<DisplayInfo>& connected) const;
  bool isChosen(const DisplayInfo& display, const std::vector<DisplayInfo>& among) const;
};

}  // namespace halvo
