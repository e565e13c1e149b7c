#pragma once
// The island's shape on each screen, remembered by screen key. Its stored form is the
// JSON object of key to {"name", "shape"}.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notch/DisplayChoice.hpp"

namespace halvo {

enum class ScreenShape { notch, island };
std::string_view toString(ScreenShape shape);

struct ScreenShapeEntry {
  std::string name;
  ScreenShape shape = ScreenShape::notch;
  bool operator==(const ScreenShapeEntry&) const = default;
};

struct ScreenShapeBook {
  std::map<std::string, ScreenShapeEntry> entries;
  bool operator==(const ScreenShapeBook&) const = default;

  // "builtIn" for the built-in display, else its uuid, else name@x,y.
  static std::string screenKey(const DisplayInfo& display);
  // Missing or empty text: an empty book without a line; unreadable text: an empty book
  // and one line to the sink.
  static ScreenShapeBook decode(std::optional<std::string_view> text,
                                const std::function<void(const std::string&)>& sink);
  // Sorted keys; "{}" when encoding fails.
  std::string encoded() const;
  // Matches each display to a saved entry by its key, else by its name; the lines to log.
  std::vector<std::string> reconcile(const std::vector<DisplayInfo>& displays);
  ScreenShape shape(const DisplayInfo& display) const;
};

}  // namespace halvo
