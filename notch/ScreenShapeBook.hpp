#pragma once
// Which shape each screen's island takes (hanging like a notch, or floating), remembered
// per screen; a screen that comes back under a new identifier is recognised by its name
// when that is unambiguous, and never given a saved shape by guess.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/ScreenShape.hpp"
#include "notch/DisplayChoice.hpp"
#include "notch/NotchGeometry.hpp"

namespace halvo {

struct ScreenShapeEntry {
  std::string name;
  ScreenShape shape = ScreenShape::notch;
  bool operator==(const ScreenShapeEntry&) const = default;
};

struct ScreenShapeBook {
  struct Match {
    enum class Kind { byName, saved, fresh, unrecognised };
    Kind kind = Kind::fresh;
    std::string oldKey;  // byName
    bool operator==(const Match&) const = default;
  };

  std::map<std::string, ScreenShapeEntry> entries;
  bool operator==(const ScreenShapeBook&) const = default;

  static ScreenShapeBook decode(std::optional<std::string_view> text,
                                const std::function<void(const std::string&)>& log);
  std::string encoded() const;
  // "builtIn" for the built-in display, else its uuid, else name@x,y.
  static std::string screenKey(const DisplayInfo& display);

  std::pair<ScreenShape, Match> shape(const DisplayInfo& display, const std::vector<DisplayInfo>& connected) const;
  // The saved shape under the display's own key, else notch.
  ScreenShape shape(const DisplayInfo& display) const;
  std::optional<std::string> set(ScreenShape shape, const DisplayInfo& display);
  std::vector<std::string> reconcile(const std::vector<DisplayInfo>& connected);
  std::vector<std::pair<std::string, ScreenShapeEntry>> rememberedIslands(
      const std::vector<DisplayInfo>& connected) const;
  static std::string_view caption(ScreenShape shape, const Match& match, DisplayKind kind);
};

}  // namespace halvo
