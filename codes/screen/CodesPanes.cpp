// Recently deleted, the delete questions, the edit pane, notices and duplicates, and the
// add panes this build has: typing a setup key and the added code.
#include <algorithm>
#include <set>

#include "codes/CodesItemOrder.hpp"
#include "codes/CodesMath.hpp"
#include "codes/parts/CodesParts.hpp"
#include "codes/parts/CodesPaneKit.hpp"
#include "codes/parts/CodesRoll.hpp"
#include "codes/screen/CodesAddKit.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/TextFields.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Controls.hpp"
#include "ui/LazyStack.hpp"

namespace halvo {

using namespace ui;
using Route = CodesModel::Route;

namespace {

// This value feeds only the days-left text of each trashed row. The sentences in this file spell
// out 30 days themselves, so a change here has to be made in them as well.
constexpr std::int64_t kKeepDays = 30;
constexpr double kTrashListCap = 302;  // points

// The delete questions ask in the large title over a roomier body.
const HalvoType& deleteTitle() { return HalvoType::title; }
// The style is built on the first call and kept, so every later call returns a reference to the
// same object. Being a local static, it is not set up during program start, where the order
// between source files is not fixed.
const HalvoType& deleteBody() {
  static const HalvoType t = textStyle(13, HalvoType::Weight::regular, 1.45, 0, Palette::inkSecondary);
  return t;
}
// A delete's button: filled with the danger red.
HalvoButton::Kind dangerKind() { return HalvoButton::Kind::tinted({Palette::red, Palette::legibleTint(Palette::red)}); }

// Fills in the three things each button here needs and leaves the rest at the defaults. Callers
// set size, glyph, key hint or busy state on the returned copy before wrapping it in a View,
// because later changes to that copy would not reach the view.
HalvoButton codesPanesButton(std::string title, HalvoButton::Kind kind, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.action = std::move(action);
  return b;
}

// The returned action holds the model weakly, so a button kept by a view neither extends the
// model's life nor touches one that is gone; in that case the press does nothing.
std::function<void()> toList(const std::weak_ptr<CodesModel>& weak) {
  return [weak] {
    if (auto m = weak.lock()) m->setRoute(Route::list());
  };
}

// The codes screens' own input, so the edit fields ring on focus and take the keyboard.
View editInput(const std::string& placeholder, State<std::string> text) {
  // The binding writes into the pane's own state, not into the model. What is typed therefore
  // stays a draft until a button hands it over.
  CodesInput input;
  input.placeholder = placeholder;
  input.text = text.binding();
  return View(input);
}


}  // namespace

// Only exactly 1 takes the singular: 0 reads "0 days left" and 30 reads "30 days left". No range
// is checked, so the caller passes the number it wants shown.
std::string codesDaysLeftText(long long days) { return days == 1 ? "1 day left" : std::to_string(days) + " days left"; }

std::string codesCountText(long long count) { return count == 1 ? "1 code" : std::to_string(count) + " codes"; }

// A code's issuer over its account, as the deleted and duplicate lists both show it.
View codesNames(const CodesItem& it) {
  // An empty account is drawn as a single space in a fixed 15-point line, so rows with and without
  // an account are equally tall. The unbounded width takes up the free space and pushes whatever
  // follows the names to the trailing edge.
  return VStack(HAlign::leading, 3,
                {styledText(it.issuer, textStyle(14, HalvoType::Weight::semibold, 1.2)).lineLimit(1),
                 styledText(it.account.empty() ? " " : it.account, textStyle(12, HalvoType::Weight::regular, 1.2))
                     .foregroundColor(Palette::inkSecondary)
                     .lineLimit(1)
                     .frame(std::nullopt, 15, Alignment::leading())})
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
}

// ---- Recently deleted

View CodesTrashPane::body(Ctx&) const {
  auto& m = *model;
  (void)m.phase();
  // This is the pane's own list, not const because the next line sorts it in place. Without a
  // vault it is empty, and the pane then shows the "Nothing deleted" sentence and no link in its
  // foot.
  auto trashed = m.vault ? m.vault->trashedItems() : std::vector<CodesItem>{};
  sortCodesItemsByTrashDate(trashed);
  // The clock is read once for the whole list, so every row counts its days from the same instant.
  // The model's own time source goes first when it is set, and the system clock stands in
  // otherwise.
  const CodesTime now = m.seams.now ? m.seams.now() : std::chrono::system_clock::now();
  std::weak_ptr<CodesModel> weak = model;
  std::vector<View> column{codesProblem(model)};
  if (trashed.empty()) {
    column.push_back(styledText("Nothing deleted in the last 30 days.",
                               HalvoType::stateBody)
                         .padding(EdgeInsets{18, 8, 10, 8}));
  } else {
    std::vector<View> rows;
    for (const auto& it : trashed) {
      // An item with no trash date is counted as deleted right now, so it still gets a row and a
      // number of days.
      const auto days = CodesMath::daysLeft(it.trashedAt.value_or(now), now, kKeepDays);
      // The id is copied into the action because the loop variable refers to an element of a local
      // vector, which no longer exists when the button is pressed.
      HalvoButton restore = codesPanesButton("Restore", HalvoButton::Kind::secondary(), [weak, id = it.id] {
        if (auto s = weak.lock()) s->restore(id);
      });
      restore.size = HalvoButton::Size::small;
      restore.glyph = Glyph::undo;
      rows.push_back(
          HStack(VAlign::center, 12,
                 {View(CodesMark{it.issuer, it.mark, 30}), codesNames(it),
                  styledText(codesDaysLeftText(days), textStyle(11.5, HalvoType::Weight::regular, 1.3, 0, Palette::inkTertiary, true)),
                  View(restore)})
              .padding(EdgeInsets{9, 10, 9, 10})
              .id(ViewId(it.id)));
    }
    // As tall as its rows, up to the cap; past it the rows scroll.
    View list = ScrollView(ListRows(HAlign::center, 0, std::move(rows)).padding(EdgeInsets{0, 0, 2, 0}));
    // The negative side padding widens the list by 8 points on each side. With the rows' own
    // 10-point inset, their content starts 10 - 8 = 2 points inside the column, the same 2 points
    // the delete question uses.
    column.push_back(Layout(ClipboardListCap{kTrashListCap}, {list}).padding(EdgeInsets{0, -8, 0, -8}));
  }
  CodesFoot foot;
  foot.glyph = Glyph::trash;
  foot.text = "Kept for 30 days, then gone for good.";
  // The link is offered only when there is something to delete. It deletes nothing itself: it
  // leads to the question pane, whose button does the work.
  if (!trashed.empty()) {
    CodesLink all;
    all.title = "Delete all now\u2026";
    all.padding = EdgeInsets{4, 2, 4, 2};
    all.action = [weak] {
      if (auto s = weak.lock()) s->setRoute(Route::confirmDeleteAll());
    };
    foot.right = View(all);
  }
  column.push_back(View(foot));
  return VStack(HAlign::leading, 10, std::move(column));
}

// Shows the live item while the model finds the id and falls back to the copy remembered in
// "asked" when it does not. The question thus keeps its name and mark if the item disappears while
// the pane is still drawn.
View CodesDeletePane::body(Ctx& ctx) const {
  const auto asked = ctx.state<std::optional<CodesItem>>("asked", std::nullopt);
  auto& m = *model;
  const auto current = m.item(id);
  const std::optional<CodesItem> shown = current ? current : asked.get();
  const std::string name = shown ? shown->issuer : std::string();
  std::weak_ptr<CodesModel> weak = model;
  std::vector<View> question;
  if (shown) question.push_back(View(CodesMark{shown->issuer, shown->mark, 40}));
  question.push_back(styledText("Delete the " + name + " code?", deleteTitle()).padding(EdgeInsets{8, 0, 0, 0}).fixedSize(false, true));
  question.push_back(styledText("If two-factor is still on at " + name +
                                   ", you'll need another way in, like a backup code. The code stays in Recently deleted "
                                   "for 30 days.",
                               deleteBody())
                         .fixedSize(false, true)
                         .frame(FrameSpec{}.maxWidth(470).alignment(Alignment::leading())));
  // The foot repeats which code is meant, and the dot appears only between two non-empty parts.
  // Issuer "Bank" with account "ann" gives "Bank · ann", "Bank" alone gives "Bank", and "ann"
  // without an issuer gives "ann". With no item to show there is no hint at all.
  std::optional<std::string> hint;
  if (shown) {
    std::string h = shown->issuer;
    if (!shown->account.empty()) h += (h.empty() ? "" : " \u00b7 ") + shown->account;
    hint = h;
  }
  HalvoButton del = codesPanesButton("Delete", dangerKind(), [weak, i = id] {
    if (auto s = weak.lock()) s->trash(i);
  });
  del.glyph = Glyph::trash;
  const std::string itemID = id;
  auto mm = model;
  std::vector<View> column{VStack(HAlign::leading, 6, std::move(question)).padding(EdgeInsets{6, 2, 4, 2})};
  if (model->problem.get()) column.push_back(codesProblem(model));
  column.push_back(codesPaneFoot(hint, {View(codesPanesButton("Cancel", HalvoButton::Kind::secondary(), toList(weak))), View(del)}));
  return VStack(HAlign::leading, 10, std::move(column))
      .onAppear([asked, mm, itemID] {
        // The copy is taken once. Without the first check, a second appearance after the item is
        // gone would overwrite the remembered item with nothing, and the fallback would be lost.
        // On the first build the copy is not there yet, so that build relies on the live item.
        if (!asked.get() && mm) asked.set(mm->item(itemID));
      });
}

// The number in the title is counted from the vault each time the pane is built and is 0 without a
// vault. It is for display only: the delete call takes no count or list from here.
View CodesDeleteAllPane::body(Ctx&) const {
  auto& m = *model;
  (void)m.phase();
  const auto count = m.vault ? static_cast<std::int64_t>(m.vault->trashedItems().size()) : 0;
  std::weak_ptr<CodesModel> weak = model;
  CodesHeroLeft hero;
  hero.glyph = Glyph::trash;
  hero.title = CodesMath::deleteForeverQuestion(count);
  hero.sentence = "They can't be brought back. Keep them if two-factor is still on at those sites.";
  // The problem line only while there is one: an empty slot would still take the spacing.
  std::vector<View> column{View(hero)};
  if (m.problem.get()) column.push_back(codesProblem(model));
  column.push_back(codesPaneFoot(std::nullopt, {View(codesPanesButton("Cancel", HalvoButton::Kind::secondary(),
                                                                      [weak] {
                                                                        // Cancel goes back to Recently deleted, where the
                                                                        // question was asked, and not to the codes list as
                                                                        // the other Cancel buttons in this file do.
                                                                        if (auto s = weak.lock()) s->setRoute(Route::trash());
                                                                      })),
                                                View(codesPanesButton("Delete for good", dangerKind(), [weak] {
                                                  if (auto s = weak.lock()) s->emptyRecentlyDeleted();
                                                }))}));
  return VStack(HAlign::leading, 16, std::move(column));
}

// ---- edit

View CodesEditPane::body(Ctx& ctx) const {
  // Both fields are drafts held by the pane. They are filled from the item when the pane appears
  // and reach the model only through Save, so Cancel needs no undoing.
  const auto issuer = ctx.state<std::string>("issuer", "");
  const auto account = ctx.state<std::string>("account", "");
  std::weak_ptr<CodesModel> weak = model;
  const std::string itemID = id;
  auto mm = model;
  return VStack(HAlign::leading, 0,
                {codesPaneHeader("Edit name and site").padding(EdgeInsets{0, 0, 12, 0}),
                 HStack(VAlign::center, 10,
                        {View(CodesField{"Name", editInput("Name", issuer)}),
                         View(CodesField{"Account (optional)", editInput("Account (optional)", account)})}),
                 model->problem.get() ? codesProblem(model).padding(EdgeInsets{10, 0, 0, 0}) : View(),
                 codesPaneFoot(std::nullopt,
                               {View(codesPanesButton("Cancel", HalvoButton::Kind::secondary(), toList(weak))),
                                View(codesPanesButton("Save", HalvoButton::Kind::primary(), [weak, itemID, issuer, account] {
                                  // The action captures the state handles, not their text, so it
                                  // reads what stands in the fields at the moment of the press.
                                  // Both texts are passed on as typed.
                                  if (auto s = weak.lock()) s->saveEdit(itemID, issuer.get(), account.get());
                                }))})
                     .padding(EdgeInsets{14, 0, 0, 0})})
      .onAppear([mm, itemID, issuer, account] {
        // The fields are set on every appearance, so an unsaved draft is replaced by the item's
        // stored names if the pane appears again. An id the model cannot find clears both.
        const auto it = mm ? mm->item(itemID) : std::nullopt;
        issuer.set(it ? it->issuer : std::string());
        account.set(it ? it->account : std::string());
      });
}

// ---- notices and duplicates

bool CodesVaultNotices::any(const CodesModel& m) {
  // These three sources must match the three loops in body. The list pane asks here before it adds
  // the banners to its column, so a new kind of banner missing from this test would stay hidden
  // whenever it is the only one.
  return m.vault && (!m.vault->notices().empty() || !m.vault->clockConflicts().empty() ||
                     !m.vault->duplicateGroups().empty());
}

// Stacks one banner per entry in a fixed order: failures, then changes held back over the clock,
// then possible duplicates. The banners' actions run long after this build, so they capture copies
// of ids and groups and a weak model, never the loop references.
View CodesVaultNotices::body(Ctx& ctx) const {
  auto& m = *model;
  (void)m.phase();
  if (!m.vault) return View();
  // The failure notices whose log line is open; an id leaves only through OK.
  const auto opened = ctx.state<std::set<std::string>>("opened", {});
  std::weak_ptr<CodesModel> weak = model;
  std::vector<View> banners;
  for (const auto& n : m.vault->notices()) {
    const std::string noticeID = n.id;
    const bool open = opened.get().contains(noticeID);
    CodesBanner banner;
    banner.glyph = Glyph::warning;
    banner.tint = Palette::orange;
    banner.text = n.failure.message();
    if (open) banner.small = "What Halvo logged: " + n.failure.logKind() + " (" + n.failure.logText() + ")";
    banner.action = open ? "OK" : "Show details";
    // One button does two steps, chosen by the "open" value captured at build time. For a notice
    // "n1", the first press adds it to the set and the banner is rebuilt with its log line and an
    // OK button. The second press removes "n1" from the set and then dismisses the notice, so the
    // set does not collect ids of notices that are gone.
    banner.perform = [weak, opened, noticeID, open] {
      auto ids = opened.get();
      if (!open) {
        ids.insert(noticeID);
        opened.set(std::move(ids));
        return;
      }
      ids.erase(noticeID);
      opened.set(std::move(ids));
      if (auto s = weak.lock(); s && s->vault) s->vault->dismissNotice(noticeID);
    };
    // The three kinds of banner share one stack, so each id carries a prefix. A notice and a
    // conflict with the same underlying id still count as different views.
    banners.push_back(View(std::move(banner)).id(ViewId("notice." + noticeID)));
  }
  for (const auto& c : m.vault->clockConflicts()) {
    // The conflict is repacked as a notice because resolveHeldChange takes one. Both buttons
    // capture this same value and differ only in the flag: true uses the incoming change, false
    // keeps the person's own copy.
    const CodesNotice held{c.id, c.itemID, CodesFailure::of(CodesFailure::Kind::clockAtEnd)};
    const auto it = m.item(c.itemID);
    CodesBanner banner;
    banner.glyph = Glyph::clock;
    banner.tint = Palette::orange;
    banner.text = c.sentence;
    // The issuer's name leads the line only if the item can still be found; otherwise the sentence
    // stands alone.
    banner.small = (it ? it->issuer + ". " : std::string()) + "Your copy stays until you choose.";
    banner.action = "Use that change";
    banner.perform = [weak, held] {
      if (auto s = weak.lock()) s->resolveHeldChange(held, true);
    };
    banner.second = CodesBanner::Second{"Keep mine", [weak, held] {
                                          if (auto s = weak.lock()) s->resolveHeldChange(held, false);
                                        }};
    banners.push_back(View(std::move(banner)).id(ViewId("conflict." + c.id)));
  }
  for (const auto& g : m.vault->duplicateGroups()) {
    const CodesDuplicateGroup group = g;
    // The first of the pair names the banner and the second supplies the small line below it. The
    // action opens the whole group, not just this pair, so a group of three is reviewed in full.
    const auto [newest, oldest] = m.duplicatePair(group);
    CodesBanner banner;
    banner.glyph = Glyph::copy;
    banner.tint = Palette::inkSecondary;
    banner.text = (newest ? newest->issuer : std::string()) + " may be a duplicate";
    banner.small = CodesModel::sameSecretLine(oldest);
    banner.action = "Review";
    banner.perform = [weak, group] {
      if (auto s = weak.lock()) s->openDuplicates(group);
    };
    banners.push_back(View(std::move(banner)).id(ViewId("duplicates." + g.id)));
  }
  if (banners.empty()) return View();
  return VStack(HAlign::leading, 10, std::move(banners));
}

// Lists the group's codes and lets the person pick one. A tap on a row changes only the pane's own
// state; the model hears of the choice when Merge is pressed.
View CodesDuplicatesPane::body(Ctx& ctx) const {
  // The code the person picked; until then the first of the group's codes counts.
  const auto keep = ctx.state<std::string>("keep", "");
  auto& m = *model;
  (void)m.phase();
  // The group holds only ids, so each is looked up again on every build. Ids that no longer lead
  // to an item are skipped, and the group's order is kept, which decides the default choice.
  std::vector<CodesItem> codes;
  if (m.vault)
    for (const auto& id : group.itemIDs)
      if (auto it = m.item(id)) codes.push_back(std::move(*it));
  // The highlighted row and the Merge button both use this one value, so what is marked is what is
  // kept. For codes a, b and c with nothing picked it is a; after a tap on b the pane is rebuilt
  // and it is b. It is empty only when nothing was picked and no code could be found.
  const std::string chosen = !keep.get().empty() ? keep.get() : codes.empty() ? std::string() : codes.front().id;
  std::weak_ptr<CodesModel> weak = model;

  std::vector<View> marks;
  // The head shows three marks at most, while the list below has no such limit: a group of five
  // gives three marks and five rows.
  for (std::size_t i = 0; i < codes.size() && i < 3; ++i) marks.push_back(View(CodesMark{codes[i].issuer, codes[i].mark, 40}));
  static const HalvoType sentence = textStyle(13, HalvoType::Weight::regular, 1.45, 0, Palette::inkSecondary);
  View head = VStack(HAlign::leading, 6,
                     {HStack(VAlign::center, 6, std::move(marks)),
                      styledText("These codes share one secret", HalvoType::title).fixedSize(false, true).padding(EdgeInsets{8, 0, 0, 0}),
                      styledText("Two accounts can share a secret on purpose. If they are the same account, merge them: the one you "
                                "pick stays, the others go to Recently deleted.",
                                sentence)
                          .fixedSize(false, true)
                          .frame(FrameSpec{}.maxWidth(470).alignment(Alignment::leading()))})
                  .padding(EdgeInsets{6, 2, 4, 2});

  std::vector<View> rows;
  for (const auto& it : codes) {
    const bool on = chosen == it.id;
    const std::string itemID = it.id;
    View label = HStack(VAlign::center, 12,
                        {View(CodesMark{it.issuer, it.mark, 30}), codesNames(it),
                         View(CodesBox{on})})
                     .padding(EdgeInsets{9, 0, 9, 0})
                     .padding(EdgeInsets{0, 10, 0, 10})
                     .background(Shape::roundedRect(14).fill(on ? Palette::hairline : Palette::hairline.opacity(0)))
                     .contentShape(Shape::roundedRect(14));
    View row = Button(std::move(label), [keep, itemID] { keep.set(itemID); })
                   .buttonStyle(NoPressStyle{})
                   .accessibilityLabel("Keep " + it.issuer)
                   .id(ViewId("duplicate." + itemID));
    // The row's spoken label is the same whether or not it is picked, so the selected trait is
    // what tells a screen reader which code will be kept.
    rows.push_back(on ? row.accessibilityAddTraits(AccessibilityTrait::selected) : row);
  }

  const CodesDuplicateGroup g = group;
  // The chosen id is captured by value, which is right because a new pick rebuilds the pane and
  // this action with it. The empty case is stopped twice: the button is disabled and the action
  // checks again before merging.
  HalvoButton merge = codesPanesButton("Merge", HalvoButton::Kind::primary(), [weak, g, chosen] {
    if (auto s = weak.lock(); s && !chosen.empty()) s->mergeDuplicates(g, chosen);
  });
  std::vector<View> column{std::move(head), VStack(HAlign::leading, 0, std::move(rows)).padding(EdgeInsets{0, -8, 0, -8})};
  if (m.problem.get()) column.push_back(codesProblem(model));
  column.push_back(codesPaneFoot("Pick the one to keep.", {View(codesPanesButton("Keep both", HalvoButton::Kind::secondary(),
                                                                                  [weak, g] {
                                                                                    if (auto s = weak.lock()) s->keepBoth(g);
                                                                                  })),
                                                           View(merge).disabled(chosen.empty())}));
  return VStack(HAlign::leading, 10, std::move(column));
}

// ---- adding by hand

View CodesTypeKeyPane::body(Ctx& ctx) const {
  // The pane's own copy of the seed's key; never written back.
  const auto entry = ctx.state<CodesManualEntry>("entry", ctx.env(codesSeed).key);
  // This goes one way: "Change" sets it to true and nothing here sets it back, so the settings
  // stay open for as long as the pane keeps its state.
  const auto options = ctx.state<bool>("options", false);
  auto& m = *model;
  std::weak_ptr<CodesModel> weak = model;
  // A copy for drawing this build only. The bindings and the Add action go through the state
  // instead, so they see later typing.
  const CodesManualEntry e = entry.get();
  // Makes a text binding for one string field, named by a pointer to member. Writing goes through
  // modify and replaces that field alone, so typing in the setup key leaves the name and account
  // as they are.
  auto fieldOf = [entry](std::string CodesManualEntry::*member) {
    return Binding<std::string>([entry, member] { return entry.get().*member; },
                                [entry, member](std::string v) { entry.modify([&](CodesManualEntry& x) { x.*member = std::move(v); }); });
  };
  // The three flags are passed by position: fixed-width text, error look, first focus. Only the
  // setup key sets the first and last, so the keyboard starts there although the field stands
  // below the name and account.
  auto input = [](std::string placeholder, Binding<std::string> text, bool mono, bool bad, bool first) {
    CodesInput in;
    in.placeholder = std::move(placeholder);
    in.text = std::move(text);
    in.mono = mono;
    in.bad = bad;
    in.focusFirst = first;
    return View(in);
  };
  // Only a rejected setup key marks the field. Other problems still appear in the problem line but
  // leave the field's look alone.
  const bool bad = m.problem.get() && m.problem.get()->kind == CodesFailure::Kind::invalidSetupKey;
  // A key made only of spaces counts as empty and keeps Add disabled. The trimmed text serves this
  // test only; the entry is handed to the model as typed.
  const bool empty = platform::trimmed(e.secret).empty();
  HalvoButton add = codesPanesButton("Add code", HalvoButton::Kind::primary(), [weak, entry] {
    if (auto s = weak.lock()) s->addTyped(entry.get());
  });
  add.isBusy = m.busy.get();
  View settings;
  if (!options.get()) {
    CodesLink change;
    change.title = "Change";
    change.action = [options] { options.set(true); };
    settings = HStack(VAlign::center, 10,
                      {styledText(CodesMath::detailSentence(e.digits, e.period),
                                 textStyle(12.5, HalvoType::Weight::regular, 1.3, 0, Palette::inkSecondary))
                           .lineLimit(1)
                           .layoutPriority(1),
                       Spacer(), View(change)})
                   .padding(EdgeInsets{9, 12, 9, 8})
                   .background(Shape::roundedRect(12).fill(Palette::hairline));
  } else {
    using A = CodesManualEntry::Algorithm;
    // The segments work with int while the entry stores 64-bit numbers. The narrowing loses
    // nothing for the values offered here: 6 or 8 digits, 30 or 60 seconds.
    auto intField = [entry](std::int64_t CodesManualEntry::*member) {
      return Binding<int>([entry, member] { return static_cast<int>(entry.get().*member); },
                          [entry, member](int v) { entry.modify([&](CodesManualEntry& x) { x.*member = v; }); });
    };
    // The enum travels through int because the segments know only numbers. The tags below are cast
    // from the same enumerators, so the cast back yields one of the three offered algorithms.
    // Typing the numbers in by hand would tie this to the enum's order.
    Binding<int> algorithm([entry] { return static_cast<int>(entry.get().algorithm); },
                           [entry](int v) { entry.modify([&](CodesManualEntry& x) { x.algorithm = static_cast<A>(v); }); });
    const HalvoType label = textStyle(12, HalvoType::Weight::regular, 1.2, 0, Palette::inkSecondary);
    // The 96-point minimum for the name makes the three controls start at the same place, as long
    // as no name is wider than that.
    auto row = [&](const std::string& name, View control) {
      return HStack(VAlign::center, 14, {styledText(name, label).frame(FrameSpec{}.minWidth(96).alignment(Alignment::leading())), std::move(control), Spacer()});
    };
    settings = VStack(HAlign::leading, 10,
                      {row("Digits", View(CodesSegments{{{6, "6"}, {8, "8"}}, intField(&CodesManualEntry::digits)})),
                       row("New code every", View(CodesSegments{{{30, "30 s"}, {60, "60 s"}}, intField(&CodesManualEntry::period)})),
                       row("Algorithm", View(CodesSegments{{{static_cast<int>(A::sha1), "SHA-1"},
                                                            {static_cast<int>(A::sha256), "SHA-256"},
                                                            {static_cast<int>(A::sha512), "SHA-512"}},
                                                           algorithm}))});
  }
  CodesLink instead;
  instead.title = "Scan a QR code instead";
  instead.glyph = Glyph::qrScan;
  instead.action = [weak] {
    if (auto s = weak.lock()) s->startScan();
  };
  std::vector<View> column{
      codesPaneHeader("Type a setup key").padding(EdgeInsets{0, 0, 12, 0}),
      HStack(VAlign::center, 10,
             {View(CodesField{"Name", input("Name", fieldOf(&CodesManualEntry::issuer), false, false, false)}),
              View(CodesField{"Account (optional)", input("Account (optional)", fieldOf(&CodesManualEntry::account), false, false, false)})}),
      View(CodesField{"Setup key", input("Setup key", fieldOf(&CodesManualEntry::secret), true, bad, true)}).padding(EdgeInsets{10, 0, 0, 0}),
      settings.padding(EdgeInsets{12, 0, 0, 0})};
  if (m.problem.get()) column.push_back(codesProblem(model).padding(EdgeInsets{10, 0, 0, 0}));
  column.push_back(View(instead).padding(EdgeInsets{12, 0, 0, 0}));
  column.push_back(codesPaneFoot("Most sites use these. Change them only if the site says so.",
                                 {View(codesPanesButton("Cancel", HalvoButton::Kind::secondary(), toList(weak))), View(add).disabled(empty)})
                       .padding(EdgeInsets{14, 0, 0, 0}));
  return VStack(HAlign::leading, 0, std::move(column));
}

namespace {
constexpr double kAddedCodeSize = 38;  // points: the added code's digits
constexpr double kAddedRingSize = 34;  // points: its countdown ring
}  // namespace

// Confirms the new code and shows it live, with ways to fill it in, copy it or leave. Whether the
// model has a fill action decides three things together: the extra button, which button is the
// primary one, and whether Return does anything here.
View CodesAddedPane::body(Ctx& ctx) const {
  auto& m = *model;
  (void)m.phase();
  const auto it = m.item(id);
  const std::string issuer = it ? it->issuer : std::string();
  const auto count = m.vault ? static_cast<long long>(m.vault->items().size()) : 0;
  std::weak_ptr<CodesModel> weak = model;
  // The id is wrapped so that two optionals are compared. When nothing has been copied the left
  // side is empty and never equals a wrapped id, so the result is plainly false.
  const bool copied = m.copiedID.get() == std::optional<std::string>(id);
  HalvoButton copy = codesPanesButton(copied ? "Copied" : "Copy", m.seams.fill ? HalvoButton::Kind::secondary() : HalvoButton::Kind::primary(),
                            [weak, i = id] {
                              if (auto s = weak.lock()) s->copyCode(i);
                            });
  copy.glyph = copied ? Glyph::check : Glyph::copy;
  copy.glyphWeight = copied ? Font::semibold : Font::medium;
  std::vector<View> buttons;
  // The button and the Return key share this one action. It runs later than the build, so it
  // checks again that the model and its fill action are there.
  const std::function<void()> fillIn = [weak, i = id] {
    if (auto s = weak.lock(); s && s->seams.fill) s->seams.fill(i);
  };
  if (m.seams.fill) {
    HalvoButton fill = codesPanesButton("Fill in", HalvoButton::Kind::primary(), fillIn);
    fill.keyHint = "\u21a9";
    buttons.push_back(View(fill));
  }
  buttons.push_back(View(copy));
  CodesLink done;
  done.title = "Done";
  done.action = toList(weak);
  buttons.push_back(View(done));
  std::vector<View> left{View(CodesDoneMark{}), styledText(issuer + " added", HalvoType::rowTitle).lineLimit(1)};
  std::vector<View> right{styledText(codesCountText(count), HalvoType::detail)};
  // The live code as the site will ask for it: large, beside the ring of its 30 seconds.
  CodesClock clock;
  clock.now = [weak] {
    auto s = weak.lock();
    return s && s->seams.now ? s->seams.now() : std::chrono::system_clock::now();
  };
  const std::optional<CodesItem> item = it ? std::optional<CodesItem>(*it) : std::nullopt;
  const std::string account = it ? it->account : std::string();
  const std::string codeID = id;
  // Asks the vault for the code at the time it is given, so a new time step brings the new code
  // without rebuilding the pane. If the model, the item or the reading is missing, the code line
  // is left out and the account and ring remain.
  clock.content = [weak, item, account, codeID](CodesTime now) {
    auto s = weak.lock();
    std::vector<View> lines;
    if (item && s && s->vault)
      if (const auto reading = s->vault->reading(codeID, now))
        lines.push_back(View(CodesRollingCode{CodesMath::groupedCode(reading->current, item->kind), kAddedCodeSize, Palette::ink, 0.01}));
    lines.push_back(styledText(account, textStyle(12, HalvoType::Weight::regular, 1.25, 0, Palette::inkSecondary)).lineLimit(1));
    CodesBeat beat;
    // The ring gets the very instant the code was read for, not a fresh clock reading, so the two
    // cannot disagree around the end of a step.
    beat.now = [now] { return now; };
    beat.period = 30;
    beat.size = kAddedRingSize;
    beat.lineWidth = 2.6;
    beat.showsSeconds = true;
    beat.secondsSize = 11;
    return HStack(VAlign::center, 14, {VStack(HAlign::leading, 6, std::move(lines)), Spacer(), View(beat)});
  };
  std::vector<View> content{styledText(issuer + " asks for one code to finish turning on two-factor.",
                                      HalvoType::body)
                                .fixedSize(false, true),
                            View(clock), codesProblem(model), HStack(VAlign::center, 8, std::move(buttons))};
  View pane = VStack(HAlign::leading, 0,
                     {View(CodesPeekBand{std::move(left), std::move(right)}),
                      VStack(HAlign::leading, 14, std::move(content))
                          .padding(EdgeInsets{2, 18, 16, 18})
                          .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()))})
                  .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()));
  // "Fill in" is the default action: Return presses it.
  if (!m.seams.fill) return pane;
  return codesReturnPresses(std::move(pane), ctx, fillIn);
}

}  // namespace halvo
