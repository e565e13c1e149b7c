#pragma once
// The widget pages, one per mode, each an ordered list of widgets on a grid four columns
// wide and at most three rows tall. This is the part that adding a widget to a page
// needs: the pages shown, a page's widgets (its own save under "spaces.v1.<mode id>",
// else the built-in page of its mode) and the add with its refusals. Arranging,
// resizing, moving and older saves come with the stage.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notch/ModeStore.hpp"
#include "notch/WidgetKind.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

enum class WidgetSize { small, medium, large, wide };
std::string_view letter(WidgetSize size);  // "S", "M", "L", "W"
std::optional<WidgetSize> widgetSizeFromLetter(std::string_view text);

struct SpaceWidget {
  WidgetKind kind = WidgetKind::music;
  WidgetSize size = WidgetSize::small;
  bool operator==(const SpaceWidget&) const = default;
};

enum class SpacesEditResult { full, sizeNotAllowed, alreadyOnPage, notOnPage, notAPage, unreadableSave, done, unchanged };
std::string_view toString(SpacesEditResult result);

class SpacesStore {
 public:
  SpacesStore(platform::UserDefaults& defaults, ModeStore& modes, std::function<void(const std::string&)> log);

  // The modes of the shown pages, in order.
  std::vector<HalvoMode> pageModes() const;
  // The page's widgets: its own save as far as it reads, else the built-in page.
  std::vector<SpaceWidget> widgets(const std::string& modeID) const;
  bool contains(WidgetKind kind, const std::string& modeID) const;
  // Whether the page's own save is absent or reads without a fault.
  bool saveReadsInFull(const std::string& modeID) const;
  // Adds the widget at the end of the page; with onlyWhenSaveReadsInFull a page whose
  // own save reads only in part is never written over.
  SpacesEditResult add(WidgetKind kind, WidgetSize size, const HalvoMode& mode, bool onlyWhenSaveReadsInFull);

  // Rows a list needs, placed first-fit on four columns (an empty list: one row).
  static int rows(const std::vector<SpaceWidget>& widgets);
  static std::vector<SpaceWidget> builtIn(const std::string& modeID);
  static std::string key(const std::string& modeID) { return "spaces.v1." + modeID; }

 private:
  struct Read {
    std::vector<SpaceWidget> widgets;
    bool inFull = true;
    bool saved = false;
  };
  Read read(const std::string& modeID) const;
  SpacesEditResult refuse(SpacesEditResult result, const std::string& action, const HalvoMode& mode,
                          const std::string& detail);

  platform::UserDefaults& defaults_;
  ModeStore& modes_;
  std::function<void(const std::string&)> log_;
  std::vector<std::string> refusalsSaid_;
};

// A page title quoted for log lines: between U+2039 and U+203A.
std::string quotedPageTitle(const std::string& title);

}  // namespace halvo
