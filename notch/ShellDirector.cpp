/*
 * Turns the panel model's surface, or an override, into published presentation state and a size
 * for the island. A new closed layout or override runs judge(), which publishes the surface and
 * its target; present() then sends the size to the island and syncSides() matches the side
 * circles. Heights reported by views come back through measuredPane() and measured() and lead to
 * present() again. judging_ links the two halves: judge() raises it on a change of surface key,
 * and the first present() with a known height settles the growth direction and lowers it.
 */
#include "notch/ShellDirector.hpp"

#include <algorithm>

#include "notch/ClosedPanes.hpp"
#include "notch/faces/ActivityFaceTable.hpp"

namespace halvo {

ShellDirector::ShellDirector(std::shared_ptr<NotchViewModel> vm, std::shared_ptr<IslandModel> island,
                             std::shared_ptr<const ActivityFaceTable> faces)
    : vm_(std::move(vm)),
      island_(std::move(island)),
      memory_(ClosedFaceMemory::memory(island_)),
      faces_(faces ? std::move(faces) : std::make_shared<const ActivityFaceTable>()) {
  surface_.set(vm_->shellSurface());
  target_.set(targetOf(surface_.peek()));
  // judging_ is still false here, so change_ keeps its value of first.
  present(true);
  syncSides();
  // Connected last, so a layout change finds a surface and target already in place.
  layoutChanges_ = vm_->closedLayoutDidChange().connect([this] { judge(); });
}

ShellDirector::~ShellDirector() = default;

ShellSurface::Target ShellDirector::targetOf(const ShellSurface& s) const {
  std::optional<ShellSurface::ScreenShape> shape;
  // A published shape counts only when it belongs to this screen's widget; otherwise the target is
  // worked out without one.
  if (s.kind == ShellSurface::Kind::screen && s.widget)
    if (const auto& published = vm_->screenShape.peek(); published && published->first == *s.widget)
      shape = published->second;
  const auto housing = island_ ? island_->housing.peek() : ClosedFace::notchHousing(vm_->geometry());
  return s.target(housing, *faces_, vm_->openPanelSize().height, shape,
                  bayTiles ? bayTiles() : ShellSurface::BayTiles{});
}

void ShellDirector::setOverride(std::optional<ShellSurface> surface) {
  if (override_.peek() == surface) return;
  override_.set(std::move(surface));
  judge();
}

void ShellDirector::judge() {
  const ShellSurface candidate = override_.peek() ? *override_.peek() : vm_->shellSurface();
  const auto target = targetOf(candidate);
  const auto& current = surface_.peek();
  // Runs before surface_ is set, because current refers to the stored surface and would already
  // show the new one afterwards.
  if (!(candidate == current) && willPresent) willPresent(current, candidate);
  // Keys decide here, not whole surfaces: a surface that differs under the same key is updated in
  // place and does not count as a new presentation.
  if (current.key() != candidate.key()) {
    const auto codes = [](const ShellSurface& s) {
      return s.kind == ShellSurface::Kind::screen && s.widget == WidgetKind::codes;
    };
    fadesWhole_.set(codes(current) || codes(candidate));
    fromNotch_.set(current.isClosed());
    judging_ = true;
    presented_.set(presented_.peek() + 1);
    if (const auto& m = measurement_.peek(); m && m->key != candidate.key()) measurement_.set(std::nullopt);
  }
  surface_.set(candidate);
  target_.set(target);
  present(jumps());
  syncSides();
}

std::optional<ClosedPanes::Pane> ShellDirector::closedPane() const {
  const auto& s = surface_.peek();
  if (!s.isClosed()) return std::nullopt;
  return ClosedPanes::pane(s.layout, s.depth);
}

std::optional<double> ShellDirector::presentedHeight() const {
  const auto& t = target_.peek();
  if (!t.height.isMeasured()) return t.height.value;
  // A closed pane that measures its content takes the height its island remembers for
  // it (the unmeasured height until one is known).
  if (auto pane = closedPane()) return memory_->height(pane->key());
  const auto& m = measurement_.peek();
  if (!m || m->key != surface_.peek().key()) return std::nullopt;
  // The target's value is a cap: with a cap of 500, a measured 620 presents 500 and a measured 300
  // presents 300.
  return std::min(m->height, t.height.value);
}

void ShellDirector::present(bool jump) {
  const auto height = presentedHeight();
  // judging_ stays raised on this return, so the growth direction is settled when the measurement
  // arrives.
  if (!height) return;
  const auto& t = target_.peek();
  // Without an island there is nothing to size: the surface still changes.
  if (!island_) {
    judging_ = false;
    return;
  }
  auto& model = *island_;
  if (judging_) {
    const double newArea = t.width * *height;
    // Spring targets are compared, not current sizes, so a change in mid-move is judged against
    // where the island was heading. One square point of slack lets an equal area count as growing.
    const double oldArea = model.widthSpring().target() * model.heightSpring().target();
    change_.set(oldArea - 1 <= newArea ? FocusIn::Change::growing : FocusIn::Change::shrinking);
    judging_ = false;
  }
  // The island model checks the size, logs refusals (once after its window closed for
  // good), returns early when its springs already head there and picks the growing or
  // shrinking springs.
  if (jump)
    model.jump(t.width, *height, t.radius);
  else
    model.present(t.width, *height, t.radius);
}

void ShellDirector::syncSides() {
  if (!island_) return;
  const auto& s = surface_.peek();
  const bool closed = rendersSides && s.isClosedAt(ClosedFace::Depth::closed);
  const bool wanted[2] = {closed && s.layout.left.has_value(), closed && s.layout.right.has_value()};
  for (IslandSide side : {IslandSide::left, IslandSide::right}) {
    const bool want = wanted[side == IslandSide::left ? 0 : 1];
    const bool shown = island_->sideSprings(side).radius->target() > 0;
    if (want && !shown)
      island_->showSideCircle(side, kSideRadius, kSideGap);
    else if (!want && shown)
      island_->retractSideCircle(side);
  }
}

void ShellDirector::measuredPane(const std::string& paneKey, double paneWidth, std::optional<SurfaceMeasurement> m) {
  if (m) {
    const double before = memory_->height(paneKey);
    memory_->noteHeight(m->height, paneKey, paneWidth);
    const auto pane = closedPane();
    // The pane shown now takes its new height even when the report itself is unchanged.
    if (memory_->height(paneKey) != before && measurement_.peek() == m && pane && pane->key() == paneKey) present(false);
  }
  measured(std::move(m));
}

void ShellDirector::measured(std::optional<SurfaceMeasurement> m) {
  // An unchanged report ends here, which keeps repeated layouts from presenting again.
  if (measurement_.peek() == m) return;
  measurement_.set(std::move(m));
  present(false);
}

}  // namespace halvo
