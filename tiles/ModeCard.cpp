/*
 * Runs the card that creates or edits a mode: ModeCardState holds the draft and its timers, and
 * ModeCard::body draws that state and sends each change back to it. Typing, idea chips, sources
 * and app chips all go through edit into the model, and nothing reaches the mode store before save
 * or a confirmed delete. The card is closed through the view model, which is held weakly.
 * Appearing starts the app watch and the delayed focus, and disappearing ends both. The state must
 * be owned by a shared_ptr, because its delayed work finds it through weak_from_this.
 */
#include "tiles/ModeCard.hpp"

#include <chrono>
#include <cmath>

#include "kit/controls/Chips.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/style/Palette.hpp"
#include "pager/ModeChips.hpp"
#include "platform/Log.hpp"
#include "tiles/Stage.hpp"
#include "ui/Controls.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
const Color kModeCardAmber{0.9608, 0.6902, 0.2549, 1};
constexpr double kLeftColumn = 372.95238095238096;  // points; with the gap and the chips' 339.05, 724
const char* const kIdeas[] = {"Focus", "Meeting", "Study", "Night", "Travel", "Stream"};
const char* const kNoApps = "No apps are open right now. Open one and its chip appears here.";
const char* const kBuiltinName = "Built-in modes keep their name.";

// With reduced motion, changes use a short linear fade in place of the eased curve.
Animation motion(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14); }

// The clock counts in its own unit, so fractions of a second finer than that unit are cut off.
platform::Clock::Duration seconds(double s) {
  return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s));
}

View label(const std::string& text) {
  return Text(text).font(Font::system(10, Font::medium)).foregroundColor(Palette::faintInk).lineLimit(1);
}

// No line limit and a height fixed to the content: the text takes the width it is offered and
// wraps downward instead of being cut off.
View wrapped(const std::string& text) {
  return Text(text)
      .font(Font::system(10.5))
      .foregroundColor(Palette::faintInk)
      .lineLimit(std::nullopt)
      .fixedSize(false, true)
      .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()));
}
}  // namespace

std::vector<std::string> gridIconPaths() {
  // Each square starts past its top-left corner and goes round clockwise, rounding each
  // corner by 1.5.
  const std::string round = "h4a1.5 1.5 0 0 1 1.5 1.5v4a1.5 1.5 0 0 1 -1.5 1.5h-4a1.5 1.5 0 0 1 -1.5 -1.5v-4"
                            "a1.5 1.5 0 0 1 1.5 -1.5z";
  // Each square is 1.5 + 4 + 1.5 = 7 wide. Starting at 4.5 the first spans 3 to 10, and starting
  // at 15.5 the second spans 14 to 21, which leaves a gap of 4 both across and down.
  return {"M4.5 3" + round, "M15.5 3" + round, "M4.5 14" + round, "M15.5 14" + round};
}

// The text comes in two parts because body sets the first one semibold. Zero and negative counts
// share the "Nothing" wording, and 1 has its own singular line.
std::pair<std::string, std::string> stageSummary(int seats) {
  if (seats <= 0) return {"Nothing", "on the stage yet \u00b7 add from the dock while arranging"};
  if (seats == 1) return {"1", "instrument on the stage \u00b7 arrange it on the stage itself"};
  return {std::to_string(seats), "instruments on the stage \u00b7 arrange them on the stage itself"};
}

// Passed to chipRowCount as its measure, so the overflow test works from real text widths at size
// 10.5 without laying anything out.
double ModeCardState::nameWidth(const std::string& name) { return TextMeasure::runWidth(name, Font::system(10.5)); }

ModeCardState::ModeCardState(ModeCardServices services, ModeCardIntent intent)
    : shown(intent), model(ModeCardModel(intent.edit)), services_(std::move(services)) {}

// The pending work holds the state weakly, so it neither keeps a closed card alive nor runs on a
// destroyed one. Without a loop the work is dropped and an empty item returned: the name is then
// not focused, and an armed delete does not lapse by itself.
platform::WorkItem ModeCardState::after(double s, std::function<void(ModeCardState&)> work) {
  if (!services_.loop) return {};
  std::weak_ptr<ModeCardState> weak = weak_from_this();
  return services_.loop->after(seconds(s), [weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

// The model gets these two callbacks rather than the view model itself: the first closes the card,
// the second switches arranging. Both do nothing once the view model is gone.
ModeCardPanel ModeCardState::panel() const {
  auto weak = services_.vm;
  return {[weak] {
            if (auto v = weak.lock()) v->setModeCard(std::nullopt);
          },
          [weak](bool on) {
            if (auto v = weak.lock()) v->setArranging(on);
          }};
}

void ModeCardState::appeared() {
  // Keyboard input is requested before the name field is focused further down, since a field can't
  // take typing in a window without it.
  if (auto v = services_.vm.lock(); v && v->requestKey) v->requestKey();
  refreshChips();
  // A program launched or quit while the card shows adds or removes its chip.
  if (!appsWatch_ && services_.appsChanged) {
    std::weak_ptr<ModeCardState> weak = weak_from_this();
    appsWatch_ = services_.appsChanged([weak] {
      if (auto self = weak.lock()) self->refreshChips();
    });
  }
  // A built-in mode's name field is disabled, so it gets no focus. Any earlier focus work is
  // cancelled first, which leaves a single one pending.
  if (!model.peek().isBuiltin) {
    focusWork_.cancel();
    focusWork_ = after(kFocusDelay, [](ModeCardState& s) { s.nameFocused.set(true); });
  }
}

// Resetting the watch also lets the next appear subscribe again.
void ModeCardState::disappeared() {
  cancelPending();
  appsWatch_.reset();
}

void ModeCardState::intentChanged(const std::optional<ModeCardIntent>& intent) {
  // A cleared intent is ignored, so the card keeps its last content while it goes away. A repeated
  // intent is ignored too, because a fresh model would discard what was typed so far.
  if (!intent || *intent == shown.peek()) return;
  shown.set(*intent);
  model.set(ModeCardModel(intent->edit));
  // Comes after the new model is set, because the chips are built from that model's apps.
  refreshChips();
}

void ModeCardState::refreshChips() {
  const auto running = services_.runningApps ? services_.runningApps() : std::vector<ModeApps::Entry>{};
  auto list = ModeCardModel::chips(running, model.peek().apps, services_.installedApp);
  // The overflow is worked out before the list is moved into chips on the last line; after the
  // move the list could no longer be counted.
  chipsOverflow.set(ModeCardModel::chipRowCount(list, &ModeCardState::nameWidth, ModeCardModel::kChipAreaWidth) >
                    ModeCardModel::kChipAreaRows);
  chips.set(std::move(list));
}

// The one path for changes from the card's controls: modify applies the change to the model in
// place.
void ModeCardState::edit(const std::function<void(ModeCardModel&)>& change) { model.modify(change); }

void ModeCardState::cancelPending() {
  focusWork_.cancel();
  focusWork_ = {};
  disarmWork_.cancel();
  disarmWork_ = {};
}

void ModeCardState::confirm() {
  if (services_.confirmHaptic) services_.confirmHaptic();
}

// Pending focus and disarm work goes first, so neither fires into a card that is closing. Without
// a mode store or a grid nothing is saved and the card stays open. The model receives the panel
// callbacks, and the haptic is skipped when the result says the mode is gone.
void ModeCardState::save() {
  cancelPending();
  if (!services_.modes || !services_.grid) return;
  const auto r = model.peek().save(*services_.modes, *services_.grid, panel(), services_.log);
  if (r.kind != ModeCardModel::SaveResult::Kind::gone) confirm();
}

void ModeCardState::cancel() {
  // The draft is simply left behind: no store is touched here, so closing changes nothing.
  cancelPending();
  confirm();
  if (auto v = services_.vm.lock()) v->setModeCard(std::nullopt);
}

void ModeCardState::pressDelete() {
  // Stops the countdown of an earlier press, so it can't disarm the button while this press is
  // being handled.
  disarmWork_.cancel();
  // The step is taken on a copy and then set, so the armed flag is published before the switch
  // acts on the result.
  ModeCardModel next = model.peek();
  const auto step = next.pressDelete(services_.log);
  model.set(next);
  switch (step) {
    case ModeCardModel::DeleteStep::armed:
      if (services_.hoverHaptic) services_.hoverHaptic();
      // The first press only arms the button. If no second press follows within kDisarmSeconds,
      // the flag is cleared and the next press arms it again.
      disarmWork_ = after(ModeCardModel::kDisarmSeconds, [](ModeCardState& s) {
        s.model.modify([](ModeCardModel& m) { m.deleteArmed = false; });
      });
      break;
    case ModeCardModel::DeleteStep::confirmed:
      confirm();
      // Reached only by a press on an armed button. The result is dropped on purpose; closing is
      // left to the panel callbacks handed over here.
      if (services_.modes) (void)model.peek().deleteMode(*services_.modes, panel(), services_.log);
      break;
    case ModeCardModel::DeleteStep::refused: break;
  }
}

// The store's current title wins over the one remembered when editing began, which serves when the
// mode can't be found. With neither, the result is empty.
std::string ModeCardState::editedTitle() const {
  const auto& m = model.peek();
  if (m.editing && services_.modes)
    if (auto found = services_.modes->mode(*m.editing)) return found->title;
  return m.editingTitle.value_or("");
}

int ModeCardState::stageSeats() const {
  const auto& m = model.peek();
  // A mode still being created has no seats, so it counts as 0, as does a mode the store no longer
  // knows.
  if (!m.editing || !services_.modes || !services_.grid) return 0;
  const auto found = services_.modes->mode(*m.editing);
  return found ? static_cast<int>(services_.grid->seats(*found).size()) : 0;
}

// ---- The card

View ModeCard::body(Ctx&) const {
  auto s = state;
  const auto& m = s->model.get();
  const auto shownIntent = s->shown.get();
  const auto chips = s->chips.get();
  const bool overflow = s->chipsOverflow.get();
  const bool focused = s->nameFocused.get();
  const bool reduce = s->services().reduceMotion && s->services().reduceMotion();
  // No edited mode means a new one. This one flag picks the header icon, the left column's lower
  // part and the button titles.
  const bool creating = !m.editing.has_value();

  // Header.
  const std::vector<std::string> glyph = creating ? std::vector<std::string>{"M12 5v14", "M5 12h14"}
                                                  : std::vector<std::string>{"M12 20h9", "M16.5 3.5a2.12 2.12 0 0 1 3 3L7 19l-4 1 1-4z"};
  // The title comes from the intent, not from the draft, so it does not change while a new name is
  // typed.
  const std::string title = shownIntent.edit ? "Edit " + shownIntent.edit->title : "New mode";
  View header = View(StageHeaderRow{glyph, title, "one place for the whole mode", Palette::faintInk, std::nullopt});

  // Name section.
  Binding<std::string> name([s] { return s->model.peek().name; },
                            [s](std::string typed) { s->edit([&](ModeCardModel& x) { x.setName(typed); }); });
  Binding<bool> focus([s] { return s->nameFocused.peek(); }, [s](bool on) { s->nameFocused.set(on); });
  View field = TextField(name, "Type a name")
                   .focused(focus)
                   .onSubmit([s] { s->save(); })
                   .onKeyPress([s](const KeyEvent& k) {
                     // Escape goes back through the view model and is reported as handled; other
                     // keys return false and reach the field as usual.
                     if (k.key != Key::escape) return false;
                     if (auto v = s->services().vm.lock()) v->goBack();
                     return true;
                   })
                   .font(Font::system(11.5))
                   .foregroundColor(m.isBuiltin ? Palette::normalInk : Palette::strongInk)
                   .padding(Edge::horizontal, 9)
                   .frame(std::nullopt, 26)
                   .background(Shape::roundedRect(7).fill(Palette::wash05))
                   .overlay(Shape::roundedRect(7).strokeBorder(focused ? kModeCardAmber.opacity(0.6) : Color(Palette::wash085), 1)
                                .animation(motion(reduce), focused))
                   .disabled(m.isBuiltin)
                   .help(m.isBuiltin ? std::string(kBuiltinName) : "Up to " + std::to_string(ModeStore::kTitleCharacters) + " characters")
                   .accessibilityLabel("Name");
  std::vector<View> nameSection{label("Name"), field};
  // A built-in mode shows a note in place of the idea chips, since its name can't change.
  if (m.isBuiltin) {
    nameSection.push_back(label(kBuiltinName));
  } else {
    std::vector<View> ideas;
    for (const char* idea : kIdeas) {
      const std::string text = idea;
      // An idea goes through setName just as typing does, and its chip is lit only while the name
      // equals it exactly.
      ideas.push_back(View(ModeCardChip{text, std::nullopt, m.name == text, ModeCardChip::Style::accent, false,
                                        "Name it " + text,
                                        [s, text] { s->edit([&](ModeCardModel& x) { x.setName(text); }); }, reduce})
                          .id(ViewId("idea-" + text)));
    }
    nameSection.push_back(Layout(ChipFlowLayout{5, 5}, std::move(ideas)));
  }
  std::vector<View> left{VStack(HAlign::leading, 5, std::move(nameSection))};
  // An existing mode shows how many instruments it has on the stage; a new one picks its starting
  // content here instead.
  if (!creating) {
    const auto [lead, rest] = stageSummary(s->stageSeats());
    left.push_back(kitChip(HStack(VAlign::center, 8,
                                  {View(LucideIcon{gridIconPaths(), 12, 2})
                                       .foregroundColor(Palette::faintInk)
                                       .frame(12, 12),
                                   HStack(VAlign::firstTextBaseline, 4,
                                          {Text(lead).font(Font::system(11.5, Font::semibold)).monospacedDigit().foregroundColor(Palette::strongInk),
                                           Text(rest).font(Font::system(11.5)).foregroundColor(Palette::normalInk)})
                                       .lineLimit(1)
                                       .minimumScaleFactor(0.9)})
                               .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading())),
                           ChipStyle{28, 10, 10, 9, 1}, Palette::wash055, Palette::wash085));
    left.push_back(Spacer());
  } else {
    std::vector<View> sources{View(ModeCardChip{"Empty", std::nullopt, m.source == ModeCardModel::Source::empty(),
                                                ModeCardChip::Style::neutral, false, "Start with an empty stage",
                                                [s] { s->edit([](ModeCardModel& x) { x.setSource(ModeCardModel::Source::empty()); }); },
                                                reduce})
                                  .id(ViewId(std::string("source-empty")))};
    if (auto* modes = s->services().modes)
      for (const auto& mode : modes->modes.get()) {
        // The id is copied for the press closure, which outlives this loop. Choosing a source only
        // marks it in the draft.
        const auto id = mode.id;
        sources.push_back(View(ModeCardChip{"Copy " + mode.title, std::nullopt, m.source == ModeCardModel::Source::copy(id),
                                            ModeCardChip::Style::neutral, false,
                                            "Start with " + mode.title + "'s instruments, then make it yours",
                                            [s, id] { s->edit([&](ModeCardModel& x) { x.setSource(ModeCardModel::Source::copy(id)); }); },
                                            reduce})
                              .id(ViewId("source-" + id)));
      }
    left.push_back(VStack(HAlign::leading, 5,
                                  {label("Start from"),
                                   ScrollView(Layout(ChipFlowLayout{5, 5}, std::move(sources))
                                                  .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::topLeading())),
                                              Axis::vertical, nullptr, ScrollIndicator{})}));
  }

  // Apps section.
  View area = EmptyView();
  // The list is empty only when no program is open and the mode has none assigned, or when none of
  // them yields a chip.
  if (chips.empty()) {
    area = wrapped(kNoApps);
  } else {
    std::vector<View> chipViews;
    for (const auto& c : chips) {
      const auto bundle = c.bundle;
      // Whether a chip is lit is read from the draft at each build. A press changes the draft's
      // apps but not the chip list, so chips do not shift under the pointer.
      const bool on = std::find(m.apps.begin(), m.apps.end(), c.bundle) != m.apps.end();
      chipViews.push_back(View(ModeCardChip{c.name, c.icon, on, ModeCardChip::Style::accent, !c.running,
                                            c.running ? c.bundle : c.bundle + " (not open right now)",
                                            [s, bundle] { s->edit([&](ModeCardModel& x) { x.toggleApp(bundle); }); }, reduce,
                                            c.icon && s->services().appIcon ? s->services().appIcon(*c.icon) : nullptr})
                              .id(ViewId("app-" + bundle)));
    }
    area = Layout(ChipFlowLayout{5, 5}, std::move(chipViews));
  }
  // The area has a fixed height and scrolls inside it, so many chips can't push the buttons down.
  // The line along its bottom edge appears only on overflow, as a sign that there is more below.
  View chipArea = ScrollView(area.frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::topLeading())), Axis::vertical,
                             nullptr, ScrollIndicator{})
                      .frame(std::nullopt, 53)
                      .overlay(View(Palette::wash085).frame(std::nullopt, 1).opacity(overflow ? 1 : 0).animation(motion(reduce), overflow),
                               Alignment::bottom());

  // Buttons.
  std::vector<View> buttons;
  // Delete is offered only for an existing mode that is not built in. Its title and help follow
  // deleteArmed, so the second press names the mode it will remove.
  if (!creating && !m.isBuiltin) {
    const std::string modeName = s->editedTitle();
    buttons.push_back(View(DangerPill{m.deleteArmed ? "Delete " + modeName + "?" : "Delete mode",
                                      m.deleteArmed ? "Click again to delete " + modeName + ". This cannot be undone"
                                                    : "Delete this mode (it asks once more)",
                                      [s] { s->pressDelete(); }, reduce})
                          .id(ViewId(std::string("delete"))));
    // Takes up the free width, which keeps Delete at the far side from Cancel and Save.
    buttons.push_back(Spacer(0));
  }
  buttons.push_back(View(QuietPill{"Cancel", std::string("Close the card, change nothing"), false, [s] { s->cancel(); }}));
  buttons.push_back(View(AmberPill{creating ? "Create" : "Save", std::nullopt,
                                   std::string(creating ? "Create this mode" : "Save this mode"), false, [s] { s->save(); }}));
  View right = VStack(HAlign::leading, 5,
                      {label("Switch to it when one of these is in front"), chipArea,
                       wrapped("Only while the A is on. A mode you pick by hand always wins."),
                       HStack(VAlign::center, 6, std::move(buttons)).animation(motion(reduce), m.deleteArmed)});

  // Equal minimum and maximum widths pin the left column, and the right one takes what remains.
  // The gap of 12 is part of the sum noted at kLeftColumn.
  View columns = HStack(VAlign::top, 12,
                        {VStack(HAlign::leading, 8, std::move(left)).frame(FrameSpec().minWidth(kLeftColumn).maxWidth(kLeftColumn).maxHeight(INFINITY).alignment(Alignment::topLeading())),
                         right.frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))});
  // Once the intent is cleared the card takes no more clicks, though it still shows its last
  // content. A new intent on a card already open arrives through onChange, since onAppear does not
  // run again for it.
  return VStack(HAlign::leading, 0, {header, columns})
      .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
      .allowsHitTesting(intent.has_value())
      .onChange(intent, std::function<void(const std::optional<ModeCardIntent>&, const std::optional<ModeCardIntent>&)>(
                            [s](const auto&, const auto& now) { s->intentChanged(now); }))
      .onAppear([s] { s->appeared(); })
      .onDisappear([s] { s->disappeared(); });
}

}  // namespace halvo
