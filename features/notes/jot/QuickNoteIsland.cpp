/*
 * Turns each presenter stage into a pane key, a direction of change and a target shape for the
 * island's springs. The writing stage needs a height that comes back from the drawn views through
 * reportHeight, so on a first opening the pane is published before the island can grow to it. When
 * the closing fold comes to rest, the model's callback reaches bodyDidRest, which passes it on
 * through onFolded.
 */
#include "features/notes/jot/QuickNoteIsland.hpp"

#include <algorithm>
#include <cmath>

#include "kit/KeyNames.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/faces/WingMeasure.hpp"

namespace halvo {

namespace {
}  // namespace

std::shared_ptr<QuickNoteIsland> QuickNoteIsland::make(std::shared_ptr<ShellIsland> island, ExternalIdle resting,
                                                       std::function<bool()> glowOn) {
  std::shared_ptr<QuickNoteIsland> made(new QuickNoteIsland(std::move(island), resting, std::move(glowOn)));
  // Weak, because the island holds the model that stores this callback; a strong capture would be
  // a cycle.
  made->model().onBodyRest = [weak = std::weak_ptr<QuickNoteIsland>(made)] {
    if (auto self = weak.lock()) self->bodyDidRest();
  };
  return made;
}

QuickNoteIsland::QuickNoteIsland(std::shared_ptr<ShellIsland> island, ExternalIdle resting, std::function<bool()> glowOn)
    : idle(resting), island_(std::move(island)), glowOn_(std::move(glowOn)) {
  const auto h = model().housing.peek();
  model().jump(std::max(0.0, h.width - 14), h.height, h.radius);
}

// Uses the springs' targets, not their present values, so a change in mid-movement compares with
// where the island was heading. The 1 taken off makes an equal area count as growing.
double QuickNoteIsland::areaTarget() const {
  return model().widthSpring().target() * model().heightSpring().target() - 1;
}

void QuickNoteIsland::show(JotPresenter::Stage stage, const std::optional<JotPresenter::Receipt>& receipt) {
  auto& m = model();
  const auto housing = m.housing.peek();
  switch (stage) {
    case JotPresenter::Stage::writing: {
      // Until a height is measured this only decides the direction: on a 200 by 32 notch, 186 * 32
      // - 1 = 5951 against 33 * 520 = 17160, so growing.
      const double h = jotHeight.value_or(housing.height + 1);
      if (paneKey.peek() != "jot") {
        change.set(areaTarget() <= h * jotWidth ? FocusIn::Change::growing : FocusIn::Change::shrinking);
        paneKey.set("jot");
      }
      m.setGlow(0, false);
      // The height outlasts a close, so a later opening grows at once.
      if (jotHeight) m.present(jotWidth, *jotHeight, jotRadius);
      return;
    }
    case JotPresenter::Stage::saved: {
      if (!receipt) return;
      const double w = receiptWidth(receipt->message, receipt->undoable, housing.width);
      if (paneKey.peek() != "saved") {
        change.set(areaTarget() <= housing.height * w ? FocusIn::Change::growing : FocusIn::Change::shrinking);
        paneKey.set("saved");
      }
      m.present(w, housing.height, receiptRadius);
      m.setGlow(glowOn_ && !glowOn_() ? 0 : receiptGlow, false, glowColour());
      return;
    }
    case JotPresenter::Stage::closing:
      if (paneKey.peek() != "idle") {
        change.set(FocusIn::Change::shrinking);
        paneKey.set("idle");
      }
      m.setGlow(0, false);
      m.restOnHousing();
      return;
  }
}

void QuickNoteIsland::reportHeight(double height, const std::optional<std::string>& pane) {
  // Written as a negation so that NaN is refused along with zero and negatives.
  if (!pane || *pane != "jot" || !(height > 0) || paneKey.peek() != "jot" || jotHeight == height) return;
  jotHeight = height;
  model().present(jotWidth, height, jotRadius);
}

void QuickNoteIsland::bodyDidRest() {
  // The body also rests after growing or narrowing; only a rest on the housing with the idle pane
  // ends the close.
  if (paneKey.peek() == "idle" && model().isRestingOnHousing() && onFolded) onFolded();
}

void QuickNoteIsland::shutDown() {
  model().invalidate();
  // The panel goes for good: its display link with it, so no frame comes after.
  if (auto* link = dynamic_cast<DisplayLinkDriver*>(&island_->driver()))
    link->invalidate();
  else
    island_->driver().stop();
}

double QuickNoteIsland::undoKeysWidth() {
  const auto attributes = HalvoType::badge;
  double total = 3;
  for (const auto& cap : undoKeys()) total += std::max(19.0, std::ceil(attributes.width(cap)) + 10);
  return total;
}

std::vector<std::string> QuickNoteIsland::undoKeys() { return KeyNames::partsNamed("Z", shortcut_masks::command); }

double QuickNoteIsland::receiptSide(const std::string& message, bool undoable) {
  const double base = undoable ? 22 + undoKeysWidth() + 7 : 22;
  const double text = measuredTextWidth(message, HalvoType::faceTitle, receiptTextLimit) + 25;
  return std::ceil(std::max(base, text)) + 11;
}

double QuickNoteIsland::receiptWidth(const std::string& message, bool undoable, double housingWidth) {
  const double side = receiptSide(message, undoable);
  // Sides under 104 count as 104: a housing of 200 gives 186 + 208 = 394, while a side of 120
  // gives 186 + 240 = 426.
  return std::max(0.0, housingWidth - 14) + (side < 104 ? 208 : 2 * side);
}

const PaletteColor& QuickNoteIsland::glowColour() {
  static const PaletteColor colour = Palette::yellowTint().value;
  return colour;
}

}  // namespace halvo
