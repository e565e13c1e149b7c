#include "features/notes/jot/QuickNoteRoot.hpp"

#include <algorithm>

#include "features/notes/jot/JotPane.hpp"
#include "kit/FocusIn.hpp"

#include "kit/Glyph.hpp"
#include "kit/IslandCanvas.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// The writing pane at the island's width, its measured height sent to the island (which
// grows to it) after the layout that measured it.
View writingPane(const std::shared_ptr<JotPresenter>& p, const std::shared_ptr<QuickNoteIsland>& island,
                 platform::RunLoop* loop, const std::shared_ptr<ShortcutBook>& shortcuts) {
  std::weak_ptr<QuickNoteIsland> weakIsland = island;
  return View(JotPane{p, island->model().housing.get(), shortcuts})
      .frame(QuickNoteIsland::jotWidth, std::nullopt, Alignment::top())
      .fixedSize(false, true)
      .onFrame([weakIsland, loop](Rect r) {
        auto report = [weakIsland, h = r.height()] {
          if (auto i = weakIsland.lock()) i->reportHeight(h, std::string("jot"));
        };
        if (loop)
          loop->post(report);
        else
          report();
      });
}

View savedPane(const std::shared_ptr<JotPresenter>& p, const JotPresenter::Receipt& receipt, const IslandHousing& housing) {
  std::weak_ptr<JotPresenter> weak = p;
  return View(SavedWings{receipt, housing, [weak] {
                           if (auto s = weak.lock()) s->undo();
                         }})
      .frame(QuickNoteIsland::receiptWidth(receipt.message, receipt.undoable, housing.width), std::nullopt);
}

// The island as the jot panel draws it: opaque black, its ink solid, centred. Folded on a
// screen without a camera notch it keeps its body only in the full style; with the pill or
// hidden style the top of the screen stays as the user chose it (the shell's own idle
// island draws the pill there). Glow and sweep always show.
struct QuickNoteCanvas {
  std::shared_ptr<IslandModel> model;
  IslandCanvas::Parts parts;
  ExternalIdle idle;
  bool operator==(const QuickNoteCanvas&) const = default;

  static constexpr double kFoldSlack = 0.5;  // points within which a frame still counts as resting
  static bool folded(const IslandFrame& frame, const IslandHousing& housing) {
    return frame.width <= std::max(housing.width - 14, 0.0) + kFoldSlack && frame.bodyHeight <= housing.height + kFoldSlack;
  }

  View body(Ctx&) const {
    IslandCanvas canvas;
    canvas.frame = model->frame.get();
    canvas.fill = Palette::islandBlack;
    canvas.parts = parts;
    canvas.ink = IslandCanvas::Ink::solid();
    if (folded(canvas.frame, model->housing.get()) && !idle.hasPhysicalNotch && idle.style != ExternalNotchStyle::full)
      canvas.parts.remove(IslandCanvas::Parts::body());
    return canvas.view().allowsHitTesting(false);
  }
};

}  // namespace

constexpr double kPaneStageWidth = 1200;  // points, wider than the writing pane or any receipt

// The island body's outline as the pane's clip, in the clip window's own coordinates.
Shape bodyClip(const IslandFrame& frame) {
  const Path outline = frame.bodyPath().transformed(1, 1, -frame.xl, 0);
  return Shape::custom([outline](Rect) { return outline; });
}

View QuickNoteRoot::body(Ctx& ctx) const {
  const auto held = presenter.lock();
  if (!held) return EmptyView();
  const auto pane = island->paneKey.get();
  const auto housing = island->model().housing.get();
  const auto frame = island->model().frame.get();
  // The program's own motion setting holds beside the system's, for every view below.
  const bool reduce = held->reducesMotion(ctx.env(env::reduceMotion));
  // Each pane enters as the island moved: later while it grows, sooner while it shrinks.
  const auto change = island->change.get();
  View content = View(Palette::clear).frame(1, 1);
  if (pane == "jot")
    content = writingPane(held, island, loop, shortcuts);
  else if (pane == "saved" && held->receipt.get())
    content = savedPane(held, *held->receipt.get(), housing);
  // A new pane makes its own entrance; the old one goes with the focus-out effect.
  const Animation removal = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0, 0.05);
  content = content.id(ViewId("pane:" + pane))
                .transition(Transition::asymmetric(
                    Transition::identity(),
                    Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce}).animation(removal)));
  // The panes show only inside the island's body, following its outline as it grows,
  // shrinks and leans.
  const double midX = frame.xl + (frame.xr - frame.xl) / 2;
  // On a stage of one width, wider than any pane, so a pane going out keeps its place
  // while the next one is narrower or wider.
  View panes = ZStack(Alignment::top(), {content})
                   .frame(kPaneStageWidth, std::nullopt, Alignment::top())
                   .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), pane)
                   .offset(-midX, 0)
                   .frame(std::max(frame.xr - frame.xl, 0.0), std::max(frame.height, 0.0), Alignment::top())
                   .clipShape(bodyClip(frame))
                   .offset(midX, 0);
  // The glow and body under the panes, the light sweep over them.
  return ZStack(Alignment::top(),
                {View(QuickNoteCanvas{island->island().model(), IslandCanvas::Parts::glow() | IslandCanvas::Parts::body(),
                                      island->idle}),
                 panes.env(kitenv::surfaceChange, change),
                 View(QuickNoteCanvas{island->island().model(), IslandCanvas::Parts::sweep(), island->idle})})
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::top()))
      .env(env::reduceMotion, reduce);
}

}  // namespace halvo
