#pragma once
// The notch settings page's "Where Halvo shows": one card per choice (every screen, the
// built-in one, each other connected screen, and a chosen screen that is unplugged), over
// the screens connected now, which the cards follow while they are shown.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "notch/DisplayChoice.hpp"
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"
#include "ui/Views.hpp"

namespace halvo {

// Calls its argument each time the screens change, for as long as the subscription lives.
using WatchDisplays = std::function<platform::Subscription(std::function<void()>)>;

// The screens connected now, read again at each change of the screens.
class ConnectedDisplaysModel : public platform::Observable {
 public:
  ConnectedDisplaysModel(std::function<std::vector<DisplayInfo>()> read, const WatchDisplays& watch);
  platform::Published<std::vector<DisplayInfo>> displays;

 private:
  std::function<std::vector<DisplayInfo>()> read_;
  platform::Subscription observer_;  // dropped with the model
};

struct DisplayChoiceCard {
  std::string title;
  std::string caption;  // also the tooltip
  bool selected = false;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct DisplayChoiceRows {
  ui::Binding<DisplayChoice> selection;
  std::function<std::vector<DisplayInfo>()> displays;
  WatchDisplays watch;
  ui::View body(ui::Ctx& ctx) const;

  struct Card {
    std::string id;  // the card's identity: the choice, or the screen's id
    std::string title;
    std::string caption;
    bool selected = false;
    std::optional<DisplayChoice> picks;  // none: the unplugged screen's card, which does nothing
    bool operator==(const Card&) const = default;
  };
  static std::vector<Card> cards(const DisplayChoice& selection, const std::vector<DisplayInfo>& connected);
};

}  // namespace halvo
