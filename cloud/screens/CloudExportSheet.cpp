/*
 * Draws the sheet for downloading everything, and the notice strip it uses for failures. The body
 * reads the export center's phase, progress, place and parent once, then picks one of two layouts:
 * the start card while the phase is ready or failed, and the running view with its step list in
 * the other phases. Both word a failure through the same notice, whose button goes through one
 * switch to the center or to an optional callback. Start, Resume and the retry actions end in the
 * same startDownloadEverything() call, so the center decides what starting means.
 */
#include "cloud/screens/CloudScreen.hpp"
#include "cloud/CloudExportRecords.hpp"
#include "cloud/CloudText.hpp"
#include "kit/controls/CodesPopButton.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "cloud/screens/CloudPeeks.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// Text takes secondary and icons take quiet; on a row that warns, orange replaces them on the icon
// and the sub-line, while the label and value keep their colours.
const Color secondary = Palette::windowInkSecondary;
const Color quiet = Palette::inkSecondary;
const Color orange = Palette::orange;

View small(std::string title, HalvoButton::Kind kind, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.size = HalvoButton::Size::small;
  b.action = std::move(action);
  return View(std::move(b)).fixedSize();
}

// "12,345" in en_US grouping.
std::string grouped(std::int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, this one included, are a multiple of
    // three. 1234567 gets one at i = 1 (6 left) and i = 4 (3 left): 1,234,567. Without i > 0,
    // 123456 would start with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  // The sign comes back last, so it is never counted as a digit: -123 stays "-123".
  return n < 0 ? "-" + out : out;
}

// The tile is hidden from accessibility, so the title and detail must say all that the glyph
// means. Both texts are fixed in height only: they wrap to the width they get and then take the
// lines they need.
View header(Glyph glyph, const std::string& title, const std::string& detail) {
  View tile = glyphs::view(glyph, 13.3 * glyphs::sizeFactor(glyph), Font::medium, 19)
                  .foregroundColor(glyph == Glyph::check ? Color(Palette::green) : Color(Palette::ink))
                  .frame(19, 19)
                  .accessibilityHidden()
                  .frame(40, 40)
                  .background(Shape::roundedRect(10).fill(Palette::grey58));
  return HStack(VAlign::center, 12,
                {tile, VStack(HAlign::leading, 2, {plainText(title, 15, Font::semibold, Palette::ink).fixedSize(false, true), plainText(detail, 12, Font::regular, secondary).fixedSize(false, true)})
                           .layoutPriority(1)});
}

// One line of the start view's card: icon, label, value, optional sub-line, trailing.
View factRow(View icon, const std::string& label, const std::string& value, std::optional<std::string> sub, bool warns,
             std::optional<View> trailing) {
  std::vector<View> texts{plainText(label, 11.5, Font::regular, secondary).fixedSize(false, true), plainText(value, 13, Font::regular, Palette::windowInk).fixedSize(false, true)};
  if (sub) texts.push_back(plainText(*sub, 11.5, Font::regular, warns ? orange : secondary).fixedSize(false, true));
  // The icon sits in a 22-point column whatever its own width, so the labels of stacked rows line
  // up.
  std::vector<View> line{icon.foregroundColor(warns ? orange : quiet).frame(15, 15).frame(22, std::nullopt),
                         VStack(HAlign::leading, 1, std::move(texts)).layoutPriority(1), Spacer()};
  if (trailing) line.push_back(*trailing);
  return HStack(VAlign::center, 10, std::move(line)).padding(EdgeInsets{10, 14, 10, 14});
}

}  // namespace

// The sentence has layout priority and wraps, so a long one makes the strip taller. The notice
// decides nothing itself: act is handed to the button as it came.
View CloudPlanNotice::body(Ctx&) const {
  return HStack(VAlign::center, 8,
                {glyphs::view(Glyph::info, 9.8, Font::medium, 14).foregroundColor(quiet).frame(14, 14).accessibilityHidden(),
                 plainText(sentence, 11.5, Font::regular, Palette::ink).fixedSize(false, true).layoutPriority(1), Spacer(),
                 View(CodesPopButton{action, std::nullopt, std::nullopt, act})})
      .padding(EdgeInsets{10, 14, 10, 14})
      .background(Shape::roundedRect(12).fill(Palette::settingsGrey42));
}

// Unknown facts give no line at all, so the row shows no sub-line instead of a false zero. The
// startup disk is worded as This Mac, another volume by its name.
std::optional<std::string> CloudExportSheet::roomLine(const std::optional<CloudRoomFacts>& room) {
  if (!room) return std::nullopt;
  return (room->startup ? std::string("This Mac") : room->volume) + " has " + formatByteCount(room->free) + " free";
}

// A pause reads as stopped only if its failure carries the stopped flag. A run paused by another
// failure keeps the title "Downloading everything", and the notice in the body gives the reason.
std::pair<std::string, Glyph> CloudExportSheet::progressTitle(const CloudExportCenter::Phase& phase, const std::string& place) {
  using P = CloudExportCenter::Phase::Case;
  if (phase.kind == P::done) return {"Everything is in " + place, Glyph::check};
  if (phase.kind == P::paused && phase.failure && phase.failure->stopped) return {"Download everything is stopped", Glyph::save};
  return {"Downloading everything", Glyph::save};
}

View CloudExportSheet::body(Ctx&) const {
  using P = CloudExportCenter::Phase::Case;
  using A = CloudExportFailure::Action;
  CloudExportCenter* c = center;
  // Read once here, so the whole sheet is drawn from one set of values.
  const auto phase = c->phase.get();
  const auto progress = c->progress.get();
  const std::string place = c->place.get();
  const auto parent = c->parent.get();
  // The account stays empty while there is no me callback or it has no answer. Then the cost is
  // empty too, the amount row says Halvo is still reading, and Start is disabled.
  const std::optional<CloudWire::Me> account = me ? me() : std::nullopt;
  const std::int64_t now = nowMs ? nowMs() : 0;
  const std::optional<CloudExportCost> cost =
      account ? std::optional<CloudExportCost>(exportCost(*account, now, timeZone)) : std::nullopt;
  // Without an onClose the sheet hides itself through the center's sheetShown flag. Closing sends
  // nothing to the engine, which is why Hide can use the same closure during a run.
  auto close = onClose ? onClose : std::function<void()>([c] { c->sheetShown.set(false); });
  auto toCloud = openCloudSettings, toUs = writeToUs;
  auto show = showFolder;
  // The buttons call this after the body has returned, so it holds copies of the callbacks and the
  // folder, and the bare center pointer, which must outlive them. A callback that is not set makes
  // its action do nothing. Freeing space opens the folder that was the parent when the sheet was
  // drawn.
  auto runFailure = [c, toCloud, toUs, show, parent](const CloudExportFailure& failure) {
    switch (failure.action) {
      case A::chooseFolder: c->chooseFolder(); break;
      case A::tryNow:
      case A::tryAgain: c->startDownloadEverything(); break;
      case A::useRecoveryKey:
        if (toCloud) toCloud();
        break;
      case A::writeToUs:
        if (toUs) toUs();
        break;
      case A::freeSpace:
        if (show) show(parent);
        break;
    }
  };
  auto notice = [runFailure](const CloudExportFailure& failure) {
    return View(CloudPlanNotice{failure.sentence, failure.actionTitle, [runFailure, failure] { runFailure(failure); }});
  };

  std::vector<View> column;
  if (phase.kind == P::ready || phase.kind == P::failed) {
    column.push_back(header(Glyph::save, "Download everything",
                            "Every kept file, decrypted on this Mac, in one folder. Everything stays in Cloud too."));
    // Too little room holds Start back and shows first; a failed run's own failure (a
    // folder that could not be written too) only shows, and Start may try again.
    const std::optional<CloudExportFailure> room = c->roomFailure();
    const std::string much = account ? formatByteCount(account->usage.keptBytes) + " \u00B7 " + grouped(account->usage.files) + " files"
                                     : std::string("Halvo is reading what you keep");
    const Glyph costGlyph = cost && cost->counts ? Glyph::info : Glyph::check;
    View costIcon = glyphs::view(costGlyph, 10.5 * glyphs::sizeFactor(costGlyph), Font::medium, 15);
    // The disk row warns as soon as the center reports too little room; the cost row warns when
    // the download counts toward the month's reading. An empty cost note gives no sub-line.
    std::vector<View> rows{
        factRow(glyphs::view(Glyph::finder, 11.55, Font::medium, 15), "Where", place + " \u203A " + c->nextFolderName(),
                std::nullopt, false, View(CodesPopButton{"Change\u2026", std::nullopt, std::nullopt, [c] { c->chooseFolder(); }})),
        factRow(glyphs::view(Glyph::disk, 10.5, Font::medium, 15), "How much", much, roomLine(roomFacts(parent)),
                room.has_value(), std::nullopt),
        factRow(costIcon, "Cost", cost ? cost->line : std::string(), cost && !cost->note.empty() ? std::optional(cost->note) : std::nullopt,
                cost && cost->counts, std::nullopt)};
    column.push_back(VStack(HAlign::leading, 0, std::move(rows)).background(Shape::roundedRect(12).fill(Palette::settingsGrey42)));
    if (room) column.push_back(notice(*room));
    else if (phase.kind == P::failed && phase.failure) column.push_back(notice(*phase.failure));
    column.push_back(HStack(VAlign::center, 8,
                            {plainText("Names and contents are decrypted on this Mac.", 11.5, Font::regular, secondary).fixedSize(false, true).layoutPriority(1), Spacer(),
                             small("Cancel", HalvoButton::Kind::secondary(), close),
                             small("Start", HalvoButton::Kind::primary(), [c] { c->startDownloadEverything(); })
                                 .disabled(room.has_value() || !account)}));
  } else {
    const auto [title, glyph] = progressTitle(phase, place);
    // Once a run reports progress, the line names the place and folder of that run; before that it
    // names the folder the center would make next.
    std::string detail = progress ? progress->place + " \u203A " + progress->folderName : place + " \u203A " + c->nextFolderName();
    const bool stopped = phase.kind == P::paused && phase.failure && phase.failure->stopped;
    // The byte count waits for the first byte, so a run that has just begun shows no zero. A
    // stopped run shows its count even at 0, and a finished one shows none.
    if (progress && phase.kind != P::done && (stopped || progress->bytes >= 1)) {
      detail += " \u00B7 ";
      detail += formatByteCount(progress->bytes);
    }
    column.push_back(header(glyph, title, detail));
    // The notch's own step list: each step's row with its bar and its sub-line.
    if (progress) column.push_back(View(CloudStageList{cloudExportSteps(*progress)}));
    std::string note;
    std::vector<View> buttons;
    // A stopped run gets Resume in the footer. After another failure there is no Resume: the
    // notice carries the way on in its own button, so the two never stand together.
    if (phase.kind == P::paused) {
      if (phase.failure && !phase.failure->stopped) column.push_back(notice(*phase.failure));
      note = "What's already in " + place + " stays there.";
      buttons.push_back(small("Close", HalvoButton::Kind::secondary(), close));
      if (stopped) buttons.push_back(small("Resume", HalvoButton::Kind::primary(), [c] { c->startDownloadEverything(); }));
    } else if (phase.kind == P::done) {
      note = cost && cost->counts ? "It counted toward Read this month." : "Free: it didn't count toward Read this month.";
      buttons.push_back(small("Close", HalvoButton::Kind::secondary(), close));
      buttons.push_back(small("Show in Finder", HalvoButton::Kind::primary(), [c] { c->revealInFinder(); }));
    } else {
      note = "Hide it and it keeps going: the notch shows how far.";
      // Stop is offered only in the down stage. The engine is asked for when the button is
      // pressed, not when it is drawn, because it may be null by then.
      if (progress && progress->stage == CloudExportProgress::Stage::down)
        buttons.push_back(small("Stop", HalvoButton::Kind::secondary(), [c] {
          if (c->engine()) c->engine()->stop();
        }));
      buttons.push_back(small("Hide", HalvoButton::Kind::secondary(), close));
    }
    // Built after the branches, because each phase brings its own note and one or two buttons. The
    // spacer pushes the buttons to the trailing edge.
    std::vector<View> footer{plainText(note, 11.5, Font::regular, secondary).fixedSize(false, true).layoutPriority(1), Spacer()};
    for (auto& b : buttons) footer.push_back(std::move(b));
    column.push_back(HStack(VAlign::center, 8, std::move(footer)));
  }
  return VStack(HAlign::leading, 14, std::move(column))
      .padding(20)
      .frame(width, std::nullopt, Alignment::topLeading())
      .background(Shape::rect().fill(Palette::settingsGrey30))
      .id("cloud.export.sheet");
}

}  // namespace halvo
