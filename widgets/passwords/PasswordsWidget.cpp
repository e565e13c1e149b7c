#include "widgets/passwords/PasswordsWidget.hpp"

#include <algorithm>
#include <set>

#include "codes/parts/CodesParts.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/views/SurfaceState.hpp"
#include "widgets/kit/WidgetFillList.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "passwords/models/PasswordsModel.hpp"
#include "passwords/widget/PasswordsWidgetTexts.hpp"
#include "widgets/codes/CodesWidget.hpp"

namespace halvo {

using namespace ui;
using Widget = PasswordsWidgetModel;

namespace {

constexpr PaletteColor kTitleInk{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.62};
constexpr PaletteColor kFaintInk{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.36};
constexpr PaletteColor kOrange{1, 159 / 255.0, 10 / 255.0, 1};
constexpr PaletteColor kAmber{1, 179 / 255.0, 64 / 255.0, 1};
constexpr PaletteColor kGreen{48 / 255.0, 209 / 255.0, 88 / 255.0, 1};
constexpr PaletteColor kBannerGround{20 / 255.0, 20 / 255.0, 22 / 255.0, 1};
constexpr PaletteColor kHoverFill{1, 1, 1, 0.07};
constexpr double kRowHeight = 34;
constexpr std::string_view kMaskedCode = "\u2022\u2022\u2022 \u2022\u2022\u2022";

View press(std::function<void()> action, View label) { return Button(std::move(label), std::move(action)); }

// Starts one of the model's actions, keeping the model alive while it runs.
void act(const std::shared_ptr<Widget>& model, platform::Task<void> task) { model->begin(std::move(task)); }

View title(WidgetSize size, std::string text = "Passwords") {
  std::vector<View> parts;
  // The codes column's header says "Codes" in the title's place, without the glyph.
  if (size != WidgetSize::small && text == "Passwords") parts.push_back(passwordsGlyph(Glyph::shieldKey, 8.4, Font::medium, 12));
  parts.push_back(codesText(std::move(text), codesType(11, HalvoType::Weight::semibold, 1.0, 0, kTitleInk)).lineLimit(1));
  return HStack(VAlign::center, 5, std::move(parts)).foregroundColor(kTitleInk).fixedSize();
}

View pill(const std::string& text, std::optional<Glyph> glyph, double height, double fontSize, double padding, bool primary,
          std::function<void()> action) {
  std::vector<View> parts;
  if (glyph) parts.push_back(passwordsGlyph(*glyph, fontSize * 0.8, Font::semibold, fontSize));
  parts.push_back(codesText(text, codesType(fontSize, HalvoType::Weight::semibold)).lineLimit(1));
  View label = HStack(VAlign::center, 4, std::move(parts))
                   .foregroundColor(primary ? PaletteColor{0, 0, 0, 1} : Palette::whiteSolid)
                   .padding(EdgeInsets{0, padding, 0, padding})
                   .frame(std::nullopt, height)
                   .background(Shape::capsule().fill(primary ? Palette::whiteSolid : PaletteColor{1, 1, 1, 0.12}))
                   .contentShape(Shape::capsule());
  return press(std::move(action), std::move(label)).buttonStyle(PressStyle{0.94}).fixedSize();
}

View header(WidgetSize size, View right, double spacer, std::string text = "Passwords") {
  return HStack(VAlign::center, 0, {title(size, std::move(text)), Spacer(spacer), std::move(right)}).frame(std::nullopt, 18);
}

View touchIDpress(const std::shared_ptr<Widget>& model, bool editing) {
  std::weak_ptr<Widget> weak = model;
  View face = passwordsGlyph(Glyph::touchID, 11, Font::medium, 16).foregroundColor(kTitleInk).contentShape(Shape::rect());
  return press([weak] {
           if (auto m = weak.lock())
             act(m, [](std::shared_ptr<Widget> held) -> platform::Task<void> {
               auto asking = held->askUnlock(PasswordsUnlockReason::unlockFromWidget(), "show");
               (void)co_await std::move(asking);
             }(m));
         },
                std::move(face))
      .buttonStyle(PressStyle{0.94})
      .disabled(editing || model->asking())
      .accessibilityLabel("Unlock with Touch ID");
}

View watchChip(const std::shared_ptr<Widget>& model, std::int64_t count) {
  std::weak_ptr<Widget> weak = model;
  const std::string words = PasswordsWidgetTexts::groupedCount(count) + " to fix";
  View face = HStack(VAlign::center, 4,
                     {passwordsGlyph(Glyph::shieldWarn, 7.7, Font::semibold, 11),
                      codesText(words, codesType(10.5, HalvoType::Weight::semibold)).lineLimit(1)})
                  .foregroundColor(kAmber)
                  .padding(EdgeInsets{3, 7, 3, 7})
                  .background(Shape::capsule().fill(PaletteColor{kAmber.r, kAmber.g, kAmber.b, 0.16}));
  return press([weak] {
           if (auto m = weak.lock()) m->open(PasswordsWidgetDoor::watch);
         },
                std::move(face))
      .buttonStyle(PressStyle{0.94})
      .fixedSize()
      .accessibilityLabel(words + ": open Watch");
}

std::int64_t watchTotal(const Widget::Snapshot& s) { return s.watch.breached + s.watch.reused + s.watch.weak + s.watch.old; }

// A login's live code, or the masked dots while locked or without one; a click copies it
// when `copies`.
View codeView(const std::shared_ptr<Widget>& model, const PasswordsLoginSummary& login, bool locked, bool copies,
              double size = 17, double maskedSize = 15) {
  std::weak_ptr<Widget> weak = model;
  const std::string id = login.id;
  View shown = TimelineView(TimelineSchedule::periodic(1), [weak, id, locked, size, maskedSize](double) {
    auto m = weak.lock();
    std::optional<std::string> code;
    if (m && !locked && m->seams.code) code = m->seams.code(id, m->seams.now ? m->seams.now() : std::chrono::system_clock::now());
    // Untracked: the text layer cuts a tracked line laid out in exactly its width.
    if (!code) return View(CodesCodeText{std::string(kMaskedCode), maskedSize, kFaintInk, 0});
    return View(CodesCodeText{*code, size, Palette::whiteSolid, 0});
  });
  if (!copies) return shown;
  const auto summary = login;
  return press([weak, summary] {
           if (auto m = weak.lock()) act(m, m->copyCode(summary));
         },
                std::move(shown))
      .buttonStyle(PressStyle{0.94})
      .accessibilityLabel("Copy the " + login.title + " code");
}

View fillpress(const std::shared_ptr<Widget>& model, const PasswordsLoginSummary& login, bool primary, double height, bool editing) {
  std::weak_ptr<Widget> weak = model;
  const bool filled = model->filledID() == login.id;
  const auto summary = login;
  return pill(filled ? "Filled in" : "Fill in", filled ? std::optional(Glyph::check) : std::nullopt, height, 11, 9, primary && !filled,
              [weak, summary] {
                if (auto m = weak.lock()) act(m, m->fill(summary));
              })
      .disabled(editing || filled || model->asking())
      .accessibilityLabel("Fill in " + login.username);
}

enum class Acts { password, code };

// One login: its mark, two lines and what stands on its right; a click copies.
View row(const std::shared_ptr<Widget>& model, const PasswordsLoginSummary& login, const std::string& top, const std::string& line,
         Acts acts, View right, bool editing) {
  std::weak_ptr<Widget> weak = model;
  const auto what = acts == Acts::code ? Widget::Copied::What::code : Widget::Copied::What::password;
  const bool copied = model->copied() && *model->copied() == Widget::Copied{login.id, what};
  View second = copied ? codesText(passwordsCopiedWords(model->seams.clearChoice ? model->seams.clearChoice()
                                                                                 : CodesSecretPasteboard::ClearAfter::minute),
                                   codesType(10.5, HalvoType::Weight::medium, 1.2, 0, kGreen))
                             .lineLimit(1)
                       : codesText(line, codesType(10.5, HalvoType::Weight::medium, 1.2, 0, kTitleInk)).lineLimit(1).truncationMode(TruncationMode::tail);
  View left = HStack(VAlign::center, 8,
                     {View(CodesMark{login.title.empty() ? login.website : login.title, std::nullopt, 22}),
                      VStack(HAlign::leading, 1,
                             {codesText(top, codesType(12, HalvoType::Weight::semibold, 1.2)).foregroundColor(Palette::whiteSolid).lineLimit(1).truncationMode(TruncationMode::tail),
                              std::move(second)})
                          .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))});
  const auto summary = login;
  View button = press([weak, summary, acts] {
                  auto m = weak.lock();
                  if (!m) return;
                  act(m, acts == Acts::code ? m->copyCode(summary) : m->copyPassword(summary));
                },
                       left.padding(EdgeInsets{0, 6, 0, 6}).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(kRowHeight)).contentShape(Shape::rect()))
                    .buttonStyle(PressStyle{0.94})
                    .disabled(editing)
                    .accessibilityLabel((acts == Acts::code ? "Copy the code for " + login.title : "Copy the password for " + top));
  return HStack(VAlign::center, 6, {std::move(button), std::move(right)}).padding(EdgeInsets{0, 0, 0, 6});
}

std::string usedLine(const std::shared_ptr<Widget>& model, const PasswordsLoginSummary& login) {
  if (!login.lastUsed) return {};
  const auto now = model->seams.now ? model->seams.now() : std::chrono::system_clock::now();
  return PasswordsWidgetTexts::used(login.lastUsed->at, now, PasswordsCalendar::current());
}

View pageRow(const std::shared_ptr<Widget>& model, const PasswordsLoginSummary& login, bool first, bool editing) {
  return row(model, login, login.username, usedLine(model, login), Acts::password, fillpress(model, login, first, 25, editing), editing);
}

View shelfRow(const std::shared_ptr<Widget>& model, const PasswordsLoginSummary& login, Acts acts, bool withCode, bool locked,
              bool editing) {
  View right = withCode && login.hasCode ? codeView(model, login, locked, acts == Acts::password) : View();
  return row(model, login, login.title, login.username, acts, std::move(right), editing);
}

// Rows up to the size's count, then "+n more".
View list(std::vector<View> rows, int most) {
  const auto total = static_cast<long long>(rows.size());
  // "+n more" takes the last row's place, so the list never runs past the card.
  const long long fits = total > most ? most - 1 : most;
  std::vector<View> shown;
  for (long long i = 0; i < total && i < fits; ++i) shown.push_back(std::move(rows[static_cast<std::size_t>(i)]));
  if (total > most) shown.push_back(View(WidgetMoreLine{total - fits, 36}).padding(EdgeInsets{6, 0, 0, 0}));
  return VStack(HAlign::leading, 0, std::move(shown)).padding(EdgeInsets{4, -6, 0, -6});
}

View statusLine(Glyph glyph, const std::string& text, View trailing = View()) {
  return HStack(VAlign::center, 5,
                {passwordsGlyph(glyph, 7.7, Font::medium, 11),
                 codesText(text, codesType(10.5, HalvoType::Weight::medium, 1.2, 0, kFaintInk))
                     .lineLimit(1)
                     .truncationMode(TruncationMode::tail)
                     .layoutPriority(1),
                 Spacer(4), std::move(trailing)})
      .foregroundColor(kFaintInk)
      .frame(FrameSpec{}.minHeight(16));
}

View lockLink(const std::shared_ptr<Widget>& model) {
  std::weak_ptr<Widget> weak = model;
  return press([weak] {
           if (auto m = weak.lock()) m->lockNow();
         },
                codesText("Lock", codesType(10.5, HalvoType::Weight::semibold, 1.0, 0, kTitleInk)))
      .buttonStyle(PressStyle{0.94});
}

View banner(const std::shared_ptr<Widget>& model) {
  const auto& problem = model->problem();
  if (!problem) return View();
  std::vector<View> parts{codesText(passwordsWidgetProblemText(*problem), codesType(10.5, HalvoType::Weight::medium, 1.25))
                              .foregroundColor(Palette::whiteSolid)
                              .fixedSize(false, true)};
  if (problem->kind == PasswordsWidgetProblem::Case::fillFailed) {
    const auto snap = model->snapshot();
    if (snap && snap->front)
      for (const auto& l : snap->front->logins)
        if (l.id == problem->loginID) {
          std::weak_ptr<Widget> weak = model;
          const auto summary = l;
          parts.push_back(pill("Copy password", Glyph::copy, 22, 11, 8, false, [weak, summary] {
            if (auto m = weak.lock()) act(m, m->copyPassword(summary));
          }));
          break;
        }
  }
  return VStack(HAlign::leading, 6, std::move(parts))
      .padding(10)
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
      .background(Shape::roundedRect(14).fill(PaletteColor{kOrange.r, kOrange.g, kOrange.b, 0.22}))
      .background(Shape::roundedRect(14).fill(kBannerGround))
      .padding(6)
      .transition(Transition::opacity());
}

View readingFace(WidgetSize size) {
  SurfaceState state;
  state.kind = SurfaceState::Kind::empty;
  state.glyph = Glyph::shieldKey;
  state.sentence = "Reading your passwords from the keychain";
  if (size == WidgetSize::small) return View(SurfaceStateView{state, SurfaceStateView::Layout::tile, WidgetLabel{"Passwords", std::nullopt}});
  return VStack(HAlign::center, 0,
                {View(WidgetLabel{"Passwords", Glyph::shieldKey}).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                 View(SurfaceStateView{state, SurfaceStateView::Layout::compact, std::nullopt})
                     .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY))})
      .padding(12);
}

View emptyFace(const std::shared_ptr<Widget>& model, WidgetSize size, bool editing) {
  std::weak_ptr<Widget> weak = model;
  const bool small = size == WidgetSize::small;
  std::vector<View> inner{codesText(small ? "No passwords yet" : "No passwords yet. Bring them in from another app, or add one.",
                                    codesType(small ? 11 : 11.5, HalvoType::Weight::regular, 1.35, 0, kTitleInk))
                              .fixedSize(false, true)};
  if (!editing) {
    std::vector<View> acts{pill("Import", small ? std::nullopt : std::optional(Glyph::importFile), 24, 11.5, 10, false, [weak] {
      if (auto m = weak.lock()) m->open(PasswordsWidgetDoor::importPick);
    })};
    if (!small)
      acts.push_back(press([weak] {
                       if (auto m = weak.lock()) m->open(PasswordsWidgetDoor::add);
                     },
                            codesText("Add one", codesType(11.5, HalvoType::Weight::semibold, 1.0, 0, kTitleInk))
                                .padding(EdgeInsets{0, 6, 0, 6})
                                .frame(std::nullopt, 24)
                                .contentShape(Shape::rect()))
                         .buttonStyle(PressStyle{0.94}));
    inner.push_back(HStack(VAlign::center, 4, std::move(acts)));
  }
  View text = VStack(HAlign::leading, 9, std::move(inner));
  text = size == WidgetSize::large ? text.frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
                                   : text.frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::leading()));
  std::vector<View> column{title(size).frame(std::nullopt, 18)};
  column.push_back(std::move(text));
  if (size == WidgetSize::large) column.push_back(Spacer(0));
  return VStack(HAlign::leading, 0, std::move(column))
      .padding(EdgeInsets{13, 12, 11, 12})
      .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
}

View layout(const std::shared_ptr<Widget>& model, const Widget::Snapshot& snap, WidgetSize size, bool editing) {
  const bool locked = snap.locked;
  const auto total = watchTotal(snap);
  const int most = passwordsWidgetRows(size);
  auto noteOf = [](const PasswordsFrontPage& page) {
    return codesText(passwordsWidgetPageNote(page), codesType(10.5, HalvoType::Weight::medium, 1.2, 0, kTitleInk))
        .lineLimit(1)
        .truncationMode(TruncationMode::tail);
  };
  auto ringOrTouchID = [&] { return locked ? touchIDpress(model, editing) : View(CodesBeat{[] { return CodesTimePoint::clock::now(); }, 30, 15, 2, false, 9}); };
  std::vector<View> column;
  if (size == WidgetSize::small) {
    if (snap.front) {
      const auto& first = snap.front->logins.front();
      column.push_back(header(size, locked ? touchIDpress(model, editing) : View(), 6));
      column.push_back(View(PasswordsWidgetSmallLogin{first, model, locked, editing}).padding(EdgeInsets{4, -6, 7, -6}));
      column.push_back(fillpress(model, first, true, 24, editing).frame(FrameSpec{}.maxWidth(INFINITY)));
    } else {
      column.push_back(title(size).frame(std::nullopt, 18));
      column.push_back(View(PasswordsWidgetSmallWatch{snap.watch, model}).padding(EdgeInsets{4, -6, -6, -6}));
    }
    return VStack(HAlign::leading, 0, std::move(column)).padding(EdgeInsets{13, 12, 11, 12});
  }
  auto pageRows = [&] {
    std::vector<View> rows;
    for (const auto& l : snap.front->logins) rows.push_back(pageRow(model, l, l.id == snap.front->logins.front().id, editing));
    return rows;
  };
  auto shelfRows = [&](Acts acts, bool withCode) {
    std::vector<View> rows;
    for (const auto& l : snap.shelf) rows.push_back(shelfRow(model, l, acts, withCode, locked, editing));
    return rows;
  };
  if (size == WidgetSize::wide) {
    std::vector<View> left;
    if (snap.front) {
      left.push_back(header(size, noteOf(snap.front->page), 8));
      left.push_back(list(pageRows(), most));
    } else {
      left.push_back(header(size, total > 0 ? watchChip(model, total) : View(), 6));
      left.push_back(list(shelfRows(Acts::password, false), most));
    }
    // The code logins: the page's, then the shelf's, each once.
    std::vector<View> codes;
    std::set<std::string> seen;
    std::vector<PasswordsLoginSummary> candidates = snap.front ? snap.front->logins : std::vector<PasswordsLoginSummary>{};
    candidates.insert(candidates.end(), snap.shelf.begin(), snap.shelf.end());
    for (const auto& l : candidates)
      if (l.hasCode && seen.insert(l.id).second) codes.push_back(shelfRow(model, l, Acts::code, true, locked, editing));
    const bool classic = true;
    return HStack(VAlign::top, 0,
                  {VStack(HAlign::leading, 0, std::move(left)).frame(234, std::nullopt, Alignment::topLeading())
                       .frame(FrameSpec{}.maxHeight(INFINITY).alignment(Alignment::top())),
                   Shape::rect().fill(PaletteColor{1, 1, 1, classic ? 0.08 : 0.14}).frame(0.5, std::nullopt).padding(EdgeInsets{0, 14, 0, 0}),
                   VStack(HAlign::leading, 0, {header(size, ringOrTouchID(), 6, "Codes"), list(std::move(codes), most)})
                       .padding(EdgeInsets{0, 14, 0, 0})
                       .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))})
        .padding(EdgeInsets{13, 12, 11, 12})
        .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
  }
  if (snap.front) {
    const auto& logins = snap.front->logins;
    if (size == WidgetSize::medium) {
      column.push_back(header(size, HStack(VAlign::center, 3, {noteOf(snap.front->page), locked ? touchIDpress(model, editing) : View()}), 8));
      if (logins.size() == 1 && logins.front().hasCode) {
        const auto& only = logins.front();
        column.push_back(VStack(HAlign::leading, 0,
                                {pageRow(model, only, true, editing),
                                 row(model, only, only.title, only.username, Acts::code, codeView(model, only, locked, false), editing)})
                             .padding(EdgeInsets{4, -6, 0, -6}));
      } else {
        column.push_back(list(pageRows(), most));
      }
    } else {
      column.push_back(header(size, !locked && total > 0 ? watchChip(model, total) : View(), 6));
      column.push_back(noteOf(snap.front->page).padding(EdgeInsets{8, 0, 0, 0}));
      column.push_back(list(pageRows(), most));
      for (const auto& l : logins)
        if (l.hasCode) {
          column.push_back(View(PasswordsWidgetCodeCard{l, model, locked, editing}).padding(EdgeInsets{8, 4, 0, 4}));
          break;
        }
      column.push_back(Spacer(0));
      column.push_back(statusLine(locked ? Glyph::lock : Glyph::lockOpen,
                                  locked ? "Locked. Touch ID unlocks and fills."
                                         : PasswordsWidgetTexts::unlocked(model->seams.unlockedAt ? model->seams.unlockedAt() : std::nullopt, PasswordsCalendar::current()),
                                  locked ? View() : lockLink(model)));
    }
  } else if (size == WidgetSize::medium) {
    bool headerCode = false;
    for (std::size_t i = 0; i < snap.shelf.size() && i < 2; ++i) headerCode = headerCode || snap.shelf[i].hasCode;
    column.push_back(header(size, HStack(VAlign::center, 7, {total > 0 ? watchChip(model, total) : View(), headerCode ? ringOrTouchID() : View()}), 6));
    column.push_back(list(shelfRows(Acts::password, true), most));
  } else {
    column.push_back(header(size, ringOrTouchID(), 6));
    column.push_back(list(shelfRows(Acts::password, true), most));
    column.push_back(Spacer(0));
    std::weak_ptr<Widget> weak = model;
    column.push_back(total == 0 ? statusLine(Glyph::shieldCheck, PasswordsWidgetTexts::nothingToFix(snap.counts.logins))
                                : View(PasswordsWatchStrip{snap.watch, [weak] {
                                    if (auto m = weak.lock()) m->open(PasswordsWidgetDoor::watch);
                                  }}).padding(EdgeInsets{0, -6, 0, -6}));
  }
  return VStack(HAlign::leading, 0, std::move(column))
      .padding(EdgeInsets{13, 12, 11, 12})
      .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
}

}  // namespace

namespace {

constexpr PaletteColor kSoftRed{1, 138 / 255.0, 130 / 255.0, 1};
constexpr PaletteColor kRed{1, 69 / 255.0, 58 / 255.0, 1};
constexpr PaletteColor kSecondaryText{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.62};

bool classicLook(Ctx& ctx) { return ctx.env(kitenv::lookStyle).kind == LookStyle::Kind::classic; }

PaletteColor hoverFill(bool hovering, bool classic) {
  return hovering ? PaletteColor{1, 1, 1, classic ? 0.07 : 0.10} : PaletteColor{1, 1, 1, 0};
}

std::string toFixLabel(std::int64_t total) { return PasswordsWidgetTexts::groupedCount(total) + " to fix: open Watch"; }

}  // namespace

View PasswordsWatchStrip::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool classic = classicLook(ctx);
  const auto total = watch.breached + watch.reused + watch.weak + watch.old;
  const auto [headline, detail] = PasswordsWidgetTexts::watchSummary(watch);
  TextSpan red(headline), rest(", " + detail);
  red.color = kSoftRed;
  rest.color = kSecondaryText;
  View icon = passwordsGlyph(Glyph::shieldWarn, 10.5, Font::medium, 15)
                  .foregroundColor(kAmber)
                  .frame(26, 26)
                  .background(Shape::roundedRect(7).fill(PaletteColor{kOrange.r, kOrange.g, kOrange.b, classic ? 0.16 : 0.22}));
  View texts = VStack(HAlign::leading, 2,
                      {codesText(PasswordsWidgetTexts::groupedCount(total) + " to fix", codesType(12, HalvoType::Weight::semibold, 1.2, 0, kAmber)),
                       halvoType(Text(std::vector<TextSpan>{red, rest}), codesType(10.5, HalvoType::Weight::regular, 1.25))
                           .lineLimit(1)
                           .truncationMode(TruncationMode::tail)});
  const Shape tile = Shape::roundedRect(11);
  View face = HStack(VAlign::center, 9, {std::move(icon), std::move(texts), Spacer(0)})
                  .padding(EdgeInsets{5, 6, 5, 6})
                  .background(tile.fill(hoverFill(hovering.get(), classic)))
                  .contentShape(tile);
  View button = press(action, std::move(face)).buttonStyle(PressStyle{0.94}).accessibilityLabel(toFixLabel(total));
  return kitHover(button, true, true, [hovering](bool on) { hovering.set(on); });
}

View PasswordsWidgetSmallWatch::body(Ctx& ctx) const {
  const auto total = watch.breached + watch.reused + watch.weak + watch.old;
  const auto fill = FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY);
  if (total == 0)
    return VStack(HAlign::leading, 3,
                  {passwordsGlyph(Glyph::shieldCheck, 18.2, Font::medium, 26),
                   codesText("Nothing to fix", codesType(10.5, HalvoType::Weight::medium, 1.2))})
        .foregroundColor(kGreen)
        .padding(6)
        .frame(fill.alignment(Alignment::leading()));
  auto hovering = ctx.state("hovering", false);
  const bool classic = classicLook(ctx);
  const auto [headline, detail] = PasswordsWidgetTexts::watchSummary(watch);
  std::vector<View> rows{HStack(VAlign::firstTextBaseline, 5,
                                {codesText(PasswordsWidgetTexts::groupedCount(total),
                                           codesType(30, HalvoType::Weight::regular, 1.0, -0.02, Palette::whiteSolid)),
                                 codesText("to fix", codesType(12, HalvoType::Weight::semibold, 1.0, 0, kSecondaryText))})};
  if (watch.breached >= 1)
    rows.push_back(HStack(VAlign::center, 5,
                          {Shape::circle().fill(kRed).frame(6, 6),
                           codesText(headline, codesType(10.5, HalvoType::Weight::semibold, 1.2, 0, kSoftRed))})
                       .padding(EdgeInsets{3, 0, 0, 0}));
  const auto others = total - watch.breached;
  if (others >= 1)
    rows.push_back(codesText(watch.breached == 0 ? detail : "and " + std::to_string(others) + " more",
                             codesType(10.5, HalvoType::Weight::medium, 1.2, 0, kSecondaryText))
                       .lineLimit(2));
  const Shape tile = Shape::roundedRect(12);
  View face = VStack(HAlign::leading, 3, std::move(rows))
                  .padding(6)
                  .frame(fill.alignment(Alignment::bottomLeading()))
                  .background(tile.fill(hoverFill(hovering.get(), classic)))
                  .contentShape(tile);
  std::weak_ptr<Widget> weak = model;
  View button = press([weak] {
                  if (auto m = weak.lock()) m->open(PasswordsWidgetDoor::watch);
                },
                      std::move(face))
                    .buttonStyle(PressStyle{0.94})
                    .accessibilityLabel(toFixLabel(total));
  return kitHover(button, true, true, [hovering](bool on) { hovering.set(on); });
}

std::string passwordsWidgetCopiedText(CodesSecretPasteboard::ClearAfter choice) {
  using C = CodesSecretPasteboard::ClearAfter;
  switch (choice) {
    case C::never: return "Copied";
    case C::thirty: return "Copied, clears in 30 s";
    case C::minute: return "Copied, clears in 1 min";
    case C::twoMinutes: break;
  }
  return "Copied, clears in 2 min";
}

namespace {

// A 13-point line of `text` that the green copied words cover while `copied`.
View copiedLine(std::string text, std::string copiedWords, bool copied) {
  const auto type = codesType(10.5, HalvoType::Weight::regular, 13 / 10.5, 0, kSecondaryText);
  std::vector<View> layers{codesText(std::move(text), type).lineLimit(1).truncationMode(TruncationMode::tail).opacity(copied ? 0 : 1)};
  if (copied)
    layers.push_back(HStack(VAlign::center, 3,
                            {passwordsGlyph(Glyph::check, 7.7, Font::semibold, 11),
                             codesText(std::move(copiedWords), codesType(10.5, HalvoType::Weight::regular, 13 / 10.5)).lineLimit(1)})
                         .foregroundColor(kGreen));
  return ZStack(Alignment::leading(), std::move(layers)).frame(FrameSpec{}.minHeight(13).maxHeight(13).alignment(Alignment::leading()));
}

}  // namespace

View PasswordsWidgetSmallLogin::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool classic = classicLook(ctx);
  const auto& c = model->copied.get();
  const bool copied = c && c->id == login.id;
  const Shape tile = Shape::roundedRect(12);
  const PaletteColor fill = copied ? PaletteColor{kGreen.r, kGreen.g, kGreen.b, 0.12} : hoverFill(hovering.get(), classic);
  View face = VStack(HAlign::leading, 5,
                     {HStack(VAlign::center, 6,
                             {View(CodesMark{login.title, std::nullopt, 18}),
                              codesText(login.title, codesType(12, HalvoType::Weight::semibold, 1.1, 0, Palette::whiteSolid))
                                  .lineLimit(1)
                                  .truncationMode(TruncationMode::tail)}),
                      copiedLine(login.username, "Copied", copied)})
                  .padding(EdgeInsets{0, 6, 0, 0})
                  .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::leading()))
                  .background(tile.fill(fill))
                  .contentShape(tile);
  std::weak_ptr<Widget> weak = model;
  const auto summary = login;
  View button = press([weak, summary] {
                  if (auto m = weak.lock()) act(m, m->copyPassword(summary));
                },
                      std::move(face))
                    .buttonStyle(PressStyle{0.94})
                    .disabled(editing)
                    .accessibilityLabel("Copy the password for " + login.username);
  return kitHover(button, true, true, [hovering](bool on) { hovering.set(on); });
}

View PasswordsWidgetCodeCard::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool classic = classicLook(ctx);
  const auto& c = model->copied.get();
  const bool copied = c && c->id == login.id && c->what == Widget::Copied::What::code;
  const auto choice = model->seams.clearChoice ? model->seams.clearChoice() : CodesSecretPasteboard::ClearAfter::minute;
  std::vector<View> codeRow{codeView(model, login, locked, false, 24, 20), Spacer(6)};
  if (!locked) codeRow.push_back(View(CodesBeat{[] { return CodesTimePoint::clock::now(); }, 30, 22, 2.1, true, 9}));
  const PaletteColor fill = copied            ? PaletteColor{kGreen.r, kGreen.g, kGreen.b, 0.12}
                            : hovering.get() ? PaletteColor{1, 1, 1, classic ? 0.11 : 0.10}
                                             : PaletteColor{1, 1, 1, classic ? 0.07 : 0.075};
  const Shape tile = Shape::roundedRect(14);
  View face = VStack(HAlign::leading, 4,
                     {copiedLine(locked ? "Show with Touch ID" : "Code for " + login.username, passwordsWidgetCopiedText(choice), copied),
                      HStack(VAlign::center, 8, std::move(codeRow))})
                  .padding(EdgeInsets{9, 11, 10, 11})
                  .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
                  .background(tile.fill(fill))
                  .contentShape(tile);
  std::weak_ptr<Widget> weak = model;
  const auto summary = login;
  const bool wasLocked = locked;
  View button = press([weak, summary, wasLocked] {
                  auto m = weak.lock();
                  if (!m) return;
                  if (wasLocked)
                    act(m, [](std::shared_ptr<Widget> held) -> platform::Task<void> {
                      auto asking = held->askUnlock(PasswordsUnlockReason::unlockFromWidget(), "show");
                      (void)co_await std::move(asking);
                    }(m));
                  else
                    act(m, m->copyCode(summary));
                },
                      std::move(face))
                    .buttonStyle(PressStyle{0.94})
                    .disabled(editing)
                    .accessibilityLabel(locked ? "Show the code with Touch ID" : "Copy the code");
  return kitHover(button, true, true, [hovering](bool on) { hovering.set(on); });
}

std::string passwordsWidgetProblemText(const PasswordsWidgetProblem& problem) {
  if (problem.kind == PasswordsWidgetProblem::Case::fillFailed)
    return "Halvo couldn't find the password field on this page. Copy the password instead.";
  return "The clipboard didn't take it, so nothing was copied. Click the row again.";
}

std::string passwordsWidgetPageNote(const PasswordsFrontPage& page) {
  return Widget::pageSite(page.url) + " in " + page.browserName;
}

int passwordsWidgetRows(WidgetSize size) {
  switch (size) {
    case WidgetSize::small: return 1;
    case WidgetSize::medium:
    case WidgetSize::wide: return 2;
    case WidgetSize::large: return 5;
  }
  return 2;
}

View PasswordsWidgetFace::body(Ctx&) const {
  if (!model) return readingFace(size);
  std::weak_ptr<Widget> weak = model;
  const auto snap = model->snapshot();
  View content = !snap ? readingFace(size) : snap->counts.logins == 0 ? emptyFace(model, size, editing) : layout(model, *snap, size, editing);
  if (snap && snap->counts.logins != 0) content = ZStack(Alignment::bottom(), {std::move(content), banner(model)});
  // A fresh read each time the face comes on screen.
  return content.onAppear([weak] {
    if (auto m = weak.lock()) act(m, m->refresh());
  });
}

View PasswordsWidget::body(Ctx&) const {
  if (!model) return readingFace(size);
  return View(PasswordsWidgetFace{size, model, editing});
}

}  // namespace halvo
