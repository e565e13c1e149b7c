/*
 * Answers for a ShellSurface's state: a text for logs, an identity key, and a size rule of width,
 * height and corner radius. The size of a closed surface comes from ClosedPanes, that of the other
 * kinds from the widths and radii written here, unless a screen brings its own shape. A measured
 * height in a rule is a ceiling, not a size. The content height itself arrives as a
 * SurfaceMeasurement, whose key says which surface it belongs to.
 */
#include "notch/ShellSurface.hpp"

#include <array>
#include <cmath>

#include "notch/ClosedPanes.hpp"

namespace halvo {

// Carries details that key() leaves out, such as the page id and the card's kind, so two surfaces
// with one identity can read differently here.
std::string ShellSurface::description() const {
  switch (kind) {
    case Kind::closed:
      return depth == ClosedFace::Depth::peek ? "peek" : depth == ClosedFace::Depth::dropBay ? "drop bay" : "closed";
    case Kind::page: return "page " + id;
    case Kind::screen: return "screen " + std::string(widget ? toString(*widget) : "none");
    case Kind::card: return "card " + cardKind;
    case Kind::firstRun: return "first run step " + std::to_string(step);
    case Kind::notice: return "notice " + id;
    case Kind::legacyOpen:
      return surface == PanelSurface::module ? "module " + std::string(toString(tab)) : std::string("stage");
    case Kind::snap: return "snap";
    case Kind::cameraCheck: return "camera check";
  }
  return "closed";
}

}  // namespace halvo

namespace halvo {

namespace {
// Screen widths by the kind's position minus one (calendar ... cloud); music and any
// other position take the default.
constexpr std::array<double, 21> kScreenWidths = {560, 580, 660, 540, 600, 660, 540, 540, 600, 540, 640,
                                                  580, 540, 540, 540, 540, 540, 580, 580, 580, 580};
constexpr double kDefaultScreenWidth = 540;
// The open panes' corner radius.
constexpr double kOpenRadius = 34;
}  // namespace

// With a tallest module of 560 the sum is 610 and the floor of 622 wins; with 600 the page gets
// 650.
double ShellSurface::tallPageHeight() {
  return std::max(DS::Layout::tallestPanel() + kPageOverModulePt, kPageFloorPt);
}

// The index is signed so that position 0 becomes -1 and fails the range test. Position 3 reads
// index 2, which is 660; position 22 is past the table and gets 540. A kind inserted in the middle
// of WidgetKind shifts the widths of those after it.
double ShellSurface::screenWidth(WidgetKind kind) {
  const auto i = static_cast<long>(kind) - 1;
  return i >= 0 && i < static_cast<long>(kScreenWidths.size()) ? kScreenWidths[static_cast<std::size_t>(i)]
                                                               : kDefaultScreenWidth;
}

// Equal keys mean one presentation goes on. A card that changes its cardKind, or a legacy panel
// that changes its tab, therefore keeps its key, while another first-run step or notice gets a new
// one.
std::string ShellSurface::key() const {
  switch (kind) {
    case Kind::closed: return "closed";
    case Kind::page: return "page";
    case Kind::screen: return "screen:" + std::string(widget ? toString(*widget) : "");
    case Kind::card: return "card:" + id;
    case Kind::firstRun: return "firstRun:" + std::to_string(step);
    case Kind::notice: return "notice:" + id;
    case Kind::legacyOpen: return "legacy";
    case Kind::snap: return "snap";
    case Kind::cameraCheck: return "cameraCheck";
  }
  return "closed";
}

ShellSurface::Target ShellSurface::target(const IslandHousing& housing, const ActivityFaceTable& faces,
                                          double legacyHeight, std::optional<ScreenShape> screenShape,
                                          BayTiles bay) const {
  const double g = DS::Layout::tallestPanel();
  const auto tall = Height::measured(tallPageHeight());
  const auto module = Height::measured(g);
  switch (kind) {
    case Kind::closed: return ClosedPanes::pane(layout, depth).target(housing, faces, bay);
    case Kind::page: return {530, tall, kOpenRadius};
    case Kind::screen:
      // A published shape replaces width and radius together, and the ceiling stays that of a tall
      // page. A screen without a widget is sized as music.
      return {screenShape ? screenShape->width : screenWidth(widget.value_or(WidgetKind::music)), tall,
              screenShape ? screenShape->radius : kOpenRadius};
    case Kind::card:
      if (cardKind == "allow") return {540, module, 32};
      if (cardKind == "working") return {440, module, 26};
      return {580, module, kOpenRadius};
    // Step 0 and anything below it take the narrow width.
    case Kind::firstRun: return {step <= 0 ? 470.0 : 710.0, module, kOpenRadius};
    case Kind::notice:
      if (id == "review" || id == "youreSet") return {580, module, kOpenRadius};
      if (id == "passwordsFirstRun") return {480, module, kOpenRadius};
      return {470, module, kOpenRadius};
    // The one height here that is declared: the caller's number is used as it is, not as a
    // ceiling.
    case Kind::legacyOpen: return {760, Height::declared(legacyHeight), 30};
    case Kind::snap: return {580, module, 32};
    case Kind::cameraCheck: return {570, tall, kOpenRadius};
  }
  return {530, tall, kOpenRadius};
}

std::optional<SurfaceMeasurement> SurfaceMeasurement::of(std::string key, double height) {
  // The finite test also drops NaN, which the comparison with 0 would let through. A height of
  // exactly 0 is a valid report.
  if (!std::isfinite(height) || height < 0) return std::nullopt;
  return SurfaceMeasurement{std::move(key), height};
}

}  // namespace halvo
