/*
 * Draws the hosts page, its rows, the terminal chips and the host editor from the state of the
 * hosts store. The page shows the list until the store holds a draft, then the editor in its
 * place, and the editor's fields write straight into that draft. A row's connect goes through the
 * store, and its result comes back to the feedback value, which records a line and a wait. The
 * wait is run by timing() and ended by lapse(), whose changes to the list of waits set up the next
 * one. Callbacks capture copies of the state handles and shared or weak pointers, because they run
 * after the body that made them has returned.
 */
#include "notch/modules/HostsView.hpp"

#include <algorithm>
#include <charconv>

#include "kit/controls/Chips.hpp"
#include "kit/controls/ConfirmPill.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/ValueControls.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/NotchViewModel.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Environment.hpp"
#include "ui/LazyStack.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

const ui::Color kPrimary = Palette::strongInk;
const ui::Color kTertiary = Palette::faintInk;

const std::vector<std::string> kPlus{"M12 5v14", "M5 12h14"};
const std::vector<std::string> kPencil{"M12 20h9", "M16.5 3.5a2.12 2.12 0 0 1 3 3L7 19l-4 1 1-4z"};
const std::vector<std::string> kPage{"M4 3h12a2 2 0 0 1 2 2v14", "M18 19a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6h14", "M8 8h6",
                                     "M8 12h6"};
const std::vector<std::string> kPadlock{"M5 11h14a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2z",
                                        "M7 11V7a5 5 0 0 1 10 0v4"};
const std::vector<std::string> kUpRight{"M7 17L17 7", "M7 7h10v10"};
const std::vector<std::string> kTrash{"M3 6h18",
                                      "M19 6v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6m3 0V4a1 1 0 0 1 1-1h4a1 1 0 0 1 1 1v2"};

Animation pageCurve(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14); }


// The Connect pill and the chips tick with the commit haptic, without the hover gap.
void commitTick() {
  // An unset hook counts as haptics off, and it is tested before it is called.
  if (KitHooks::hoverHapticsEnabled && KitHooks::hoverHapticsEnabled()) Haptics::playCommit();
}

// The number the editor's port text spells: a whole number with an optional sign, no range;
// absent where 22 stands in for it.
std::optional<int> editorPortSpelled(const std::string& t) {
  // Empty text spells no number, and v.front() below needs at least one character.
  if (t.empty()) return std::nullopt;
  std::string_view v(t);
  bool negative = false;
  // The sign is taken off by hand because std::from_chars accepts a minus but no plus. One sign is
  // removed, so "+22" gives 22 while "--5" still has a minus left and is refused by the digit
  // check.
  if (v.front() == '+' || v.front() == '-') {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  // Covers a lone sign, letters, spaces and points: "22a" and "2 2" spell nothing.
  if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // Digits that do not fit an int end here: "99999999999" makes from_chars report out of range, so
  // the result is absent and not a cut-off number.
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return negative ? -n : n;
}

// Empty text, "22a" and a number too large for an int all become 22, while "2222" becomes 2222.
int editorPort(const std::string& t) { return editorPortSpelled(t).value_or(22); }

}  // namespace

// ---- feedback ---------------------------------------------------------------------------

HostFeedback HostFeedback::of(Ctx& ctx, bool sameWords, double seconds) {
  // Both states belong to the context of the view that calls this, so call it from a body. The
  // returned value holds handles to them, which lets a connect callback report through its own
  // copy later.
  return {ctx.state<std::optional<HostLine>>("hostLine", std::nullopt), ctx.state<std::vector<HostLine>>("hostWaits", {}),
          sameWords, seconds};
}

void HostFeedback::took(const std::string& id, const std::optional<HostsReading::Feedback>& line, double now) const {
  // A result without a line adds no wait. Waits already queued stay and end at their own time.
  if (!line) {
    // A launch clears the page's line wherever it is, the screen's only on its own row.
    if (!sameWords || (shown.get() && shown.get()->id == id)) shown.set(std::nullopt);
    return;
  }
  // The wait is a full copy of the line, so lapse() can later compare row and words. Waits pile up
  // for repeated connects: one at 100 and one at 103 leave waits ending at 105 and 108. The line
  // shown is replaced at once, whichever row had it.
  HostLine l{id, *line, now + seconds};
  shown.set(l);
  waits.modify([&](std::vector<HostLine>& w) { w.push_back(l); });
}

// One line is held for the whole list, so a result for another row makes this one return nothing.
std::optional<HostsReading::Feedback> HostFeedback::lineOf(const std::string& id) const {
  const auto& s = shown.get();
  if (s && s->id == id) return s->words;
  return std::nullopt;
}

// Works on copies of both states and writes them back once at the end. One call can end several
// waits when more than one is due.
void HostFeedback::lapse(double now) const {
  auto list = waits.get();
  auto current = shown.get();
  for (auto it = list.begin(); it != list.end();) {
    // The small tolerance lets a timer that fires a rounding error early still end its wait.
    // Otherwise the wait would stay in the list and leave the key in timing() unchanged.
    if (it->until > now + 1e-9) {
      ++it;
      continue;
    }
    // A due wait clears the line of its own row and no other. With waits for one row ending at 105
    // and 108, the page clears the row at 105 even if the second result is showing. With
    // sameWords, a second line with different words stays until 108.
    if (current && current->id == it->id && (!sameWords || current->words == it->words)) current.reset();
    it = list.erase(it);
  }
  shown.set(current);
  waits.set(std::move(list));
}

// Wraps the content in a task that sleeps until the earliest wait. The content itself is not
// changed.
View HostFeedback::timing(const View& content, Ctx& ctx) const {
  const auto pending = waits.get();
  std::string key;
  // The key spells each wait's row and end time, so adding or ending a wait changes it and the
  // task starts over with the new list. That is how the next wait gets its turn after lapse() has
  // removed the first.
  for (const auto& w : pending) key += w.id + "@" + std::to_string(w.until) + ";";
  auto self = *this;
  // The task keeps a bare pointer to the clock, so the clock must outlive it.
  platform::Clock* clock = &ctx.clock();
  auto now = [clock] { return std::chrono::duration<double>(clock->now().time_since_epoch()).count(); };
  return content.task(key, [pending, self, now](TaskScope& scope) {
    // With no waits min_element would return the end iterator, which must not be dereferenced.
    if (pending.empty()) return;
    const auto first = std::min_element(pending.begin(), pending.end(),
                                        [](const HostLine& a, const HostLine& b) { return a.until < b.until; });
    // A wait already past due gets a delay of 0 and not a negative one. The time is read again
    // when the timer fires, so lapse() also ends other waits that came due meanwhile.
    scope.after(std::max(0.0, first->until - now()), [self, now] { self.lapse(now()); });
  });
}

// ---- terminal chips ---------------------------------------------------------------------

View TerminalPicker::body(Ctx&) const {
  // What one chip needs: the id written to the binding, the words shown, and whether a press may
  // choose it.
  struct Chip {
    std::string id, label;
    bool installed;
  };
  std::vector<Chip> chips;
  // The empty id stands for no choice of its own. This chip counts as installed, so it can be
  // picked on any machine.
  if (allowDefault) chips.push_back({"", "Default", true});
  // Without an `installed` function every named terminal counts as missing and cannot be picked.
  for (auto t : kAllHostTerminals)
    chips.push_back({std::string(rawValue(t)), std::string(name(t)), installed && installed(t)});
  const auto chosen = selectedID.get();
  std::vector<View> views;
  for (const auto& c : chips) {
    const bool selected = chosen == c.id;
    // Being selected wins over being missing: a chosen terminal that is no longer installed keeps
    // the strong ink, and its help text still says it isn't installed.
    const Color ink = selected ? kPrimary : c.installed ? Palette::normalInk : kTertiary;
    View label = kitChip(plainText(c.label, 10, selected ? Font::semibold : Font::medium, ink).lineLimit(1).fixedSize(),
                         ChipStyle{24, 8, 8, 6}, selected ? std::optional<Color>(Palette::fillSoft) : std::nullopt)
                     .contentShape(Shape::roundedRect(6));
    auto binding = selectedID;
    const auto id = c.id;
    // The button action outlives this loop, so it takes copies of the binding, the id and the
    // flag.
    const bool can = c.installed;
    views.push_back(Button(label,
                           [binding, id, can] {
                             // A chip for a missing terminal remains a button, so its help can say
                             // why, but a press gives no tick and leaves the selection alone.
                             if (!can) return;
                             commitTick();
                             binding.set(id);
                           })
                        .buttonStyle(NoPressStyle{})
                        .help(c.installed ? c.label : c.label + " isn't installed")
                        .accessibilityLabel(c.label)
                        .accessibilityAddTraits(selected ? AccessibilityTrait::selected : 0));
  }
  return HStack(VAlign::center, 4, std::move(views));
}

// ---- one row -----------------------------------------------------------------------------

View HostRow::body(Ctx& ctx) const {
  auto hovering = ctx.state<bool>("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  const bool hot = hovering.get();

  std::vector<View> title{plainText(entry.displayName(), 12.5, Font::semibold, kPrimary).lineLimit(1)};
  // Marks hosts that come from the ssh configuration, since those open a file where saved ones
  // open the editor.
  if (entry.origin() == HostEntry::Origin::config)
    title.push_back(kitChip(plainText("ssh config", 9, Font::regular, kTertiary), ChipStyle{std::nullopt, 5, 5, std::nullopt, 1, 1},
                            std::nullopt, Palette::wash085)
                        .fixedSize());
  std::string subtitle = entry.address();
  subtitle.append(" \u00b7 ").append(name(terminal));
  View block = VStack(HAlign::leading, 1,
                      {HStack(VAlign::center, 6, std::move(title)),
                       Text(subtitle).font(Font::system(10).monospaced()).foregroundColor(kTertiary).lineLimit(1)});

  View secondary;
  // A row without an accessory shows the team's padlock. It is hidden by opacity and not left out,
  // so the Connect pill does not shift when the pointer enters the row.
  if (accessory) {
    secondary = View(QuietIconButton{accessory->icon, 26, hot, accessory->help, onAccessory}).accessibilityLabel(accessory->help);
  } else {
    secondary = View(LucideIcon{kPadlock, 10, 2}).foregroundColor(kTertiary).opacity(hot ? 1 : 0).help("Set by your team");
  }
  auto connect = onConnect;
  View pill = Button(kitChip(HStack(VAlign::center, 4, {View(LucideIcon{kUpRight, 10, 2}), plainText("Connect", 11, Font::semibold, kPrimary)})
                                 .foregroundColor(kPrimary),
                             ChipStyle{24, 10, 10, 7}, Palette::fillSoft)
                         .contentShape(Shape::roundedRect(7)),
                     [connect] {
                       commitTick();
                       // Calling an empty std::function would throw, so a row without a callback
                       // just ticks.
                       if (connect) connect();
                     })
                  .buttonStyle(NoPressStyle{})
                  .accessibilityLabel("Connect to " + entry.displayName());

  // The text block has the higher layout priority, and the spacer keeps at least 6 points between
  // it and the controls.
  std::vector<View> lines{HStack(VAlign::center, 8, {block.layoutPriority(1), Spacer(6), secondary, pill})};
  // The limit is lifted so a long message wraps in full and the row grows, unlike the title and
  // address, which stay on one line.
  if (feedback) lines.push_back(plainText(*feedback, 10.5, Font::regular, Palette::normalInk).lineLimit(std::nullopt));
  View row = VStack(HAlign::leading, 2, std::move(lines))
                 .padding(EdgeInsets{5, 6, 5, 6})
                 .background(Shape::roundedRect(7).fill(hot ? Palette::fillSoft : Palette::whiteClear))
                 .animation(pageCurve(reduce), hot)
                 .animation(pageCurve(reduce), feedback);
  return kitHover(row, true, false, [hovering](bool on) { hovering.set(on); });
}

// ---- the editor -------------------------------------------------------------------------

View HostEditView::body(Ctx& ctx) const {
  auto s = store;
  // This copy decides which controls are built in this pass. The fields do not use it, they look
  // up the store's draft each time they read or write.
  const auto d = s->draft.get();
  const bool isNew = s->draftIsNew.get();
  // Without a draft a field reads `none`.
  auto field = [s](auto read, auto write, std::string none = {}) {
    // Builds a text binding onto one member of the draft. The draft may already be gone when a
    // field reads or writes, for example after Cancel, so the getter then returns `none` and the
    // setter drops the text. The check in the setter is also what makes dereferencing the draft
    // inside modify() valid.
    return Binding<std::string>([s, read, none] { return s->draft.get() ? read(*s->draft.get()) : none; },
                                [s, write](std::string v) {
                                  if (!s->draft.peek()) return;
                                  s->draft.modify([&](std::optional<SSHProfile>& p) { write(*p, std::move(v)); });
                                });
  };
  auto caption = [](std::string t) { return plainText(std::move(t), 10, Font::medium, kTertiary); };
  auto plain = [](Binding<std::string> b, std::string placeholder) {
    return TextField(b, std::move(placeholder)).font(Font::system(11.5)).foregroundColor(kPrimary);
  };
  auto row = [&](std::string cap, View control) { return HStack(VAlign::center, 8, {caption(std::move(cap)), control}); };

  // The delete button is the label's trailing control, inside its 16-point line.
  std::function<View()> trailing;
  // A new host has no saved entry to delete, so the button is built for an existing one. The id is
  // copied out, so the removal does not depend on the draft still being there.
  if (d && !isNew) {
    const auto id = d->id;
    trailing = [s, id] {
      return View(DestructiveIconButton{kTrash, 26, true, "Delete this host", [s, id] {
                    s->remove(id);
                    s->cancelDraft();
                  }}).accessibilityLabel("Delete this host");
    };
  }
  View header = SectionLabel{isNew ? "New host" : "Edit host", std::nullopt, std::move(trailing)};

  auto name = field([](const SSHProfile& p) { return p.name; }, [](SSHProfile& p, std::string v) { p.name = std::move(v); });
  auto host = field([](const SSHProfile& p) { return p.host; }, [](SSHProfile& p, std::string v) { p.host = std::move(v); });
  auto user = field([](const SSHProfile& p) { return p.user; }, [](SSHProfile& p, std::string v) { p.user = std::move(v); });
  // The typed text stays while it spells the stored port: typing 2222 passes "22", which
  // would otherwise read back empty and swallow the first two digits. Text that only falls
  // back to 22 ("22a") reads back as the stored port does.
  auto portText = ctx.state<std::string>("portText", "");
  // The stored value is an int while the field edits text, so the typed text is kept beside it.
  // When a host opens, the typed text is empty: port 2222 reads "2222", and port 22 reads empty
  // and lets the placeholder show.
  Binding<std::string> port(
      [s, portText] {
        const auto& p = s->draft.get();
        if (!p) return std::string();
        // Text that spells no number is an empty optional, which never equals the stored port.
        // Typing "022" stores 22 and keeps showing "022", while "22a" stores 22 and reads back
        // empty.
        if (editorPortSpelled(portText.get()) == p->port) return portText.get();
        return p->port == 22 ? std::string() : std::to_string(p->port);
      },
      [s, portText](std::string v) {
        if (!s->draft.peek()) return;
        portText.set(v);
        s->draft.modify([&](std::optional<SSHProfile>& p) { p->port = editorPort(v); });
      });
  auto key = field([](const SSHProfile& p) { return p.keyPath; },
                   [](SSHProfile& p, std::string v) { p.keyPath = std::move(v); });
  auto auth = field(
      [](const SSHProfile& p) {
        // These words must match the segments of the Auth control below, since the same strings
        // are its labels and its values.
        return std::string(p.auth == SSHProfile::Auth::key        ? "Key"
                           : p.auth == SSHProfile::Auth::password ? "Password"
                                                                  : "Agent");
      },
      [](SSHProfile& p, std::string v) {
        // Any text other than the two named here selects the agent. The key path is not cleared,
        // so it is back when the user returns to Key.
        p.auth = v == "Key" ? SSHProfile::Auth::key : v == "Password" ? SSHProfile::Auth::password : SSHProfile::Auth::agent;
      },
      "Agent");
  auto terminal = field([](const SSHProfile& p) { return p.terminalID.value_or(""); },
                        [](SSHProfile& p, std::string v) {
                          // The Default chip's empty id is stored as no terminal at all, and
                          // value_or("") turns it back for the chips.
                          if (v.empty()) p.terminalID.reset();
                          else p.terminalID = std::move(v);
                        });
  // The password goes to a field of the store beside the draft, not into the profile itself.
  Binding<std::string> password([s] { return s->draftPassword.get(); }, [s](std::string v) { s->draftPassword = std::move(v); });

  std::vector<View> blocks{
      header,
      row("Name", plain(name, "prod worker").id(ViewId("hosts.field.name"))),
      HStack(VAlign::center, 8,
             {row("Host", plain(host, "203.0.113.10")), row("User", plain(user, "root")).frame(92, std::nullopt),
              row("Port", TextField(port, "22").font(Font::system(11.5).monospacedDigit()).foregroundColor(kPrimary).frame(40, std::nullopt))}),
      row("Auth", View(HalvoSeg{{"Agent", "Key", "Password"}, auth, 10})),
  };
  // Shows the one extra field the chosen method needs, and none for the agent.
  if (d && d->auth == SSHProfile::Auth::key) blocks.push_back(row("Key file", plain(key, "~/.ssh/id_ed25519")));
  if (d && d->auth == SSHProfile::Auth::password)
    blocks.push_back(row("Password", SecureField(password, isNew ? "stored in your Keychain" : "unchanged unless retyped")
                                         .font(Font::system(11.5))
                                         .foregroundColor(kPrimary)));
  auto installed = [s](HostTerminal t) { return s->isInstalled(t); };
  blocks.push_back(VStack(HAlign::leading, 5, {View(MicroCaption{"Opens in"}), View(TerminalPicker{terminal, true, installed})}));
  // Takes up the free height, which keeps the two pills at the foot of the page.
  blocks.push_back(Spacer(0));
  blocks.push_back(HStack({View(QuietPill{"Cancel", std::nullopt, false, [s] { s->cancelDraft(); }}), Spacer(),
                           View(AmberPill{isNew ? "Add host" : "Save", std::nullopt, std::nullopt,
                                          !HostsStore::canSave(d), [s] { s->saveDraft(); }})}));
  return VStack(HAlign::leading, 8, std::move(blocks))
      .padding(EdgeInsets{10, 14, 10, 14})
      .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
}

View MicroCaption::body(Ctx&) const { return Text(text).font(Font::system(10, Font::medium)).foregroundColor(kTertiary); }

// ---- the page ---------------------------------------------------------------------------

View HostsView::body(Ctx& ctx) const {
  auto s = store;
  const bool reduce = ctx.env(env::reduceMotion);
  // False picks the page's rule: a due wait clears whatever line its row shows, without comparing
  // words.
  const auto feedback = HostFeedback::of(ctx, false);
  const auto& draft = s->draft.get();
  platform::Clock* clock = &ctx.clock();
  auto now = [clock] { return std::chrono::duration<double>(clock->now().time_since_epoch()).count(); };

  // The editor takes the keyboard and keeps the panel open while it is shown, undoing
  // only a pin of its own.
  auto holds = ctx.state<bool>("holdsPanel", false);
  // Held weakly so the callbacks do not keep the view model alive; each one locks it and does
  // nothing if it is gone.
  std::weak_ptr<NotchViewModel> weakVm = ctx.envObjectPtr<NotchViewModel>();
  View page;
  if (draft) {
    // The id below carries the draft's own id, so another draft counts as another editor and does
    // not take over the typed port text of the last one.
    page = View(HostEditView{s})
               .onAppear([weakVm, holds] {
                 auto m = weakVm.lock();
                 if (!m) return;
                 if (m->requestKey) m->requestKey();
                 // A panel the user had already pinned is left as it is and `holds` stays false,
                 // so closing the editor will not unpin it.
                 if (!m->pinnedOpen.peek()) {
                   m->pinnedOpen = true;
                   holds.set(true);
                 }
               })
               .id(ViewId("editor-" + draft->id.toString()));
  } else {
    const auto entries = s->entries();
    std::vector<View> rows;
    // Builds the row for one entry and wires its actions. It is used for both groups, so saved,
    // configuration and team hosts connect and report in the same way.
    auto rowFor = [&](const HostEntry& e) {
      const auto id = e.id();
      HostRow r;
      r.entry = e;
      r.terminal = s->terminal(e);
      if (auto line = feedback.lineOf(id)) r.feedback = line->text;
      r.onConnect = [s, e, feedback, now] {
        // The time is read when the result arrives and not at the press, so a connect that takes 8
        // seconds still shows its line for the full 5. The id is captured by value because the
        // entry belongs to this pass.
        s->connectThen(e, [feedback, id = e.id(), now](const HostsStore::ConnectResult& result) {
          feedback.took(id, HostsStore::feedback(result), now());
        });
      };
      // A saved profile can be edited and a configuration entry opens its file. Any other entry
      // gets no accessory, which makes the row draw the padlock.
      if (const auto* p = e.profile()) {
        r.accessory = HostRow::Accessory{kPencil, "Edit host"};
        // The draft starts from the profile as it was when the row was built, copied into the
        // action.
        r.onAccessory = [s, p = *p] { s->beginDraft(p); };
      } else if (e.config()) {
        r.accessory = HostRow::Accessory{kPage, "Open ~/.ssh/config"};
        r.onAccessory = [s, open = openFile] {
          if (open) open(s->sshDirectory() / "config");
        };
      }
      return View(r).id(ViewId(id));
    };
    // Two passes put the team's hosts last and keep the store's order within each group. Entries A
    // (team), B (saved), C (team) give B, the Team label with 2, then A and C, while the Hosts
    // label counts 3.
    std::size_t teamCount = 0;
    for (const auto& e : entries) {
      if (e.origin() == HostEntry::Origin::team) ++teamCount;
      else rows.push_back(rowFor(e));
    }
    if (teamCount) {
      rows.push_back(View(SectionLabel{"Team", static_cast<std::int64_t>(teamCount), {}})
                         .padding(Edge::top, 6)
                         .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading())));
      for (const auto& e : entries)
        if (e.origin() == HostEntry::Origin::team) rows.push_back(rowFor(e));
    }
    std::vector<View> blocks{View(SectionLabel{
        "Hosts", entries.empty() ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(entries.size())),
        [s] {
          return View(QuietIconButton{kPlus, 30, true, "Add a host", [s] { s->beginDraft(std::nullopt); }})
              .accessibilityLabel("Add a host");
        }})};
    // The message fills the free height just as the list would, so the terminal chips stay at the
    // foot in both cases.
    if (entries.empty()) {
      blocks.push_back(VStack(HAlign::leading, 3,
                              {plainText("No hosts yet", 12, Font::semibold, Palette::normalInk),
                               plainText("Save a server once; connect from the notch forever.", 11, Font::regular, kTertiary)})
                           .padding(Edge::top, 6)
                           .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading())));
    } else {
      blocks.push_back(ScrollView(ListRows(HAlign::center, 2, std::move(rows))));
    }
    // An unreadable configuration adds a line under the list and does not replace it, so the other
    // hosts remain usable.
    if (const auto& error = s->configError.get())
      blocks.push_back(plainText(*error, 10.5, Font::regular, Palette::normalInk).lineLimit(2));
    // These chips choose the default itself, so the picker below is told to leave out the Default
    // chip.
    auto defaultID = Binding<std::string>([s] { return s->defaultTerminalID(); },
                                          [s](std::string id) { s->setDefaultTerminalID(id); });
    auto installed = [s](HostTerminal t) { return s->isInstalled(t); };
    blocks.push_back(VStack(HAlign::leading, 5,
                            {View(SectionLabel{"Opens in", std::nullopt, {}}), View(TerminalPicker{defaultID, false, installed})}));
    // The list has an id of its own, so coming back from the editor makes it appear again and runs
    // refreshConfig() again.
    page = VStack(HAlign::leading, 8, std::move(blocks))
               .padding(EdgeInsets{10, 14, 10, 14})
               .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
               .onAppear([s] { s->refreshConfig(); })
               .id(ViewId("list"));
  }
  // The key is the draft's id, or empty for the list, so the animation runs between list and
  // editor and also from one draft to another.
  const std::string pageKey = draft ? draft->id.toString() : std::string();
  const bool editing = draft.has_value();
  // The change handler sits on the stack around the page because the page inside it is swapped
  // out. The feedback timer wraps both, so a line's wait keeps running while the editor is open.
  return feedback.timing(ZStack(Alignment::topLeading(), {page})
                             .onChange(editing, std::function<void(const bool&, const bool&)>(
                                                    [holds, weakVm](const bool&, const bool& isEditing) {
                                                      // Acts when the editor closes and the pin was its
                                                      // own. The flag is cleared first, so the next editor
                                                      // starts without a claim on the pin.
                                                      if (isEditing || !holds.get()) return;
                                                      holds.set(false);
                                                      if (auto m = weakVm.lock()) m->pinnedOpen = false;
                                                    }))
                             .animation(pageCurve(reduce), pageKey),
                         ctx);
}

}  // namespace halvo
