#pragma once
// The tour's notice cards: the offer (after a new Mac's first run, or once after an
// upgrade as What's new) and the closing You're set card with its step chips and the
// open-at-login row. Each owns the open panel's keys while on screen. Main thread only.
#include <memory>
#include <utility>
#include <vector>

#include "notch/TourRecord.hpp"
#include "ui/Views.hpp"

namespace halvo {

class NotchViewModel;
class TourSession;

struct TourOffer {
  enum class Mode { newMac, whatsNew };
  std::shared_ptr<TourSession> session;
  Mode mode = Mode::newMac;
  std::shared_ptr<NotchViewModel> vm;
  ui::View body(ui::Ctx& ctx) const;
};

struct TourYoureSet {
  std::shared_ptr<TourSession> session;
  std::shared_ptr<NotchViewModel> vm;
  ui::View body(ui::Ctx& ctx) const;
};

// Rows filled from the left; a chip that would overflow starts the next row.
struct TourChipFlow {
  double spacing = 8;
  double rowSpacing = 8;
  ui::Size sizeThatFits(ui::ProposedSize proposal, const ui::LayoutSubviews& subviews) const;
  void placeSubviews(ui::Rect bounds, ui::ProposedSize proposal, const ui::LayoutSubviews& subviews) const;
};

struct TourStepChips {
  std::vector<std::pair<TourStep, TourOutcome>> summary;
  ui::View body(ui::Ctx& ctx) const;
};

std::string_view chipTitle(TourStep step);

}  // namespace halvo
