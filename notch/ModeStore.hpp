#pragma once
// Modes (the widget pages), the current mode, and the dashboard seats of each mode: the
// part the notch lands on. The stage, spaces and the mode rule engine fill in the rest.
#include <optional>
#include <string>
#include <vector>

#include "notch/NotchTab.hpp"
#include "platform/Signal.hpp"
#include "platform/Observation.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

struct HalvoMode {
  std::string id;
  std::string title;
  bool operator==(const HalvoMode&) const = default;
  static HalvoMode home() { return {"home", "Home"}; }
  static HalvoMode work() { return {"work", "Work"}; }
};

class ModeStore : public platform::Observable {
 public:
  // Reads "mode.manual" and "mode.auto" from the defaults.
  explicit ModeStore(platform::UserDefaults& defaults, std::vector<HalvoMode> modes = {HalvoMode::home()});

  platform::Published<std::vector<HalvoMode>> modes;
  platform::Published<std::string> manualID;
  platform::Published<bool> autoOn;
  platform::Published<std::optional<std::string>> autoPickID;

  platform::UserDefaults& defaults() const { return defaults_; }
  // The auto pick while automatic, else the manual mode; Home when neither is a mode.
  HalvoMode current() const;
  std::optional<HalvoMode> mode(const std::string& id) const;
  void setAuto(bool on);
  void setManual(const std::string& id);
  // Fires after any change, for models that re-announce it.
  platform::Signal<>& changed() { return changed_; }
  void announce() { changed_.emit(); }

 private:
  platform::UserDefaults& defaults_;
  platform::Signal<> changed_;
};

class HomeGridStore : public platform::Observable {
 public:
  struct Seat {
    NotchTab tab = NotchTab::nowPlaying;
    int width = 1;  // columns it spans
    bool operator==(const Seat&) const = default;
  };
  static constexpr int columns = 4;

  std::vector<Seat> seats(const std::string& modeID) const;
  void setSeats(const std::string& modeID, std::vector<Seat> seats);
  bool hasSeat(const std::string& modeID, NotchTab tab) const;
  // Rows of the mode's dashboard with its seats laid out left to right (the stage's own
  // grid, arranging included, refines this when it comes).
  int rowCount(const std::string& modeID) const;
  platform::Signal<>& changed() { return changed_; }

 private:
  std::vector<std::pair<std::string, std::vector<Seat>>> seats_;
  platform::Signal<> changed_;
};

}  // namespace halvo
