// The login editor pane: header, form, site line, questions, problem line and footers,
// all read from the one editor of the page's model.
#include "passwords/editor/PasswordsEditorPane.hpp"

#include "codes/CodesMath.hpp"
#include "codes/parts/CodesParts.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/CaptureShield.hpp"
#include "passwords/detail/PasswordsDetailKit.hpp"
#include "passwords/editor/PasswordsEditorControls.hpp"
#include "passwords/editor/PasswordsGeneratorCard.hpp"
#include "passwords/list/PasswordsListViews.hpp"
#include "passwords/models/PasswordsEditorTexts.hpp"
#include "platform/CannotHappen.hpp"
#include "ui/Controls.hpp"

namespace halvo {

using namespace ui;
using Editor = PasswordsEditor;

namespace {

// Shared by the website field's placeholder and the site line's sentences, so both show the same
// example.
constexpr std::string_view kExampleSite = "example.com";
constexpr int kNotesLines = 8;  // lines the notes show before they scroll

// Hands the task to the page's model and not to a view scope, so it isn't tied to how long this
// pane shows. The editor must not be null.
void runEditorTask(const std::shared_ptr<Editor>& editor, platform::Task<void> task) { editor->model->start(std::move(task)); }

using Tone = PasswordsFieldLine::Tone;

View fieldLine(Tone tone, Glyph glyph, const std::string& text, std::optional<std::string> link = std::nullopt,
               std::function<void()> act = nullptr) {
  return View(PasswordsFieldLine{tone, glyph, text, std::move(link), std::move(act)});
}

// Ties a text field to one of the editor's published strings. Reads come straight from the field,
// while writes go through the given setter, so whatever the editor does on a change is not
// bypassed. The field must be a member of the same editor, because the raw pointer taken below is
// good only as long as that editor lives.
View textField(const std::shared_ptr<Editor>& editor, const platform::Published<std::string>& field,
               std::function<void(Editor&, std::string)> set, const std::string& placeholder, const std::string& label,
               bool secure, Binding<bool> focused, const HalvoType& type, bool saved) {
  std::weak_ptr<Editor> weak = editor;
  const auto* source = &field;
  // The lock guards the raw pointer: once the editor is gone the text reads as empty without
  // touching the source, and typed text is dropped.
  Binding<std::string> text([weak, source] { return weak.lock() ? source->get() : std::string(); },
                            [weak, set](std::string v) {
                              if (auto e = weak.lock()) set(*e, std::move(v));
                            },
                            source);
  TextFieldOptions options;
  options.secure = secure;
  options.placeholderColor = Color(Palette::inkTertiary);
  // White while it can change; the note ink once saved.
  return halvoType(TextField(text, placeholder, options), type)
      .foregroundColor(saved ? Palette::inkSecondary : Palette::ink)
      .focused(std::move(focused))
      .onSubmit([weak] {
        if (auto e = weak.lock()) runEditorTask(e, e->submit());
      })
      .frame(FrameSpec{}.minHeight(30).maxWidth(INFINITY).alignment(Alignment::leading()))
      .accessibilityLabel(label);
}

// Notes grow from one line to eight, then scroll; Return breaks the line.
View notesField(const std::shared_ptr<Editor>& editor, Binding<bool> focused, bool saved) {
  std::weak_ptr<Editor> weak = editor;
  const auto* source = &editor->notes;
  // The same guard as in textField: the pointer to the notes is read only while the editor can
  // still be locked.
  Binding<std::string> text([weak, source] { return weak.lock() ? source->get() : std::string(); },
                            [weak](std::string v) {
                              if (auto e = weak.lock()) e->setNotes(std::move(v));
                            },
                            source);
  const HalvoType type = textStyle(13.5, HalvoType::Weight::medium, 1.3333);
  // White while it can change; the note ink once saved, like the other fields.
  View field = halvoType(TextEditor(text), type)
                   .foregroundColor(saved ? Palette::inkSecondary : Palette::ink)
                   .focused(std::move(focused))
                   .accessibilityLabel("Notes");
  // The editor view gets no placeholder of its own here, so the word is drawn behind it while the
  // notes are empty. It takes no hits, so a click on it lands in the text.
  if (editor->notes().empty())
    field = ZStack(Alignment::topLeading(),
                   {styledText("Optional", type).foregroundColor(Palette::inkTertiary).allowsHitTesting(false), field});
  field = field.padding(EdgeInsets{6, 0, 6, 0});
  // Typing past the eighth line keeps the newest lines in sight.
  auto proxy = std::make_shared<ScrollProxy>();
  // A 1-point clear view under the text gives the scroll proxy a fixed place to aim at after each
  // change.
  const ViewId end("notes.end");
  View content = VStack(HAlign::leading, 0, {field, View(Palette::clear).frame(1, 1).id(end)});
  // Eight lines of 13.5 × 1.3333 points come to about 144, and the field's 6 points of padding
  // above and below make it about 156. One line gives 18 + 12 = 30, the minimum height the other
  // fields have.
  return Layout(ClipboardListCap{kNotesLines * 13.5 * 1.3333 + 12}, {ScrollView(content, Axis::vertical, proxy)})
      .frame(FrameSpec{}.minHeight(30).maxWidth(INFINITY).alignment(Alignment::topLeading()))
      .onChange<std::string>(editor->notes(), [proxy, end](const std::string&, const std::string&) { proxy->scrollIntoView(end); });
}

// The code a changed login shows in its Code row: the saved login's, else one joined
// while it is being changed; never while adding.
std::optional<std::string> shownCodeID(const Editor& e) {
  if (e.mode.isAdd()) return std::nullopt;
  // When the saved login and the list row both have a code, the saved login's id is the one shown.
  if (e.original() && e.original()->codeID) return e.original()->codeID;
  if (auto row = e.editedRow(); row && row->codeID) return row->codeID;
  return std::nullopt;
}

// Gives an empty view when there is no line or no text for it, so formRows can add the result
// without asking first.
View siteLineView(const std::shared_ptr<Editor>& editor) {
  const auto& line = editor->siteLine();
  if (!line) return View();
  const auto text = passwordsSiteLineText(*line);
  if (!text) return View();
  std::weak_ptr<Editor> weak = editor;
  using C = Editor::SiteLine::Case;
  std::optional<std::string> linkTitle;
  std::function<void()> act;
  // Only a near miss and a login already saved get a link; the other kinds leave both the title
  // and the action empty.
  if (line->kind == C::nearly) {
    // Copied because the line belongs to the editor and can be replaced before the link is
    // pressed.
    const std::string address = line->website;
    linkTitle = "Use it";
    act = [weak, address] {
      if (auto e = weak.lock()) {
        // The saved address goes in as it stands; only the site line is checked again.
        e->website = address;
        e->updateSiteLine(Editor::Cause::commit);
        e->model->seams.log("Halvo Passwords: website filled from a saved site's address (asked in place)");
      }
    };
  } else if (line->kind == C::alreadyIn) {
    const std::string id = line->id;
    linkTitle = "Open it";
    act = [weak, id] {
      if (auto e = weak.lock()) e->openSaved(id);
    };
  }
  // Refused, nearly and empty fall through to the error tone. They are the same kinds formRows
  // paints red, so a new kind has to be placed in both spots.
  const bool note = line->kind == C::others;
  return fieldLine(note ? Tone::note : line->kind == C::alreadyIn ? Tone::warning : Tone::error,
                   note ? Glyph::people : Glyph::warning, *text, std::move(linkTitle), std::move(act));
}

using Field = Editor::Field;
using FocusFor = std::function<Binding<bool>(Field)>;

// Builds the form from the editor's present state, top to bottom, including the rows that come and
// go: the site line, the generator card and the code. A textField call only dims its ink once
// saved; the disabled that stops typing is added at each call, so a new field needs it too.
View formRows(Ctx& ctx, const std::shared_ptr<Editor>& editor, const FocusFor& focusFor) {
  auto& e = *editor;
  const bool saved = e.phase().is(Editor::Phase::Case::saved);
  std::weak_ptr<Editor> weak = editor;
  const HalvoType labelType = textStyle(12, HalvoType::Weight::medium, 1.2, 0, Palette::inkSecondary);
  // Captures the label type by reference, so this helper must not be kept past the call.
  auto row = [&](const std::string& label, View value, std::vector<View> actions, bool ruled) {
    PasswordsDetailRow r;
    r.label = label;
    r.labelType = labelType;
    r.ruled = ruled;
    r.value = std::move(value);
    r.actions = std::move(actions);
    return View(r);
  };
  std::vector<View> rows;
  // A website the line calls wrong reads red on a red ground.
  using C = Editor::SiteLine::Case;
  const auto& line = e.siteLine();
  // A duplicate login or other logins on the site get a sentence too, but the address itself is
  // fine, so the row stays plain for them.
  const bool wrong = line && (line->kind == C::refused || line->kind == C::nearly || line->kind == C::empty);
  // Built by hand and not with the row helper, because its label changes ink when the address is
  // wrong.
  PasswordsDetailRow website;
  website.label = "Website";
  website.labelType = textStyle(12, HalvoType::Weight::medium, 1.2, 0, wrong ? PasswordsFieldLine::ink(PasswordsFieldLine::Tone::error) : Palette::inkSecondary);
  website.ruled = false;
  website.value = textField(editor, e.website, [](Editor& x, std::string v) { x.setWebsite(std::move(v)); }, std::string(kExampleSite),
                            "Website", false, focusFor(Field::website), editorFieldType(), saved)
                      .disabled(saved);
  rows.push_back(wrong ? View(website).background(Shape::rect().fill(lookColor(ctx, editorRedWash))) : View(website));
  rows.push_back(siteLineView(editor));
  rows.push_back(row("Username",
                     textField(editor, e.username, [](Editor& x, std::string v) { x.setUsername(std::move(v)); }, "Email or username",
                               "Username", false, focusFor(Field::username), editorFieldType(), saved)
                         .disabled(saved),
                     {}, true));
  // One binding serves the field, the reveal test and the tap below, so all of them speak of the
  // same focus.
  auto passwordFocus = focusFor(Field::password);
  // Masked dots sit wider apart than letters; shown, the password is set in mono.
  static const HalvoType maskedType = textStyle(13.5, HalvoType::Weight::medium, 20.0 / 9.0, 0.1);
  // The coloured characters stand in only when the password is shown, not empty and not being
  // typed. While the field has focus the plain text stays, so the caret and the selection remain
  // visible.
  const bool reveal = e.shown() && !e.password().empty() && !passwordFocus.get();
  View passwordField = textField(editor, e.password, [](Editor& x, std::string v) { x.setPassword(std::move(v)); },
                                 e.mode.isAdd() ? "Type one, or generate one" : "Type a new password", "Password", !e.shown(),
                                 passwordFocus, e.shown() ? editorPasswordType() : maskedType, saved)
                           .disabled(saved);
  // A shown password is read by character class over the field; a click goes back to typing.
  if (reveal) {
    // One line is 13.5 × 1.3333, about 18 points, plus 12 of padding: 30 in all, the height of the
    // field it covers, so switching between them doesn't move the rows below.
    View chars = View(PasswordsCharsText{e.password(), 13.5, 1.3333, 0})
                     .padding(EdgeInsets{6, 0, 6, 0})
                     .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
                     .contentShape(Shape::rect())
                     .onTapGesture([passwordFocus, saved] {
                       if (!saved) passwordFocus.set(true);
                     });
    // The field is made clear, not taken out, so it is still there to receive focus when the
    // characters are clicked. Once saved, the tap does nothing and the hint is left off as well.
    passwordField = ZStack(Alignment::leading(), {passwordField.opacity(0), saved ? chars : chars.help("Click to change")});
  }
  std::vector<View> passwordColumn{std::move(passwordField)};
  // The meter and the reuse warning share one line, drawn only while the password is
  // worth judging: a saved login's own password, masked and unchanged, is not.
  std::vector<View> judged;
  const bool judges = e.judgesPassword();
  // The meter needs both the seam and a score from it; if either is missing the line goes without
  // a meter.
  if (judges && e.seams.strength)
    if (auto score = e.seams.strength(e.password())) judged.push_back(View(PasswordsDetailStrength{*score, true}));
  if (const auto& twin = e.twin(); twin && judges)
    judged.push_back(HStack(VAlign::center, 5,
                            {passwordsGlyph(Glyph::warning, 8.4, Font::semibold, 12),
                             styledText("Same password as " + *twin, HalvoType::segment)})
                         .foregroundColor(Palette::orange));
  // Added only when there is something to show; an empty row would still bring its 8 points of
  // padding.
  if (!judged.empty()) passwordColumn.push_back(HStack(VAlign::center, 14, std::move(judged)).padding(EdgeInsets{2, 0, 6, 0}));
  std::vector<View> passwordActions;
  // The eye is offered only for a changed login whose saved password isn't empty. The test reads
  // the saved login and not the field, so clearing the field doesn't take the button away.
  if (!e.mode.isAdd() && e.original() && !e.original()->password.empty()) {
    // The kit's regular round button held to 28 points, in the note ink.
    IconButton eye{e.shown() ? Glyph::eyeSlash : Glyph::eye, e.shown() ? "Hide the password" : "Show the password",
                   IconButton::Size::regular, 15, Font::medium, Palette::inkSecondary, [weak] {
                     // Flips the value found at the press, not the one this button was drawn with.
                     if (auto x = weak.lock()) x->setShown(!x->shown.peek());
                   }};
    passwordActions.push_back(View(std::move(eye)).frame(28, 28).disabled(saved));
  }
  HalvoButton generate;
  generate.title = "Generate";
  generate.size = HalvoButton::Size::small;
  generate.glyph = Glyph::dice;
  generate.glyphSize = 13;
  generate.action = [weak] {
    if (auto x = weak.lock()) x->generateButton();
  };
  // The button's title is the same in both states, so accessibility hears from the value whether
  // the generator is open.
  passwordActions.push_back(View(generate).disabled(saved).accessibilityValue(e.generator() ? "open" : "closed"));
  rows.push_back(row("Password", VStack(HAlign::leading, 0, std::move(passwordColumn)), std::move(passwordActions), true));
  // At most one of these two lines is drawn, and the missing password comes before the history
  // note.
  if (e.passwordEmpty())
    rows.push_back(fieldLine(Tone::error, Glyph::warning, "Type a password, or generate one."));
  else if (auto note = e.historyNote())
    rows.push_back(fieldLine(Tone::note, Glyph::clock, *note));
  // The card shares the same editor as the form, so both work on one generator state.
  if (e.generator())
    rows.push_back(View(PasswordsGeneratorCard{editor}).padding(EdgeInsets{0, 8, 8, 8}).transition(Transition::opacity()));
  if (auto codeID = shownCodeID(e)) {
    CodesLink link;
    link.padding = EdgeInsets{6, 8, 6, 8};
    View value;
    // Removal is a mark on the editor until the save: the row stays, the live code gives way to
    // words, and Undo only clears the mark. The Remove link doesn't set the mark here; it calls
    // askRemoveCode, and askView draws the question.
    if (!e.codeRemoved()) {
      value = View(PasswordsEditorCodeChip{e.model, *codeID});
      link.title = "Remove\u2026";
      link.action = [weak] {
        if (auto x = weak.lock()) x->askRemoveCode();
      };
    } else {
      value = styledText("Removed when you save", textStyle(12.5, HalvoType::Weight::medium, 1.2, 0, Palette::inkTertiary));
      link.title = "Undo";
      link.action = [weak] {
        if (auto x = weak.lock()) {
          x->codeRemoved = false;
          x->model->seams.log("Halvo Passwords: code removal undone (site " + x->logSite() + ")");
        }
      };
    }
    rows.push_back(row("Code", std::move(value), {View(link).disabled(saved)}, true));
  }
  rows.push_back(row("Notes", notesField(editor, focusFor(Field::notes), saved).disabled(saved), {}, true));
  return View(PasswordsDetailGroup{std::move(rows)});
}

// Draws the open question with its keeping button first and its destructive one second. Any value
// other than leave is taken as the code's removal, so a new question needs a branch of its own.
View askView(const std::shared_ptr<Editor>& editor) {
  const auto& asked = editor->ask();
  if (!asked) return View();
  std::weak_ptr<Editor> weak = editor;
  HalvoButton keep, go;
  keep.size = go.size = HalvoButton::Size::small;
  go.kind = HalvoButton::Kind::destructive();
  std::string title, sentence;
  if (*asked == Editor::Ask::leave) {
    title = "Leave without saving?";
    // A set password gets the stronger sentence, since leaving would lose the only copy.
    sentence = editor->passwordSet() ? "The new password isn't saved anywhere else." : "Your changes aren't saved.";
    keep.title = "Keep editing";
    keep.action = [weak] {
      if (auto e = weak.lock()) {
        // Clearing the question is all that keeping takes: the typed values were not touched by
        // asking, and the box goes with the next drawing.
        e->ask = std::nullopt;
        e->model->seams.log("Halvo Passwords: kept editing (asked before leaving)");
      }
    };
    go.title = "Discard";
    go.action = [weak] {
      if (auto e = weak.lock()) e->discardAndLeave();
    };
  } else {
    const auto& original = editor->original();
    const auto row = editor->editedRow();
    // The decrypted login's title comes first, then the list row's name, then an empty name when
    // neither is at hand.
    const std::string name = original ? original->title : row ? row->name : std::string();
    // Falls back separately from the name: a saved login that has no website still takes its name
    // from itself but its site from the list row.
    const std::string site = original && !original->websites.empty() ? original->websites.front()
                             : row                                   ? row->website
                                                                     : std::string();
    title = "Remove the code from " + name + "?";
    sentence = site + " still asks for it when you sign in. Turn off two-factor there first, or keep it.";
    keep.title = "Keep it";
    keep.action = [weak] {
      if (auto e = weak.lock()) e->keepCode();
    };
    go.title = "Remove";
    go.action = [weak] {
      if (auto e = weak.lock()) e->removeCode();
    };
  }
  PasswordsDetailConfirm box{title, false, sentence, {View(keep), View(go)}};
  box.red = true;
  // A Drop confirm's own 14 points above its box and the −14 that tucks it under the field
  // group cancel out: the box stands the stack's 10-point gap below the group, never over it.
  return View(box).transition(Transition::opacity());
}

// A failed save or fix: what went wrong and, at the trailing end, the link that fixes it.
View problemLine(const std::string& sentence, const std::string& link, std::function<void()> fix) {
  CodesLink act;
  act.title = link;
  act.strong = true;
  act.padding = EdgeInsets{0, 2, 0, 2};
  act.action = std::move(fix);
  // The link keeps its own width, and the sentence wraps in what is left, so a long problem text
  // can't squeeze the link that fixes it.
  return HStack(VAlign::top, 7,
                {passwordsGlyph(Glyph::warning, 9.8, Font::medium, 14).offset(0, 1),
                 styledText(sentence, textStyle(12, HalvoType::Weight::medium, 1.35)).fixedSize(false, true).layoutPriority(1),
                 Spacer(6), View(act).fixedSize()})
      .foregroundColor(Palette::salmon)
      .padding(EdgeInsets{0, 2, 0, 2})
      .transition(Transition::opacity())
      .accessibilityElement(AccessibilityChildren::combine);
}

// Return presses Done only while Done can be pressed: the pane takes every control while
// the save is busy, through the wait for its push too.
void pressDone(Editor& editor) {
  if (!editor.busy.peek()) editor.closeEditor();
}

// Draws one of two footers by phase: after a save, how far it got with Done; before that, the
// storage sentence with Cancel and Save.
View footer(const std::shared_ptr<Editor>& editor) {
  auto& e = *editor;
  std::weak_ptr<Editor> weak = editor;
  if (e.phase().is(Editor::Phase::Case::saved)) {
    const auto& saved = e.phase().saved;
    // Only a save still syncing spins. One that is synced and one that stays on this Mac both show
    // the finished mark; their words tell them apart.
    View mark = saved.kind == Editor::Saved::Case::syncing
                    ? View(CodesSpinner{13, 1.6})
                    : passwordsGlyph(Glyph::done, 9.8, Font::medium, 14).foregroundColor(Palette::green);
    std::vector<View> parts{HStack(VAlign::center, 7,
                                   {std::move(mark), styledText(passwordsSavedWords(saved), textStyle(12, HalvoType::Weight::medium, 1.3))
                                                         .lineLimit(2)})
                                .foregroundColor(Palette::green)
                                .layoutPriority(1),
                            Spacer()};
    // Only a pane that adds logins can start another one; after a change Done is the only button.
    if (e.mode.isAdd()) {
      CodesLink another;
      another.title = "Add another";
      another.padding = EdgeInsets{6, 4, 6, 4};
      another.action = [weak] {
        if (auto x = weak.lock()) x->addAnother();
      };
      parts.push_back(View(another));
    }
    HalvoButton done;
    done.title = "Done";
    done.kind = HalvoButton::Kind::primary();
    done.action = [weak] {
      if (auto x = weak.lock()) x->closeEditor();
    };
    parts.push_back(View(done));
    return HStack(VAlign::center, 10, std::move(parts));
  }
  HalvoButton cancel;
  cancel.title = "Cancel";
  cancel.action = [weak] {
    if (auto x = weak.lock()) x->leave();
  };
  HalvoButton save;
  save.title = "Save";
  // Only the weight changes while the generator is open; the key hint and the action stay the
  // same.
  save.kind = e.generator() ? HalvoButton::Kind::secondary() : HalvoButton::Kind::primary();
  save.keyHint = "\u21a9";
  save.isBusy = e.busy();
  // The same as Return: with the generator open it puts the candidate in first.
  save.action = [weak] {
    if (auto x = weak.lock()) runEditorTask(x, x->submit());
  };
  // No seam and no other device both come out as nullopt, and the sentence is written from that
  // alone.
  const auto other = e.seams.otherDevice ? e.seams.otherDevice() : std::nullopt;
  return HStack(VAlign::center, 10,
                {styledText(passwordsEditorFootSentence(e.mode.isAdd(), other), textStyle(11.5, HalvoType::Weight::medium, 1.3))
                     .foregroundColor(Palette::inkTertiary)
                     .lineLimit(2)
                     .layoutPriority(1),
                 Spacer(), View(cancel), View(save).disabled(!e.canSave())});
}

}  // namespace

View PasswordsEditorBody::body(Ctx& ctx) const {
  return formRows(ctx, editor, focus);
}

// Turns the line's kind into its sentence. A near miss with the name Example and the website
// example.com reads: That isn't a website yet. Example's address is example.com. The count is used
// only for others, and the refusal only for refused. A kind not listed gives nullopt, which
// siteLineView draws as nothing.
std::optional<std::string> passwordsSiteLineText(const Editor::SiteLine& line) {
  using C = Editor::SiteLine::Case;
  const std::string example(kExampleSite);
  switch (line.kind) {
    case C::refused:
      if (line.refusal == PasswordsSiteCheck::Refusal::email)
        return "That's an email address: it goes in Username. Here, type the site's address, like " + example + ".";
      return "That isn't a website. Type its address, like " + example + ": Halvo fills this login only there.";
    case C::nearly: return "That isn't a website yet. " + line.name + "'s address is " + line.website + ".";
    case C::alreadyIn: return std::string("This login is already in Passwords.");
    case C::others:
      return PasswordsEditorTexts::twinSentence(line.count, line.name);
    case C::empty: return std::string("Type the website: Halvo fills this login only there.");
  }
  return std::nullopt;
}

std::string passwordsEditorFootSentence(bool adding, const std::optional<std::string>& otherDevice) {
  return adding ? PasswordsEditorTexts::encryptedSentence(otherDevice) : PasswordsEditorTexts::savingSentence(otherDevice);
}

// The device's name goes into the words for syncing and synced, so it has to be set for those two.
// The local case breaks out to the last return, so any unlisted kind also claims no more than a
// save on this Mac.
std::string passwordsSavedWords(const Editor::Saved& saved) {
  switch (saved.kind) {
    case Editor::Saved::Case::syncing: return "Saved on this Mac. Syncing with " + saved.device;
    case Editor::Saved::Case::synced: return "Saved and synced with " + saved.device;
    case Editor::Saved::Case::here: break;
  }
  return "Saved on this Mac.";
}

std::string passwordsProblemLink(const PasswordsWriteError& error) {
  // The link says what fixProblem does for the error.
  switch (error.kind) {
    case PasswordsWriteError::Case::tooLarge: return "Shorten notes";
    case PasswordsWriteError::Case::overLimit: return "Copy password";
    // These three share one link, so a new kind of error belongs here only if repeating the
    // attempt can help.
    case PasswordsWriteError::Case::storeFailed:
    case PasswordsWriteError::Case::locked:
    case PasswordsWriteError::Case::notFound: return "Try again";
  }
  return "Try again";
}

// The runs are joined into a single text, each in its own ink, so a long password wraps as one
// piece and not run by run. The accessibility label is the whole password, so screen readers get
// it unbroken.
View PasswordsCharsText::body(Ctx&) const {
  Text joined("");
  for (const auto& [shown, ink] : PasswordsDetailInlineChars::characterRuns(password))
    joined = joined + Text(shown).foregroundColor(ink);
  HalvoType type = textStyle(size, HalvoType::Weight::medium, lineHeight, tracking);
  type.face = HalvoType::Face::mono;
  // Blanked in screen captures, as the detail pane's characters are.
  return captureBlanked(halvoType(joined, type).fixedSize(false, true).accessibilityLabel(password));
}

View PasswordsEditorCodeChip::body(Ctx& ctx) const {
  auto m = model;
  const auto id = codeID;
  const bool reduce = ctx.env(env::reduceMotion);
  CodesClock clock;
  // Without a model or a clock seam the system clock is used, so the chip can still tick.
  clock.now = [m] { return m && m->seams.now ? m->seams.now() : std::chrono::system_clock::now(); };
  clock.content = [m, id, reduce](CodesTimePoint at) {
    // The code is read for the very time the clock hands in, and the countdown below uses the same
    // time, so the digits and the ring can't disagree around a change of code.
    const auto reading = m && m->seams.codeReading ? m->seams.codeReading(id, at) : std::nullopt;
    // Dots in the code's own size and grouping hold the place while there is no reading, so the
    // row keeps its shape.
    if (!reading) return View(CodesCodeText{"\u2022\u2022\u2022 \u2022\u2022\u2022", 20, Palette::inkSecondary, 0});
    // The digits are drawn in any case; the ring joins them only when the period gives a
    // countdown.
    std::vector<View> parts{View(CodesCodeText{CodesMath::groupedCode(reading->current, CodesItemKind::totp), 20,
                                               Palette::ink, 0.015})};
    // The codes list's row ring: 22 points with the seconds left inside.
    if (const auto c = CodesMath::countdown(reading->period, at))
      parts.push_back(View(CodesRowRing{c->period, c->secondsLeft, c->step, c->fraction, c->isLate, reduce}));
    return HStack(VAlign::center, 10, std::move(parts));
  };
  return View(clock);
}

// Draws the header, then one of three bodies by phase: a failure with a retry, a placeholder while
// the login opens, or the form with its question, problem line and footer. The handlers at the end
// tie the editor to this showing: on appearing it claims keys and pins the notch, and on leaving
// it undoes both and forgets the secrets.
View PasswordsEditorPane::body(Ctx& ctx) const {
  auto m = model;
  const auto id = editing;
  const auto owner = sessions;
  // The editor comes from the sessions on the next line, so nothing below can work without them.
  if (!owner) platform::cannotHappen("the login editor pane was drawn without its sessions");
  // The view scope keeps the editor between drawings, and the sessions are told in onDisappear
  // when this pane lets it go.
  auto editor = ctx.object<Editor>("editor", [m, id, owner] { return owner->editor(m, id); });
  auto& e = *editor;
  std::weak_ptr<Editor> weak = editor;
  std::vector<View> column;

  // Keyboard focus over the four fields. A field that has it holds the open notch, as
  // typing does; leaving the website field, for any other field or none, checks it.
  auto focus = ctx.state("focus", std::optional<Field>{});
  // The one way focus changes in this pane, so the website check can't be missed. Setting the same
  // field again returns early and checks nothing. The new focus is stored before commitWebsite
  // runs, so the check already sees the field as left.
  auto moveFocus = [focus, weak](std::optional<Field> to) {
    const auto from = focus.get();
    if (from == to) return;
    focus.set(to);
    if (from == Field::website)
      if (auto x = weak.lock()) x->commitWebsite();
  };
  const auto key = requestKey;
  // For moves the code makes itself, such as Tab, a focus request or the first showing: these also
  // ask for the keyboard, without which the focused field would get no typing.
  auto focusOn = [moveFocus, key](Field f) {
    moveFocus(f);
    if (key) key();
  };
  FocusFor focusFor = [focus, moveFocus](Field f) {
    // Going off clears the focus only if this field still has it. When a click moves from website
    // to username, username may report on before website reports off; the late report must not
    // wipe out the new focus.
    return Binding<bool>([focus, f] { return focus.get() == f; },
                         [focus, f, moveFocus](bool on) {
                           if (on) moveFocus(f);
                           else if (focus.get() == f) moveFocus(std::nullopt);
                         });
  };

  const bool saved = e.phase().is(Editor::Phase::Case::saved);
  const auto name = e.title();
  // Without a name an outlined globe takes the same 30-point square, so the header doesn't shift
  // once a name is there.
  View tile = name ? View(CodesMark{*name, e.siteMark(), 30})
                   : passwordsGlyphAt(Glyph::globe, 11.235, Font::medium, 15)
                         .foregroundColor(PaletteColor{0.922, 0.922, 0.961, 0.36})
                         .frame(30, 30)
                         .overlay(Shape::roundedRect(8.1).strokeBorder(PaletteColor{0.922, 0.922, 0.961, 0.20}, 1.5));
  View subtitle = saved ? HStack(VAlign::center, 4,
                                 {passwordsGlyph(Glyph::check, 7.7, Font::semibold, 11),
                                  styledText(e.headerLine(), HalvoType::segment)})
                              .foregroundColor(Palette::green)
                        : styledText(e.headerLine(), textStyle(12, HalvoType::Weight::regular, 1.2, 0, Palette::inkSecondary)).lineLimit(1);
  column.push_back(HStack(VAlign::center, 12,
                          {std::move(tile),
                           VStack(HAlign::leading, 3,
                                  {styledText(name.value_or("New login"), textStyle(14, HalvoType::Weight::semibold, 1.2))
                                       .foregroundColor(Palette::ink)
                                       .lineLimit(1)
                                       .truncationMode(TruncationMode::tail),
                                   std::move(subtitle)})
                               .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))})
                       .frame(FrameSpec{}.minHeight(34))
                       .padding(EdgeInsets{0, 2, 0, 2})
                       .accessibilityElement(AccessibilityChildren::combine));

  const auto& phase = e.phase();
  if (phase.is(Editor::Phase::Case::unopened)) {
    column.push_back(View(PasswordsFailurePane{phase.sentence, "Try again", [weak] {
      // Runs on the model without a token, so unlike the first read it goes on even if the pane
      // leaves.
      if (auto x = weak.lock()) runEditorTask(x, x->open());
    }}));
  } else if (phase.is(Editor::Phase::Case::opening)) {
    // An inert row stands where the form will be. It is not a real field, so nothing can be typed
    // before the saved values have arrived.
    PasswordsDetailRow placeholder;
    placeholder.label = "Password";
    placeholder.labelType = textStyle(12, HalvoType::Weight::medium, 1.2, 0, Palette::inkSecondary);
    placeholder.value = styledText("Type a new password", editorFieldType()).foregroundColor(Palette::inkTertiary);
    column.push_back(View(PasswordsDetailGroup{{View(placeholder)}}));
  } else {
    column.push_back(View(PasswordsEditorBody{editor, focusFor}));
    // Adds an empty view when nothing is asked, so the column keeps the same order of children
    // whether or not the question shows.
    column.push_back(askView(editor));
    if (const auto& p = e.problem())
      column.push_back(problemLine(p->text(), passwordsProblemLink(p->error), [weak] {
        if (auto x = weak.lock()) runEditorTask(x, x->fixProblem());
      }));
    column.push_back(footer(editor));
  }
  // The pin follows the typing; `pinned` remembers what this pane asked for, so going
  // away lets go only of its own pin.
  const bool holds = e.hasUnsavedChanges() || e.ask().has_value();
  auto pinned = ctx.object<bool>("pinned", [] { return new bool(false); });
  const auto giveBack = ctx.state<std::shared_ptr<std::function<void()>>>("giveBack", std::make_shared<std::function<void()>>());
  const auto release = giveBack.get();
  auto setPin = [pin = pinOpen, pinned](bool on) {
    // Passes on changes only. A pane that never held the notch has false stored, so its
    // setPin(false) on leaving does nothing; one that did lets go exactly once. Without a pin
    // function the stored value stays false.
    if (!pin || *pinned == on) return;
    *pinned = on;
    pin(on);
  };
  const Animation spring = ctx.env(env::reduceMotion) ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
  const auto& generator = e.generator();
  // Only the kind is watched for the animation, so a change to another generator option doesn't
  // set it off.
  const std::optional<PasswordsGeneratorSettings::Kind> generatorKind =
      generator ? std::optional(generator->kind) : std::nullopt;
  return VStack(HAlign::leading, 10, std::move(column))
      .animation(spring, e.ask())
      .animation(spring, generatorKind)
      .animation(spring, !generator.has_value())
      // A save or a fix under way takes every control, so a second press starts nothing.
      .disabled(e.busy())
      .onKeyPress([weak, focus, focusOn](const KeyEvent& k) {
        auto x = weak.lock();
        if (!x) return false;
        // Escape can arrive here through the view's focus or through the panel's keys claimed
        // below; both end in the same call, so keep them alike.
        if (k.key == Key::escape) {
          x->escape();
          return true;
        }
        // Tab goes on to the next field, Shift+Tab back, as between any text fields.
        if (k.key != Key::tab || !focus.get() || x->phase.peek().is(Editor::Phase::Case::saved)) return false;
        constexpr int fields = 4;
        // Back is a step of 3 and not of -1, because in C++ -1 % 4 is -1 and no field. From 0, Tab
        // gives (0 + 1) % 4 = 1 and Shift+Tab gives (0 + 3) % 4 = 3. This needs the Field values
        // to run from 0 to 3 in tab order, so a fifth field also changes the count.
        const int step = k.has(Modifier::shift) ? fields - 1 : 1;
        focusOn(static_cast<Field>((static_cast<int>(*focus.get()) + step) % fields));
        return true;
      })
      // Once saved, Return is Done's, the default button of the pane, before any field's.
      .onKeyPressFirst([weak](const KeyEvent& k) {
        auto x = weak.lock();
        if (!x || k.key != Key::returnKey || !x->phase.peek().is(Editor::Phase::Case::saved)) return false;
        pressDone(*x);
        return true;
      })
      .onChange<std::optional<Field>>(e.focusRequest(), [weak, focusOn](const std::optional<Field>&, const std::optional<Field>& asked) {
        // Clearing the request below is itself a change and comes back here as nullopt; this
        // return ends that round.
        if (!asked) return;
        focusOn(*asked);
        // Cleared once served, so asking for the same field again counts as a change and is heard.
        if (auto x = weak.lock()) x->focusRequest = std::nullopt;
      })
      .onChange<bool>(holds, [setPin](const bool&, const bool& now) { setPin(now); })
      .onAppear([weak, focusOn, setPin, holds, own = ownKeys, release] {
        // onChange reports later changes only, so the state at the start is set here: an editor
        // that comes back with unsaved changes pins the notch at once.
        setPin(holds);
        if (own)
          *release = own([weak](const KeyRouter::Key& k) {
            auto x = weak.lock();
            if (!x) return false;
            // Return is claimed only after the save. Before it, false leaves the key to the
            // focused field, where it submits or, in the notes, breaks the line.
            if (std::holds_alternative<KeyRouter::Return>(k) && x->phase.peek().is(Editor::Phase::Case::saved)) {
              pressDone(*x);
              return true;
            }
            if (!std::holds_alternative<KeyRouter::Escape>(k)) return false;
            x->escape();
            return true;
          });
        auto x = weak.lock();
        if (!x) return;
        // A new login starts in its empty website field.
        if (x->mode.isAdd() && !x->generator.peek() && x->website.peek().empty()) focusOn(Field::website);
      })
      // The read belongs to this showing: the token lives as long as the scope, so a read
      // still waiting to start when the pane leaves is dropped, and one under way is
      // cancelled. "Try again" is not bound.
      .task([weak](TaskScope& scope) {
        auto x = weak.lock();
        // An editor that is already open, saved or failed is not read again when the pane shows; a
        // second read could overwrite what was typed.
        if (!x || !x->phase.peek().is(Editor::Phase::Case::opening)) return;
        // The number means nothing; only how long the token lives counts.
        auto showing = std::make_shared<int>(0);
        std::stop_source stop;
        x->model->start(showing, x->open(), stop);
        // The closure holds the token past the end of this function, and mutable lets it reset its
        // own copy. The reset covers a read that hasn't started, the stop request one that has.
        scope.onCancel([showing, stop]() mutable {
          showing.reset();
          stop.request_stop();
        });
      })
      .onDisappear([weak, setPin, release, weakSessions = std::weak_ptr<PasswordsEditorSessions>(sessions)] {
        // Empty if no keys were lent. The claim is given back here so that the panel doesn't go on
        // sending keys to a pane that has left.
        if (*release) (*release)();
        *release = nullptr;
        // Lets go of the notch even with changes still unsaved, since the pane that held it is
        // gone.
        setPin(false);
        if (auto x = weak.lock()) {
          // The secrets go before the sessions hear of it, so the editor they get in dropped has
          // already forgotten them.
          x->forgetSecrets();
          if (auto s = weakSessions.lock()) s->dropped(x);
        }
      });
}

}  // namespace halvo
