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
#include "kit/style/TypeOf.hpp"
#include "kit/style/Palette.hpp"
#include "notch/NotchViewModel.hpp"
#include "ui/Controls.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {
constexpr PaletteColor kYellow{1, 214 / 255.0, 10 / 255.0, 1};
constexpr PaletteColor kRed{1, 69 / 255.0, 58 / 255.0, 1};
constexpr double kTitleDelay = 0.06;    // seconds before a requested title takes the keyboard
constexpr double kCopiedSeconds = 1.2;  // the copy button's "Copied" look
constexpr double kDisarmSeconds = 3;    // the armed bin turns back after this long
constexpr double kButtonsTrailing = 90;  // the title keeps this free for the buttons
constexpr double kBodyMinHeight = 220;  // points of the body a click reaches, however short its text
const std::string kWarning = "Click the bin again to delete this note";

const HalvoType& titleType() {
  static const HalvoType t = typeOf(19, W::bold, 1.2);
  return t;
}
const HalvoType& metaType() {
  static const HalvoType t = typeOf(11, W::medium, 1.0, Palette::inkTertiary);
  return t;
}
const HalvoType& bodyType() {
  static const HalvoType t = typeOf(13.5, W::regular, 1.6);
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
  const bool reduce = ctx.env(env::reduceMotion);
  auto parts = ctx.state<NoteParts>("parts", NoteParts(subject.text));
  // A text changed elsewhere (quick capture appending) is split afresh; the editor's own
  // write comes back equal and keeps the parts as typed (an empty title line stays).
  NoteParts shown = parts.get();
  if (shown.joined() != subject.text) {
    shown = NoteParts(subject.text);
    ctx.post([parts, shown] { parts.set(shown); });
  }
  auto titleFocus = ctx.state("titleFocus", false);
  auto bodyFocus = ctx.state("bodyFocus", false);
  auto bodyCaret = ctx.state<std::optional<TextFieldOptions::CaretRequest>>("bodyCaret", std::nullopt);
  auto titleAsk = ctx.state<int>("titleAsk", 0);
  auto armed = ctx.state("armed", false);
  auto arming = ctx.state<int>("arming", 0);
  auto naming = ctx.state("naming", false);
  auto newCategory = ctx.state<std::string>("newCategory", std::string());
  auto namingFocus = ctx.state("namingFocus", false);
  auto copied = ctx.state("copied", false);

  auto store = [parts, write = write](auto change) {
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
  Binding<bool> bodyHolds([bodyFocus] { return bodyFocus.get(); },
                          [bodyFocus, keyboard, token](bool on) {
                            if (on)
                              keyboard->holder = token;
                            else if (keyboard->holder == token)
                              keyboard->holder = 0;
                            bodyFocus.set(on);
                          },
                          tokenBox.get());
  auto askBody = [bodyCaret, bodyHolds](std::size_t at) {
    const int serial = bodyCaret.get() ? bodyCaret.get()->serial + 1 : 1;
    bodyCaret.set(TextFieldOptions::CaretRequest{serial, at});
    bodyHolds.set(true);
  };
  auto done = [finish = finish] {
    if (finish) finish();
  };

  // The title: Return goes on to the body's start (past a first item's marker).
  Binding<std::string> titleText([parts] { return parts.get().title; },
                                 [store](std::string v) { store([&](NoteParts& p) { p.setTitle(v); }); });
  TextFieldOptions titleOptions;
  titleOptions.caretColor = Color(Palette::ink);
  titleOptions.placeholderColor = Color(Palette::inkTertiary);
  View title = titleType()
                   .apply(TextField(titleText, "Title", titleOptions))
                   .foregroundColor(Palette::ink)
                   .focused(titleFocus.binding())
                   .onSubmit([parts, askBody] {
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

  // The meta line: the bin's warning wins over the category field, which wins over the date.
  View meta = EmptyView();
  if (armed.get()) {
    meta = View(typeOf(11, W::medium, 1.0, kRed).apply(Text(kWarning))).lineLimit(1);
  } else if (naming.get()) {
    auto close = [naming, newCategory] {
      naming.set(false);
      newCategory.set(std::string());
    };
    TextFieldOptions nameOptions;
    nameOptions.caretColor = Color(Palette::ink);
    nameOptions.placeholderColor = Color(Palette::inkTertiary);
    meta = typeOf(11, W::medium, 1.0, Palette::ink)
               .apply(TextField(newCategory.binding(), "Category name", nameOptions))
               .foregroundColor(Palette::ink)
               .focused(namingFocus.binding())
               .onAppear([namingFocus] { namingFocus.set(true); })
               .onSubmit([file = file, newCategory, close] {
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
  } else {
    const double date = subject.isPending ? now : subject.updatedAt;
    meta = View(metaType().apply(Text(noteMetaLine(date, subject.category, now, calendar, locale)))).lineLimit(1);
  }

  // The body: boxes for checklist lines; Escape, Super-Return and Super-period (the
  // desktop's Command-Return and Command-period) say the typing is done.
  Binding<std::string> bodyText([parts] { return parts.get().body; },
                                [store](std::string v) { store([&](NoteParts& p) { p.setBody(v); }); });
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
  bodyOptions.caretColor = Color(kYellow);
  bodyOptions.caretRequest = bodyCaret.get();
  bodyOptions.keepSelection = noteEditorSelection();
  const auto tick = ctx.state<std::shared_ptr<ChecklistTick>>("tick", std::make_shared<ChecklistTick>()).get();
  bodyOptions.decor = [bodyText, reduce, tick](const std::string& t) {
    return checklistDecor(
        t, [bodyText] { return bodyText.get(); }, [bodyText](const std::string& v) { bodyText.set(v); }, reduce, tick);
  };
  // A body longer than the editor scrolls, with a light overlay knob while it does, and
  // each edit brings the caret back into sight.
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
  const Edit edit{std::hash<std::string>{}(shown.body), bodyCaret.get() ? bodyCaret.get()->serial : 0};
  if (edit != *scrolledFor)
    ctx.post([proxy, scrolledFor, edit] {
      *scrolledFor = edit;
      proxy->scrollIntoView(editorCaretId());
    });

  View column = VStack(HAlign::leading, 0,
                       {arrival(title, arrives, 0), meta.padding(EdgeInsets{6, 0, 12, 0}), arrival(body, arrives, 0.04)})
                    .padding(EdgeInsets{16, 22, 16, 22})
                    .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));

  // The buttons, centred on the title line.
  std::vector<View> buttons;
  {
    auto frame = ctx.state<Rect>("fileButton", Rect{});
    const auto presenter = ctx.env(popUpMenuPresenter);
    IconButton fileButton{Glyph::finder, "File under a category", IconButton::Size::regular, 14, Font::medium,
                          Palette::inkTertiary, nullptr};
    // The menu opens at the pointer, where the click was.
    fileButton.pressedAt = [presenter, frame, file = file, claim = claimKeyboard, naming, categories = categories,
                            current = subject.category](const PressLocation& press) {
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
    buttons.push_back(View(std::move(fileButton)).onFrame([frame](Rect r) { frame.set(r); }));
  }
  if (copy) {
    const bool look = copied.get();
    buttons.push_back(View(IconButton{look ? Glyph::check : Glyph::copy, look ? "Copied" : "Copy note",
                                      IconButton::Size::regular, 14, Font::medium, Palette::inkTertiary,
                                      [copy = copy, copied] {
                                        copy();
                                        copied.set(true);
                                      }})
                          // A second click while the look shows keeps the first one's end.
                          .task(look, [copied, look](TaskScope& t) {
                            if (look) t.after(kCopiedSeconds, [copied] { copied.set(false); });
                          }));
  }
  const bool isArmed = armed.get();
  buttons.push_back(View(IconButton{Glyph::trash, isArmed ? kWarning : "Delete note", IconButton::Size::regular, 14,
                                    Font::medium, isArmed ? kRed : Palette::inkTertiary,
                                    [armed, arming, remove = remove] {
                                      arming.set(arming.get() + 1);
                                      if (!armed.get()) return armed.set(true);
                                      armed.set(false);
                                      if (remove) remove();
                                    }})
                        .task(std::pair<bool, int>(isArmed, arming.get()), [armed, isArmed](TaskScope& t) {
                          if (isArmed) t.after(kDisarmSeconds, [armed] { armed.set(false); });
                        }));
  const double titleLine = titleType().size * titleType().lineHeight;
  View row = HStack(VAlign::center, 2, std::move(buttons))
                 .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), isArmed)
                 .frame(std::nullopt, static_cast<double>(IconButton::Size::regular))
                 .padding(EdgeInsets{titleLine / 2 + 16 - 15, 0, 0, 15});

  // The screen's keyboard requests for this note: the title after a beat, the body at once.
  const bool typing = titleFocus.get() || namingFocus.get() || bodyFocus.get();
  auto tell = editing;
  std::weak_ptr<NotchViewModel> leavePanel = ctx.envObjectPtr<NotchViewModel>();
  const auto link = ctx.hostLink();
  // The window going with the body still typing: a turn later, on the loop (the host is
  // gone by then), typing ends and the keyboard's leave is told, unless another note's
  // body took the keyboard meanwhile.
  struct LeaveOnGone {
    std::function<void(bool)> tell;
    std::function<void()> done;
    std::weak_ptr<NotchViewModel> panel;
    std::uint64_t ticket = 0;
  };
  const auto onGone = ctx.object<LeaveOnGone>("leaveOnGone", [] { return std::make_shared<LeaveOnGone>(); });
  onGone->tell = tell;
  onGone->done = done;
  onGone->panel = leavePanel;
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
  const std::uint64_t gone = onGone->ticket;
  auto consume = consumeFocus;
  const auto id = subject.id;
  return ZStack(Alignment::topTrailing(), {column, row})
      .onChange<std::optional<NoteFocusTarget>>(
          focusTarget, true,
          [consume, id, titleAsk, askBody, bodyText](const std::optional<NoteFocusTarget>&,
                                                     const std::optional<NoteFocusTarget>& target) {
            if (!target || target->id != id) return;
            if (consume) consume();
            switch (target->place) {
              case NoteFocusTarget::Place::title: titleAsk.set(target->serial); break;
              case NoteFocusTarget::Place::bodyStart: {
                const auto text = bodyText.get();
                askBody(Checklist::placeCaret(text, Checklist::scan(text), 0));
                break;
              }
              case NoteFocusTarget::Place::bodyEnd: askBody(std::string::npos); break;
            }
          })
      .task(titleAsk.get(), [titleFocus, ask = titleAsk.get()](TaskScope& t) {
        if (ask > 0) t.after(kTitleDelay, [titleFocus] { titleFocus.set(true); });
      })
      .onChange<bool>(typing, [tell](const bool&, const bool& on) {
        if (tell) tell(on);
      })
      .onDisappear([tell, titleFocus, namingFocus, bodyFocus, done, panel = leavePanel, link, keyboard, token, gone] {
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
      });
}

}  // namespace halvo
