/*
 * Draws the reminders as a tile whose content depends first on permission, then on whether there
 * is anything to list, then on size. body() fits the size, asks face() which face applies, and
 * only for the list face goes on to plan() and columns() for the row count and arrangement. These
 * helpers are static and work from their arguments, so the choices can be checked without a view.
 * Ticks and title clicks write back to the store through weak pointers.
 */
#include "tiles/music/TodoTile.hpp"

#include <algorithm>
#include <cmath>

#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "tiles/TileKit.hpp"
#include "tiles/TileSizes.hpp"
#include "ui/Animation.hpp"
#include "ui/Environment.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

const ui::Color kTodoTileTertiary = Palette::faintInk;
const Color kGreen{0.239, 0.769, 0.431, 1};

View todoTileWords(const std::string& s, double size, Color ink, bool digits = false,
           HalvoType::Weight weight = HalvoType::Weight::regular) {
  return styledText(s, textStyle(size, weight, 1.0, 0, PaletteColor(ink), digits)).lineLimit(1);
}

// With reduced motion the tick fades linearly in 0.12 s; otherwise it follows an ease-out curve
// over 0.14 s.
Animation todoTileSmall(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14); }

}  // namespace

// A size that tileSizes has no answer for becomes 1 × 1, which leads to the compact face.
TileSize TodoTile::fitted(TileSize size) { return tileSizes(NotchTab::todo, size.w, size.h).value_or(TileSize{1, 1}); }

// The order matters: permission is settled before emptiness, because an empty list says nothing
// while access is unknown or denied. `empty` means no reminders at all, so a list holding only
// completed ones still gets the compact or list face.
TodoTile::Face TodoTile::face(RemindersStore::Access access, bool empty, TileSize f) {
  if (access == RemindersStore::Access::unknown) return Face::connect;
  if (access == RemindersStore::Access::denied) return Face::denied;
  if (empty) return Face::allClear;
  return f.w <= 1 && f.h <= 1 ? Face::compact : Face::list;
}

// Expects a fitted size. The fields are rows shown, columns, row height, row spacing and chips. A
// 2 × 1 tile gets three rows, 3 × 16 + 2 × 1 = 50 high; a 2 × 2 gets five, 5 × 19 + 4 × 2 = 103,
// with the chips below.
TodoTile::Plan TodoTile::plan(TileSize f) {
  if (f.w == 2 && f.h <= 1) return {3, 1, 16, 1, false};
  if (f.w <= 1 && f.h >= 2) return {5, 1, 22, 2, false};
  if (f.w == 2 && f.h >= 2) return {5, 1, 19, 2, true};
  if (f.w == 3) return {5, 2, 16, 1, false};
  if (f.w >= 4) return {5, 3, 16, 1, false};
  // Left for 1 × 1, which body() draws as the compact face before it would ask for a plan.
  return {0, 1, 16, 1, false};
}

std::vector<std::vector<RemindersStore::Reminder>> TodoTile::columns(const std::vector<RemindersStore::Reminder>& shown,
                                                                     int count) {
  std::vector<std::vector<RemindersStore::Reminder>> out;
  // Leaves before the division below when `count` is 0, and gives no columns for an empty list.
  if (shown.empty() || count < 1) return out;
  // Rounds up in integers: 5 to-dos in 3 columns give (5 + 2) / 3 = 2 each, so 2, 2 and 1. Four in
  // 3 also give 2 each and fill just two columns, so the result can be shorter than `count`.
  const std::size_t per = (shown.size() + std::size_t(count) - 1) / std::size_t(count);
  for (std::size_t i = 0; i < shown.size(); i += per)
    out.emplace_back(shown.begin() + long(i), shown.begin() + long(std::min(shown.size(), i + per)));
  return out;
}

int TodoTile::openCount(const std::vector<RemindersStore::Reminder>& list) {
  return int(std::count_if(list.begin(), list.end(), [](const auto& r) { return !r.completed; }));
}

namespace {
// A click on a title marks its to-do and still reaches the stage's tap on the tile (which
// opens Todo): it rides along as a drag that needs no distance, and a press that travels
// as far as a drag would start is no click.
DragGesture todoTileTitleTap(std::function<void()> marked) {
  DragGesture g;
  g.minimumDistance = 0;
  g.simultaneous = true;
  g.onEnded = [marked = std::move(marked)](const DragValue& v) {
    // The limit comes from a fresh DragGesture, since this one's own minimum was set to 0. A press
    // that moved 3 across and 4 down has travelled 5, and that is what is compared.
    if (std::hypot(v.translation.width, v.translation.height) < DragGesture{}.minimumDistance) marked();
  };
  return g;
}
}  // namespace

View TodoTile::body(Ctx& ctx) const {
  // The local copy keeps the store alive while `list` refers into it.
  auto s = store;
  if (!s) return EmptyView();
  const bool reduce = ctx.env(env::reduceMotion);
  const auto& list = s->reminders.get();
  const auto fit = fitted(size);
  switch (face(s->access.get(), list.empty(), fit)) {
    case Face::connect: return View(TileEmpty{"Open Todo to connect Reminders", std::string("Your lists check off from here.")});
    case Face::denied:
      return View(TileEmpty{"No Reminders access", std::string("Grant it in System Settings, Privacy & Security.")});
    case Face::allClear: {
      View mark = ZStack({Shape::circle().strokeBorder(kGreen, 1.5), Shape::circle().fill(kGreen).frame(6, 6)}).frame(14, 14);
      return VStack(HAlign::leading, 2,
                    {HStack(VAlign::center, 8, {mark, todoTileWords("All clear", 11, Palette::normalInk)}),
                     todoTileWords("tell Zeruzi to add one, or open Todo", 10, kTodoTileTertiary)});
    }
    case Face::compact: {
      // Looks for the first open to-do, not the first in the list. When every one is completed
      // there is none, and the face reads 0 with "All clear" under it.
      const auto first = std::find_if(list.begin(), list.end(), [](const auto& r) { return !r.completed; });
      return VStack(HAlign::leading, 2,
                    {HStack(VAlign::firstTextBaseline, 5,
                            {View(CountUp{double(openCount(list)), CountUp::whole(""), 22, Palette::strongInk, reduce, true, std::nullopt}),
                             todoTileWords("left", 11, kTodoTileTertiary)})
                         .frame(std::nullopt, 26),
                     todoTileWords(first != list.end() ? first->title : "All clear", 10.5, Palette::normalInk)})
          .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()));
    }
    case Face::list: break;
  }
  const auto p = plan(fit);
  // Takes the first entries in list order, completed ones included. The min keeps the end iterator
  // inside a list shorter than the plan: with 2 reminders and a plan for 5, it copies 2.
  const std::vector<RemindersStore::Reminder> shown(list.begin(), list.begin() + std::min<long>(long(list.size()), p.shown));
  const auto cols = columns(shown, p.columns);
  // Counts the whole list, not just the rows shown: with 12 open and 5 drawn it says "12 left".
  const std::string countLabel = std::to_string(std::max(0, openCount(list))) + " left";
  std::weak_ptr<RemindersStore> weak = s;
  std::vector<View> columnViews;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    std::vector<View> rows;
    for (std::size_t r = 0; r < cols[c].size(); ++r) {
      // A copy, because the check circle's closure keeps the to-do for a click that comes after
      // this loop has ended.
      const auto todo = cols[c][r];
      View title = todoTileWords(todo.title, 10.5, todo.completed ? kTodoTileTertiary : Palette::strongInk);
      // The strike line is laid over the title before the title is widened to fill the row, so it
      // spans the words and not the empty space after them.
      if (todo.completed)
        title = title.overlay(View(Color(kTodoTileTertiary)).frame(std::nullopt, 1).frame(FrameSpec().maxWidth(INFINITY)));
      title = title.frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()))
                  .contentShape(Shape::rect())
                  .onDrag(todoTileTitleTap([weak, id = todo.id] {
                    // Only notes which to-do was clicked; opening the page is left to the stage's
                    // own tap.
                    if (auto st = weak.lock()) st->revealTaskID.set(id);
                  }))
                  .help("Open in Todo");
      std::vector<View> row{View(CheckCircle{todo.completed, std::nullopt,
                                             [weak, todo, reduce] {
                                               withAnimation(todoTileSmall(reduce), [&] {
                                                 if (auto st = weak.lock()) st->toggleCompleted(todo);
                                               });
                                             }}),
                            title};
      // The count sits on the first row of the last column, the tile's top right. Its fixed size
      // keeps a long title from squeezing it.
      if (r == 0 && c + 1 == cols.size()) row.push_back(todoTileWords(countLabel, 10, kTodoTileTertiary, true).fixedSize());
      // The reminder's own id names the row, so a row's identity follows its to-do when the list
      // changes order.
      rows.push_back(HStack(VAlign::center, 8, std::move(row)).frame(std::nullopt, p.rowHeight).id(ViewId(todo.id)));
    }
    columnViews.push_back(VStack(HAlign::leading, p.rowSpacing, std::move(rows))
                              .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()))
                              .id(ViewId("column-" + std::to_string(c))));
  }
  std::vector<View> stack{HStack(VAlign::top, 14, std::move(columnViews))};
  if (p.chips) {
    std::vector<View> chips;
    const auto groups = s->listGroups();
    // At most four lists get a chip, each with its own open count, such as "Home 3".
    for (std::size_t g = 0; g < groups.size() && g < 4; ++g)
      chips.push_back(View(TileChip{groups[g].name + " " + std::to_string(openCount(groups[g].reminders)), std::nullopt})
                          .id(ViewId("chip-" + groups[g].name)));
    chips.push_back(Spacer());
    stack.push_back(HStack(VAlign::center, 5, std::move(chips)));
  }
  return VStack(HAlign::leading, 6, std::move(stack));
}

}  // namespace halvo
