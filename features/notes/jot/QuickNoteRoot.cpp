#include "features/notes/jot/QuickNoteRoot.hpp"

#include <algorithm>

#include "features/notes/jot/JotModeChip.hpp"
#include "kit/FocusIn.hpp"

#include "kit/Glyph.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/InsetTextEditor.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

constexpr double kPaneInset = 18;  // points each side of the writing pane
constexpr double kEditorHeight = 66;  // points: three lines of the field

HalvoType type(double size, HalvoType::Weight weight) {
  HalvoType t;
  t.size = size;
  t.weight = weight;
  return t;
}

Text label(const std::string& s, double size, HalvoType::Weight weight, Color ink) {
  return type(size, weight).styledText(s).foregroundColor(ink);
}

View keyCap(const std::string& cap) {
  const double width = std::max(19.0, std::ceil(type(10.5, HalvoType::Weight::semibold).width(cap)) + 10);
  return View(label(cap, 10.5, HalvoType::Weight::semibold, Color(1, 1, 1, 0.8)))
      .frame(width, 18)
      .background(View(Shape::roundedRect(5).fill(Color(1, 1, 1, 0.12))));
}

// What heads the field: the destination, and where the words go.
std::string heading(const JotPresenter& p) {
  if (p.destination.get() == JotPresenter::Destination::todo) {
    const auto list = p.defaultListName.get();
    return list ? "To-dos to \u201C" + *list + "\u201D" : "To-dos";
  }
  if (auto target = p.appendTargetLabel()) return "Adding to \u201C" + *target + "\u201D \u00B7 Tab for a new note";
  return "New note";
}

View writingPane(const std::shared_ptr<JotPresenter>& p, const std::shared_ptr<QuickNoteIsland>& island,
                 platform::RunLoop* loop, double top) {
  std::weak_ptr<JotPresenter> weak = p;
  InsetTextEditor editor;
  editor.text = Binding<std::string>([weak] { auto s = weak.lock(); return s ? s->draft.get() : std::string(); },
                                     [weak](std::string t) {
                                       if (auto s = weak.lock()) s->draft.set(std::move(t));
                                     });
  editor.focusOnAppear = true;
  editor.submitsOnReturn = true;
  editor.onCommandReturn = [weak] {
    if (auto s = weak.lock()) s->submit();
  };
  std::vector<View> rows;
  View head(label(heading(*p), 11, HalvoType::Weight::semibold, Palette::inkSecondary));
  if (p->destination.get() == JotPresenter::Destination::notes) {
    const bool appends = p->appendsToLatestNote();
    const bool locked = !p->canToggleMode();
    auto chip = [&](std::string text, bool selected) {
      return View(JotModeChip{std::move(text), selected, locked, [weak, selected] {
                                if (auto s = weak.lock(); s && !selected) s->toggleMode();
                              }});
    };
    head = HStack(VAlign::center, 6,
                  {View(head).lineLimit(1).layoutPriority(1), Spacer(), chip("New", !appends), chip("Append", appends)});
  }
  rows.push_back(std::move(head));
  rows.push_back(View(editor).frame(std::nullopt, kEditorHeight));
  if (const auto failure = p->failure.get()) {
    HalvoButton button;
    button.title = p->refusalActionTitle();
    button.size = HalvoButton::Size::small;
    button.action = [weak] {
      if (auto s = weak.lock()) s->performRefusalAction();
    };
    rows.push_back(HStack(VAlign::center, 10,
                          {View(label(failure->sentence, 11.5, HalvoType::Weight::medium, Palette::yellow))
                               .lineLimit(2)
                               .layoutPriority(1),
                           Spacer(), View(button).fixedSize()}));
  }
  std::weak_ptr<QuickNoteIsland> weakIsland = island;
  return VStack(HAlign::leading, 8, std::move(rows))
      .padding(EdgeInsets{top + 8, kPaneInset, 16, kPaneInset})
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

View receiptPane(const JotPresenter::Receipt& receipt, const IslandHousing& housing) {
  const double side = QuickNoteIsland::receiptSide(receipt.message, receipt.undoable);
  const double wing = side < 104 ? 104 : side;
  std::vector<View> lead{glyphs::view(receipt.glyph, 13, Font::semibold, 16).foregroundColor(Palette::yellow)};
  if (receipt.undoable) {
    lead.push_back(View(Color::clear()).frame(7, 1));
    lead.push_back(HStack(VAlign::center, 3, {keyCap("\u2318"), keyCap("Z")}));
  }
  return HStack(VAlign::center, 0,
                {HStack(VAlign::center, 0, std::move(lead))
                     .padding(Edge::leading, 11)
                     .frame(wing, housing.height, Alignment::leading()),
                 View(Color::clear()).frame(std::max(0.0, housing.width - 14), housing.height),
                 View(label(receipt.message, 12.5, HalvoType::Weight::semibold, Color(1, 1, 1, 0.92)))
                     .lineLimit(1)
                     .padding(Edge::trailing, 11)
                     .frame(wing, housing.height, Alignment::trailing())});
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
  const auto pane = island->paneKey.get();
  const auto housing = island->model().housing.get();
  const auto frame = island->model().frame.get();
  std::vector<View> layers;
  layers.push_back(View(IslandLayer{island->island().model(), IslandCanvas::Parts::all(), island->idle}));
  // Each pane enters as the island moved: later while it grows, sooner while it shrinks.
  const auto change = island->change.get();
  View content;
  if (pane == "jot")
    content = focusIn(writingPane(presenter, island, loop, housing.height), 0, change).id(ViewId("jot"));
  else if (pane == "saved" && presenter->receipt.get())
    content = focusIn(receiptPane(*presenter->receipt.get(), housing), 0, change).id(ViewId("saved"));
  if (pane != "jot") {
    if (auto words = presenter->leavingWords.get(); !words.empty()) {
      View leaving = View(LeavingWords{std::move(words)})
                         .padding(EdgeInsets{housing.height + 27, kPaneInset + 5, 0, kPaneInset + 5})
                         .frame(QuickNoteIsland::jotWidth, std::nullopt, Alignment::topLeading())
                         .allowsHitTesting(false)
                         .id(ViewId("leaving-" + pane));
      content = pane == "idle" ? leaving : ZStack(Alignment::top(), {content, leaving});
    }
  }
  if (pane != "idle" || !presenter->leavingWords.get().empty()) {
    // The words show only where the island's body has grown under them.
    layers.push_back(ZStack(Alignment::top(), {content})
                         .frame(std::max(0.0, frame.width), std::max(0.0, frame.bodyHeight), Alignment::top())
                         .clipped());
  }
  return ZStack(Alignment::top(), std::move(layers));
}

}  // namespace halvo
