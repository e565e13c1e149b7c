#pragma once
// The open notch's pager as drawn: the header row naming the page (and why the
// automatic mode chose it), the track of pages side by side with only the current page
// and its neighbours built, the page dots, the widget gallery while a page is edited,
// and the page menu. What it does lives in PagerState.
#include <memory>

#include "pager/PagerState.hpp"
#include "ui/View.hpp"

namespace halvo {

struct PagerView {
  std::shared_ptr<PagerState> state;
  ui::View body(ui::Ctx& ctx) const;
};

// One mode's page: a plate per widget on 118-pt cells 10 pt apart.
struct SpacesGridView {
  std::shared_ptr<PagerState> state;
  HalvoMode mode;
  ui::View body(ui::Ctx& ctx) const;
};

// The gallery's tiles, in gallery order, four to a row.
struct GalleryView {
  std::shared_ptr<PagerState> state;
  static constexpr double kTileWidth = 118;
  static constexpr double kTileHeight = 34;
  static constexpr double kGap = 8;
  // A tile's frame in the pager's column (its coordinate space "halvo.pager").
  static platform::Rect tileFrame(int index, double top);
  ui::View body(ui::Ctx& ctx) const;
};

struct PageMenuView {
  std::shared_ptr<PagerState> state;
  std::string pageTitle;
  bool updateAvailable = false;
  ui::View body(ui::Ctx& ctx) const;
};

// The title style of the header, and the reason's.
double headerTitleWidth(const std::string& title);
double headerReasonWidth(const std::string& reason);

}  // namespace halvo
