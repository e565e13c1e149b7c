// The lists of the passwords page: one scroller that follows its rows' height up to a
// cap, fades its lower edge past five rows, hands its rows the time and keeps the picked
// row in view; and the row that turns into its delete question.
#include <algorithm>

#include "codes/parts/CodesParts.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/style/Palette.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "ui/Controls.hpp"
#include "ui/LazyStack.hpp"

namespace halvo {

using namespace ui;

// Builds the rows at the ticker's current time and wraps them in one scroller. The ticker and
// scroll proxy come from ctx.object, so a rebuild finds the same ones again and keeps the time and
// scroll position.
View PasswordsScrollList::body(Ctx& ctx) const {
  auto proxy = ctx.object<ScrollProxy>("proxy", [] { return std::make_shared<ScrollProxy>(); });
  const auto fromEnvironment = ctx.env(passwordsModelKey);
  // The clock closure below is handed to the ticker driver, so it holds the model weakly and falls
  // back to the system clock once the model is gone.
  std::weak_ptr<PasswordsModel> weak = fromEnvironment;
  auto make = rows;
  const auto ticker = ctx.object<CodesTicker>("ticker", [] { return std::make_shared<CodesTicker>(); });
  std::function<CodesTimePoint()> source = [weak] {
    auto s = weak.lock();
    return s && s->seams.now ? s->seams.now() : std::chrono::system_clock::now();
  };
  // Zero stands for a ticker not yet set. Seeding it before the peek below gives the first build a
  // real time instead of the ticker's starting value.
  if (ticker->second.peek() == 0) ticker->set(source());
  // Read without watching: the rows are built when the model changes; their code chips
  // follow the ticker on their own.
  const PasswordsDate now = ticker->now.peek();
  auto built = make ? make(now) : std::vector<View>{};
  // Counted before `built` is moved into ListRows; the fade further down still needs the number.
  const std::size_t count = built.size();
  // Lazy lists are exactly `cap` high.
  const bool lazy = listRowsAreLazy(count);
  View content = ListRows(HAlign::center, 0, std::move(built))
                     .padding(EdgeInsets{0, 0, bottomInset, 0})
                     .background(View(CodesTickerDriver{ticker, source}))
                     .env(passwordsTickerKey, ticker);
  // The target is matched against the ViewId that the row builders below put on each row, so
  // picked must carry a row's id. An empty pick leaves the scroll position alone.
  View scroller = ScrollView(std::move(content), Axis::vertical, proxy)
                      .onChange<std::optional<std::string>>(picked, [proxy](const auto&, const auto& target) {
                        if (target) proxy->scrollIntoView(ViewId(*target));
                      });
  View sized = lazy ? scroller.frame(FrameSpec{}.minHeight(cap).maxHeight(cap))
                    : Layout(ClipboardListCap{cap}, {scroller});
  // The mask stays opaque down to 1 - fadeLength / cap and then runs out to clear. With a cap of
  // 300 and a fade of 30, for example, it would start at 0.9 of the height. The cap must not be
  // zero here.
  if (count > fadeThreshold)
    sized = sized.mask(Shape::rect().fill(LinearGradient{
        Gradient{{{Palette::black, 0}, {Palette::black, 1 - fadeLength / cap}, {Palette::clear, 1}}}, UnitPoint::top(),
        UnitPoint::bottom()}));
  return sized.padding(EdgeInsets{0, -outset, 0, -outset});
}

// askingDelete holds one id, so at most one row id shows the question at a time. The question box
// wraps the same row, drawn unpicked.
View PasswordsListRow::body(Ctx&) const {
  std::weak_ptr<PasswordsModel> weak = model;
  if (model->askingDelete.get() == std::optional<std::string>(row.id)) {
    const auto item = row;
    PasswordsAskBox ask;
    ask.kind = row.kind;
    ask.hasCode = row.codeID.has_value();
    ask.forGood = false;
    ask.cancel = [weak] {
      if (auto s = weak.lock()) s->askingDelete = std::nullopt;
    };
    // The item is captured by value because the answer comes later, when the list may have been
    // rebuilt and this row's view replaced.
    ask.confirm = [weak, item] {
      if (auto s = weak.lock()) s->start(s->confirmDelete(item));
    };
    ask.row = View(PasswordsRow{row, model, now, false, true, copiesCode});
    return View(ask);
  }
  return View(PasswordsRow{row, model, now, picked, false, copiesCode});
}

// The selection is a position in visibleRows, not an id: 2 marks the third row. A position past
// the end marks nothing.
std::vector<View> passwordsMainRows(const std::shared_ptr<PasswordsModel>& model, PasswordsDate now) {
  std::vector<View> out;
  const auto selection = model->selection.get();
  int index = 0;
  for (const auto& r : model->visibleRows()) {
    out.push_back(View(PasswordsListRow{model, r, now, selection && *selection == index, false}).id(ViewId(r.id)));
    ++index;
  }
  return out;
}

std::vector<View> passwordsCodeListRows(const std::shared_ptr<PasswordsModel>& model, PasswordsDate now) {
  std::vector<View> out;
  for (const auto& r : model->codeRows()) out.push_back(View(PasswordsListRow{model, r, now, false, true}).id(ViewId(r.id)));
  return out;
}

// Trash rows share askingDelete with the main list, but a yes here runs deleteForGood instead of
// confirmDelete.
std::vector<View> passwordsTrashRows(const std::shared_ptr<PasswordsModel>& model) {
  std::weak_ptr<PasswordsModel> weak = model;
  std::vector<View> out;
  for (const auto& t : model->visibleTrash()) {
    View row = View(PasswordsTrashRow{t, model, false});
    if (model->askingDelete.get() == std::optional<std::string>(t.summary.id)) {
      PasswordsAskBox ask;
      ask.kind = PasswordsRowItem::Kind::login;
      ask.hasCode = false;
      ask.forGood = true;
      ask.cancel = [weak] {
        if (auto s = weak.lock()) s->askingDelete = std::nullopt;
      };
      ask.confirm = [weak, t] {
        if (auto s = weak.lock()) s->start(s->deleteForGood(t));
      };
      ask.row = View(PasswordsTrashRow{t, model, true});
      row = View(ask);
    }
    // The id goes on after the possible swap, so a row keeps its identity when it turns into its
    // question and back.
    out.push_back(row.id(ViewId(t.summary.id)));
  }
  return out;
}

}  // namespace halvo
