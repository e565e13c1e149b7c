#include "features/notes/jot/QuickNoteRoot.hpp"

#include <algorithm>

#include "features/notes/jot/JotPane.hpp"
#include "kit/FocusIn.hpp"

#include "kit/Glyph.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/TypeOf.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

constexpr double kPaneInset = 18;  // points each side of the writing pane

Text label(const std::string& s, double size, HalvoType::Weight weight, Color ink) {
  return typeOf(size, weight).styledText(s).foregroundColor(ink);
}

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

// The words just sent or put away, drawn where the field was while they fade, since the
// field itself is already cleared.
struct LeavingWords {
  std::string words;
  bool operator==(const LeavingWords&) const = default;
  View body(Ctx& ctx) const {
    auto gone = ctx.state("gone", false);
    const bool reduce = ctx.env(env::reduceMotion);
    return View(label(words, 13, HalvoType::Weight::regular, Color(1, 1, 1, 0.92)))
        .lineLimit(3)
        .modifier(FocusOutEffect{gone.get(), reduce})
        .onAppear([gone, reduce] {
          withAnimation(Animation::easeOut(reduce ? 0.12 : 0.28), [&] { gone.set(true); });
        });
  }
};

}  // namespace

View QuickNoteRoot::body(Ctx&) const {
  const auto held = presenter.lock();
  if (!held) return EmptyView();
  const auto pane = island->paneKey.get();
  const auto housing = island->model().housing.get();
  const auto frame = island->model().frame.get();
  std::vector<View> layers;
  layers.push_back(View(IslandLayer{island->island().model(), IslandCanvas::Parts::all(), island->idle}));
  // Each pane enters as the island moved: later while it grows, sooner while it shrinks.
  const auto change = island->change.get();
  View content;
  if (pane == "jot")
    content = writingPane(held, island, loop, shortcuts).id(ViewId("jot"));
  else if (pane == "saved" && held->receipt.get())
    content = savedPane(held, *held->receipt.get(), housing).id(ViewId("saved"));
  if (pane != "jot") {
    if (auto words = held->leavingWords.get(); !words.empty()) {
      View leaving = View(LeavingWords{std::move(words)})
                         .padding(EdgeInsets{housing.height + 27, kPaneInset + 5, 0, kPaneInset + 5})
                         .frame(QuickNoteIsland::jotWidth, std::nullopt, Alignment::topLeading())
                         .allowsHitTesting(false)
                         .id(ViewId("leaving-" + pane));
      content = pane == "idle" ? leaving : ZStack(Alignment::top(), {content, leaving});
    }
  }
  if (pane != "idle" || !held->leavingWords.get().empty()) {
    // The words show only where the island's body has grown under them.
    layers.push_back(ZStack(Alignment::top(), {content})
                         .frame(std::max(0.0, frame.width), std::max(0.0, frame.bodyHeight), Alignment::top())
                         .clipped());
  }
  // The panes pick their entrance delays by how the island changed.
  return ZStack(Alignment::top(), std::move(layers)).env(kitenv::surfaceChange, change);
}

}  // namespace halvo
