// The list pane of the passwords page: search, chips, banners, rows, Recently deleted,
// the welcome pane and the foot.
#include <algorithm>
#include <cmath>

#include "codes/CodesMath.hpp"
#include "codes/TextRules.hpp"
#include "codes/parts/CodesParts.hpp"
#include "codes/parts/CodesRoll.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/TextFields.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "platform/Task.hpp"
#include "ui/Controls.hpp"

namespace halvo {

using namespace ui;
using Filter = PasswordsModel::Filter;

View passwordsGlyph(Glyph g, double nominal, int weight, double box) {
  return glyphs::view(g, nominal * glyphs::sizeFactor(g), weight, box).frame(box, box).accessibilityHidden();
}

namespace {

constexpr double kListCap = 302, kLockedListCap = 254, kCodeListCap = 246;
constexpr std::size_t kRowsWithoutScroll = 5;
constexpr PaletteColor kCopiedWash{48 / 255.0, 209 / 255.0, 88 / 255.0, 0.12};
constexpr PaletteColor kHoverWash{1, 1, 1, 0.07};
constexpr PaletteColor kPickedWash{1, 1, 1, 0.10};
constexpr PaletteColor kClear{1, 1, 1, 0};
constexpr PaletteColor kBreachRed{1, 138 / 255.0, 130 / 255.0, 1};
const Animation kQuickEase = Animation::curve(0.25, 0.1, 0.25, 1.0, 0.15);
const Animation kFadeEase = Animation::curve(0.25, 0.1, 0.25, 1.0, 0.2);
const Animation kDimEase = Animation::curve(0.25, 0.1, 0.25, 1.0, 0.25);

Animation paneSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }


// Starts a task of the model's on its loop.
void begin(const std::weak_ptr<PasswordsModel>& weak, const std::function<platform::Task<void>(PasswordsModel&)>& make) {
  if (auto m = weak.lock()) m->start(make(*m));
}

// The text with its first match of the query emphasised.
Text highlighted(const std::string& text, std::string_view query) {
  auto match = passwordsFirstMatch(text, query);
  if (!match) return Text(text);
  const auto [at, length] = *match;
  return Text(text.substr(0, at)) + Text(text.substr(at, length)).fontWeight(Font::bold).foregroundColor(Palette::whiteSolid) +
         Text(text.substr(at + length));
}

View menuItem(const std::string& title, Glyph glyph, bool destructive, std::function<void()> action) {
  const PaletteColor ink = destructive ? Palette::red : Palette::whiteSolid;
  View label = HStack(VAlign::center, 8,
                      {passwordsGlyph(glyph, 0.7 * 13, Font::medium, 13),
                       codesText(title, codesType(12.5, HalvoType::Weight::medium)).lineLimit(1).fixedSize(), Spacer()})
                   .foregroundColor(ink)
                   .padding(EdgeInsets{6, 10, 6, 10})
                   .frame(FrameSpec{}.minWidth(170))
                   .contentShape(Shape::roundedRect(8));
  return Button(std::move(label), std::move(action));
}

// The pop-up menu of one row's actions, answered by the model.
struct PasswordsRowMenu {
  PasswordsRowItem row;
  std::shared_ptr<PasswordsModel> model;
  std::function<void()> close;
  View body(Ctx&) const {
    using A = PasswordsMenuItem::Act;
    std::weak_ptr<PasswordsModel> weak = model;
    std::vector<View> items;
    for (const auto& item : model->menu(row)) {
      if (item.act == A::rule) {
        items.push_back(Shape::rect().fill(PaletteColor{1, 1, 1, 0.12}).frame(std::nullopt, 0.5).padding(EdgeInsets{4, 8, 4, 8}));
        continue;
      }
      std::string title;
      Glyph glyph = Glyph::copy;
      switch (item.act) {
        case A::copyPassword: title = "Copy password"; glyph = Glyph::key; break;
        case A::copyUsername: title = "Copy username"; glyph = Glyph::copy; break;
        case A::copyCode: title = "Copy code"; glyph = Glyph::copy; break;
        case A::pin: title = "Pin to the top"; glyph = Glyph::pin; break;
        case A::unpin: title = "Unpin"; glyph = Glyph::pin; break;
        case A::edit: title = "Edit"; glyph = Glyph::pencil; break;
        case A::editNameAndSite: title = "Edit name and site"; glyph = Glyph::pencil; break;
        case A::nextCode: title = "Make the next code"; glyph = Glyph::plus; break;
        case A::delete_: title = "Delete\u2026"; glyph = Glyph::trash; break;
        case A::rule: break;
      }
      auto shut = close;
      auto r = row;
      items.push_back(menuItem(title, glyph, item.act == A::delete_, [weak, shut, item, r] {
        if (shut) shut();
        begin(weak, [item, r](PasswordsModel& m) { return m.perform(item, r); });
      }));
    }
    return VStack(HAlign::leading, 0, std::move(items))
        .padding(4)
        .background(Shape::roundedRect(12).fill(PaletteColor{44 / 255.0, 44 / 255.0, 48 / 255.0, 0.97}))
        .overlay(Shape::roundedRect(12).strokeBorder(PaletteColor{1, 1, 1, 0.12}, 0.5))
        .fixedSize();
  }
};

platform::Task<void> copySelected(std::shared_ptr<PasswordsModel> m) { (void)co_await m->copyCommand(); }

View keyCap(const std::string& key) {
  const bool wide = key.size() > 3;
  View cap = codesText(key, codesType(10.5, HalvoType::Weight::semibold)).foregroundColor(Palette::inkSecondary).fixedSize();
  return wide ? cap.padding(EdgeInsets{0, 4, 0, 4}).frame(std::nullopt, 17).background(Shape::roundedRect(4).fill(Palette::fill))
              : cap.frame(17, 17).background(Shape::roundedRect(4).fill(Palette::fill));
}

View hint(std::vector<std::string> keys, const std::string& words) {
  std::vector<View> caps;
  for (auto& k : keys) caps.push_back(keyCap(k));
  caps.push_back(codesText(words, codesType(11.5, HalvoType::Weight::medium)).foregroundColor(Palette::inkTertiary).fixedSize());
  return HStack(VAlign::center, 5, std::move(caps));
}

}  // namespace

// ---- words ----

std::string passwordsCopiedWords(CodesSecretPasteboard::ClearAfter after) {
  using C = CodesSecretPasteboard::ClearAfter;
  switch (after) {
    case C::never: return "Copied";
    case C::thirty: return "Copied, clears in 30 s";
    case C::minute: return "Copied, clears in 1 min";
    case C::twoMinutes: return "Copied, clears in 2 min";
  }
  return "Copied";
}

std::string passwordsNoneText(Filter filter, std::string_view query) {
  const std::string q = PasswordsModel::trimmed(query);
  if (!q.empty())
    return filter == Filter::codes ? "No codes match \u201c" + q + "\u201d. Search looks at names and accounts."
                                   : "No passwords match \u201c" + q + "\u201d. Search looks at names, usernames and websites.";
  switch (filter) {
    case Filter::all:
    case Filter::watch: return "No passwords yet.";
    case Filter::codes: return "No codes yet.";
    case Filter::shared: return "Nothing shared right now.";
    case Filter::deleted: return "Nothing in Recently deleted.";
  }
  return "No passwords yet.";
}

std::string passwordsPlaceholder(Filter filter) {
  if (filter == Filter::codes) return "Search codes";
  if (filter == Filter::deleted) return "Search Recently deleted";
  return "Search passwords";
}

std::string passwordsYourCodes(std::size_t count) {
  return count == 1 ? "Your 1 code" : "Your " + std::to_string(count) + " codes";
}

std::optional<std::pair<std::size_t, std::size_t>> passwordsFirstMatch(std::string_view text, std::string_view query) {
  const std::string q = codesFold(PasswordsModel::trimmed(query));
  if (q.empty()) return std::nullopt;
  // Walk the text's character starts; the folded prefix up to each one maps a folded
  // offset back to the text.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(text.size());
  for (std::size_t s = 0; s + 1 < starts.size(); ++s) {
    for (std::size_t e = s + 1; e < starts.size(); ++e) {
      const std::string piece = codesFold(text.substr(starts[s], starts[e] - starts[s]));
      if (piece.size() < q.size() && q.starts_with(piece)) continue;
      if (piece == q || (piece.starts_with(q) && e == s + 1)) return std::pair(starts[s], starts[e] - starts[s]);
      break;
    }
  }
  return std::nullopt;
}

PasswordsRowDetail passwordsRowDetail(const PasswordsRowItem& row, std::string_view query, bool showsChip) {
  const std::string q = PasswordsModel::trimmed(query);
  if (showsChip) return {row.username.empty() ? " " : row.username, std::nullopt, false};
  if (!q.empty()) return {row.username + " \u00b7 " + row.website, std::nullopt, false};
  if (row.watch)
    return {row.username + " \u00b7 ", row.watch->text(), row.watch->kind == PasswordsWatchNote::Case::breached};
  if (row.sharedWith) return {row.username + " \u00b7 shared with " + *row.sharedWith, std::nullopt, false};
  return {row.username.empty() ? " " : row.username, std::nullopt, false};
}

// ---- the code chip ----

View PasswordsCodeChip::body(Ctx& ctx) const {
  auto& m = *model;
  if (m.phase().isLocked())
    return HStack(VAlign::center, 10,
                  {codesText("\u2022\u2022\u2022\u00a0\u2022\u2022\u2022", codesType(20, HalvoType::Weight::semibold, 1.0, 0.08))
                       .foregroundColor(Palette::inkSecondary)
                       .lineLimit(1)
                       .fixedSize(),
                   passwordsGlyph(Glyph::touchID, 14, Font::medium, 20).foregroundColor(Palette::inkSecondary)})
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityHint("Show with Touch ID");
  if (!row.codeID || !m.seams.codeReading) return View();
  const auto reading = m.seams.codeReading(*row.codeID, now);
  if (!reading) return View();
  const bool reduce = ctx.env(env::reduceMotion);
  const double left = reading->validUntil ? std::chrono::duration<double>(*reading->validUntil - now).count() : -1;
  const bool ending = left > 0 && left <= 5;
  std::vector<View> under{View(Color::clear()).frame(0, 0)};
  if (ending && reading->next) {
    Text next = Text("next ") + Text(CodesMath::groupedCode(*reading->next, CodesItemKind::totp))
                                    .foregroundColor(Palette::whiteSolid)
                                    .fontWeight(Font::semibold);
    under.push_back(halvoType(next, codesType(11, HalvoType::Weight::medium, 1.0, 0, Palette::inkSecondary, true))
                        .fixedSize()
                        .transition(Transition::opacity()));
  }
  std::vector<View> parts{
      VStack(HAlign::trailing, 3,
             {View(CodesRollingCode{CodesMath::groupedCode(reading->current, CodesItemKind::totp), 20, Palette::whiteSolid, 0})
                  .opacity(ending ? 0.42 : 1.0)
                  .animation(kDimEase, ending),
              ZStack(Alignment::topTrailing(), std::move(under))})
          .fixedSize()};
  if (reading->period && *reading->period > 0) {
    const auto countdown = CodesMath::countdown(reading->period, now);
    if (countdown) {
      CodesRing ring;
      ring.value = countdown->fraction;
      ring.step = countdown->step;
      ring.late = countdown->isLate;
      ring.size = 16;
      ring.lineWidth = 2;
      ring.sweeps = !reduce;
      parts.push_back(View(ring));
    }
  }
  return HStack(VAlign::center, 10, std::move(parts));
}

// ---- one row ----

View PasswordsRow::body(Ctx& ctx) const {
  const auto hovering = ctx.state("hovering", false);
  const auto menu = ctx.state("menu", false);
  auto& m = *model;
  const bool reduce = ctx.env(env::reduceMotion);
  const auto& copiedNow = m.copied.get();
  const bool copiedHere = copiedNow && copiedNow->id == row.id;
  const bool flashHere = m.flashed.get() == std::optional<std::string>(row.id);
  const bool showsChip = copiesCode || m.filter() == Filter::codes || row.kind == PasswordsRowItem::Kind::codeOnly;
  const std::string query = PasswordsModel::trimmed(m.query());

  std::vector<View> title{halvoType(highlighted(row.name, query), codesType(14, HalvoType::Weight::semibold, 1.2))
                              .lineLimit(1)
                              .truncationMode(TruncationMode::tail)};
  if (row.pinned)
    title.push_back(passwordsGlyph(Glyph::pin, 7, Font::semibold, 10)
                        .foregroundColor(Palette::orange)
                        .padding(EdgeInsets{0, 6, 0, 0})
                        .offset(0, -1)
                        .accessibilityLabel("Pinned"));
  const HalvoType line = codesType(12, HalvoType::Weight::regular, 1.2);
  const auto detail = passwordsRowDetail(row, query, showsChip);
  Text detailText = query.empty() || showsChip ? Text(detail.text) : highlighted(row.username, query) + Text(" \u00b7 ") + highlighted(row.website, query);
  if (showsChip && !query.empty()) detailText = highlighted(detail.text, query);
  if (detail.note) detailText = detailText + Text(*detail.note).foregroundColor(detail.breached ? kBreachRed : Palette::orange);
  std::vector<View> second{halvoType(detailText, line)
                               .foregroundColor(Palette::inkSecondary)
                               .lineLimit(1)
                               .truncationMode(TruncationMode::tail)
                               .opacity(copiedHere ? 0 : 1)
                               .animation(kFadeEase, copiedHere)
                               .accessibilityHidden(copiedHere)};
  if (copiedHere)
    second.push_back(HStack(VAlign::center, 4,
                            {passwordsGlyph(Glyph::check, 7.7, Font::semibold, 11),
                             codesText(passwordsCopiedWords(m.pasteboard ? m.pasteboard->clearChoice()
                                                                         : CodesSecretPasteboard::ClearAfter::never),
                                       line)
                                 .lineLimit(1)})
                         .foregroundColor(Palette::green)
                         .transition(Transition::offset(0, 4).combined(Transition::opacity())));
  View textColumn = VStack(HAlign::leading, 3,
                           {HStack(VAlign::center, 0, std::move(title)),
                            ZStack(Alignment::leading(), std::move(second)).frame(std::nullopt, 15, Alignment::leading())})
                        .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));

  std::weak_ptr<PasswordsModel> weak = model;
  const PasswordsRowItem item = row;
  std::vector<View> columns{View(CodesMark{row.name, row.mark, 30}), std::move(textColumn)};
  if (row.codeID) {
    View chip = View(PasswordsCodeChip{model, row, now});
    if (showsChip) {
      columns.push_back(std::move(chip));
    } else {
      const auto codeHover = ctx.state("codeHover", false);
      View label = chip.padding(EdgeInsets{5, 7, 5, 7})
                       .background(Shape::roundedRect(10).fill(codeHover.get() && !asking ? PaletteColor{1, 1, 1, 0.11} : kClear))
                       .contentShape(Shape::roundedRect(10));
      columns.push_back(Button(std::move(label),
                               [weak, item, quiet = asking] {
                                 if (!quiet) begin(weak, [item](PasswordsModel& mm) { return mm.copyCode(item); });
                               })
                            .onHover([codeHover](bool in) { codeHover.set(in); })
                            .padding(EdgeInsets{-5, -7, -5, -7})
                            .help(m.phase().isLocked() ? "Show with Touch ID" : "Copy the code")
                            .accessibilityLabel("Copy the code for " + row.name));
    }
  }
  std::vector<View> trailing{View(Color::clear()).frame(28, 28)};
  if ((hovering.get() || menu.get()) && !asking) {
    View more = passwordsGlyph(Glyph::more, 0.7 * 16, Font::semibold, 16)
                    .foregroundColor(menu.get() ? Palette::whiteSolid : Palette::inkSecondary)
                    .frame(28, 28)
                    .background(Shape::circle().fill(menu.get() ? PaletteColor{1, 1, 1, 0.14} : kClear))
                    .contentShape(Shape::circle());
    trailing.push_back(Button(std::move(more), [menu] { menu.set(!menu.get()); })
                           .accessibilityLabel("More for " + row.name)
                           .transition(Transition::opacity()));
  }
  View trailingColumn = ZStack(std::move(trailing));
  if (menu.get() && !asking)
    trailingColumn = trailingColumn.overlay(View(PasswordsRowMenu{row, model, [menu] { menu.set(false); }})
                                                .offset(-4, 32)
                                                .zIndex(2)
                                                .transition(Transition::opacity()),
                                            Alignment::topTrailing());
  trailingColumn = trailingColumn.animation(paneSpring(reduce), menu.get());
  columns.push_back(std::move(trailingColumn));

  const PaletteColor fill = asking       ? kClear
                            : copiedHere ? kCopiedWash
                            : picked     ? kPickedWash
                            : (hovering.get() || menu.get()) ? kHoverWash
                                                             : kClear;
  const auto shape = Shape::roundedRect(14);
  return HStack(VAlign::center, 12, std::move(columns))
      .padding(EdgeInsets{9, 10, 9, 10})
      .background(shape.fill(fill).animation(kQuickEase, copiedHere).animation(kQuickEase, hovering.get()))
      .modifier(CodesRowBack{flashHere ? 1 : 0, 14})
      .contentShape(shape)
      .onTapGesture([weak, item, quiet = asking] {
        if (!quiet) begin(weak, [item](PasswordsModel& mm) { return mm.open(item); });
      })
      .onHover([hovering](bool in) { hovering.set(in); })
      .zIndex(menu.get() ? 1 : 0)
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel(passwordsRowLabel(row.name, row.username));
}

// ---- Recently deleted rows and the delete question ----

View PasswordsTrashRow::body(Ctx& ctx) const {
  const auto hovering = ctx.state("hovering", false);
  auto& m = *model;
  const auto days = item.daysLeft(m.seams.now ? m.seams.now() : std::chrono::system_clock::now());
  std::weak_ptr<PasswordsModel> weak = model;
  const auto entry = item;
  std::vector<View> right;
  if (!asking) {
    HalvoButton restore;
    restore.title = "Restore";
    restore.size = HalvoButton::Size::small;
    restore.action = [weak, entry] { begin(weak, [entry](PasswordsModel& mm) { return mm.restore(entry); }); };
    right.push_back(View(restore));
    CodesLink remove;
    remove.title = "Delete now";
    remove.padding = EdgeInsets{4, 2, 4, 2};
    const std::string id = item.summary.id;
    remove.action = [weak, id] {
      if (auto mm = weak.lock()) mm->askDelete(id);
    };
    right.push_back(View(remove));
  }
  View text = VStack(HAlign::leading, 3,
                     {codesText(item.summary.title, codesType(14, HalvoType::Weight::semibold, 1.2)).lineLimit(1).truncationMode(TruncationMode::tail),
                      codesText((item.summary.username.empty() ? std::string() : item.summary.username + " \u00b7 ") +
                                    passwordsDaysLeftText(days),
                                codesType(12, HalvoType::Weight::regular, 1.2))
                          .foregroundColor(Palette::inkSecondary)
                          .lineLimit(1)})
                  .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
  return HStack(VAlign::center, 12,
                {View(CodesMark{item.summary.title, std::nullopt, 30}).opacity(0.6), std::move(text),
                 HStack(VAlign::center, 8, std::move(right))})
      .padding(EdgeInsets{9, 10, 9, 10})
      .background(Shape::roundedRect(14).fill(hovering.get() && !asking ? kHoverWash : kClear))
      .onHover([hovering](bool in) { hovering.set(in); });
}

View PasswordsAskBox::body(Ctx&) const {
  HalvoButton keep;
  keep.title = "Cancel";
  keep.size = HalvoButton::Size::small;
  keep.action = cancel;
  HalvoButton go;
  go.title = forGood ? "Delete now" : "Delete";
  go.kind = HalvoButton::Kind::destructive();
  go.size = HalvoButton::Size::small;
  go.action = confirm;
  const PasswordsRowKind k = kind == PasswordsRowItem::Kind::codeOnly ? PasswordsRowKind::codeOnly : PasswordsRowKind::login;
  return VStack(HAlign::leading, 6,
                {row, HStack(VAlign::center, 8,
                             {codesText(passwordsDeleteAsk(k, hasCode, forGood), codesType(12.5, HalvoType::Weight::medium, 1.3))
                                  .foregroundColor(Palette::whiteSolid)
                                  .lineLimit(2),
                              Spacer(), View(keep), View(go)})
                          .padding(EdgeInsets{0, 10, 8, 10})})
      .background(Shape::roundedRect(14).fill(PaletteColor{1, 69 / 255.0, 58 / 255.0, 0.10}))
      .overlay(Shape::roundedRect(14).strokeBorder(PaletteColor{1, 69 / 255.0, 58 / 255.0, 0.35}, 1));
}

// ---- banners, problem line, failure box ----

View PasswordsBanner::body(Ctx&) const {
  HalvoButton button;
  button.title = lidClosed ? "Use password" : "Show with Touch ID";
  button.kind = HalvoButton::Kind::primary();
  button.size = HalvoButton::Size::small;
  if (!lidClosed) {
    button.glyph = Glyph::touchID;
    button.glyphSize = 14;
  }
  button.action = unlock;
  const std::string title = lidClosed ? "Touch ID isn't available with the lid closed. Use your Mac's password."
                                      : "Passwords and codes are hidden";
  const std::string sentence = lidClosed ? "Usernames still show. Passwords and codes wait until then."
                                         : "Touch ID shows them until your Mac locks or sleeps, or you're away for 30 "
                                           "minutes. On a Mac without Touch ID, your password does.";
  View texts = VStack(HAlign::leading, 3,
                      {codesText(title, codesType(14, HalvoType::Weight::semibold, 1.3)).foregroundColor(Palette::whiteSolid).fixedSize(false, true),
                       codesText(sentence, codesType(12.5, HalvoType::Weight::regular, 1.45)).foregroundColor(Palette::inkSecondary).fixedSize(false, true),
                       View(button).fixedSize().padding(EdgeInsets{7, 0, 0, 0})})
                   .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
  return HStack(VAlign::top, 12,
                {passwordsGlyph(lidClosed ? Glyph::lock : Glyph::touchID, 17, Font::medium, 30)
                     .foregroundColor(Palette::whiteSolid)
                     .background(Shape::roundedRect(9).fill(PaletteColor{1, 1, 1, 0.10})),
                 std::move(texts)})
      .padding(EdgeInsets{12, 12, 12, 12})
      .background(Shape::roundedRect(14).fill(PaletteColor{1, 1, 1, 0.06}))
      .transition(Transition::opacity());
}

View PasswordsProblemLine::body(Ctx&) const {
  HalvoButton ok;
  ok.title = "OK";
  ok.kind = HalvoButton::Kind::primary();
  ok.size = HalvoButton::Size::small;
  ok.action = dismiss;
  return HStack(VAlign::center, 8,
                {passwordsGlyph(Glyph::warning, 10.5, Font::medium, 15).foregroundColor(Palette::orange),
                 codesText(sentence, codesType(12.5, HalvoType::Weight::medium, 1.35)).foregroundColor(Palette::whiteSolid).fixedSize(false, true),
                 Spacer(), View(ok)})
      .padding(EdgeInsets{8, 10, 8, 8})
      .background(Shape::roundedRect(12).fill(PaletteColor{1, 159 / 255.0, 10 / 255.0, 0.10}));
}

View PasswordsFailurePane::body(Ctx&) const {
  HalvoButton button;
  button.title = action;
  button.kind = HalvoButton::Kind::primary();
  button.action = perform;
  CodesLockedBody b;
  b.glyph = Glyph::warning;
  b.title = sentence;
  b.acts = {View(button)};
  return View(b);
}

// ---- the search field ----

View PasswordsSearchField::body(Ctx&) const {
  auto& m = *model;
  std::weak_ptr<PasswordsModel> weak = model;
  const Filter filter = m.filter();
  Binding<std::string> text([weak] {
                              auto s = weak.lock();
                              return s ? s->query() : std::string();
                            },
                            [weak](std::string v) {
                              if (auto s = weak.lock()) s->setQuery(std::move(v));
                            },
                            model.get());
  // The shortcut that opens this page from anywhere: control, option and P, or K on codes.
  std::vector<std::string> keys;
  if (m.query().empty()) keys = {"\u2303", "\u2325", filter == Filter::codes ? "K" : "P"};
  HalvoSearchField field{passwordsPlaceholder(filter), text, keys};
  // Focus comes with a click, which also hands the panel the keyboard: a field focused
  // on showing would hold the panel open as typing does, and a glance must close it.
  View out = View(field)
                 .onSubmit([weak] { begin(weak, [](PasswordsModel& mm) { return mm.fillFromSearch(); }); })
                 .onKeyPressFirst([weak](const KeyEvent& e) {
                   auto s = weak.lock();
                   if (!s) return false;
                   const bool usable = s->filter() != Filter::deleted && !PasswordsModel::trimmed(s->query()).empty();
                   switch (e.key) {
                     case Key::escape: s->escape(); return true;
                     case Key::down:
                       if (!usable) return false;
                       s->moveSelection(1);
                       return true;
                     case Key::up:
                       if (!usable) return false;
                       s->moveSelection(-1);
                       return true;
                     case Key::character: {
                       // Command (the Super key) copies the chosen row; Control+C stays
                       // the field's, which copies its own selection.
                       const bool command = (e.modifiers & Modifier::super) != 0;
                       if (!command || (e.text != "c" && e.text != "C")) return false;
                       if (s->filter() == Filter::deleted || !s->selectedRow()) return false;
                       if (s->seams.fieldHasSelection && s->seams.fieldHasSelection()) return false;
                       s->start(copySelected(s));
                       return true;
                     }
                     default: return false;
                   }
                 });
  return out;
}

// ---- the chips ----

View PasswordsChips::body(Ctx&) const {
  auto& m = *model;
  std::weak_ptr<PasswordsModel> weak = model;
  std::vector<View> chips;
  for (auto f : m.shownFilters()) {
    const bool on = m.filter() == f;
    std::vector<View> parts{codesText(std::string(PasswordsModel::title(f)), codesType(12, HalvoType::Weight::semibold))
                                .foregroundColor(on ? Palette::whiteSolid : Palette::inkSecondary)
                                .lineLimit(1)
                                .fixedSize()};
    if (auto n = m.count(f); n && *n > 0)
      parts.push_back(codesText(std::to_string(*n), codesType(11, HalvoType::Weight::medium, 1.0, 0, std::nullopt, true))
                          .foregroundColor(on ? Palette::inkSecondary : Palette::inkTertiary)
                          .fixedSize());
    View label = HStack(VAlign::center, 5, std::move(parts))
                     .padding(EdgeInsets{5, 10, 5, 10})
                     .background(Shape::capsule().fill(on ? PaletteColor{1, 1, 1, 0.14} : kClear))
                     .contentShape(Shape::capsule());
    chips.push_back(Button(std::move(label), [weak, f] {
                      if (auto s = weak.lock()) s->choose(f);
                    }).accessibilityLabel(std::string(PasswordsModel::title(f))));
  }
  chips.push_back(Spacer());
  return HStack(VAlign::center, 4, std::move(chips));
}

// ---- the foot ----

View PasswordsListFoot::body(Ctx&) const {
  auto& m = *model;
  std::weak_ptr<PasswordsModel> weak = model;
  const auto& offer = m.undo.get();
  if (m.searchHasMatches()) {
    const bool codes = m.filter() == Filter::codes;
    std::vector<View> groups;
    if (codes) groups.push_back(hint({"\u21a9"}, "Copy code"));
    else {
      groups.push_back(hint({"\u21a9"}, "Fill in"));
      groups.push_back(hint({"\u2318", "C"}, "Copy password"));
    }
    groups.push_back(Spacer());
    groups.push_back(hint({"esc"}, "Clear"));
    return HStack(VAlign::center, 14, std::move(groups)).frame(std::nullopt, 28);
  }
  const bool canAdd = !m.phase().isLocked() && m.filter() != Filter::deleted && !m.isEmpty();
  View addPart;
  if (canAdd) {
    HalvoButton add;
    add.title = "Add";
    add.kind = HalvoButton::Kind::primary();
    add.size = HalvoButton::Size::small;
    add.glyph = Glyph::plus;
    add.glyphWeight = Font::semibold;
    add.action = [weak] {
      if (auto s = weak.lock()) s->add();
    };
    addPart = View(add).help("Add");
  }
  CodesFoot foot;
  if (offer) {
    foot.glyph = Glyph::trash;
    foot.text = offer->name + " moved to Recently deleted";
    foot.link = "Undo";
    foot.linkAction = [weak] { begin(weak, [](PasswordsModel& mm) { return mm.performUndo(); }); };
    foot.right = addPart;
  } else if (m.filter() == Filter::deleted) {
    foot.glyph = Glyph::trash;
    foot.text = m.gone.get().value_or("Kept for 30 days, then gone for good.");
  } else {
    foot.glyph = Glyph::lock;
    foot.text = "On this Mac only";
    foot.right = addPart;
  }
  return View(foot);
}

// ---- the panes ----

namespace {

View scrollList(std::vector<View> rows, double cap) {
  const std::size_t n = rows.size();
  View list = VStack(HAlign::center, 0, std::move(rows)).padding(EdgeInsets{0, 0, 2, 0});
  if (n > kRowsWithoutScroll)
    list = ScrollView(list)
               .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(cap).maxHeight(cap))
               .mask(Shape::rect().fill(LinearGradient{Gradient{{{Color::clear(), 0},
                                                                {Color::black(), 10 / cap},
                                                                {Color::black(), (cap - 34) / cap},
                                                                {Color::clear(), 1}}},
                                                      UnitPoint::top(), UnitPoint::bottom()}));
  return list.padding(EdgeInsets{0, -8, 0, -8});
}

View noneView(const PasswordsModel& m) {
  const std::string q = PasswordsModel::trimmed(m.query());
  const HalvoType type = codesType(12.5, HalvoType::Weight::medium, 1.4, 0, Palette::inkTertiary);
  View sentence;
  if (!q.empty()) {
    const bool codes = m.filter() == Filter::codes;
    Text t = Text(codes ? "No codes match \u201c" : "No passwords match \u201c") +
             Text(q).fontWeight(Font::semibold).foregroundColor(Palette::inkSecondary) +
             Text(codes ? "\u201d. Search looks at names and accounts." : "\u201d. Search looks at names, usernames and websites.");
    sentence = halvoType(t, type);
  } else {
    sentence = codesText(passwordsNoneText(m.filter(), m.query()), type);
  }
  return sentence.fixedSize(false, true)
      .padding(EdgeInsets{16, 10, 12, 10})
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
      .padding(EdgeInsets{0, -8, 0, -8});
}

View problemOf(const std::shared_ptr<PasswordsModel>& model) {
  const auto& p = model->problem.get();
  if (!p) return View();
  std::weak_ptr<PasswordsModel> weak = model;
  return View(PasswordsProblemLine{*p, [weak] {
    if (auto s = weak.lock()) s->problem = std::nullopt;
  }});
}

std::vector<View> listRows(const std::shared_ptr<PasswordsModel>& model, const std::vector<PasswordsRowItem>& rows,
                           PasswordsDate now, std::optional<int> selection, bool copiesCode) {
  std::weak_ptr<PasswordsModel> weak = model;
  std::vector<View> out;
  int index = 0;
  for (const auto& r : rows) {
    const bool picked = selection && *selection == index;
    View row = View(PasswordsRow{r, model, now, picked, false, copiesCode});
    if (model->askingDelete.get() == std::optional<std::string>(r.id)) {
      const auto item = r;
      PasswordsAskBox ask;
      ask.kind = r.kind;
      ask.hasCode = r.codeID.has_value();
      ask.cancel = [weak] {
        if (auto s = weak.lock()) s->askingDelete = std::nullopt;
      };
      ask.confirm = [weak, item] { begin(weak, [item](PasswordsModel& mm) { return mm.confirmDelete(item); }); };
      ask.row = View(PasswordsRow{r, model, now, false, true, copiesCode});
      row = View(ask);
    }
    out.push_back(row.id(ViewId(r.id)));
    ++index;
  }
  return out;
}

// Redraws its content on every quarter second of the model's clock.
View ticking(const std::shared_ptr<PasswordsModel>& model, std::function<View(PasswordsDate)> content) {
  std::weak_ptr<PasswordsModel> weak = model;
  CodesClock clock;
  clock.now = [weak] {
    auto s = weak.lock();
    return s && s->seams.now ? s->seams.now() : std::chrono::system_clock::now();
  };
  clock.content = std::move(content);
  return View(clock);
}

}  // namespace

View PasswordsListPane::body(Ctx& ctx) const {
  auto& m = *model;
  const bool reduce = ctx.env(env::reduceMotion);
  std::weak_ptr<PasswordsModel> weak = model;
  std::vector<View> column;
  if (m.isEmpty()) {
    CodesLink add;
    add.title = "Add one yourself";
    add.glyph = Glyph::plus;
    add.glyphWeight = 2.4;
    add.padding = EdgeInsets{6, 0, 6, 4};
    add.action = [weak] {
      if (auto s = weak.lock()) s->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::add));
    };
    HalvoButton import;
    import.title = "Import passwords";
    import.kind = HalvoButton::Kind::primary();
    import.glyph = Glyph::importFile;
    import.action = [weak] {
      if (auto s = weak.lock(); s && s->seams.openImport) s->seams.openImport();
    };
    column.push_back(
        VStack(HAlign::leading, 6,
               {passwordsGlyph(Glyph::key, 17, Font::medium, 30)
                    .foregroundColor(Palette::whiteSolid)
                    .background(Shape::roundedRect(9).fill(PaletteColor{1, 1, 1, 0.10}))
                    .padding(EdgeInsets{0, 0, 6, 0}),
                codesText("No passwords yet", codesType(15, HalvoType::Weight::semibold, 1.25, -0.005)),
                codesText("Bring them in from Apple Passwords, 1Password or Bitwarden. Halvo shows you how to export them, "
                          "then reads the file on this Mac.",
                          codesType(12.5, HalvoType::Weight::regular, 1.35, 0, Palette::inkSecondary))
                    .fixedSize(false, true)
                    .frame(FrameSpec{}.maxWidth(440).alignment(Alignment::leading())),
                HStack(VAlign::center, 10, {View(add), Spacer(), View(import)}).padding(EdgeInsets{8, 0, 0, 0})})
            .padding(EdgeInsets{2, 0, 4, 0}));
    const auto codes = m.codeRows();
    if (!codes.empty()) {
      column.push_back(HStack(VAlign::firstTextBaseline, 10,
                              {codesText(passwordsYourCodes(codes.size()), codesType(13, HalvoType::Weight::semibold))
                                   .foregroundColor(Palette::whiteSolid),
                               codesText("Already here. A password for the same site joins its code.",
                                         codesType(11.5, HalvoType::Weight::regular, 1, 0, Palette::inkTertiary))
                                   .lineLimit(1)})
                           .padding(EdgeInsets{8, 0, 0, 0}));
      auto mm = model;
      column.push_back(ticking(model, [mm, codes](PasswordsDate now) {
        return scrollList(listRows(mm, codes, now, std::nullopt, true), kCodeListCap);
      }));
    }
    column.push_back(problemOf(model));
    column.push_back(View(PasswordsListFoot{model}));
    return VStack(HAlign::leading, 10, std::move(column));
  }

  column.push_back(View(PasswordsSearchField{model, panel}));
  column.push_back(View(PasswordsChips{model}));
  const auto& phase = m.phase();
  if (phase.isLocked())
    column.push_back(View(PasswordsBanner{phase.lidClosed, [weak] {
      begin(weak, [](PasswordsModel& mm) { return mm.unlock(); });
    }}));
  column.push_back(problemOf(model));
  const double cap = phase.isLocked() ? kLockedListCap : kListCap;
  if (m.filter() == Filter::deleted) {
    const auto trash = m.visibleTrash();
    if (trash.empty()) {
      column.push_back(noneView(m));
    } else {
      std::vector<View> rows;
      for (const auto& t : trash) {
        View row = View(PasswordsTrashRow{t, model, false});
        if (m.askingDelete.get() == std::optional<std::string>(t.summary.id)) {
          PasswordsAskBox ask;
          ask.hasCode = t.summary.hasCode;
          ask.forGood = true;
          ask.cancel = [weak] {
            if (auto s = weak.lock()) s->askingDelete = std::nullopt;
          };
          ask.confirm = [weak, t] { begin(weak, [t](PasswordsModel& mm) { return mm.deleteForGood(t); }); };
          ask.row = View(PasswordsTrashRow{t, model, true});
          row = View(ask);
        }
        rows.push_back(row.id(ViewId(t.summary.id)));
      }
      column.push_back(scrollList(std::move(rows), cap));
    }
  } else {
    const auto& visible = m.visibleRows();
    if (visible.empty()) {
      column.push_back(noneView(m));
    } else {
      auto mm = model;
      const auto selection = m.selection.get();
      const bool anyCode = std::any_of(visible.begin(), visible.end(), [](const PasswordsRowItem& r) { return r.codeID.has_value(); });
      auto rowsAt = [mm, selection, cap](PasswordsDate now) {
        return scrollList(listRows(mm, mm->visibleRows(), now, selection, false), cap);
      };
      // Only a list with codes follows the clock.
      column.push_back(anyCode ? ticking(model, rowsAt) : rowsAt(m.seams.now ? m.seams.now() : std::chrono::system_clock::now()));
    }
  }
  column.push_back(View(PasswordsListFoot{model}));
  return VStack(HAlign::leading, 10, std::move(column))
      .animation(paneSpring(reduce), m.askingDelete.get().has_value())
      .animation(paneSpring(reduce), phase.isLocked());
}

}  // namespace halvo
