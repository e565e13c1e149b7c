/*
 * Runs the landing rules from top to bottom, so the order of the checks is their priority. An
 * unset callback or an empty answer passes to the next rule, except for the pager, whose answer is
 * final even when empty.
 */
#include "notch/OpenLanding.hpp"

#include "notch/NoticeCard.hpp"
#include "notch/NoticeHolder.hpp"
#include "notch/SnapPicker.hpp"

namespace halvo {

std::optional<ShellSurface> OpenLanding::surface() const {
  auto v = vm.lock();
  if (!v) return std::nullopt;
  if (v->snapMode.peek()) return ShellSurface::snap();
  if (SnapPicker::isOpening(v.get())) return ShellSurface::snap();
  if (firstRunStep)
    if (auto step = firstRunStep(*v)) return ShellSurface::firstRun(*step);
  if (agentCard)
    if (auto card = agentCard(*v)) return ShellSurface::card(card->first, card->second);
  if (v->pinnedOpen.peek() && v->screen()) return ShellSurface::screen(*v->screen());
  if (notice) {
    // An installed notice callback replaces NoticeCard::landing entirely: when it names nothing,
    // the cards' own landing is not asked.
    if (auto kind = notice(*v)) return ShellSurface::notice(*kind);
  } else if (auto kind = NoticeCard::landing(*v)) {
    return ShellSurface::notice(std::string(key(*kind)));
  }
  if (pager) return pager(*v);
  // The pager's landing: the panel's screen, else its page. A module opened on its tab
  // keeps the older open panel.
  if (auto screen = v->screen()) return ShellSurface::screen(*screen);
  if (v->surface() == PanelSurface::module) return std::nullopt;
  if (auto page = v->pageID.peek()) return ShellSurface::page(*page);
  return std::nullopt;
}

}  // namespace halvo
