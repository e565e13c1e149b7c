/*
 * Draws one note from the notes store as a card. A drawing reads the list once: its length goes to
 * the heading, and latestWrittenNote picks the note shown. Title and joined preview then fill the
 * column, with the preview's inline Markdown turned into text spans. Without a note the card takes
 * an empty or failed state, laid out by size.
 */
#include "widgets/planner/NotesWidget.hpp"

#include "features/notes/NoteParts.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {

View heading(long long count) {
  // A count of zero leaves the number out, so an empty card's heading is the label alone.
  std::vector<View> row{View(WidgetLabel{"Notes", Glyph::note}), Spacer(0)};
  if (count > 0)
    row.push_back(textStyle(11, W::semibold, 1.0, 0, Palette::inkTertiary)
                      .apply(Text(std::to_string(count)))
                      .accessibilityLabel(NotesReading::countLabel(count)));
  return HStack(VAlign::center, 5, std::move(row)).padding(Edge::top, 1.34).frame(std::nullopt, 16.9, Alignment::top());
}
}  // namespace

std::string NotesReading::countLabel(long long count) { return count == 1 ? "1 note" : std::to_string(count) + " notes"; }

View NotesWidget::body(Ctx& ctx) const {
  auto services = ctx.env(widgetenv::services);
  // Missing services, feeds or store all end as a null store, which reads as no notes and no
  // failure.
  auto store = services && services->feeds ? services->feeds->notes : nullptr;
  const auto notes = store ? store->notes.get() : std::vector<QuickNotesStore::Note>{};
  const auto count = static_cast<long long>(notes.size());
  const auto note = latestWrittenNote(notes);
  if (!note) {
    SurfaceState empty{SurfaceState::Kind::empty, Glyph::note, "A quick thought lands here.", std::nullopt};
    // A file that could not be read or was set aside; unsaved changes show as empty here.
    if (const auto failure = store ? store->failure.get() : std::nullopt;
        failure && failure->kind != QuickNotesStore::Failure::Kind::unsaved)
      empty = SurfaceState{SurfaceState::Kind::failed, Glyph::failed, plainLine(failure->surface.sentence, 300), std::nullopt};
    // The tile carries its own label; the larger sizes use heading() and pass the state view none,
    // so the label is drawn once.
    if (size == WidgetSize::small) return View(SurfaceStateView{empty, SurfaceStateView::Layout::tile, WidgetLabel{"Notes", Glyph::note}});
    return VStack(HAlign::center, 0,
                  {heading(count), View(SurfaceStateView{empty, SurfaceStateView::Layout::compact, std::nullopt})
                                       .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))})
        .padding(12);
  }
  std::string joined;
  for (const auto& l : NoteParts::previewLines(note->text, NotesReading::kLines)) {
    // The dot goes in only once there is text before it: "milk" and "eggs" become "milk · eggs".
    if (!joined.empty()) joined += " \u00B7 ";
    joined += plainLine(l);
  }
  std::vector<View> column{heading(count),
                           textStyle(13, W::semibold, 1.2, 0, Palette::ink)
                               .apply(Text(plainLine(NoteParts::displayTitle(note->text))))
                               .lineLimit(1)
                               .truncationMode(TruncationMode::tail)
                               .padding(EdgeInsets{8, 0, 4, 0})};
  if (!joined.empty()) {
    // The lines' inline Markdown drawn as runs: strong, emphasis, code and struck.
    const HalvoType style = textStyle(11.5, W::regular, 1.35, 0, Palette::inkSecondary);
    const ui::Font base = style.font();
    std::vector<TextSpan> spans;
    for (const auto& run : inlineRuns(joined)) {
      TextSpan span(run.text);
      // Plain runs keep no font of their own and take the one given by style.apply below.
      if (run.emphasis || run.code) {
        // A copy of the base font keeps its size; a run that is both emphasis and code comes out
        // italic and mono.
        ui::Font f = base;
        f.italic = run.emphasis;
        if (run.code) f.design = ui::Font::Design::mono;
        span.font = f;
      }
      if (run.strong) span.weight = Font::bold;
      if (run.struck) span.strikethrough = Color(Palette::inkSecondary);
      spans.push_back(std::move(span));
    }
    // However many lines were joined, at most three wrapped lines are drawn.
    column.push_back(style.apply(Text(std::move(spans))).lineLimit(3).fixedSize(false, true));
  }
  return VStack(HAlign::leading, 0, std::move(column))
      .padding(12)
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
      .accessibilityElement(AccessibilityChildren::combine);
}

}  // namespace halvo
