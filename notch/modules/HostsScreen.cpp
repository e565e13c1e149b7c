/*
 * Shows the saved SSH hosts as a list with a connect button on each row, or, while the store holds
 * a draft, a form that edits it. The store carries the state between the two: beginning a draft
 * swaps the list for the form, and the draft's end swaps it back. The form writes through bindings
 * straight into the draft and keeps just focus, the typed port text and the pin flag as view
 * state. While it shows, it pins the panel open, and the switcher shares that flag to release it.
 * Connect results return to a row as feedback keyed by host id.
 */
#include "notch/modules/HostsScreen.hpp"

#include <unistd.h>

#include <filesystem>
#include <map>

#include "kit/controls/Chips.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/TextFields.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/modules/HostsView.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

Animation rowSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }
Animation listSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84); }

View hostsScreenStyled(std::string s, double size, HalvoType::Weight weight, std::optional<PaletteColor> ink = std::nullopt,
            double lineHeight = 1.0, HalvoType::Face face = HalvoType::Face::system) {
  HalvoType t = textStyle(size, weight, lineHeight, 0, ink);
  t.face = face;
  return styledText(std::move(s), t);
}

View mark(const View& v, const std::string& name) { return v.modifier(DevProbeMark{name}); }

// Insertion is the identity because the entrance is played by `focusIn` on the blocks inside; this
// transition covers the way out alone.
View leaving(const View& v, bool reduce) {
  return v.transition(Transition::asymmetric(
      Transition::identity(), Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce})
                                  .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0, 0.05))));
}


}  // namespace

// ---- the notice strip ---------------------------------------------------------------------

View HostsNotice::body(Ctx&) const {
  return HStack(VAlign::center, 8,
                {glyphs::view(Glyph::warning, 13, Font::medium, 13)
                     .frame(13, 13)
                     .foregroundColor(Color(1.0, 0.624, 0.039, 1))
                     .accessibilityHidden(),
                 hostsScreenStyled(sentence, 11.5, HalvoType::Weight::regular, Palette::inkSecondary, 1.3)})
      .padding(EdgeInsets{4, 10, 4, 10})
      .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()));
}

// ---- terminal chips -------------------------------------------------------------------------

View TerminalChips::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const auto acts = ctx.env(devenv::devActs);
  const auto chosen = selection.get();
  // `value` is what the binding stores: a terminal's raw value, or empty for Default. `help` is
  // also the accessibility label, so a chip that cannot be chosen speaks its note instead of its
  // name.
  struct Chip {
    std::string value, title, help, probe;
    bool enabled;
  };
  std::vector<Chip> chips;
  if (allowsDefault) chips.push_back({"", "Default", "The terminal the list opens in", "hosts.chip.default", true});
  for (auto t : kAllHostTerminals) {
    // Without an `installed` callback each terminal counts as unavailable; the Default chip above
    // never asks.
    const bool on = installed && installed(t);
    chips.push_back({std::string(rawValue(t)), std::string(name(t)), on ? std::string(name(t)) : unavailableNote(t),
                     "hosts.chip." + std::string(rawValue(t)), on});
  }
  std::vector<View> views;
  for (const auto& c : chips) {
    const bool isChosen = chosen == c.value;
    // Chosen is tested before enabled, so a stored terminal that is no longer installed still
    // shows as the selected chip, though it cannot be pressed.
    const PaletteColor ink = isChosen    ? Palette::black
                             : c.enabled ? Palette::inkSecondary
                                         : Palette::inkQuaternary;
    View label = kitChip(hostsScreenStyled(c.title, 11, HalvoType::Weight::semibold, ink).lineLimit(1).fixedSize(),
                         ChipStyle{std::nullopt, 8, 8, std::nullopt, 0, 5}, isChosen ? Palette::ink : Palette::fill)
                     .contentShape(Shape::capsule());
    // The handler outlives this loop and this view value, so it takes copies of what it needs.
    auto binding = selection;
    auto tick = acts.tick;
    const auto value = c.value;
    const bool enabled = c.enabled;
    views.push_back(mark(Button(label,
                                [binding, tick, value, enabled] {
                                  // Pressing the chosen chip neither ticks nor writes, so the
                                  // binding's setter runs for real changes alone.
                                  if (!enabled || binding.get() == value) return;
                                  if (tick) tick();
                                  binding.set(value);
                                })
                             .buttonStyle(PressStyle{0.95})
                             .disabled(!enabled)
                             .help(c.help)
                             .accessibilityLabel(c.help)
                             .accessibilityAddTraits(isChosen ? AccessibilityTrait::selected : 0),
                         c.probe));
  }
  return HStack(VAlign::center, 5, std::move(views)).animation(rowSpring(reduce), chosen);
}

// ---- one row --------------------------------------------------------------------------------

View HostScreenRow::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const auto id = entry.id();
  View tile = glyphs::view(Glyph::server, 14, Font::medium, 14)
                  .frame(14, 14)
                  .foregroundColor(Palette::inkSecondary)
                  .accessibilityHidden()
                  .frame(26, 26)
                  .background(Shape::roundedRect(7).fill(Palette::hairline));

  std::vector<View> title{hostsScreenStyled(entry.displayName(), 13, HalvoType::Weight::semibold, std::nullopt, 1.2)
                              .lineLimit(1)
                              .truncationMode(TruncationMode::tail)};
  // A host saved here gets no badge; the other two origins are marked because their rows cannot be
  // edited from this screen.
  if (entry.origin() == HostEntry::Origin::config)
    title.push_back(kitChip(hostsScreenStyled("ssh config", 10.5, HalvoType::Weight::medium, Palette::inkTertiary),
                            ChipStyle{std::nullopt, 6, 6, std::nullopt, 1, 1, std::nullopt, true}, std::nullopt,
                            Palette::fillSoft)
                        .fixedSize());
  else if (entry.origin() == HostEntry::Origin::team)
    title.push_back(glyphs::view(Glyph::lock, 11, Font::medium, 11)
                        .foregroundColor(Palette::inkTertiary)
                        .accessibilityHidden()
                        .help("Set by your team"));

  View second;
  // Feedback takes the place of the address line while it is present, and the address returns once
  // it is gone.
  if (feedback) {
    second = mark(hostsScreenStyled(feedback->text, 11.5, HalvoType::Weight::medium,
                         feedback->isFailure ? PaletteColor(1.0, 0.271, 0.227, 1) : Palette::ink)
                      .lineLimit(2),
                  "hosts.said." + id);
  } else {
    const auto address = entry.address();
    const std::string terminalName(name(terminal));
    // The line is two runs in different faces, so they are combined for accessibility and given
    // one spoken label.
    second = HStack(VAlign::firstTextBaseline, 0,
                    {hostsScreenStyled(address, 11, HalvoType::Weight::medium, Palette::inkSecondary, 1.0, HalvoType::Face::mono),
                     hostsScreenStyled(" \u00b7 " + terminalName, 11.5, HalvoType::Weight::medium, Palette::inkSecondary)})
                 .lineLimit(1)
                 .truncationMode(TruncationMode::middle)
                 .accessibilityElement(AccessibilityChildren::combine)
                 .accessibilityLabel(address + " \u00b7 " + terminalName);
  }
  View text = VStack(HAlign::leading, 2, {HStack(VAlign::center, 6, std::move(title)), second})
                  .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()));

  std::vector<View> items{tile, text};
  // Hosts saved here get a pencil, ssh config hosts get a button for the file that defines them,
  // and team hosts get neither.
  if (entry.origin() == HostEntry::Origin::halvo)
    items.push_back(mark(View(DevRowButton{Glyph::pencil, "Edit host", false, true, onEdit}), "hosts.edit." + id));
  else if (entry.origin() == HostEntry::Origin::config)
    items.push_back(
        mark(View(DevRowButton{Glyph::doc, "Open ~/.ssh/config", false, true, onOpenConfig}), "hosts.config." + id));
  HalvoButton connect;
  connect.title = "Connect";
  connect.size = HalvoButton::Size::small;
  connect.kind = HalvoButton::Kind::secondary();
  connect.glyph = Glyph::upRight;
  connect.glyphWeight = Font::medium;
  connect.action = onConnect;
  std::string help = "Connect in ";
  help.append(name(terminal));
  items.push_back(mark(View(connect).help(help), "hosts.connect." + id));
  return HStack(VAlign::center, 12, std::move(items))
      .padding(EdgeInsets{9, 10, 9, 10})
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel(entry.displayName())
      .animation(rowSpring(reduce), feedback);
}

// ---- the form -------------------------------------------------------------------------------

View HostForm::body(Ctx& ctx) const {
  auto s = store;
  auto vm = ctx.envObjectPtr<NotchViewModel>();
  // Held weakly, so the appear and disappear handlers do not keep the view model alive.
  std::weak_ptr<NotchViewModel> weakVm = vm;
  // One focus flag per field, as the fields' focus bindings want them.
  std::map<Field, State<bool>> focus;
  for (auto [f, key] : {std::pair{Field::name, "focus.name"}, {Field::host, "focus.host"}, {Field::user, "focus.user"},
                        {Field::port, "focus.port"}, {Field::key, "focus.key"}, {Field::password, "focus.password"}})
    focus.emplace(f, ctx.state<bool>(key, false));
  // Inside the switcher the flag is the switcher's own, so both see one value; a form shown alone
  // keeps its own.
  auto holdsPanel = holds ? *holds : ctx.state<bool>("holdsPanel", false);
  const auto d = s->draft.get();
  const bool isNew = s->draftIsNew.get();

  // Makes a text binding from a reader and a writer of one profile field. With no draft it reads
  // empty and drops writes, which matters because the form stays on screen for its way out after
  // the draft has ended.
  auto draftText = [s](auto read, auto write) {
    return Binding<std::string>([s, read] { return s->draft.get() ? read(*s->draft.get()) : std::string(); },
                                [s, write](std::string v) {
                                  if (!s->draft.peek()) return;
                                  s->draft.modify([&](std::optional<SSHProfile>& p) { write(*p, std::move(v)); });
                                });
  };
  // Return in a field and the Save button both end here, so the check is made again on the draft
  // as it is at that moment; Return on an incomplete form does nothing.
  auto submit = [s] {
    if (HostsStore::canSave(s->draft.peek())) s->saveDraft();
  };
  auto caption = [](std::string t) { return HalvoType::sectionLabel.apply(Text(std::move(t))); };
  // Builds a caption over an input. `f` must be one of the keys put into `focus` above, since `at`
  // throws for a missing one. The secure kind is assembled by hand with its own placeholder,
  // height and submit; the plain kind hands these to `HalvoTextField`.
  auto hostField = [&](std::string cap, std::string placeholderText, Binding<std::string> text, bool secure, Field f,
                       std::string probe = {}) {
    View input;
    if (secure) {
      const bool empty = text.get().empty();
      HalvoType type;
      type.size = 14;
      type.weight = HalvoType::Weight::medium;
      View field = type.apply(SecureField(text).focused(focus.at(f).binding())).foregroundColor(Palette::ink);
      input = placeholder(systemSelection(field), placeholderText, empty, [&] {
                HalvoType p = type;
                p.ink = Palette::inkTertiary;
                return p;
              }())
                  .padding(Edge::horizontal, 13)
                  .frame(FrameSpec().maxWidth(INFINITY).minHeight(40).maxHeight(40))
                  .background(Shape::roundedRect(12).fill(Palette::hairline))
                  .onSubmit(submit);
    } else {
      input = View(HalvoTextField{placeholderText, text, std::nullopt, submit, focus.at(f).binding()});
    }
    // The caption is a separate view, so the input needs the same words as its own label.
    input = input.accessibilityLabel(cap);
    if (!probe.empty()) input = mark(input, probe);
    return VStack(HAlign::leading, 6, {caption(cap), input});
  };

  auto name = draftText([](const SSHProfile& p) { return p.name; }, [](SSHProfile& p, std::string v) { p.name = std::move(v); });
  auto host = draftText([](const SSHProfile& p) { return p.host; }, [](SSHProfile& p, std::string v) { p.host = std::move(v); });
  auto user = draftText([](const SSHProfile& p) { return p.user; }, [](SSHProfile& p, std::string v) { p.user = std::move(v); });
  // The typed text stays while it spells the stored port: typing 2222 passes "22", which
  // would otherwise read back empty and swallow the first two digits. Text that only falls
  // back to 22 ("0", "65536", "22a") reads back as the stored port does.
  auto portText = ctx.state<std::string>("portText", "");
  Binding<std::string> port(
      [s, portText] {
        const auto& p = s->draft.get();
        if (!p) return std::string();
        // Opening a host stored with 2222 starts with empty typed text, which does not spell 2222,
        // so the next line supplies "2222" from the draft.
        if (SSHProfile::portSpelled(portText.get()) == p->port) return portText.get();
        // A stored 22 that was not typed reads as empty, so the field shows its "22" placeholder.
        // A typed "22" is kept by the line above.
        return p->port == 22 ? std::string() : std::to_string(p->port);
      },
      [s, portText](std::string v) {
        if (!s->draft.peek()) return;
        // Text and port are written together, because the getter compares one with the other.
        portText.set(v);
        s->draft.modify([&](std::optional<SSHProfile>& p) { p->port = SSHProfile::portFromText(v); });
      });
  auto key = draftText([](const SSHProfile& p) { return p.keyPath; },
                       [](SSHProfile& p, std::string v) { p.keyPath = std::move(v); });
  // The profile's absent terminal and the chips' empty value stand for each other: no `terminalID`
  // selects Default, and picking Default clears `terminalID` instead of storing an empty string.
  auto terminal = draftText([](const SSHProfile& p) { return p.terminalID.value_or(""); },
                            [](SSHProfile& p, std::string v) {
                              if (v.empty()) p.terminalID.reset();
                              else p.terminalID = std::move(v);
                            });
  // The password sits beside the draft in the store, not in the `SSHProfile`, so changes to the
  // profile never carry it.
  Binding<std::string> password([s] { return s->draftPassword.get(); }, [s](std::string v) { s->draftPassword = std::move(v); });
  // Changing the way to sign in writes `auth` alone: a key path or password already typed stays in
  // the store while its field is hidden.
  Binding<SSHProfile::Auth> auth([s] { return s->draft.get() ? s->draft.get()->auth : SSHProfile::Auth::agent; },
                                 [s](SSHProfile::Auth a) {
                                   if (s->draft.peek()) s->draft.modify([&](std::optional<SSHProfile>& p) { p->auth = a; });
                                 });

  std::vector<View> header{HalvoType::headline.apply(Text(isNew ? "New host" : "Edit host")), Spacer(8)};
  // A new host has nothing to delete, and `d` is empty while the form is on its way out.
  if (d && !isNew) {
    HalvoButton del;
    del.title = "Delete host";
    del.size = HalvoButton::Size::small;
    del.kind = HalvoButton::Kind::destructive();
    del.glyph = Glyph::trash;
    del.glyphWeight = Font::medium;
    // Copied now, so the action does not depend on the draft still being there when pressed.
    const auto id = d->id;
    del.action = [s, id] {
      s->remove(id);
      s->cancelDraft();
    };
    header.push_back(mark(View(del), "hosts.delete"));
  }
  std::vector<View> blocks;
  blocks.push_back(HStack(VAlign::center, std::nullopt, std::move(header)));
  blocks.push_back(hostField("Name", "prod worker", name, false, Field::name, "hosts.field.name"));
  blocks.push_back(HStack(VAlign::center, 8,
                          {hostField("Host", "203.0.113.10", host, false, Field::host).frame(FrameSpec().maxWidth(INFINITY)),
                           hostField("User", "root", user, false, Field::user).frame(130, std::nullopt),
                           hostField("Port", "22", port, false, Field::port).frame(76, std::nullopt)}));
  blocks.push_back(VStack(HAlign::leading, 6,
                          {caption("Sign in with"),
                           View(HalvoSegmented<SSHProfile::Auth>{{{SSHProfile::Auth::agent, "Agent"},
                                                                  {SSHProfile::Auth::key, "Key"},
                                                                  {SSHProfile::Auth::password, "Password"}},
                                                                 auth,
                                                                 "Sign in with"})}));
  // The fallback matches the one in the `auth` binding, so the segmented control and the fields
  // below it agree when there is no draft.
  const auto authNow = d ? d->auth : SSHProfile::Auth::agent;
  if (authNow == SSHProfile::Auth::key)
    blocks.push_back(hostField("Key file", "~/.ssh/id_ed25519", key, false, Field::key));
  else if (authNow == SSHProfile::Auth::password)
    blocks.push_back(hostField("Password", isNew ? "Kept in your Keychain" : "Unchanged unless retyped", password, true,
                               Field::password));
  // With agent neither field shows: the block keeps its place in the entrance's count but
  // takes no room (a wrapped empty view would still add a gap).
  std::optional<std::size_t> absentBlock;
  if (authNow == SSHProfile::Auth::agent) {
    // The index is remembered so the loop below can leave this entry out of the stack while still
    // counting it.
    absentBlock = blocks.size();
    blocks.push_back(View());
  }
  auto installed = [s](HostTerminal t) { return s->isInstalled(t); };
  blocks.push_back(VStack(HAlign::leading, 6, {caption("Opens in"), View(TerminalChips{terminal, true, installed})}));

  HalvoButton cancel;
  cancel.title = "Cancel";
  cancel.kind = HalvoButton::Kind::secondary();
  cancel.action = [s] { s->cancelDraft(); };
  HalvoButton save;
  save.title = isNew ? "Add host" : "Save";
  save.kind = HalvoButton::Kind::primary();
  save.keyHint = "\u21a9";
  save.action = submit;
  // Disables the button from the draft as of this pass; `submit` checks again when pressed.
  const bool can = HostsStore::canSave(d);
  blocks.push_back(HStack({mark(View(cancel), "hosts.cancel"), Spacer(), mark(View(save).disabled(!can), "hosts.commit")})
                       .padding(Edge::top, 4));

  std::vector<View> entering;
  // Each block enters 0.026 later than the one before. "Opens in" is at index 5 with any sign-in
  // choice, so its extra delay is 0.026 * 6 = 0.156 throughout. When `absentBlock` is empty the
  // comparison holds for each `k` and nothing is left out.
  for (std::size_t k = 0; k < blocks.size(); ++k)
    if (k != absentBlock) entering.push_back(focusIn(blocks[k], FocusIn::baseDelay(change) + 0.026 * static_cast<double>(k + 1)));
  return VStack(HAlign::leading, 12, std::move(entering))
      .padding(Edge::horizontal, 10)
      .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
      .onAppear([weakVm, focus, holdsPanel, s] {
        auto m = weakVm.lock();
        if (m && m->requestKey) m->requestKey();
        const auto& draft = s->draft.peek();
        // Focus goes to Host when a draft arrives with a name but no host, as with "prod" and an
        // empty address. A blank draft, a complete one or no draft at all starts at Name.
        focus.at(draft && draft->host.empty() && !draft->name.empty() ? Field::host : Field::name).set(true);
        // The form pins the panel only if it is not pinned yet, and the flag records that this pin
        // is its own. A pin that was there before is left alone when the form goes.
        if (m && !m->pinnedOpen.peek()) {
          m->pinnedOpen = true;
          holdsPanel.set(true);
        }
      })
      .onDisappear([weakVm, holdsPanel] {
        // The switcher may have released the pin already. Whichever comes first clears the flag,
        // so the other returns here or there without touching a pin set since.
        if (!holdsPanel.get()) return;
        holdsPanel.set(false);
        if (auto m = weakVm.lock()) m->pinnedOpen = false;
      });
}

// ---- the list -------------------------------------------------------------------------------

View HostsList::body(Ctx& ctx) const {
  auto s = store;
  const bool reduce = ctx.env(env::reduceMotion);
  const auto change = ctx.env(kitenv::surfaceChange);
  const auto acts = ctx.env(devenv::devActs);
  const auto feedback = HostFeedback::of(ctx, true);
  // The `now` closure keeps a bare pointer, so the clock must outlive any connect still waiting
  // for its result.
  platform::Clock* clock = &ctx.clock();
  auto now = [clock] { return std::chrono::duration<double>(clock->now().time_since_epoch()).count(); };
  const auto entries = s->entries();
  // Team hosts go under their own heading; the rest stay together, and both groups keep the
  // store's order.
  std::vector<HostEntry> others, team;
  for (const auto& e : entries) (e.origin() == HostEntry::Origin::team ? team : others).push_back(e);
  auto add = [s] { s->beginDraft(std::nullopt); };
  // `index` is the place in the entrance order. With two ordinary hosts and one team host, the
  // rows take 3 and 4, the Team heading 5, the team row 6, a config error 8 and the terminal chips
  // 9; gaps are fine as long as the numbers rise down the screen.
  auto enter = [change](const View& v, int index) { return focusIn(v, index, change); };

  std::vector<View> blocks;
  // The count and its button appear once there is a host; until then the empty state below offers
  // the same `add` action.
  if (!entries.empty()) {
    HalvoButton button;
    button.title = "Add host";
    button.size = HalvoButton::Size::small;
    button.glyph = Glyph::plus;
    button.glyphWeight = Font::medium;
    button.action = add;
    const auto n = entries.size();
    blocks.push_back(enter(HStack(VAlign::center, 12,
                                  {hostsScreenStyled(n == 1 ? "1 host" : std::to_string(n) + " hosts", 13, HalvoType::Weight::semibold),
                                   Spacer(8), mark(View(button), "hosts.add")})
                               .padding(EdgeInsets{0, 10, 2, 10}),
                           1));
  }
  // Shown with or without entries, so a failed load can stand above the empty state; both then
  // enter at index 2.
  if (const auto& failure = s->loadFailure.get()) blocks.push_back(enter(View(HostsNotice{*failure}), 2));
  if (entries.empty()) {
    SurfaceState empty;
    empty.kind = SurfaceState::Kind::empty;
    empty.glyph = Glyph::server;
    empty.sentence = "No hosts yet. Save a server once, connect from the notch forever.";
    empty.action = SurfaceState::Action{"Add host", add};
    blocks.push_back(enter(View(SurfaceStateView{empty, SurfaceStateView::Layout::regular, std::nullopt})
                               .frame(FrameSpec().maxWidth(INFINITY).minHeight(170)),
                           2));
  }
  // The lambda captures by reference and is used just within this body. The handlers it makes
  // outlive it, so they capture copies.
  auto row = [&](const HostEntry& e, int index) {
    const auto id = e.id();
    HostScreenRow r;
    r.entry = e;
    r.terminal = s->terminal(e);
    r.feedback = feedback.lineOf(id);
    // The draft starts from a copy of the profile as listed in this pass. Entries without a
    // profile get an action that does nothing.
    if (const auto* p = e.profile()) r.onEdit = [s, p = *p] { s->beginDraft(p); };
    else r.onEdit = [] {};
    r.onOpenConfig = [acts, s] {
      if (acts.openSSHConfig) acts.openSSHConfig(*s);
    };
    r.onConnect = [acts, s, e, feedback, now] {
      // The tick comes first, so the press is felt before the connect gives any answer.
      if (acts.tick) acts.tick();
      if (!acts.connect) return;
      // The result may arrive after the list has been rebuilt, so the callback keeps the id and
      // the feedback object, not the row.
      acts.connect(e, *s, [feedback, id = e.id(), now](const HostsStore::ConnectResult& result) {
        // The time is read when the result arrives, not when the button was pressed, so a slow
        // connect does not use up its message's time.
        feedback.took(id, HostsStore::feedback(result), now());
      });
    };
    // Identity follows the host and not its position, so removing the first of three rows animates
    // that row out and leaves the other two as they were.
    return leaving(enter(View(r), index), reduce).id(ViewId(id));
  };
  for (std::size_t i = 0; i < others.size(); ++i) blocks.push_back(row(others[i], 3 + static_cast<int>(i)));
  if (!team.empty()) {
    blocks.push_back(enter(hostsScreenStyled("Team", 11, HalvoType::Weight::semibold, Palette::inkSecondary)
                               .padding(EdgeInsets{6, 10, 0, 10}),
                           3 + static_cast<int>(others.size())));
    for (std::size_t i = 0; i < team.size(); ++i)
      blocks.push_back(row(team[i], 4 + static_cast<int>(others.size() + i)));
  }
  if (const auto& error = s->configError.get())
    blocks.push_back(enter(View(HostsNotice{*error}), 5 + static_cast<int>(entries.size())));
  // These chips set the store's default terminal, while the form's chips write to the one profile
  // being edited.
  auto defaultID = Binding<std::string>([s] { return s->defaultTerminalID(); },
                                        [s](std::string id) { s->setDefaultTerminalID(id); });
  auto installed = [s](HostTerminal t) { return s->isInstalled(t); };
  // The Default choice is left out here, because this row is where the default itself is picked.
  blocks.push_back(enter(HStack(VAlign::center, 10,
                                {hostsScreenStyled("Opens in", 11, HalvoType::Weight::semibold, Palette::inkSecondary),
                                 View(TerminalChips{defaultID, false, installed})})
                             .padding(EdgeInsets{6, 10, 0, 10}),
                         6 + static_cast<int>(entries.size())));
  // The list's animation is keyed by the ids in order: adding, removing or moving a host springs
  // the list, but a change of text within a row does not.
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.id());
  // The ssh config is refreshed each time the list appears, which includes coming back from the
  // form.
  return feedback.timing(VStack(HAlign::leading, 6, std::move(blocks))
                             .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
                             .animation(listSpring(reduce), ids)
                             .onAppear([s] { s->refreshConfig(); }),
                         ctx);
}

// ---- switching --------------------------------------------------------------------------------

View HostsScreenBody::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const bool editing = store->draft.get().has_value();
  // The form's pin: kept here, so that it goes the moment the draft ends, not when the
  // form's way out has finished.
  auto holds = ctx.state<bool>("holdsPanel", false);
  std::weak_ptr<NotchViewModel> weakVm = ctx.envObjectPtr<NotchViewModel>();
  // Two distinct ids make the form and the list separate views, so a change of `editing` removes
  // one and inserts the other, and each plays its own way out.
  View child = editing ? leaving(View(HostForm{store, FocusIn::Change::growing, holds}), reduce).id(ViewId("form"))
                       : leaving(View(HostsList{store}), reduce).id(ViewId("list"));
  return ZStack(Alignment::top(), {child})
      .onChange(editing, std::function<void(const bool&, const bool&)>([holds, weakVm](const bool&, const bool& now) {
                  // A change to editing has nothing to release, and without the flag the pin is
                  // not the form's to drop.
                  if (now || !holds.get()) return;
                  holds.set(false);
                  if (auto m = weakVm.lock()) m->pinnedOpen = false;
                }))
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), editing)
      .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::top()));
}

View HostsScreen::body(Ctx& ctx) const {
  auto store = ctx.env(devenv::hostsStore);
  return View(HostsScreenBody{store ? store : scratchHostsStore()});
}

// A store over a folder of its own in the temp folder, for a screen shown outside the
// launched application with no store handed to it; made once for the process so every such
// screen shares its list, and it never reads or writes the user's own hosts.
std::shared_ptr<HostsStore> scratchHostsStore() {
  static const auto store = [] {
    // The process id keeps two processes running at once from sharing a folder.
    const auto folder = std::filesystem::temp_directory_path() / ("halvo-hosts-scratch-" + std::to_string(::getpid()));
    // With an error code the call reports failure without throwing, and a folder that already
    // exists is not an error.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The store receives a bare pointer, so the defaults need an owner that outlasts it. This
    // static finishes construction before `store` does, and is therefore destroyed after it at
    // exit.
    static auto defaults = platform::UserDefaults::inMemory();
    HostsStore::Services s;
    s.defaults = defaults.get();
    s.storeURL = folder / "hosts.json";
    s.sshDirectory = folder / "ssh";
    s.home = folder;
    return std::make_shared<HostsStore>(std::move(s));
  }();
  return store;
}

}  // namespace halvo
