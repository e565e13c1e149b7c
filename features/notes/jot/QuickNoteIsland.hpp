#pragma once
// The jot panel's island: hidden in the notch at rest, grown into the 520-point writing
// field as high as the views measure it, narrowed into the receipt pill about the notch
// (glowing amber unless the glow is off), and folded back when the panel closes; once
// folded it says so, which ends the close early. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/notes/JotPresenter.hpp"
#include "kit/FocusIn.hpp"
#include "kit/ShellIsland.hpp"
#include "notch/ShellRootView.hpp"
#include "platform/Observation.hpp"

namespace halvo {

class QuickNoteIsland : public platform::Observable, public std::enable_shared_from_this<QuickNoteIsland> {
 public:
  static constexpr double jotWidth = 520;       // points
  static constexpr double jotRadius = 30;       // points
  static constexpr double receiptRadius = 17;   // points
  static constexpr double receiptGlow = 0.26;   // glow level of a receipt
  static constexpr double receiptTextLimit = 220;  // points of message text

  static std::shared_ptr<QuickNoteIsland> make(std::shared_ptr<ShellIsland> island, ExternalIdle resting,
                                               std::function<bool()> glowOn);

  ShellIsland& island() const { return *island_; }
  IslandModel& model() const { return *island_->model(); }
  const ExternalIdle idle;
  // "idle", "jot" (writing) or "saved" (a receipt).
  platform::Published<std::string> paneKey{std::string("idle")};
  platform::Published<FocusIn::Change> change{FocusIn::Change::first};
  std::optional<double> jotHeight;
  std::function<void()> onFolded;

  void show(JotPresenter::Stage stage, const std::optional<JotPresenter::Receipt>& receipt);
  // The views' measured height of the pane they draw; only the writing pane's counts.
  void reportHeight(double height, const std::optional<std::string>& pane);
  void bodyDidRest();
  // For good: the island stops and its frame driver with it.
  void shutDown();

  // The receipt pill's width on a notch of `housingWidth`: the same side on both wings.
  static double receiptWidth(const std::string& message, bool undoable, double housingWidth);
  // One wing of that pill.
  static double receiptSide(const std::string& message, bool undoable);
  static double undoKeysWidth();
  // The caps of the key that undoes a save, as this desktop names it: Super+Z.
  static std::vector<std::string> undoKeys();
  // The amber made legible on the island's black, once.
  static const PaletteColor& glowColour();

 private:
  QuickNoteIsland(std::shared_ptr<ShellIsland> island, ExternalIdle resting, std::function<bool()> glowOn);
  double areaTarget() const;

  std::shared_ptr<ShellIsland> island_;
  std::function<bool()> glowOn_;
};

}  // namespace halvo
