#pragma once
// The seats of every mode's home stage, read from "rack.v2.<mode id>" (else the 4.x pins,
// else the default stage) and written at once on each edit; the one place where seats
// are added, removed, moved and resized, each edit refusing a fourth row.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pager/ModeStore.hpp"
#include "pager/PinStore.hpp"
#include "pager/SeatGrid.hpp"
#include "platform/Bytes.hpp"
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

class HomeGridStore : public platform::Observable {
 public:
  static std::string key(const std::string& modeID) { return std::string(Settings::homeGridKeyPrefix) + modeID; }

  // `pins` none: a pin store of its own over the same defaults and modes.
  HomeGridStore(platform::UserDefaults& defaults, const std::vector<HalvoMode>& modes,
                std::shared_ptr<PinStore> pins = nullptr);
  // A detached store over defaults of its own, in memory, for the built-in modes.
  HomeGridStore();
  ~HomeGridStore() override;

  // Mode id -> its seats in seat order.
  platform::Published<std::map<std::string, std::vector<Seat>>> seatsByMode;

  PinStore& pins() const { return *pins_; }
  std::vector<Seat> seats(const HalvoMode& mode) const;
  void ensureSeats(const HalvoMode& mode);
  bool isSeated(NotchTab tab, const HalvoMode& mode) const;
  std::optional<Seat> seatOfTab(NotchTab tab, const HalvoMode& mode) const;
  bool seat(NotchTab tab, const HalvoMode& mode);
  void unseat(NotchTab tab, const HalvoMode& mode);
  bool move(NotchTab tab, int index, const HalvoMode& mode);
  bool resize(NotchTab tab, int w, int h, const HalvoMode& mode);
  void setSeats(std::vector<Seat> seats, const HalvoMode& mode);
  void syncPins(const HalvoMode& mode);
  // Rows the mode's stage uses (0 for an empty one).
  int rows(const HalvoMode& mode) const { return SeatGrid::place(seats(mode)).rows; }

  // Seats and whether they came from an older save (or the default after an unreadable one).
  static std::pair<std::vector<Seat>, bool> loadSeats(const platform::UserDefaults& defaults, const std::string& modeID);
  static std::optional<std::vector<Seat>> decodeRack(const platform::Bytes& data);
  static platform::Bytes encodeRack(const std::vector<Seat>& seats);
  static std::vector<Seat> cleanSeats(const std::vector<Seat>& seats);
  static std::optional<std::vector<Seat>> moving(const std::vector<Seat>& seats, NotchTab tab, int index);
  static std::optional<std::vector<Seat>> resizing(const std::vector<Seat>& seats, NotchTab tab, int w, int h);

  // Fires after every change of the seats.
  platform::Signal<>& changed() { return changed_; }

 private:
  void start(const std::vector<HalvoMode>& modes);
  std::unique_ptr<platform::UserDefaults> ownDefaults_;
  platform::UserDefaults& defaults_;
  std::shared_ptr<PinStore> pins_;
  platform::Signal<> changed_;
};

// A title quoted for log lines: between U+2039 and U+203A, those two inside it as < and >.
std::string quotedTitle(const std::string& title);

}  // namespace halvo
