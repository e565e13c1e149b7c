/*
 * Draws the Drop peeks in the notch, one for a file being sent and one for a file that arrived,
 * along with the wording, inks and heights they go by. Each body reads the phase or state of the
 * record it holds and builds its rows from that. Button presses leave through the frame's fire as
 * activity actions, while a drag out of an arrival goes to the store itself. The height functions
 * add up by hand what the bodies lay out, so a change of spacing, font size or row in a body has
 * to be made in its height too.
 */
#include "drop/screens/DropPeeks.hpp"

#include "kit/style/StyledText.hpp"
#include "platform/DirectSave.hpp"
#include "platform/Paths.hpp"

#include <chrono>
#include <filesystem>

#include "drop/model/DropTexts.hpp"
#include "drop/model/DropWording.hpp"
#include "drop/store/DropStore.hpp"
#include "drop/watch/DropThumbnails.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/Palette.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/CompactWings.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "notch/faces/FileIcons.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "ui/Text.hpp"

namespace halvo {

using namespace ui;

namespace {

using W = HalvoType::Weight;
using Send = DropSendPhase::Case;
using Arrive = DropArrivalState::Case;

// Ends in the separator and a space, so a folder name can be appended as it is.
constexpr const char* kSharedFolder = "Downloads \u203A Halvo Shared \u203A ";
// Points a press on an arrival's slot travels before its drag out starts.
constexpr double kDropSlotDragStartsBeyond = 0;

View styled(std::string text, double size, W weight, double lineHeight, double tracking = 0,
            std::optional<PaletteColor> ink = std::nullopt) {
  return halvoType(Text(std::move(text)), textStyle(size, weight, lineHeight, tracking, ink));
}

HalvoButton peekButton(std::string title, HalvoButton::Kind kind, HalvoButton::Size size, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.size = size;
  b.action = std::move(action);
  return b;
}

// Copies the fire function and the action into the closure, since the press comes after the body
// that made the button has returned. With an empty fire the press does nothing, and what the
// action answers is dropped.
std::function<void()> firing(const ActivityFire& fire, ActivityAction action) {
  return [fire, action] {
    if (fire) (void)fire(action);
  };
}

// A title ending in a percentage ("Uploading 42%") draws the figure semibold.
View percentText(const std::string& title, double size, W weight, std::optional<PaletteColor> ink) {
  // For "Uploading 42%" the last space is at 9, so the lead is "Uploading" and the figure " 42%".
  // The space stays with the figure, so the two spans join to the same text. A title with no
  // space, such as "42%", is drawn in one weight. The empty test has to come before back().
  const auto space = title.rfind(' ');
  if (title.empty() || title.back() != '%' || space == std::string::npos) return styled(title, size, weight, 1.25, 0, ink);
  TextSpan lead(title.substr(0, space));
  TextSpan figure(title.substr(space));
  figure.weight = Font::semibold;
  return halvoType(Text(std::vector<TextSpan>{lead, figure}), textStyle(size, weight, 1.25, 0, ink));
}


// The last field is the key the shared face is matched by. The prefix keeps a group and a friend
// with the same id from being taken for one face.
DropFaceLook lookOf(const DropTransfer& t) {
  const bool group = t.to.kind == DropRecipient::Case::group;
  return {t.hue, t.toName, group, (group ? "fan-group:" : "fan-friend:") + t.to.id};
}

// Uses the same key form as a send to a friend, so a person has one key whether they send or
// receive.
DropFaceLook lookOf(const DropArrival& a) { return {a.hue, a.fromHandle.name, false, "fan-friend:" + a.fromID}; }

// The states that offer Save and the always-save row. The arrival's body and its height both ask
// here, which keeps the room reserved in step with what is drawn.
bool waitsForSave(Arrive k) { return k == Arrive::downloading || k == Arrive::new_ || k == Arrive::asks; }

}  // namespace

// Decodes an arrival's preview once and then answers from the table by the arrival's id, so a body
// can ask on each draw. Null means there is no preview or it could not be decoded; in the second
// case a later call tries again.
std::shared_ptr<const ImageBitmap> dropArrivalPreviewImage(const DropArrival& a) {
  if (!a.preview || a.preview->empty()) return nullptr;
  // The decoded pictures, by arrival, for the life of the program; main thread only.
  static DropPreviewTable kept;
  if (auto image = kept.find(a.id)) return image;
  const std::vector<std::uint8_t> bytes(a.preview->begin(), a.preview->end());
  // The bytes are tried as JPEG first and as PNG when that fails, so no stated format is needed.
  auto decoded = dropDecodeJpeg(bytes);
  if (!decoded) decoded = dropDecodePng(bytes);
  if (!decoded || decoded->width <= 0 || decoded->height <= 0) return nullptr;  // nothing kept for data that does not decode
  auto bitmap = std::make_shared<ImageBitmap>();
  bitmap->width = decoded->width;
  bitmap->height = decoded->height;
  bitmap->pixels = std::move(decoded->pixels);
  kept.keep(a.id, bitmap);
  return bitmap;
}

std::shared_ptr<const ImageBitmap> DropPreviewTable::find(const std::string& id) const {
  const auto it = images_.find(id);
  return it == images_.end() ? nullptr : it->second;
}

// A full table is emptied whole before the new picture goes in, which bounds the memory without
// tracking age. Pictures still on screen live on through their shared pointers, and those asked
// for again are decoded anew.
void DropPreviewTable::keep(const std::string& id, std::shared_ptr<const ImageBitmap> image) {
  if (images_.size() >= kMost) images_.clear();
  images_[id] = std::move(image);
}

// Limits the picture in the slot to four kinds. A PDF that carries a preview still shows its icon
// there, though the preview can follow the pointer in a drag.
std::shared_ptr<const ImageBitmap> dropArrivalPictureImage(const DropArrival& a) {
  using K = DropFileKind;
  if (a.file.kind != K::photo && a.file.kind != K::video && a.file.kind != K::keynote && a.file.kind != K::design) return nullptr;
  return dropArrivalPreviewImage(a);
}

// Builds what a drag out of the notch carries. The store and the loop are kept as bare pointers,
// so both must outlive the promise; the id is copied, so the arrival itself need not.
ui::FilePromiseOut dropArrivalPromise(DropStore& store, const DropArrival& arrival, platform::Executor& loop,
                                      const FileIcons* typeIcons) {
  ui::FilePromiseOut promise;
  promise.fileName = arrival.file.name;
  DropStore* s = &store;
  platform::Executor* on = &loop;
  const std::string id = arrival.id;
  // Runs when the file is let go and the receiver names a path. The save is a task on the given
  // loop, so the answer comes later: true when the task yields a path, false when it yields none.
  promise.deliver = [s, on, id](const std::string& path, std::function<void(bool)> answer) {
    auto task = s->dragOut(id, std::filesystem::path(path));
    platform::spawn(*on, std::move(task), [answer](std::optional<std::filesystem::path> saved) {
      if (answer) answer(saved.has_value());
    });
  };
  // What follows the pointer: the arrival's picture, else the icon of its type.
  // A receiver without direct save gets the file fetched into the caches, by its URI.
  promise.cachePath = (platform::Paths::fromEnvironment().caches() / "Dragged out" / platform::safeFileName(arrival.id) /
                       platform::safeFileName(arrival.file.name))
                          .string();
  // Taken for any kind of file with a preview, unlike the slot, which goes by kind as well.
  promise.image = dropArrivalPreviewImage(arrival);
  if (!promise.image) {
    // An icon already kept is used first; reading one from the desktop's theme is the last resort,
    // for a missing cache or a type it does not hold.
    const std::string key = FileIcons::typeKey(arrival.file.name);
    if (typeIcons) promise.image = typeIcons->kept(key);
    if (!promise.image) promise.image = readDesktopFileTypeIcon(key, FileIcons::kPixels);
  }
  return promise;
}

// True once nothing more is expected to change. One save settles a send to a friend, but a group
// send does not settle here however many have saved. An arrival counts when it was saved by
// itself, not when it was saved by hand.
bool dropIsSettled(const DropActivity& activity) {
  if (const auto* t = activity.sending())
    return t->phase.kind == Send::uploaded && t->phase.receipts.saved > 0 && t->to.kind == DropRecipient::Case::friend_;
  if (const auto* a = activity.arrival()) return a->state.kind == Arrive::autoSaved;
  return false;
}

// Expects a link, an arrival or a send. The first two are ruled out before sending() is
// dereferenced, so that order has to stay.
PaletteColor dropStatusInk(const DropActivity& activity) {
  const PaletteColor green = Palette::mintGreen, orange = Palette::orange;
  if (activity.link()) return Palette::ink;
  if (const auto* a = activity.arrival()) return a->state.kind == Arrive::autoSaved ? green : Palette::inkSecondary;
  const DropTransfer& t = *activity.sending();
  switch (t.phase.kind) {
    case Send::sending: return Palette::ink;
    case Send::uploaded:
      // A save outranks a delivery: with three delivered and one saved the ink is green, with
      // three delivered and none saved it is the plain ink, and with neither it is secondary.
      if (t.phase.receipts.saved > 0) return green;
      return t.phase.receipts.delivered > 0 ? Palette::ink : Palette::inkSecondary;
    case Send::failed: return orange;
    default: return Palette::inkSecondary;
  }
}

// The flag tells an Unsend after the upload from a Cancel before it. The group wording speaks of
// no one else, because some members may already have the file when the rest is taken back.
std::string dropSendEndSentence(const DropTransfer& transfer, bool unsent) {
  const std::string& name = transfer.toName;
  if (!unsent) return "Cancelled. Nothing reached " + name + ".";
  if (transfer.to.kind == DropRecipient::Case::group) return "Unsent. No one else in " + name + " can get it now.";
  return "Unsent. " + name + " never saw it.";
}

std::optional<std::string> dropSendButtonTitle(const DropTransfer& t) {
  switch (t.phase.kind) {
    case Send::sending:
    case Send::waitingOffline:
    case Send::encrypting: return "Cancel";
    case Send::uploaded:
      // Unsend stays while someone has neither saved nor dismissed the file. With 4 people, 2
      // saves and 1 dismissal, 3 is under 4 and the button shows; the fourth answer takes it away.
      if (t.phase.receipts.saved + t.phase.receipts.dismissed < t.phase.receipts.people) return "Unsend";
      return std::nullopt;
    case Send::failed:
    case Send::cancelled:
    case Send::unsent: return std::nullopt;
  }
  return std::nullopt;
}

std::string dropArrivalBandText(DropFileKind kind) {
  switch (kind) {
    case DropFileKind::photo: return "sent you a photo";
    case DropFileKind::video: return "sent you a video";
    case DropFileKind::app: return "sent you an app";
    case DropFileKind::pdf: return "sent you a PDF";
    default: return "sent you a file";
  }
}

std::string dropArrivalStatusLine(const DropArrival& a, DropDate now) {
  // A failed arrival that carries no failure falls through to the last line, like the states not
  // named here.
  if (a.state.kind == Arrive::failed && a.state.failure) return a.state.failure->message(now, "", "");
  if (a.state.kind == Arrive::downloading)
    return dropByteProgressText(a.state.received, a.state.total) + " \u00B7 Kept until " + dropDayText(a.keptUntil, "", "");
  return dropSavedElsewhereText(a, "", "");
}

// Gives the path in two parts, the lead and the folder name, so the peek can style them apart.
// While saving, or with no place recorded, it names the sender's folder as the expected one.
std::pair<std::string, std::string> dropSavedFolderParts(const DropArrivalState& state, const std::string& sender) {
  const std::string folder = dropSenderFolderName(sender);
  if ((state.kind == Arrive::saved || state.kind == Arrive::autoSaved) && !state.place.empty()) {
    // The slashes on both sides matter. For "/x/Halvo Shared/fennel/a.png" the parent is "/x/Halvo
    // Shared/fennel", which matches. For "/x/Halvo Shared/a.png" the parent ends without a slash,
    // so the answer is an empty lead and "Halvo Shared". A file in "/x/Desktop" gives an empty
    // lead and "Desktop".
    const std::filesystem::path parent = std::filesystem::path(state.place).parent_path();
    // A file saved straight into Halvo Shared (dragged out there) is not in the sender's folder.
    if (parent.string().find("/Halvo Shared/") != std::string::npos || parent.filename() == folder)
      return {kSharedFolder, folder};
    return {"", parent.filename().string()};
  }
  return {kSharedFolder, folder};
}

std::string dropNextTimeText(const std::string& sender) {
  return std::string("Next time it goes straight to ") + kSharedFolder + dropSenderFolderName(sender);
}

// Having a sentence is also what opens the footer with Show in Finder, so it is given just for the
// two states in which this Mac has saved the file.
std::optional<std::string> dropArrivalSavedSentence(const DropArrival& a) {
  if (a.state.kind == Arrive::autoSaved) return "You save everything from " + a.fromHandle.name + ". Apps still ask.";
  if (a.state.kind == Arrive::saved) return a.fromHandle.name + " sees that you saved it.";
  return std::nullopt;
}

Glyph dropFileKindGlyph(DropFileKind kind) {
  switch (kind) {
    case DropFileKind::photo: return Glyph::image;
    case DropFileKind::video: return Glyph::video;
    case DropFileKind::app: return Glyph::grid;
    case DropFileKind::installer: return Glyph::disk;
    case DropFileKind::script: return Glyph::terminal;
    case DropFileKind::keynote: return Glyph::display;
    case DropFileKind::design: return Glyph::pencil;
    case DropFileKind::zip: return Glyph::zip;
    case DropFileKind::text: return Glyph::text;
    case DropFileKind::pdf:
    case DropFileKind::document: return Glyph::doc;
  }
  return Glyph::doc;
}

View DropFileIcon::body(Ctx& ctx) const {
  // An icon cache set on the view wins over the one in the environment. Without either, or when
  // the cache has no image for the type, a glyph is drawn in a frame of the same size, so the
  // layout does not move.
  FileIcons* cache = icons ? icons : ctx.env(facesenv::typeIcons).get();
  if (auto image = cache ? cache->icon(FileIcons::typeKey(file.name)) : nullptr)
    return Image(image, true, ContentMode::stretch).frame(size, size).accessibilityHidden(true);
  return glyphs::view(dropFileKindGlyph(file.kind), size * 0.6, Font::regular, size * 0.86)
      .foregroundColor(Palette::inkSecondary)
      .frame(size, size)
      .accessibilityHidden(true);
}

std::vector<View> DropBandWho::views() const {
  return {sharedFace(View(DropFaceDisc{look, 20}), look.share).id("dropface"),
          entering(styled(look.name, 13, W::semibold, 1.0).lineLimit(1), 0, arrival)};
}

View DropStageRow::body(Ctx&) const {
  using S = DropStep::State;
  View mark;
  // The three marks fill the same 20 points, the spinner being 16 inside a frame of 20, so the
  // titles stay in line as a step moves from to-do to done.
  switch (step.state) {
    case S::done: mark = CheckDisc{20}; break;
    case S::now: mark = View(BusySpinner{Palette::ink, 16, true}).frame(20, 20); break;
    case S::todo:
      mark = View(Shape::circle().strokeBorder(Palette::inkQuaternary, 1.6)).frame(20, 20);
      break;
  }
  std::vector<View> row{mark,
                        percentText(step.title, 13, W::medium,
                                    step.state == S::todo ? Palette::inkTertiary : Palette::ink)
                            .lineLimit(1)
                            .layoutPriority(1),
                        Spacer()};
  if (step.detail) {
    HalvoType t = textStyle(12, W::medium, 1.0, 0, Palette::inkSecondary);
    // Digits of equal width keep the detail from jittering as its numbers count up.
    t.numerals = HalvoType::Numerals::tabular;
    row.push_back(halvoType(Text(*step.detail), t).lineLimit(1).layoutPriority(1));
  }
  std::vector<View> lines{HStack(VAlign::center, 12, std::move(row))
                              .frame(FrameSpec().minHeight(31))
                              .padding(EdgeInsets{0, 2, 0, 2})};
  // The inset of 34 is the row's 2, the mark's 20 and the gap of 12, which starts the bar under
  // the title. With 1 above, 4 of bar and 5 below it adds 10 points, the amount
  // DropSendPeek::height counts for it.
  if (step.progress)
    lines.push_back(View(ProgressBar{*step.progress, Palette::ink, 4}).padding(EdgeInsets{1, 34, 5, 0}));
  // Read as one: "Uploading 42%, 1.2 of 3.4 MB", not its mark and texts one by one.
  return VStack(HAlign::leading, std::nullopt, std::move(lines)).accessibilityElement(AccessibilityChildren::combine);
}

View DropSendPeek::body(Ctx& ctx) const {
  const DropTransfer t = transfer;
  const bool group = t.to.kind == DropRecipient::Case::group;
  std::string sub = dropByteCountText(t.file.bytes);
  if (group) sub += " \u00B7 to the " + std::to_string(t.people) + " others in it";
  View fileRow = HStack(VAlign::center, 12,
                        {View(DropFileIcon{t.file, 36}),
                         VStack(HAlign::leading, 4,
                                {styled(t.file.name, 15, W::semibold, 1.25, -0.005).lineLimit(1).truncationMode(TruncationMode::middle),
                                 styled(sub, 12.5, W::regular, 1.35, 0, Palette::inkSecondary).lineLimit(1)})});
  std::vector<View> stages;
  // Rows are identified by position, so a step that changes its title or state stays the same row
  // and is not replaced by a new one.
  int at = 0;
  for (const auto& step : dropSteps(t, "", "")) stages.push_back(View(DropStageRow{step}).id(std::to_string(at++)));
  std::vector<View> footer{styled(dropTruthLine(t), 11.5, W::regular, 1.3, 0, Palette::inkTertiary)
                               .lineLimit(1)
                               .truncationMode(TruncationMode::tail)
                               .layoutPriority(1),
                           Spacer(0)};
  if (const auto title = dropSendButtonTitle(t)) {
    // Cancel and Unsend are one action; what it means for the phase is the owner's.
    const bool unsent = t.phase.kind == Send::uploaded;
    // The press comes after this body is done, so the closure holds its own copies of the say
    // hook, the fire and the transfer. The sentence therefore speaks of the phase the button was
    // drawn for.
    auto say = ctx.env(facesenv::say);
    auto f = frame.fire;
    footer.push_back(View(peekButton(*title, HalvoButton::Kind::primary(), HalvoButton::Size::regular, [f, say, t, unsent] {
      if (!f) return;
      // The closing sentence is said only if the action was carried out; a refused cancel says
      // nothing.
      if (f(ActivityAction::Plain::cancel).isActed()) sayOnFace(say, dropSendEndSentence(t, unsent));
    })).fixedSize());
  }
  return VStack(HAlign::center, 0,
                {View(PeekBand{frame.width, frame.housing, frame.arrival, std::nullopt, 1, DropBandWho{lookOf(t), frame.arrival}.views(),
                               {styled(dropStatusWord(t), 12, W::medium, 1.0, 0, Palette::inkSecondary).lineLimit(1)}}),
                 View(PeekBody{12, 0, 16,
                               {entering(fileRow, 2, frame.arrival), entering(VStack(HAlign::center, 1, std::move(stages)), 3, frame.arrival),
                                entering(HStack(VAlign::center, 10, std::move(footer)), 4, frame.arrival)}})})
      .accessibilityElement(AccessibilityChildren::contain);
}

double DropSendPeek::height(const DropTransfer& t, const IslandHousing& housing) {
  // Four rows of 31 with three gaps of 1 come to 127, so this counts on dropSteps giving four
  // steps.
  double stages = 4 * 31 + 3;
  for (const auto& step : dropSteps(t, "", ""))
    if (step.progress) stages += 10;
  // The housing, the file row of 36, a gap, the stages, a gap, the button's 30 and the bottom 16.
  // With a housing of 32 and one progress bar that is 32 + 36 + 12 + 137 + 12 + 30 + 16 = 275.
  return housing.height + 36 + 12 + stages + 12 + 30 + 16;
}

View DropArrivalPeek::body(Ctx& ctx) const {
  const DropArrival& a = arrival;
  const Arrive k = a.state.kind;
  const std::string sender = a.fromHandle.name;
  const auto now = ctx.clock().wallNow();
  // The slot: the file's picture when it carries one, else its icon.
  View slot;
  // The store delivers a dragged file, so without one the slot is a plain picture.
  const bool draggable = store && (k == Arrive::new_ || k == Arrive::asks || k == Arrive::savedOnOtherMac);
  if (auto picture = dropArrivalPictureImage(a)) {
    // A photo gets the full 99 and the other pictures 74, but the outer frame is 132 by 99 either
    // way, as it is for an icon. The text beside it keeps its place, and the height can count on
    // 99.
    const double tall = a.file.kind == DropFileKind::photo ? 99 : 74;
    slot = Image(picture, true, ContentMode::fill)
               .frame(132, tall)
               .clipShape(Shape::roundedRect(14))
               .overlay(Shape::roundedRect(14).strokeBorder(Palette::dropWhite14b, 0.5))
               .background(Shape::roundedRect(14).fill(Palette::dropGrey28))
               .shadow(Palette::dropBlack45, 10, 0, 8)
               .frame(132, 99);
  } else {
    slot = View(DropFileIcon{a.file, 84})
               .shadow(Palette::dropBlack45, 6, 0, 6)
               .frame(132, 99);
  }
  if (draggable) {
    // Dragged out, the file is saved where it is let go, not in Halvo Shared. The slot has no
    // click of its own, so any movement of the press starts the drag.
    DropStore* s = store;
    // A copy, because the drag may start after this body has returned and the reference above is
    // gone.
    const DropArrival held = a;
    slot = slot.contentShape(Shape::rect())
               .onDragSource(
                   [s, held, out = ctx.env(facesenv::outboundDrag), types = ctx.env(facesenv::typeIcons)]() -> DropPayload {
                     // The drag is announced before the payload is built, with the pasteboard's
                     // change count at that moment, or 0 where no counter is set.
                     if (out) out->began(out->pasteboardChangeCount ? out->pasteboardChangeCount() : 0);
                     DropPayload payload;
                     // Made when the drag starts, not on each draw, so the icon and the cache path
                     // are worked out just for a real drag.
                     payload.promise = dropArrivalPromise(*s, held, platform::RunLoop::main(), types.get());
                     // Saved only where it is let go outside the program: no window of ours takes it.
                     payload.outsideOnly = true;
                     return payload;
                   },
                   [out = ctx.env(facesenv::outboundDrag)](bool) {
                     // Checked first so that a drag already marked as over is not ended a second
                     // time.
                     if (out && out->running.peek()) out->ended();
                   },
                   kDropSlotDragStartsBeyond)
               .help("Drag " + a.file.name + " out of the notch")
               .id("dropslot");
  }
  std::vector<View> column{
      entering(styled(a.file.name, 16, W::semibold, 1.25, -0.005).lineLimit(1).truncationMode(TruncationMode::middle), 2, frame.arrival)};
  {
    HalvoType t = textStyle(12.5, W::regular, 1.35, 0, Palette::inkSecondary);
    t.numerals = HalvoType::Numerals::tabular;
    column.push_back(entering(halvoType(Text(dropArrivalStatusLine(a, now)), t).lineLimit(2), 3, frame.arrival));
  }
  std::optional<View> actions;
  const HalvoType hint = textStyle(11.5, W::regular, 1.3, 0, Palette::inkTertiary);
  // Both cases fire the same save action. A file saved on the other Mac gets the smaller button
  // with its own title, as saving here is then an extra.
  if (waitsForSave(k) || k == Arrive::savedOnOtherMac) {
    const bool here = k == Arrive::savedOnOtherMac;
    actions = HStack(VAlign::center, 10,
                     {View(peekButton(here ? "Save here too" : "Save", HalvoButton::Kind::primary(),
                                      here ? HalvoButton::Size::small : HalvoButton::Size::regular,
                                      firing(frame.fire, ActivityAction::Plain::saveFile))),
                      halvoType(Text("or drag it out"), hint).lineLimit(1)});
  } else if (k == Arrive::saved || k == Arrive::autoSaved || k == Arrive::saving) {
    // Saving, saved and saved by itself share one row, so it changes its mark and first words but
    // not its shape when the save finishes.
    const auto [lead, folder] = dropSavedFolderParts(a.state, sender);
    // The path never breaks; only the break before the folder's name is left.
    std::string unbroken;
    // Turns each space but the last into a no-break one. "Downloads › Halvo Shared › " can then
    // wrap just before the folder's name. Going byte by byte is fine in UTF-8, where no byte of
    // the arrow equals a space. An empty lead gives an empty string.
    for (std::size_t i = 0; i < lead.size(); ++i)
      unbroken += lead[i] == ' ' && i + 1 < lead.size() ? std::string("\u00A0") : std::string(1, lead[i]);
    TextSpan first(k == Arrive::saving ? "Saving to " : "Saved to ");
    first.color = Palette::dropWhite;
    TextSpan middle(unbroken);
    middle.color = Palette::inkSecondary;
    TextSpan last(folder);
    last.color = Palette::dropWhite;
    last.weight = Font::semibold;
    View mark = k == Arrive::saving ? View(BusySpinner{Palette::ink, 15, true}) : View(CheckDisc{18});
    actions = HStack(VAlign::center, 8,
                     {mark, halvoType(Text(std::vector<TextSpan>{first, middle, last}), textStyle(12.5, W::medium, 1.3))
                                .lineLimit(2)});
  } else if (k == Arrive::failed && a.state.failure) {
    // The failure itself names its remedy. A failed arrival without one gets no action row.
    actions = View(peekButton(a.state.failure->fixTitle(), HalvoButton::Kind::primary(), HalvoButton::Size::small,
                              firing(frame.fire, ActivityAction::Plain::fixFailure)));
  }
  if (actions) {
    // The path row sits right under the status line, while a row with a button gets 7 points of
    // air above it.
    const bool flush = k == Arrive::saved || k == Arrive::autoSaved || k == Arrive::saving;
    column.push_back(entering(actions->padding(Edge::top, flush ? 0 : 7), 4, frame.arrival));
  }
  std::optional<View> footer;
  if (waitsForSave(k)) {
    // Off when there is no store or the sender is no longer a friend.
    bool on = false;
    if (store)
      if (const auto f = store->friendWith(a.fromID)) on = f->alwaysSave;
    auto f = frame.fire;
    const std::string label = "Always save from " + sender;
    // The getter returns the value read for this draw, and a flip goes out as an action instead of
    // being written here. The new setting is seen when the body runs again and reads the friend.
    View pillSwitch = View(HalvoSwitch{Binding<bool>([on] { return on; },
                                                      [f](bool value) {
                                                        if (f) (void)f(ActivityAction::AlwaysSave{value});
                                                      }),
                                        label, HalvoSwitch::Look::settings})
                          .scaleEffect(0.86, UnitPoint::trailing());
    footer = HStack(VAlign::center, 10,
                    {VStack(HAlign::leading, 1,
                            {styled(label, 12.5, W::medium, 1.25).lineLimit(1),
                             styled(dropNextTimeText(sender), 11.5, W::regular, 1.3, 0, Palette::inkSecondary)
                                 .lineLimit(2)
                                 .fixedSize(false, true)}),
                     Spacer(0), pillSwitch})
                 .padding(EdgeInsets{9, 12, 9, 12})
                 .background(Shape::roundedRect(12).fill(Palette::dropWhite07));
  } else if (const auto sentence = dropArrivalSavedSentence(a)) {
    std::vector<View> row{halvoType(Text(*sentence), hint).lineLimit(1).layoutPriority(1), Spacer(0)};
    // Offered just for a file that was saved without a press here; one saved by hand gets Show in
    // Finder alone.
    if (k == Arrive::autoSaved) row.push_back(View(LinkButton{"Move to Trash", std::nullopt, firing(frame.fire, ActivityAction::Plain::trashFile)}).fixedSize());
    row.push_back(View(peekButton("Show in Finder", HalvoButton::Kind::secondary(), HalvoButton::Size::small,
                                  firing(frame.fire, ActivityAction::Plain::revealFile))).fixedSize());
    footer = HStack(VAlign::center, 10, std::move(row));
  } else if (k == Arrive::savedOnOtherMac) {
    footer = halvoType(Text("The Mac that saves files is set in Settings \u203A Drop."), hint).lineLimit(1);
  }
  std::vector<View> content{HStack(VAlign::center, 16,
                                   {slot, VStack(HAlign::leading, 5, std::move(column))
                                              .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))})};
  // The entering steps run on from the name at 2 through the status and the actions to the footer
  // at 5; a new row needs a step that fits its place.
  if (footer) content.push_back(entering(*footer, 5, frame.arrival));
  return VStack(HAlign::center, 0,
                {View(PeekBand{frame.width, frame.housing, frame.arrival, std::nullopt, 1, DropBandWho{lookOf(a), frame.arrival}.views(),
                               {styled(dropArrivalBandText(a.file.kind), 12, W::medium, 1.0, 0, Palette::inkSecondary).lineLimit(1)}}),
                 VStack(HAlign::leading, 14, std::move(content)).padding(EdgeInsets{2, 18, 16, 18})})
      .accessibilityElement(AccessibilityChildren::contain);
}

double DropArrivalPeek::height(const DropArrival& a, const IslandHousing& housing) {
  const Arrive k = a.state.kind;
  double footer = 0;
  if (waitsForSave(k)) footer = 14 + 9 + 12.5 * 1.25 + 1 + 2 * 11.5 * 1.3 + 9;
  else if (k == Arrive::saved || k == Arrive::autoSaved) footer = 14 + 30;
  else if (k == Arrive::savedOnOtherMac) footer = 14 + 11.5 * 1.3;
  // The text column is taken to fit in the slot's 99. With a housing of 32 a saved file needs 32 +
  // 2 + 99 + 44 + 16 = 193. States without a footer, such as saving or failed, add nothing for
  // one.
  return housing.height + 2 + 99 + footer + 16;
}

}  // namespace halvo
