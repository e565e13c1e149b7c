/*
 * Builds the shared pieces of the Drop cards, views that turn plain fields into a tree, and runs
 * the path that picks and sends files. That path starts at the send button, which reaches the
 * screen through a weak pointer, opens the chooser found in the screen's deps, and spawns a
 * coroutine on its run loop to hand the picked paths to the store. The views keep no state of
 * their own; presses call what their owner gave. The store and the run loop are held as raw
 * pointers across the chooser and the coroutine, so both must outlive them.
 */
#include "drop/screens/DropCardParts.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "drop/engine/DropEngineText.hpp"
#include "drop/screens/DropScreen.hpp"
#include "drop/store/DropStore.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// Without an ink the text takes the colour set around it; DropRedLink relies on this to turn its
// title red from outside.
View typed(std::string text, double size, HalvoType::Weight weight, double lineHeight,
           std::optional<PaletteColor> ink = std::nullopt, double tracking = 0) {
  return styledText(std::move(text), textStyle(size, weight, lineHeight, tracking, ink));
}

// The glyph is drawn at 0.7 of its 13 point box, hence 9.1, then corrected by its own size factor.
// It is hidden from accessibility because the text beside it says what is meant.
View smallGlyph(Glyph g) {
  return glyphs::view(g, 9.1 * glyphs::sizeFactor(g), Font::medium, 13).frame(13, 13).accessibilityHidden(true);
}

// The files and the recipient are taken by value so that they live in the coroutine's frame;
// references to the chooser's locals would dangle once the callback returned.
platform::Task<void> sendChosen(DropStore* store, DropPaths files, DropRecipient to) {
  auto sent = co_await store->send(std::move(files), std::move(to), "Send a file");
  (void)sent;  // a refused send is the store's failure to show
}

}  // namespace

ui::Font dropPlaceholderFont(double size) {
  return textStyle(size, HalvoType::Weight::medium).font();
}

View dropSendFileButton(const std::shared_ptr<DropScreenLive>& live, DropRecipient to, std::string name) {
  HalvoButton send;
  send.title = "Send a file";
  send.kind = HalvoButton::Kind::primary();
  send.size = HalvoButton::Size::small;
  send.glyph = Glyph::paperplane;
  std::weak_ptr<DropScreenLive> weak = live;
  // The button must not keep the screen alive through its own closure. If the screen is gone when
  // the press comes, the lock fails and nothing happens.
  send.action = [weak, to = std::move(to), name = std::move(name)] {
    if (auto l = weak.lock()) dropChooseFilesAndSend(*l, to, name);
  };
  // Beside the card's head, which fills what is left.
  return View(send).fixedSize();
}

std::string dropIsolated(std::string_view name) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
  // count as below 0x80 and pass for ASCII. An empty name counts as plain and comes back empty.
  const bool plain = std::ranges::all_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (plain) return std::string(name);
  // The left-to-right mark first: a sentence that opens with the name still reads left to right.
  std::string out = "\u200E\u2068";
  // The name goes in byte for byte between the isolate and its pop. The pop has to follow, or the
  // rest of the caller's sentence would stay inside the isolate.
  out += name;
  out += "\u2069";
  return out;
}

// The huge maximum width makes the text column greedy, and its layout priority lets it claim space
// before its neighbour. The last padding comes after the background, so those 14 points are a gap
// above the strip and not part of its fill.
View DropConfirm::body(Ctx&) const {
  const bool red = tone == Tone::red;
  return HStack(VAlign::center, 16,
                {VStack(HAlign::leading, 2,
                        {typed(title, 13, HalvoType::Weight::semibold, 1.25).fixedSize(false, true),
                         typed(line, 11.5, HalvoType::Weight::regular, 1.35, Palette::inkSecondary).fixedSize(false, true)})
                     .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::leading()))
                     .layoutPriority(1),
                 // The column fills what the buttons leave; they keep their whole titles.
                 HStack(VAlign::center, 8, buttons).fixedSize()})
      .padding(EdgeInsets{12, 14, 12, 12})
      .background(Shape::roundedRect(14).fill(red ? Palette::red.opacity(0.12) : Palette::dropWhite07))
      .overlay(red ? View(Shape::roundedRect(14).strokeBorder(Palette::red.opacity(0.30), 0.5)) : View(EmptyView()))
      .padding(EdgeInsets{14, 0, 0, 0});
}

// The title is both the visible label and the accessibility label, so the link reads the same with
// or without a glyph.
View DropRedLink::body(Ctx&) const {
  std::vector<View> label;
  if (glyph) label.push_back(smallGlyph(*glyph));
  label.push_back(typed(title, 12, HalvoType::Weight::medium, 1.0).fixedSize(false, true));
  const auto run = action;
  return Button(HStack(VAlign::center, 5, std::move(label))
                    .foregroundColor(Palette::red)
                    .padding(EdgeInsets{6, 4, 6, 4})
                    .contentShape(Shape::rect()),
                [run] {
                  // Calling an empty std::function throws, so a link without an action has to be
                  // checked here and then does nothing.
                  if (run) run();
                })
      .buttonStyle(PressStyle{0.94})
      .accessibilityLabel(title);
}

View DropWordsBox::body(Ctx&) const {
  std::vector<View> column;
  // While the words are absent the caller's lead is not used, since it announces words that cannot
  // be shown yet; the fixed sentence takes its place.
  column.push_back(typed(words ? lead : "The four words show once Halvo has checked both Macs' keys.", 12,
                         HalvoType::Weight::regular, 1.35, Palette::inkSecondary)
                       .fixedSize(false, true));
  if (words) {
    std::vector<View> row;
    // Never cut: the person reads each word against the other Mac's.
    for (const auto& w : *words)
      row.push_back(typed(w, 22, HalvoType::Weight::semibold, 1.1, std::nullopt, -0.01).fixedSize(false, true));
    column.push_back(HStack(VAlign::center, 18, std::move(row)).id("drop.words"));
  }
  return VStack(HAlign::leading, 8, std::move(column))
      .padding(EdgeInsets{12, 14, 12, 14})
      .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::leading()))
      .background(Shape::roundedRect(14).fill(Palette::dropWhite07));
}

// Unlike DropConfirm it draws no background or outer gap, because rows are stacked inside a box
// that brings its own.
View DropCardRow::body(Ctx&) const {
  return HStack(VAlign::center, 16,
                {VStack(HAlign::leading, 3,
                        {typed(title, 13, HalvoType::Weight::medium, 1.25).fixedSize(false, true),
                         typed(line, 11.5, HalvoType::Weight::regular, 1.35, Palette::inkSecondary).fixedSize(false, true)})
                     .frame(FrameSpec{}.maxWidth(1e9).alignment(Alignment::leading()))
                     .layoutPriority(1),
                 // The words wrap; the control keeps its whole title.
                 control.fixedSize()})
      .padding(EdgeInsets{12, 14, 12, 14});
}

// The test is on the start of the name: "Mac mini (2)" is a desktop, while "Anna's iMac" is not.
// "MacBook Pro" does not match "Mac Pro", as the two differ at the fourth character.
bool dropMacIsDesktop(const std::string& name) {
  static constexpr std::array<std::string_view, 4> kDesktops{"iMac", "Mac mini", "Mac Studio", "Mac Pro"};
  for (std::string_view prefix : kDesktops)
    if (std::string_view(name).starts_with(prefix)) return true;
  return false;
}

View DropMacPill::body(Ctx&) const {
  View label = HStack(VAlign::center, 5,
                      {smallGlyph(dropMacIsDesktop(mac.name) ? Glyph::display : Glyph::laptop),
                       typed(mac.name, 11.5, HalvoType::Weight::medium, 1.0).lineLimit(1).truncationMode(TruncationMode::tail)})
                   .foregroundColor(Palette::inkSecondary);
  // The label arrives with its ink already set; the chip adds the shape and the fill.
  return kitChip(std::move(label), style, Palette::dropWhite07);
}

// Without a store it returns before anything is written or opened. The name serves the title
// alone, while the recipient decides where the files go.
void dropChooseFilesAndSend(const DropScreenLive& live, DropRecipient to, const std::string& name) {
  DropStore* store = live.deps().store;
  if (!store) return;
  DropFileAsk ask;
  ask.title = "Choose a file. It goes to ";
  ask.title += name;
  ask.title += ".";
  ask.accept = "Send";
  std::string line = "Halvo Drop: choosing a file to send to ";
  line += dropengine::quoted(store->kindWord(to));
  // Written before the chooser is looked up, so the line appears even when there is none or the
  // person cancels. It carries the store's word for the recipient's kind, not the name shown in
  // the title.
  store->writeLog(line);
  const auto& choose = live.deps().chooseFiles;
  platform::RunLoop* loop = live.deps().loop;
  if (!choose || !loop) return;  // no chooser here: as if cancelled
  // The answer may come after the screen has closed, so the callback copies the store, the loop
  // and the recipient instead of holding the screen.
  choose(std::move(ask), [store, loop, to](std::vector<std::filesystem::path> chosen) {
    // An empty answer means cancelled; sending it on would ask the store to send nothing.
    if (chosen.empty()) return;
    platform::spawn(*loop, sendChosen(store, DropPaths(chosen.begin(), chosen.end()), to));
  });
}

}  // namespace halvo
