#include "features/notes/screens/NoteEditor.hpp"

#include "features/notes/NoteParts.hpp"
#include "features/notes/screens/Checklist.hpp"
#include "features/notes/screens/NoteEditorKeys.hpp"
#include "features/notes/screens/NotesMenu.hpp"
#include "features/notes/screens/NotesScreen.hpp"
#include "kit/FocusIn.hpp"
#include "platform/RunLoop.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/NotchViewModel.hpp"
#include "ui/Controls.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {
constexpr double kTitleDelay = 0.06;    // seconds before a requested title takes the keyboard
constexpr double kCopiedSeconds = 1.2;  // the copy button's "Copied" look
constexpr double kDisarmSeconds = 3;    // the armed bin turns back after this long
constexpr double kButtonsTrailing = 90;  // the title keeps this free for the buttons
constexpr double kBodyMinHeight = 220;  // points of the body a click reaches, however short its text
const std::string kWarning = "Click the bin again to delete this note";

const HalvoType& titleType() {
  static const HalvoType t = textStyle(19, W::bold, 1.2);
  return t;
}
const HalvoType& metaType() {
  static const HalvoType t = textStyle(11, W::medium, 1.0, 0, Palette::inkTertiary);
  return t;
}
const HalvoType& bodyType() {
  static const HalvoType t = textStyle(13.5, W::regular, 1.6);
  return t;
}

View arrival(View v, bool active, double delay) {
  if (!active) return v;
  return focusIn(v, delay, 0, 0.965, SpringConfig{0.46, 0.84});
}

bool sameDay(double a, double b, const DueParser::Calendar& calendar) {
  const auto da = DueParser::onDayAt(a, 0, 0, calendar), db = DueParser::onDayAt(b, 0, 0, calendar);
  return da && db && *da == *db;
}

// The editor's state slots, found again on every rebuild.
struct EditorSlots {
  State<NoteParts> parts;
  State<bool> titleFocus, bodyFocus;
  State<std::optional<TextFieldOptions::CaretRequest>> bodyCaret;
  State<int> titleAsk;
  State<bool> armed;
  State<int> arming;
  State<bool> naming;
  State<std::string> newCategory;
  State<bool> namingFocus, copied;
};

EditorSlots editorSlots(Ctx& ctx, const std::string& text) {
  return {ctx.state<NoteParts>("parts", NoteParts(text)),
          ctx.state("titleFocus", false),
          ctx.state("bodyFocus", false),
          ctx.state<std::optional<TextFieldOptions::CaretRequest>>("bodyCaret", std::nullopt),
          ctx.state<int>("titleAsk", 0),
          ctx.state("armed", false),
          ctx.state<int>("arming", 0),
          ctx.state("naming", false),
          ctx.state<std::string>("newCategory", std::string()),
          ctx.state("namingFocus", false),
          ctx.state("copied", false)};
}

// The title: Return goes on to the body's start (past a first item's marker).
View titleField(const EditorSlots& s, const Binding<std::string>& titleText, const std::function<void(std::size_t)>& askBody,
                const std::function<void()>& done) {
  TextFieldOptions titleOptions;
  titleOptions.caretColor = Color(Palette::ink);
  titleOptions.placeholderColor = Color(Palette::inkTertiary);
  return titleType()
      .apply(TextField(titleText, "Title", titleOptions))
      .foregroundColor(Palette::ink)
      .focused(s.titleFocus.binding())
      .onSubmit([parts = s.parts, askBody] {
        const auto body = parts.get().body;
        askBody(Checklist::placeCaret(body, Checklist::scan(body), 0));
      })
      .onKeyPress([done](const KeyEvent& e) {
        if (e.key != Key::escape) return false;
        done();
        return true;
      })
      .accessibilityLabel("Title")
      .padding(Edge::trailing, kButtonsTrailing);
}

// The meta line: the bin's warning wins over the category field, which wins over the date.
View metaLine(const NoteEditorView& view, const EditorSlots& s) {
  if (s.armed.get()) return styledText(kWarning, metaType(), Palette::red).lineLimit(1);
  if (s.naming.get()) {
    auto close = [naming = s.naming, newCategory = s.newCategory] {
      naming.set(false);
      newCategory.set(std::string());
    };
    TextFieldOptions nameOptions;
    nameOptions.caretColor = Color(Palette::ink);
    nameOptions.placeholderColor = Color(Palette::inkTertiary);
    return textStyle(11, W::medium, 1.0, 0, Palette::ink)
        .apply(TextField(s.newCategory.binding(), "Category name", nameOptions))
        .foregroundColor(Palette::ink)
        .focused(s.namingFocus.binding())
        .onAppear([namingFocus = s.namingFocus] { namingFocus.set(true); })
        .onSubmit([file = view.file, newCategory = s.newCategory, close] {
          if (file) file(newCategory.get());
          close();
        })
        .onKeyPress([close](const KeyEvent& e) {
          if (e.key != Key::escape) return false;
          close();
          return true;
        })
        .accessibilityLabel("Category name")
        .frame(FrameSpec().maxWidth(200).alignment(Alignment::leading()));
  }
  const auto& subject = view.subject;
  const double date = subject.isPending ? view.now : subject.updatedAt;
  return View(metaType().apply(Text(noteMetaLine(date, subject.category, view.now, view.calendar, view.locale)))).lineLimit(1);
}

// The body: boxes for checklist lines; Escape, Super-Return and Super-period (the
// desktop's Command-Return and Command-period) say the typing is done. A body longer than
// the editor scrolls, with a light overlay knob while it does, and each edit brings the
// caret back into sight.
View bodyEditor(Ctx& ctx, const EditorSlots& s, const NoteParts& shown, const Binding<std::string>& bodyText,
                const Binding<bool>& bodyHolds, const std::function<void()>& done) {
  const bool reduce = ctx.env(env::reduceMotion);
  auto inner = noteEditorKeys();
  auto keys = [inner, done](const KeyEvent& e, EditorAccess& editor) {
    const bool held = (e.modifiers & (Modifier::control | Modifier::alt | Modifier::super)) != 0;
    const bool cancel = e.key == Key::character && e.text == "." && e.has(Modifier::super);
    if ((e.key == Key::escape && !held) || (e.key == Key::returnKey && e.has(Modifier::super)) || cancel) {
      done();
      return true;
    }
    return inner(e, editor);
  };
  TextFieldOptions bodyOptions;
  bodyOptions.caretColor = Color(Palette::noteYellow);
  bodyOptions.caretRequest = s.bodyCaret.get();
  bodyOptions.keepSelection = noteEditorSelection();
  const auto tick = ctx.state<std::shared_ptr<ChecklistTick>>("tick", std::make_shared<ChecklistTick>()).get();
  bodyOptions.decor = [bodyText, reduce, tick](const std::string& t) {
    return checklistDecor(
        t, [bodyText] { return bodyText.get(); }, [bodyText](const std::string& v) { bodyText.set(v); }, reduce, tick);
  };
  auto scroll = ctx.state<std::shared_ptr<ScrollProxy>>("scroll", std::make_shared<ScrollProxy>());
  const auto proxy = scroll.get();
  View body = ScrollView(bodyType()
                             .apply(TextEditor(bodyText, keys, bodyOptions))
                             .foregroundColor(Palette::ink)
                             .focused(bodyHolds)
                             .frame(FrameSpec().maxWidth(infinity).minHeight(kBodyMinHeight).alignment(Alignment::topLeading()))
                             .id(ViewId("note-editor")),
                         Axis::vertical, proxy, ScrollIndicator{})
                  .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
  // After the pass that lays the edit out, so the caret stands where it now shows.
  // Kept outside the view state: noting it must not build the editor once more.
  using Edit = std::pair<std::size_t, int>;
  const auto scrolledFor = ctx.state<std::shared_ptr<Edit>>("scrolledFor", std::make_shared<Edit>()).get();
  const Edit edit{std::hash<std::string>{}(shown.body), s.bodyCaret.get() ? s.bodyCaret.get()->serial : 0};
  if (edit != *scrolledFor)
    ctx.post([proxy, scrolledFor, edit] {
      *scrolledFor = edit;
      proxy->scrollIntoView(editorCaretId());
    });
  return body;
}

// The file button: its menu, at the pointer where the click was, files the note under a
// category or starts naming a new one.
View fileButton(Ctx& ctx, const NoteEditorView& view, const EditorSlots& s) {
  auto frame = ctx.state<Rect>("fileButton", Rect{});
  const auto presenter = ctx.env(popUpMenuPresenter);
  IconButton button{Glyph::finder, "File under a category", IconButton::Size::regular, 14, Font::medium,
                    Palette::inkTertiary, nullptr};
  button.pressedAt = [presenter, frame, file = view.file, claim = view.claimKeyboard, naming = s.naming,
                      categories = view.categories, current = view.subject.category](const PressLocation& press) {
    if (!presenter) return;
    std::vector<NotesMenu::Item> items;
    for (const auto& c : categories)
      items.push_back({c, c == current, [file, c] {
                         if (file) file(c);
                       }});
    items.push_back({"", false, nullptr});
    items.push_back({"New category\u2026", false, [claim, naming] {
                       if (claim) claim();
                       naming.set(true);
                     }});
    (*presenter)(NotesMenu::request(items, frame.get(), press.inWindow));
  };
  return View(std::move(button)).onFrame([frame](Rect r) { frame.set(r); });
}

// The copy button, showing "Copied" for a moment after a click.
View copyButton(const std::function<void()>& copy, const State<bool>& copied) {
  const bool look = copied.get();
  return View(IconButton{look ? Glyph::check : Glyph::copy, look ? "Copied" : "Copy note", IconButton::Size::regular, 14,
                         Font::medium, Palette::inkTertiary,
                         [copy, copied] {
                           copy();
                           copied.set(true);
                         }})
      // A second click while the look shows keeps the first one's end.
      .task(look, [copied, look](TaskScope& t) {
        if (look) t.after(kCopiedSeconds, [copied] { copied.set(false); });
      });
}

// The bin: a first click arms it (red, the meta line warns), a second deletes the note;
// left alone it turns back.
View binButton(const std::function<void()>& remove, const EditorSlots& s) {
  const bool isArmed = s.armed.get();
  return View(IconButton{Glyph::trash, isArmed ? kWarning : "Delete note", IconButton::Size::regular, 14, Font::medium,
                         isArmed ? Palette::red : Palette::inkTertiary,
                         [armed = s.armed, arming = s.arming, remove] {
                           arming.set(arming.get() + 1);
                           if (!armed.get()) return armed.set(true);
                           armed.set(false);
                           if (remove) remove();
                         }})
      .task(std::pair<bool, int>(isArmed, s.arming.get()), [armed = s.armed, isArmed](TaskScope& t) {
        if (isArmed) t.after(kDisarmSeconds, [armed] { armed.set(false); });
      });
}

// The buttons, centred on the title line.
View editorButtons(Ctx& ctx, const NoteEditorView& view, const EditorSlots& s) {
  std::vector<View> buttons;
  buttons.push_back(fileButton(ctx, view, s));
  if (view.copy) buttons.push_back(copyButton(view.copy, s.copied));
  const bool isArmed = s.armed.get();
  buttons.push_back(binButton(view.remove, s));
  const double titleLine = titleType().size * titleType().lineHeight;
  return HStack(VAlign::center, 2, std::move(buttons))
      .animation(ctx.env(env::reduceMotion) ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), isArmed)
      .frame(std::nullopt, static_cast<double>(IconButton::Size::regular))
      .padding(EdgeInsets{titleLine / 2 + 16 - 15, 0, 0, 15});
}

// The window going with the body still typing: a turn later, on the loop (the host is
// gone by then), typing ends and the keyboard's leave is told, unless another note's
// body took the keyboard meanwhile.
struct LeaveOnGone {
  std::function<void(bool)> tell;
  std::function<void()> done;
  std::weak_ptr<NotchViewModel> panel;
  std::uint64_t ticket = 0;
};

// The ticket of the host's going, asked for once per mount.
std::uint64_t leaveWhenGone(Ctx& ctx, const HostLink& link, std::function<void(bool)> tell, std::function<void()> done,
                            std::weak_ptr<NotchViewModel> panel, const std::shared_ptr<NoteBodyKeyboard>& keyboard,
                            std::uint64_t token) {
  const auto onGone = ctx.object<LeaveOnGone>("leaveOnGone", [] { return std::make_shared<LeaveOnGone>(); });
  onGone->tell = std::move(tell);
  onGone->done = std::move(done);
  onGone->panel = std::move(panel);
  if (onGone->ticket == 0)
    onGone->ticket = link.whenGone([weak = std::weak_ptr<LeaveOnGone>(onGone), keyboard, token](platform::Executor* loop) {
      const auto box = weak.lock();
      if (!box) return;
      // The leave is kept only from a key window, as the body's own leave does.
      const auto vm = box->panel.lock();
      const bool fromKeyPanel = !vm || !vm->panelIsKey || vm->panelIsKey();
      auto leave = [tell = box->tell, done = fromKeyPanel ? box->done : nullptr, keyboard, token] {
        if (keyboard->holder != token) return;
        keyboard->holder = 0;
        if (tell) tell(false);
        if (done) done();
      };
      if (loop)
        loop->post(std::move(leave));
      else
        leave();
    });
  return onGone->ticket;
}

// The editor going while one of its fields had the keyboard: typing ends, and a body that
// typed hands the keyboard back to the panel.
std::function<void()> leaveOnDisappear(const EditorSlots& s, std::function<void(bool)> tell, std::function<void()> done,
                                       std::weak_ptr<NotchViewModel> panel, HostLink link,
                                       std::shared_ptr<NoteBodyKeyboard> keyboard, std::uint64_t token, std::uint64_t gone) {
  return [tell, titleFocus = s.titleFocus, namingFocus = s.namingFocus, bodyFocus = s.bodyFocus, done, panel, link, keyboard,
          token, gone] {
    link.forgetGone(gone);
    if (!bodyFocus.get()) {
      if (tell && (titleFocus.get() || namingFocus.get())) tell(false);
      return;
    }
    // The body left its window while typing. The keyboard goes back to the panel, but
    // only from a key panel (a notch closed by a click elsewhere takes nothing).
    const auto vm = panel.lock();
    const bool fromKeyPanel = !vm || !vm->panelIsKey || vm->panelIsKey();
    // Decided a turn later, once a body asked in the same change (the jot shortcut
    // opening another note) has marked itself: the keyboard passed between notes' bodies
    // ends no typing; one some other view took ends it but asks the panel for nothing.
    link.post([tell, done, link, keyboard, token, fromKeyPanel] {
      if (keyboard->holder != 0 && keyboard->holder != token) return;
      keyboard->holder = 0;
      if (tell) tell(false);
      if (fromKeyPanel && !link.keyboardHeld()) done();
    });
  };
}

// The screen's keyboard requests for this note: the title after a beat (through
// `titleAsk`), the body at once.
std::function<void(const std::optional<NoteFocusTarget>&, const std::optional<NoteFocusTarget>&)> focusRequests(
    std::function<void()> consume, platform::Uuid id, State<int> titleAsk, std::function<void(std::size_t)> askBody,
    Binding<std::string> bodyText) {
  return [consume, id, titleAsk, askBody, bodyText](const std::optional<NoteFocusTarget>&,
                                                    const std::optional<NoteFocusTarget>& target) {
    if (!target || target->id != id) return;
    if (consume) consume();
    switch (target->place) {
      // Every request asks anew: a serial begun again after a consumed one is still a request.
      case NoteFocusTarget::Place::title: titleAsk.modify([](int& n) { ++n; }); break;
      case NoteFocusTarget::Place::bodyStart: {
        const auto text = bodyText.get();
        askBody(Checklist::placeCaret(text, Checklist::scan(text), 0));
        break;
      }
      case NoteFocusTarget::Place::bodyEnd: askBody(std::string::npos); break;
    }
  };
}
}  // namespace

std::string noteMetaLine(double date, const std::string& category, double now, const DueParser::Calendar& calendar,
                         const std::string& locale) {
  std::string line = dayLabel(date, now, calendar, locale);
  if (sameDay(date, now, calendar)) {
    line += " at ";
    line += DueParser::formatShortTime(date, calendar, locale);
  }
  if (category != "General") {
    line += " \u00B7 ";
    line += category;
  }
  return line;
}

View NoteEditorView::body(Ctx& ctx) const {
  const auto s = editorSlots(ctx, subject.text);
  // A text changed elsewhere (quick capture appending) is split afresh; the editor's own
  // write comes back equal and keeps the parts as typed (an empty title line stays).
  NoteParts shown = s.parts.get();
  if (shown.joined() != subject.text) {
    shown = NoteParts(subject.text);
    ctx.post([parts = s.parts, shown] { parts.set(shown); });
  }

  auto store = [parts = s.parts, write = write](auto change) {
    NoteParts p = parts.get();
    change(p);
    parts.set(p);
    if (write) write(p.joined());
  };
  // The body marks itself the keyboard's holder when it takes the keyboard or asks for it,
  // and lets go of the mark with the keyboard.
  const auto keyboard = bodyKeyboard ? bodyKeyboard
                                     : ctx.object<NoteBodyKeyboard>("ownKeyboard", [] { return std::make_shared<NoteBodyKeyboard>(); });
  const auto tokenBox =
      ctx.object<std::uint64_t>("bodyToken", [&] { return std::make_shared<std::uint64_t>(++keyboard->issued); });
  const std::uint64_t token = *tokenBox;
  // One identity per mount, so a rebuild does not count as a new focus binding.
  Binding<bool> bodyHolds([bodyFocus = s.bodyFocus] { return bodyFocus.get(); },
                          [bodyFocus = s.bodyFocus, keyboard, token](bool on) {
                            if (on)
                              keyboard->holder = token;
                            else if (keyboard->holder == token)
                              keyboard->holder = 0;
                            bodyFocus.set(on);
                          },
                          tokenBox.get());
  auto askBody = [bodyCaret = s.bodyCaret, bodyHolds](std::size_t at) {
    const int serial = bodyCaret.get() ? bodyCaret.get()->serial + 1 : 1;
    bodyCaret.set(TextFieldOptions::CaretRequest{serial, at});
    bodyHolds.set(true);
  };
  auto done = [finish = finish] {
    if (finish) finish();
  };
  Binding<std::string> titleText([parts = s.parts] { return parts.get().title; },
                                 [store](std::string v) { store([&](NoteParts& p) { p.setTitle(v); }); });
  Binding<std::string> bodyText([parts = s.parts] { return parts.get().body; },
                                [store](std::string v) { store([&](NoteParts& p) { p.setBody(v); }); });

  View column = VStack(HAlign::leading, 0,
                       {arrival(titleField(s, titleText, askBody, done), arrives, 0),
                        metaLine(*this, s).padding(EdgeInsets{6, 0, 12, 0}),
                        arrival(bodyEditor(ctx, s, shown, bodyText, bodyHolds, done), arrives, 0.04)})
                    .padding(EdgeInsets{16, 22, 16, 22})
                    .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
  View row = editorButtons(ctx, *this, s);

  const bool typing = s.titleFocus.get() || s.namingFocus.get() || s.bodyFocus.get();
  auto tell = editing;
  std::weak_ptr<NotchViewModel> leavePanel = ctx.envObjectPtr<NotchViewModel>();
  const auto link = ctx.hostLink();
  const std::uint64_t gone = leaveWhenGone(ctx, link, tell, done, leavePanel, keyboard, token);
  return ZStack(Alignment::topTrailing(), {column, row})
      .onChange<std::optional<NoteFocusTarget>>(focusTarget, true,
                                                focusRequests(consumeFocus, subject.id, s.titleAsk, askBody, bodyText))
      // The title takes the keyboard after a beat.
      .task(s.titleAsk.get(), [titleFocus = s.titleFocus, ask = s.titleAsk.get()](TaskScope& t) {
        if (ask > 0) t.after(kTitleDelay, [titleFocus] { titleFocus.set(true); });
      })
      .onChange<bool>(typing, [tell](const bool&, const bool& on) {
        if (tell) tell(on);
      })
      .onDisappear(leaveOnDisappear(s, tell, done, leavePanel, link, keyboard, token, gone));
}

}  // namespace halvo
