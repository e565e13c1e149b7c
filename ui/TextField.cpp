// Text fields and scroll views.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/Pasteboard.hpp"
#include "ui/Controls.hpp"
#include "ui/EditMenu.hpp"
#include "ui/FieldPlaceholder.hpp"
#include "ui/Shape.hpp"
#include "ui/detail/HostCore.hpp"
#include "ui/detail/Impls.hpp"

namespace halvo::ui {
namespace detail {

namespace {

// Every editor paints its selection in this one ink, the stand-in for the system's
// selected-text colour: with no platform text view here, nothing else can write a
// selection colour, so the kit's fields have none to put back.
constexpr Color selectionInk{0.25, 0.5, 1.0, 0.45};

std::size_t nextChar(const std::string& s, std::size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}
std::size_t prevChar(const std::string& s, std::size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}
std::size_t charCount(const std::string& s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i = nextChar(s, i)) ++n;
  return n;
}

struct FieldState {
  std::size_t caret = 0, anchor = 0;
  struct Step {
    std::string text;
    std::size_t caret;
  };
  std::vector<Step> undo, redo;
  std::string last;  // the text as the field last saw it
  bool seen = false;
  int caretSerial = 0;  // the owner's caret request last applied
};

// What an editor's lines were last drawn with, for placing a press in them.
struct EditorDrawn {
  Font font;
  std::shared_ptr<const EditorDecor> decor;
};

// A press that moves this far, in points, selects instead of placing the caret.
constexpr double kEditorDragStart = 2;

}  // namespace

// One line of an editor with its decor, offsets from the line's start. Equal lines (same
// characters, inks and piece looks) keep what they drew: a keystroke rebuilds its own line.
struct DecoratedLine {
  struct Piece {
    std::size_t from = 0, to = 0;
    double width = 0;
    std::string look;
    std::function<View()> view;
    bool operator==(const Piece& o) const { return from == o.from && to == o.to && width == o.width && look == o.look; }
  };
  struct Ink {
    std::size_t from = 0, to = 0;
    Color color;
    std::optional<Color> toward;
    double phase = 1;
    std::optional<Animation> animation;
    int generation = 0;
    bool operator==(const Ink&) const = default;
  };
  // A fading ink's run: its phase animates, each frame drawing the blend at that phase.
  struct InkFade {
    Color color, toward;
    double phase = 1;
    bool operator==(const InkFade&) const = default;
    void animatableData(std::vector<double>& out) const { out.push_back(phase); }
    void setAnimatableData(const std::vector<double>& in) {
      if (!in.empty()) phase = in.front();
    }
    View body(Ctx&, View content) const {
      const auto ink = EditorDecor::Ink{0, 0, color, toward, phase}.at(phase);
      return ink ? content.foregroundColor(*ink) : content;
    }
  };
  // The caret, on the line that holds it: in the text run [runFrom, runTo) that `lead`
  // points of the line come before, `offset` bytes into it.
  struct Caret {
    std::size_t runFrom = 0, runTo = 0, offset = 0;
    double lead = 0;
    Font font;
    Color color;
    bool operator==(const Caret&) const = default;
  };
  // The selected bytes of the line; `to` past the text: its line break is selected too.
  struct Selected {
    std::size_t from = 0, to = 0;
    Font font;
    bool operator==(const Selected&) const = default;
  };
  std::string text;
  std::vector<Piece> pieces;
  std::vector<Ink> inks;
  double lineH = 0;
  std::optional<Caret> caret;
  std::optional<Selected> selected;
  bool operator==(const DecoratedLine&) const = default;

  View body(Ctx&) const {
    View shown = selected ? content().background(selectionMarks(*selected)) : content();
    if (!caret) return shown;
    View mark = View(caret->color).frame(1.5, lineH).id(editorCaretId()).allowsHitTesting(false);
    return ui::Layout(CaretPlacement{text.substr(caret->runFrom, caret->runTo - caret->runFrom), *caret},
                  {std::move(shown), std::move(mark)});
  }

 private:
  // The selection over the line's wrapped rows: from its start to the row's end, whole
  // rows between, and the last row up to its end.
  View selectionMarks(const Selected& sel) const {
    return Canvas([t = text, sel, h = lineH](GraphicsContext& g, Size s) {
                const bool pastEnd = sel.to > t.size();
                const Point p0 = cursorInText(t, sel.font, std::min(sel.from, t.size()), s.width);
                const Point p1 = cursorInText(t, sel.font, std::min(sel.to, t.size()), s.width);
                const double x1 = pastEnd ? s.width : p1.x;
                Path marks;
                if (p1.y <= p0.y) {
                  marks.addRect(Rect{p0.x, p0.y, std::max(0.0, x1 - p0.x), h});
                } else {
                  marks.addRect(Rect{p0.x, p0.y, std::max(0.0, s.width - p0.x), h});
                  if (p1.y > p0.y + h) marks.addRect(Rect{0, p0.y + h, s.width, p1.y - p0.y - h});
                  marks.addRect(Rect{0, p1.y, std::max(0.0, x1), h});
                }
                g.fill(marks, selectionInk);
              })
        .allowsHitTesting(false);
  }

  // The line as drawn, and the caret where the line's own wrapping puts that offset: a
  // long line wraps at the editor's width, so its unwrapped width is not where typing goes.
  struct CaretPlacement {
    std::string run;
    Caret caret;
    Size sizeThatFits(ProposedSize p, const LayoutSubviews& subviews) const { return subviews.front().sizeThatFits(p); }
    void placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& subviews) const {
      subviews.front().place(bounds.origin, UnitPoint::topLeading(), ProposedSize::of(bounds.size));
      const Point at = cursorInText(run, caret.font, caret.offset, bounds.width() - caret.lead);
      subviews.back().place(Point{bounds.minX() + caret.lead + at.x, bounds.minY() + at.y}, UnitPoint::topLeading(),
                            ProposedSize{});
    }
  };

  View content() const {
    auto inkAt = [&](std::size_t at) -> const Ink* {
      for (const auto& i : inks)
        if (at >= i.from && at < i.to) return &i;
      return nullptr;
    };
    // A run with a fading ink keeps one shape at every phase, so a new phase animates.
    auto run = [&](std::size_t from, std::size_t to) {
      View t = Text(text.substr(from, to - from));
      const Ink* ink = inkAt(from);
      if (!ink) return t;
      if (ink->toward)
        return t.modifier(InkFade{ink->color, *ink->toward, ink->phase})
            .animation(ink->animation, ink->phase)
            .id(ViewId(ink->generation));
      return t.foregroundColor(ink->color);
    };
    auto still = [](const Ink& i) { return EditorDecor::Ink{i.from, i.to, i.color, i.toward, i.phase}.at(i.phase); };
    if (pieces.empty() && inks.empty()) return text.empty() ? Text(" ") : Text(text);
    if (pieces.empty() && !text.empty()) {
      // One text of inked runs, so the line still wraps as one.
      std::optional<Text> joined;
      auto add = [&](std::size_t from, std::size_t to, std::optional<Color> ink) {
        if (from >= to) return;
        Text t(text.substr(from, to - from));
        if (ink) t = t.foregroundColor(*ink);
        joined = joined ? *joined + t : t;
      };
      std::size_t at = 0;
      for (const auto& i : inks) {
        if (i.from < at || i.from >= text.size()) continue;
        add(at, i.from, std::nullopt);
        add(i.from, std::min(i.to, text.size()), still(i));
        at = std::min(i.to, text.size());
      }
      add(at, text.size(), std::nullopt);
      return *joined;
    }
    std::vector<View> parts;
    std::size_t at = 0;
    for (const auto& p : pieces) {
      if (p.from > at) parts.push_back(run(at, p.from));
      parts.push_back((p.view ? p.view() : View(EmptyView())).frame(p.width, lineH));
      at = p.to;
    }
    if (parts.empty()) return text.empty() ? Text(" ") : run(0, text.size());
    if (text.size() > at) parts.push_back(run(at, text.size()));
    return HStack(VAlign::center, 0, std::move(parts));
  }
};

// A run of an editor's lines: a keystroke rebuilds and lays out its own run again, the
// others stand as they were.
struct LineBlock {
  static constexpr std::size_t kLines = 32;  // lines a run holds
  std::vector<DecoratedLine> lines;
  double spacing = 0;
  bool operator==(const LineBlock&) const = default;
  View body(Ctx&) const {
    std::vector<View> views;
    views.reserve(lines.size());
    for (const auto& l : lines) views.push_back(View(l).id(ViewId(views.size())));
    return VStack(HAlign::leading, spacing, std::move(views));
  }
};

// Where a point in an editor falls in its text: the lines stacked as drawn, each wrapped
// at the editor's width.
std::size_t editorOffsetAt(const std::string& value, const Font& font, Point at, double width) {
  std::size_t start = 0;
  double top = 0;
  for (;;) {
    const auto brk = nextLineBreak(value, start);
    const std::size_t end = brk ? brk->at : value.size();
    const std::string_view line(value.data() + start, end - start);
    const double h = TextMeasure::size(line.empty() ? std::string_view(" ") : line, font, width).height;
    if (at.y < top + h || !brk)
      return start + (line.empty() ? 0 : offsetInText(line, font, Point{at.x, std::max(0.0, at.y - top)}, width));
    top += h + font.lineSpacing;
    start = brk->end;
  }
}

// The same for an editor whose lines carry decor, as `decoratedLine` lays them out: a piece
// stands for its bytes at its own width, one line high, and a press on it puts the caret
// after the bytes it hides; the text after it wraps in the width left.
std::size_t decoratedOffsetAt(const std::string& value, const EditorDecor& decor, const Font& font, Point at,
                              double width) {
  if (decor.pieces.empty()) return editorOffsetAt(value, font, at, width);
  const double lineH = TextMeasure::lineHeight(font);
  std::size_t start = 0;
  double top = 0;
  for (;;) {
    const auto brk = nextLineBreak(value, start);
    const std::size_t end = brk ? brk->at : value.size();
    // The line's pieces in order, as decoratedLine takes them.
    std::vector<const EditorDecor::Piece*> pieces;
    std::size_t taken = start;
    for (const auto& p : decor.pieces)
      if (p.from >= taken && p.to <= end && p.from < p.to) {
        pieces.push_back(&p);
        taken = p.to;
      }
    const std::string_view line(value.data() + start, end - start);
    double h = 0;
    if (pieces.empty()) {
      h = TextMeasure::size(line.empty() ? std::string_view(" ") : line, font, width).height;
    } else {
      // The last run wraps in what the pieces and runs before it leave.
      double lead = 0;
      std::size_t from = start;
      for (const auto* p : pieces) {
        lead += TextMeasure::runWidth(value.substr(from, p->from - from), font) + p->width;
        from = p->to;
      }
      h = lineH;
      if (from < end)
        h = std::max(h, TextMeasure::size(line.substr(from - start), font, std::max(1.0, width - lead)).height);
    }
    if (at.y < top + h || !brk) {
      if (pieces.empty())
        return start + (line.empty() ? 0 : offsetInText(line, font, Point{at.x, std::max(0.0, at.y - top)}, width));
      double x = 0;
      std::size_t from = start;
      const double y = std::max(0.0, at.y - top);
      for (std::size_t k = 0; k <= pieces.size(); ++k) {
        const std::size_t runEnd = k < pieces.size() ? pieces[k]->from : end;
        if (runEnd > from) {
          const std::string_view run(value.data() + from, runEnd - from);
          const double w = TextMeasure::runWidth(run, font);
          if (k == pieces.size() || at.x < x + w)
            return from + offsetInText(run, font, Point{at.x - x, k == pieces.size() ? y : 0}, std::max(1.0, width - x));
          x += w;
        }
        if (k == pieces.size()) break;
        if (at.x < x + pieces[k]->width) return pieces[k]->to;
        x += pieces[k]->width;
        from = pieces[k]->to;
      }
      return end;
    }
    top += h + font.lineSpacing;
    start = brk->end;
  }
}

// An editor's edits for the views inside it; does nothing once the editor is gone.
class FieldEdits final : public EditorEdits {
 public:
  FieldEdits(Node* node, std::weak_ptr<bool> alive) : node_(node), alive_(std::move(alive)) {}
  void replace(std::size_t from, std::size_t to, const std::string& text) const override;

 private:
  Node* node_;
  std::weak_ptr<bool> alive_;
};

class TextFieldImpl final : public ViewImpl {
 public:
  static constexpr Tag kTag = Tag::textField;
  TextFieldImpl() : ViewImpl(kTag) {}
  Binding<std::string> text;
  std::string placeholder;
  TextFieldOptions options;
  bool multiline = false;
  std::function<bool(const KeyEvent&, EditorAccess&)> keyHook;

  void build(Node& n, BuildCtx& ctx) const override {
    buildBody(n, ctx, [&](Ctx& cx) { return content(n, cx); });
  }
  bool hitTest(const Node& n, Point p) const override {
    return p.x >= 0 && p.y >= 0 && p.x < n.aw.value && p.y < n.ah.value;
  }

  View content(Node& n, Ctx& cx) const {
    auto& st = n.slot<FieldState>("field");
    std::string value = text.get();
    if (!st.seen || value != st.last) {
      // Changed from outside: text appended keeps the selection. Anything else puts a
      // field's caret at the end; an editor keeps its selection, cut to the new text.
      bool appended = st.seen && value.size() >= st.last.size() && value.compare(0, st.last.size(), st.last) == 0;
      bool wasSeen = st.seen;
      st.seen = true;
      st.last = value;
      // The undo steps are whole texts of before the owner's change: undoing one would
      // put the old text back over the new. The owner's change starts a fresh history.
      if (wasSeen) {
        st.undo.clear();
        st.redo.clear();
      }
      if (!appended && multiline && wasSeen) {
        std::size_t lo = std::min(st.caret, st.anchor), len = std::max(st.caret, st.anchor) - lo;
        lo = std::min(lo, value.size());
        len = std::min(value.size() - lo, len);
        while (lo > 0 && lo < value.size() && (static_cast<unsigned char>(value[lo]) & 0xC0) == 0x80) --lo;
        st.anchor = lo;
        st.caret = lo + len;
        while (st.caret < value.size() && (static_cast<unsigned char>(value[st.caret]) & 0xC0) == 0x80) ++st.caret;
      } else if (!appended) {
        st.caret = st.anchor = value.size();
      }
    }
    if (const auto& ask = options.caretRequest; ask && ask->serial != st.caretSerial) {
      st.caretSerial = ask->serial;
      std::size_t at = std::min(ask->at, value.size());
      while (at > 0 && at < value.size() && (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80) --at;
      st.caret = st.anchor = at;
    }
    st.caret = std::min(st.caret, value.size());
    st.anchor = std::min(st.anchor, value.size());
    Font font = cx.env(Keys::font);
    Color fg = cx.env(Keys::foreground);
    bool focused = isFocused(n);
    std::string shown = options.secure ? bullets(charCount(value)) : value;
    auto shownOffset = [&](std::size_t byte) {
      return options.secure ? charCount(value.substr(0, byte)) * std::string("\u2022").size() : byte;
    };
    double lineH = TextMeasure::lineHeight(font);
    // The placeholder in its own font when one is set, else in the field's.
    Text prompt = Text(placeholder).foregroundColor(options.placeholderColor.value_or(fg.opacity(0.4)));
    if (const auto& promptFont = cx.env(env::placeholderFont)) prompt = prompt.font(*promptFont);
    if (multiline) {
      // Worked out once per change: the lines, the caret and a press's place all use it.
      auto& drawn = n.slot<EditorDrawn>("drawn");
      drawn.font = font;
      drawn.decor = std::make_shared<const EditorDecor>(options.decor && !value.empty() ? options.decor(value)
                                                                                         : EditorDecor{});
      View shownText = editorContent(st, value, *drawn.decor, font, fg, focused, lineH, prompt);
      if (!options.readOnly) {
        auto& edits = n.slot<std::shared_ptr<const EditorEdits>>("edits");
        if (!edits) {
          auto& alive = n.slot<std::shared_ptr<bool>>("editsAlive");
          alive = std::make_shared<bool>(true);
          edits = std::make_shared<const FieldEdits>(&n, alive);
        }
        // A drag selects from where it began to where the pointer is, whole markers kept
        // (a press alone places the caret: pressInEditor).
        Node* node = &n;
        auto select = [node](const DragValue& d) {
          auto* f = static_cast<const TextFieldImpl*>(node->view.get());
          auto& s = node->slot<FieldState>("field");
          const auto& g = node->slot<EditorDrawn>("drawn");
          const std::string v = f->text.get();
          const double w = node->frame.width();
          const EditorDecor none;
          const EditorDecor& decor = g.decor ? *g.decor : none;
          s.anchor = std::min(decoratedOffsetAt(v, decor, g.font, d.startLocation, w), v.size());
          s.caret = std::min(decoratedOffsetAt(v, decor, g.font, d.location, w), v.size());
          if (f->options.keepSelection) {
            const auto [anchor, caret] = f->options.keepSelection(v, s.anchor, s.caret, std::nullopt);
            s.anchor = std::min(anchor, v.size());
            s.caret = std::min(caret, v.size());
          }
          if (node->host->focused() != node) node->host->setFocus(node);
          node->host->invalidate(node);
        };
        return shownText.env(env::editorEdits, edits)
            .contentShape(Shape::rect())
            .onDrag(DragGesture{.minimumDistance = kEditorDragStart, .onChanged = select, .onEnded = select});
      }
      // Selectable text: a drag selects from where it began to where the pointer is.
      Node* node = &n;
      auto select = [node, font](const DragValue& d) {
        auto* f = static_cast<const TextFieldImpl*>(node->view.get());
        auto& s = node->slot<FieldState>("field");
        const std::string v = f->text.get();
        const double w = node->frame.width();
        s.anchor = editorOffsetAt(v, font, d.startLocation, w);
        s.caret = editorOffsetAt(v, font, d.location, w);
        if (node->host->focused() != node) node->host->setFocus(node);
        node->host->invalidate(node);
      };
      return shownText.contentShape(Shape::rect())
          .onDrag(DragGesture{.minimumDistance = 2, .onChanged = select, .onEnded = select});
    }
    double caretX = TextMeasure::runWidth(shown.substr(0, shownOffset(st.caret)), font);
    std::vector<View> layers;
    if (focused && st.caret != st.anchor) {
      std::size_t a = std::min(st.caret, st.anchor), b = std::max(st.caret, st.anchor);
      double x0 = TextMeasure::runWidth(shown.substr(0, shownOffset(a)), font);
      double x1 = TextMeasure::runWidth(shown.substr(0, shownOffset(b)), font);
      layers.push_back(View(selectionInk).frame(x1 - x0, lineH).offset(x0, 0));
    }
    if (shown.empty())
      layers.push_back(prompt.lineLimit(1));
    else
      layers.push_back(Text(shown).lineLimit(1).fixedSize());
    if (focused && !options.readOnly)
      layers.push_back(View(options.caretColor.value_or(fg)).frame(1.5, lineH).offset(caretX, 0));
    // Keep the caret in view when the text is longer than the field.
    double width = n.frame.width();
    double shift = width > 0 && caretX > width - 2 ? caretX - width + 2 : 0;
    // A text that fits stands where the alignment says; a longer one scrolls from the leading edge.
    const double caretW = 1.5;
    const double textW = TextMeasure::runWidth(shown.empty() ? placeholder : shown, font) + caretW;
    HAlign along = HAlign::leading;
    if (shift == 0 && (width <= 0 || textW <= width)) {
      const TextAlignment a = cx.env(Keys::textAlignment);
      along = a == TextAlignment::trailing ? HAlign::trailing : a == TextAlignment::center ? HAlign::center : HAlign::leading;
    }
    View line = ZStack(Alignment::leading(), layers).offset(-shift, 0);
    // Room for the caret after the last character at the trailing edge.
    if (along == HAlign::trailing) line = line.padding(Edge::trailing, caretW);
    return line
        // As wide as offered even when the text is longer: the rest is scrolled and clipped.
        .frame(FrameSpec().minWidth(0).maxWidth(infinity).minHeight(lineH).alignment(Alignment{along, VAlign::center}))
        .clipped();
  }

  // Lines wrap at the width; the caret sits after the prefix of its own line.
  // Where the lines' walk through the decor stands: with pieces and inks in text order,
  // each line looks only at those from its own start on, not at every one of a long note.
  struct DecorCursor {
    bool ordered = false;
    std::size_t piece = 0, ink = 0;
    explicit DecorCursor(const EditorDecor& d)
        : ordered(std::is_sorted(d.pieces.begin(), d.pieces.end(), [](const auto& a, const auto& b) { return a.from < b.from; }) &&
                  std::all_of(d.pieces.begin(), d.pieces.end(), [](const auto& p) { return p.from <= p.to; }) &&
                  std::adjacent_find(d.inks.begin(), d.inks.end(), [](const auto& a, const auto& b) {
                    return b.from < a.from || b.to < a.to;
                  }) == d.inks.end()) {}
  };
  static DecoratedLine decoratedLine(const std::string& value, std::size_t start, std::size_t end,
                                     const EditorDecor& decor, double lineH, DecorCursor& cur) {
    DecoratedLine line;
    line.text = value.substr(start, end - start);
    line.lineH = lineH;
    // Inks and pieces that end before this line cannot reach it or a later one.
    if (cur.ordered) {
      while (cur.ink < decor.inks.size() && decor.inks[cur.ink].to <= start) ++cur.ink;
      while (cur.piece < decor.pieces.size() && decor.pieces[cur.piece].from < start) ++cur.piece;
    }
    for (std::size_t k = cur.ordered ? cur.ink : 0; k < decor.inks.size(); ++k) {
      const auto& i = decor.inks[k];
      if (cur.ordered && i.from >= end) break;
      if (i.to > start && i.from < end)
        line.inks.push_back(
            {std::max(i.from, start) - start, std::min(i.to, end) - start, i.color, i.toward, i.phase, i.animation, i.generation});
    }
    std::size_t at = start;
    for (std::size_t k = cur.ordered ? cur.piece : 0; k < decor.pieces.size(); ++k) {
      const auto& p = decor.pieces[k];
      if (cur.ordered && p.from > end) break;
      if (p.from < start || p.to > end || p.from < at) continue;
      line.pieces.push_back({p.from - start, p.to - start, p.width, p.look, p.view});
      at = p.to;
    }
    return line;
  }
  // Points from the line's start to `caret`, pieces counted at their width.
  static double decoratedWidth(const std::string& value, std::size_t start, std::size_t caret, const EditorDecor& decor,
                               const Font& font) {
    double x = 0;
    std::size_t at = start;
    for (const auto& p : decor.pieces) {
      if (p.from < at || p.from >= caret) continue;
      x += TextMeasure::runWidth(value.substr(at, p.from - at), font) + p.width;
      at = std::min(p.to, std::max(caret, p.from));
      if (p.to > caret) return x;
    }
    return x + TextMeasure::runWidth(value.substr(at, caret > at ? caret - at : 0), font);
  }

  // The caret on its line (starting at `start`): the text run it falls in, and the points
  // of pieces and runs before that run.
  static DecoratedLine::Caret caretOnLine(const DecoratedLine& line, const std::string& value, std::size_t start,
                                          std::size_t caret, const EditorDecor& decor, const Font& font, Color color) {
    DecoratedLine::Caret c;
    c.font = font;
    c.color = color;
    const std::size_t at = caret - start;
    c.runTo = line.text.size();
    for (const auto& p : line.pieces) {
      if (p.to <= at) c.runFrom = p.to;
      else {
        c.runTo = std::max(p.from, c.runFrom);
        break;
      }
    }
    // Inside a piece: after its start, unwrapped, as before.
    if (at > c.runTo) {
      c.lead = decoratedWidth(value, start, caret, decor, font);
      c.runFrom = c.runTo = at;
    } else if (c.runFrom > 0) {
      c.lead = decoratedWidth(value, start, start + c.runFrom, decor, font);
    }
    c.offset = at - c.runFrom;
    return c;
  }

  View editorContent(const FieldState& st, const std::string& value, const EditorDecor& decor, const Font& font,
                     Color fg, bool focused, double lineH, const Text& prompt) const {
    std::vector<View> layers;
    if (value.empty()) {
      layers.push_back(prompt);
    } else {
      // One text per line: a keystroke lays out and measures its own line again, the
      // others keep theirs.
      std::vector<View> blocks;
      LineBlock block{{}, font.lineSpacing};
      const std::size_t lo = std::min(st.caret, st.anchor), hi = std::max(st.caret, st.anchor);
      std::size_t start = 0;
      DecorCursor cursor(decor);
      for (;;) {
        const auto brk = nextLineBreak(value, start);
        const std::size_t end = brk ? brk->at : value.size();
        block.lines.push_back(decoratedLine(value, start, end, decor, lineH, cursor));
        // Lines with pieces are measured otherwise: they show no selection of their own.
        if (const std::size_t from = std::max(lo, start), to = std::min(hi, brk ? brk->end : end + 1);
            focused && from < to && block.lines.back().pieces.empty())
          block.lines.back().selected = DecoratedLine::Selected{from - start, to - start, font};
        if (focused && st.caret >= start && st.caret <= end)
          block.lines.back().caret = caretOnLine(block.lines.back(), value, start, st.caret, decor, font,
                                                 options.caretColor.value_or(fg));
        if (block.lines.size() == LineBlock::kLines) {
          blocks.push_back(View(block).id(ViewId(blocks.size())));
          block.lines.clear();
        }
        if (!brk) break;
        start = brk->end;
      }
      if (!block.lines.empty()) blocks.push_back(View(block).id(ViewId(blocks.size())));
      layers.push_back(VStack(HAlign::leading, font.lineSpacing, std::move(blocks)));
    }
    // An empty editor has no lines: its caret stands at the start.
    if (focused && value.empty())
      layers.push_back(View(options.caretColor.value_or(fg)).frame(1.5, lineH).id(editorCaretId()).allowsHitTesting(false));
    return ZStack(Alignment::topLeading(), layers)
        .frame(FrameSpec().minWidth(0).maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
        .clipped();
  }

  bool isFocused(const Node& n) const {
    Node* f = n.host->focused();
    for (const Node* c = &n; c && f; c = c->parent) {
      if (c == f) return true;
      if (c != &n && (c->view->isContainer() || c->children.size() != 1)) break;
    }
    return false;
  }

  static std::string bullets(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "\u2022";
    return s;
  }
};

namespace {

Node* fieldBelow(Node* n) {
  for (int d = 0; n && d < 64; ++d) {
    if (implAs<TextFieldImpl>(n->view.get())) return n;
    if (n->children.size() != 1) return nullptr;
    n = n->children[0].get();
  }
  return nullptr;
}

std::shared_ptr<platform::Pasteboard> pasteboardOf(const Node& n) {
  return n.env ? n.env->object<platform::Pasteboard>() : nullptr;
}

}  // namespace

Node* editableField(Node* n) { return fieldBelow(n); }

bool typesIntoField(Node* n) {
  Node* f = fieldBelow(n);
  return f && !static_cast<const TextFieldImpl*>(f->view.get())->options.readOnly;
}

void pressInEditor(Node* field, Point location, unsigned modifiers) {
  auto* f = implAs<TextFieldImpl>(field->view.get());
  if (!f || !f->multiline || f->options.readOnly) return;
  auto& st = field->slot<FieldState>("field");
  const auto& drawn = field->slot<EditorDrawn>("drawn");
  const std::string value = f->text.get();
  const Point o = field->host->globalOrigin(*field);
  const EditorDecor none;
  const std::size_t at =
      std::min(decoratedOffsetAt(value, drawn.decor ? *drawn.decor : none, drawn.font,
                                 Point{location.x - o.x, location.y - o.y}, field->frame.width()),
               value.size());
  const auto before = st.caret == st.anchor ? std::optional(st.caret) : std::nullopt;
  st.caret = at;
  // Shift-click carries the selection from where it was anchored.
  if (!(modifiers & Modifier::shift)) st.anchor = at;
  if (f->options.keepSelection) {
    const auto [anchor, caret] = f->options.keepSelection(value, st.anchor, st.caret, before);
    st.anchor = std::min(anchor, value.size());
    st.caret = std::min(caret, value.size());
  }
  field->host->invalidate(field);
}

bool keyToField(Node* focus, const KeyEvent& e) {
  Node* n = fieldBelow(focus);
  if (!n) return false;
  auto* f = static_cast<const TextFieldImpl*>(n->view.get());
  auto& st = n->slot<FieldState>("field");
  if (f->keyHook) {
    EditorAccess access(n);
    if (f->keyHook(e, access)) return true;
  }
  std::string value = f->text.get();
  std::size_t lo = std::min(st.caret, st.anchor), hi = std::max(st.caret, st.anchor);
  bool ctrl = e.has(Modifier::control), shift = e.has(Modifier::shift);
  auto commit = [&](std::string next, std::size_t caret) {
    if (next != value) {
      st.undo.push_back({value, st.caret});
      if (st.undo.size() > 100) st.undo.erase(st.undo.begin());
      st.redo.clear();
    }
    st.caret = st.anchor = caret;
    st.last = next;
    if (next != value) f->text.set(next);
    n->host->invalidate(n);
  };
  auto move = [&](std::size_t to) {
    const auto before = st.caret == st.anchor ? std::optional(st.caret) : std::nullopt;
    st.caret = to;
    if (!shift) st.anchor = to;
    if (f->multiline && f->options.keepSelection) {
      const auto [anchor, caret] = f->options.keepSelection(value, st.anchor, st.caret, before);
      st.anchor = std::min(anchor, value.size());
      st.caret = std::min(caret, value.size());
    }
    n->host->invalidate(n);
  };
  auto replaceSelection = [&](const std::string& with) {
    commit(value.substr(0, lo) + with + value.substr(hi), lo + with.size());
  };
  const bool readOnly = f->options.readOnly;
  if (ctrl && e.key == Key::character && !e.text.empty()) {
    const auto action = editActionFor(e.text[0], shift);
    if (!action) return false;
    if (readOnly && *action != EditAction::selectAll && *action != EditAction::copy) return false;
    auto pb = pasteboardOf(*n);
    switch (*action) {
      case EditAction::selectAll:
        st.anchor = 0;
        st.caret = value.size();
        n->host->invalidate(n);
        return true;
      case EditAction::copy:
      case EditAction::cut:
        if (f->options.secure || lo == hi) return true;
        if (pb) pb->setString(value.substr(lo, hi - lo));
        if (*action == EditAction::cut) replaceSelection("");
        return true;
      case EditAction::paste: {
        auto lineOf = [](const platform::Pasteboard& board) {
          std::string paste = board.string().value_or("");
          std::erase_if(paste, [](char ch) { return ch == '\n' || ch == '\r'; });
          return paste;
        };
        if (pb && !EditorAccess(n).pasteboardReadOr(*pb, [pb, lineOf](EditorAccess& field) {
              if (const auto paste = lineOf(*pb); !paste.empty()) field.insert(paste);
            }))
          return true;
        std::string paste = pb ? lineOf(*pb) : "";
        if (!paste.empty()) replaceSelection(paste);
        return true;
      }
      case EditAction::undo:
      case EditAction::redo: {
        const bool redo = *action == EditAction::redo;
        auto& from = redo ? st.redo : st.undo;
        auto& to = redo ? st.undo : st.redo;
        if (from.empty()) return true;
        auto step = from.back();
        from.pop_back();
        to.push_back({value, st.caret});
        st.caret = st.anchor = std::min(step.caret, step.text.size());
        st.last = step.text;
        f->text.set(step.text);
        n->host->invalidate(n);
        return true;
      }
    }
    return false;
  }
  if (readOnly && (e.key == Key::character || e.key == Key::space || e.key == Key::returnKey ||
                   e.key == Key::backspace || e.key == Key::deleteForward))
    return false;
  switch (e.key) {
    case Key::character:
    case Key::space:
      if (e.text.empty()) return false;
      replaceSelection(e.text);
      return true;
    case Key::returnKey:
      if (!f->multiline) return false;
      replaceSelection("\n");
      return true;
    case Key::backspace:
      if (lo != hi)
        replaceSelection("");
      else if (st.caret > 0) {
        std::size_t p = prevChar(value, st.caret);
        commit(value.substr(0, p) + value.substr(st.caret), p);
      }
      return true;
    case Key::deleteForward:
      if (lo != hi)
        replaceSelection("");
      else if (st.caret < value.size())
        commit(value.substr(0, st.caret) + value.substr(nextChar(value, st.caret)), st.caret);
      return true;
    case Key::left:
      move(!shift && lo != hi ? lo : prevChar(value, st.caret));
      return true;
    case Key::right:
      move(!shift && lo != hi ? hi : nextChar(value, st.caret));
      return true;
    case Key::home:
    case Key::up:
      if (f->multiline && e.key == Key::up) {
        auto p = value.rfind('\n', st.caret == 0 ? 0 : st.caret - 1);
        move(p == std::string::npos || st.caret == 0 ? 0 : p);
        return true;
      }
      move(0);
      return true;
    case Key::end:
    case Key::down:
      if (f->multiline && e.key == Key::down) {
        auto p = value.find('\n', st.caret);
        move(p == std::string::npos ? value.size() : std::min(value.size(), p + 1));
        return true;
      }
      move(value.size());
      return true;
    default:
      return false;  // Return, Escape, Tab… go on to the handlers above
  }
}

// ---- Scroll views ------------------------------------------------------------------------

bool lazyStacksToPlace(Node& n);
std::optional<Rect> lazyRowFrame(Node& content, const ViewId& id);

class ScrollImpl final : public ViewImpl {
 public:
  static constexpr Tag kTag = Tag::scroll;
  ScrollImpl() : ViewImpl(kTag) {}
  View content;
  Axis axis;
  std::shared_ptr<ScrollProxy> proxy;
  std::optional<ScrollIndicator> indicator;

  void build(Node& n, BuildCtx& ctx) const override;
  bool isContainer() const override { return true; }
  Size sizeThatFits(Node& n, ProposedSize p, LayoutCtx& ctx) const override {
    Node* c = liveChild(n);
    if (!c) return p.replacingUnspecified({0, 0});
    bool v = axis == Axis::vertical;
    Size cs = sizeOf(*c, v ? ProposedSize{p.width, std::nullopt} : ProposedSize{std::nullopt, p.height}, ctx);
    Size s = cs;
    if (v && p.height && std::isfinite(*p.height)) s.height = *p.height;
    if (!v && p.width && std::isfinite(*p.width)) s.width = *p.width;
    return s;
  }
  void place(Node& n, Size s, LayoutCtx& ctx) const override {
    Node* c = liveChild(n);
    if (!c) return;
    bool v = axis == Axis::vertical;
    Size cs = sizeOf(*c, v ? ProposedSize{s.width, std::nullopt} : ProposedSize{std::nullopt, s.height}, ctx);
    double& offset = n.slot<double>("offset");
    double room = std::max(0.0, v ? cs.height - s.height : cs.width - s.width);
    // A scroll to the end stays at the end while lazy rows measured on the way there
    // change how long the content is.
    if (n.slot<std::uint64_t>("endUntil") == n.host->gen) offset = room;
    offset = std::clamp(offset, 0.0, room);
    if (proxy) proxy->offset_ = offset;
    // Lazy stacks below build the rows of what shows now.
    auto& shown = n.slot<Rect>("shown");
    const Rect now{v ? 0 : offset, v ? offset : 0, s.width, s.height};
    if (shown != now) {
      shown = now;
      if (n.host->lazyStacks > 0) lazyStacksToPlace(*c);
    }
    LayoutCtx inner = ctx;
    inner.visible = Rect{0, 0, s.width, s.height};
    placeNode(*c, v ? Rect{0, -offset, s.width, cs.height} : Rect{-offset, 0, cs.width, s.height}, inner);
  }
  void paint(Node& n, PaintCtx& ctx) const override;
  // Where the indicator's knob stands in the view; none while everything shows.
  std::optional<Rect> scrollKnob(Node& n) const;
  void unmounted(Node& n) const override;
  bool hitTest(const Node&, Point) const override { return false; }
  bool clipsHits() const override { return true; }
  bool takesWheelAnywhere() const override { return true; }
};

}  // namespace detail

class ScrollAccess {
 public:
  static void attach(ScrollProxy& p, detail::Node* n) { p.node_ = n; }
  static detail::Node* node(const ScrollProxy& p) { return p.node_; }
};

namespace detail {

void ScrollImpl::build(Node& n, BuildCtx& ctx) const {
  if (proxy) ScrollAccess::attach(*proxy, &n);
  n.slot<std::shared_ptr<ScrollProxy>>("proxy") = proxy;
  buildSingle(n, content, ctx);
}

// A scroll view whose content is taller than it by more than a point.
bool holdsMoreThanShown(const Node& n) {
  if (!implAs<ScrollImpl>(n.view.get())) return false;
  const Node* c = liveChild(n);
  return c && c->frame.height() - n.frame.height() > 1;
}

bool scrollsSideways(const Node& n) {
  if (!implAs<ScrollImpl>(n.view.get())) return false;
  Node* c = liveChild(n);
  // Wider than its window onto it by more than a point.
  return c && n.frame.width() + 1 < c->frame.width();
}

bool scrollBy(Node& n, const ScrollEvent& e) {
  auto* s = implAs<ScrollImpl>(n.view.get());
  if (!s) return false;
  double& offset = n.slot<double>("offset");
  double before = offset;
  offset += s->axis == Axis::vertical ? e.dy : e.dx;
  Node* c = liveChild(n);
  double room = c ? std::max(0.0, s->axis == Axis::vertical ? c->frame.height() - n.frame.height()
                                                             : c->frame.width() - n.frame.width())
                  : 0;
  // The next layout is the host's next generation.
  n.slot<std::uint64_t>("endUntil") = offset >= room && offset > before ? n.host->gen + 1 : 0;
  offset = std::clamp(offset, 0.0, room);
  if (offset == before) return false;
  n.host->invalidate(&n);
  return true;
}

void ScrollImpl::unmounted(Node& n) const {
  if (auto p = n.slot<std::shared_ptr<ScrollProxy>>("proxy"); p && ScrollAccess::node(*p) == &n)
    ScrollAccess::attach(*p, nullptr);
}

void ScrollImpl::paint(Node& n, PaintCtx& ctx) const {
  cairo_rectangle(ctx.cr, 0, 0, n.aw.value, n.ah.value);
  cairo_clip(ctx.cr);
  const bool culled = ctx.culls;
  ctx.culls = true;
  paintChildren(n, ctx);
  ctx.culls = culled;
  if (indicator && axis == Axis::vertical)
    if (const auto knob = scrollKnob(n)) {
      const double r = std::min(knob->width(), knob->height()) / 2;
      cairo_new_sub_path(ctx.cr);
      cairo_arc(ctx.cr, knob->maxX() - r, knob->minY() + r, r, -M_PI / 2, 0);
      cairo_arc(ctx.cr, knob->maxX() - r, knob->maxY() - r, r, 0, M_PI / 2);
      cairo_arc(ctx.cr, knob->minX() + r, knob->maxY() - r, r, M_PI / 2, M_PI);
      cairo_arc(ctx.cr, knob->minX() + r, knob->minY() + r, r, M_PI, 3 * M_PI / 2);
      cairo_close_path(ctx.cr);
      const Color& c = indicator->color;
      cairo_set_source_rgba(ctx.cr, c.r, c.g, c.b, c.a * ctx.alpha);
      cairo_fill(ctx.cr);
    }
}

std::optional<Rect> ScrollImpl::scrollKnob(Node& n) const {
  const Node* c = liveChild(n);
  if (!indicator || !c) return std::nullopt;
  const double shown = n.frame.height(), whole = c->frame.height();
  if (whole - shown <= 1 || shown <= 0) return std::nullopt;
  const double track = shown - 2 * indicator->inset;
  if (track <= 0) return std::nullopt;
  const double length = std::min(track, std::max(indicator->minLength, track * shown / whole));
  const double offset = std::clamp(n.slot<double>("offset"), 0.0, whole - shown);
  const double top = indicator->inset + (track - length) * offset / (whole - shown);
  return Rect{n.frame.width() - indicator->inset - indicator->width, top, indicator->width, length};
}

}  // namespace detail

using namespace detail;

namespace {
// The first node at or below `x` with the id, depth first.
Node* childWithId(Node& x, const ViewId& id) {
  if (auto* i = implAs<IdImpl>(x.view.get()); i && i->id == id) return &x;
  for (auto& c : x.children)
    if (Node* f = childWithId(*c, id)) return f;
  return nullptr;
}

// Where the child with the id sits along the axis inside the content, and how long it is;
// a lazy stack's row not built yet is where the stack will put it.
bool placeOf(Node& content, const ViewId& id, bool vertical, double& pos, double& length) {
  if (Node* target = childWithId(content, id)) {
    pos = 0;
    for (Node* p = target; p && p != &content; p = p->parent) pos += vertical ? p->frame.minY() : p->frame.minX();
    length = vertical ? target->frame.height() : target->frame.width();
    return true;
  }
  auto r = lazyRowFrame(content, id);
  if (!r) return false;
  pos = vertical ? r->minY() : r->minX();
  length = vertical ? r->height() : r->width();
  return true;
}
}  // namespace

void ScrollProxy::scrollTo(const ViewId& id, UnitPoint anchor) {
  Node* n = node_;
  if (!n) return;
  auto* s = static_cast<const ScrollImpl*>(n->view.get());
  Node* content = liveChild(*n);
  if (!content) return;
  // Find the child by id and its position inside the content.
  bool v = s->axis == Axis::vertical;
  double pos = 0, item = 0;
  if (!placeOf(*content, id, v, pos, item)) return;
  double view = v ? n->frame.height() : n->frame.width();
  double a = v ? anchor.y : anchor.x;
  n->slot<double>("offset") = pos - a * (view - item);
  n->host->invalidate(n);
}

void ScrollProxy::scrollIntoView(const ViewId& id) {
  Node* n = node_;
  if (!n) return;
  auto* s = static_cast<const ScrollImpl*>(n->view.get());
  Node* content = liveChild(*n);
  if (!content) return;
  const bool v = s->axis == Axis::vertical;
  double pos = 0, item = 0;
  if (!placeOf(*content, id, v, pos, item)) return;
  const double view = v ? n->frame.height() : n->frame.width();
  double& offset = n->slot<double>("offset");
  if (pos < offset) offset = pos;
  else if (pos + item > offset + view) offset = pos + item - view;
  else return;
  n->host->invalidate(n);
}

View TextField(Binding<std::string> text, std::string placeholder, TextFieldOptions options) {
  auto f = std::make_shared<TextFieldImpl>();
  f->text = std::move(text);
  f->placeholder = std::move(placeholder);
  f->options = options;
  return View(f);
}

View SelectableText(std::string text) {
  auto shown = std::make_shared<const std::string>(std::move(text));
  TextFieldOptions options;
  options.readOnly = true;
  return TextField(Binding<std::string>([shown] { return *shown; }, [](std::string) {}), "", options);
}

void FieldEdits::replace(std::size_t from, std::size_t to, const std::string& text) const {
  if (alive_.expired()) return;
  auto* f = static_cast<const TextFieldImpl*>(node_->view.get());
  auto& st = node_->slot<FieldState>("field");
  const std::string value = f->text.get();
  to = std::min(to, value.size());
  from = std::min(from, to);
  st.undo.push_back({value, st.caret});
  st.redo.clear();
  // The caret and selection keep their place in the text around the change.
  auto kept = [&](std::size_t at) {
    if (at >= to) return at - (to - from) + text.size();
    return at > from ? std::min(at, from + text.size()) : at;
  };
  st.caret = kept(st.caret);
  st.anchor = kept(st.anchor);
  std::string next = value.substr(0, from) + text + value.substr(to);
  st.last = next;
  f->text.set(next);
  node_->host->invalidate(node_);
}

EditorAccess::EditorAccess(Node* n) : node_(n) {}
std::string EditorAccess::text() const { return static_cast<const TextFieldImpl*>(node_->view.get())->text.get(); }
std::size_t EditorAccess::caret() const { return node_->slot<FieldState>("field").caret; }
std::pair<std::size_t, std::size_t> EditorAccess::selection() const {
  auto& st = node_->slot<FieldState>("field");
  return {std::min(st.caret, st.anchor), std::max(st.caret, st.anchor)};
}
void EditorAccess::insert(const std::string& s) {
  auto* f = static_cast<const TextFieldImpl*>(node_->view.get());
  auto& st = node_->slot<FieldState>("field");
  std::string value = f->text.get();
  auto [lo, hi] = selection();
  st.undo.push_back({value, st.caret});
  st.redo.clear();
  std::string next = value.substr(0, lo) + s + value.substr(std::min(hi, value.size()));
  st.caret = st.anchor = lo + s.size();
  st.last = next;
  f->text.set(next);
  node_->host->invalidate(node_);
}
void EditorAccess::replace(std::size_t from, std::size_t to, const std::string& s) {
  auto* f = static_cast<const TextFieldImpl*>(node_->view.get());
  auto& st = node_->slot<FieldState>("field");
  std::string value = f->text.get();
  to = std::min(to, value.size());
  from = std::min(from, to);
  st.undo.push_back({value, st.caret});
  st.redo.clear();
  std::string next = value.substr(0, from) + s + value.substr(to);
  st.caret = st.anchor = from + s.size();
  st.last = next;
  f->text.set(next);
  node_->host->invalidate(node_);
}
bool EditorAccess::pasteboardReadOr(platform::Pasteboard& pb, std::function<void(EditorAccess&)> then) {
  auto& standing = node_->slot<std::shared_ptr<bool>>("pasteboardWait");
  if (!standing) standing = std::make_shared<bool>(true);
  const auto inCall = std::make_shared<bool>(true);
  bool atOnce = false;
  pb.whenRead([inCall, &atOnce, weak = std::weak_ptr<bool>(standing), n = node_, then = std::move(then)] {
    if (*inCall) {
      atOnce = true;  // only touched while this call runs
      return;
    }
    if (!weak.lock()) return;
    EditorAccess field(n);
    then(field);
  });
  *inCall = false;
  return atOnce;
}
void EditorAccess::focusNext() { node_->host->focusNext(1); }
std::string EditorAccess::currentLine() const {
  std::string value = text();
  std::size_t c = std::min(caret(), value.size());
  auto start = value.rfind('\n', c == 0 ? std::string::npos : c - 1);
  start = start == std::string::npos ? 0 : start + 1;
  if (c > 0 && value[c - 1] == '\n') start = c;
  return value.substr(start, c - start);
}

std::optional<LineBreak> nextLineBreak(std::string_view text, std::size_t from) {
  static constexpr std::string_view kParagraphSeparator = "\u2029";
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\n') return LineBreak{i, i + 1};
    if (text[i] == '\r') return LineBreak{i, i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1};
    if (text.substr(i, kParagraphSeparator.size()) == kParagraphSeparator)
      return LineBreak{i, i + kParagraphSeparator.size()};
  }
  return std::nullopt;
}

ViewId editorCaretId() { return ViewId("editor-caret"); }

View TextEditor(Binding<std::string> text, std::function<bool(const KeyEvent&, EditorAccess&)> keyHook,
                TextFieldOptions options) {
  auto f = std::make_shared<TextFieldImpl>();
  f->text = std::move(text);
  f->options = options;
  f->multiline = true;
  f->keyHook = std::move(keyHook);
  return View(f);
}

View ScrollView(View content, Axis axis, std::shared_ptr<ScrollProxy> proxy) {
  auto s = std::make_shared<ScrollImpl>();
  s->content = std::move(content);
  s->axis = axis;
  s->proxy = std::move(proxy);
  return View(s);
}

View ScrollView(View content, Axis axis, std::shared_ptr<ScrollProxy> proxy, ScrollIndicator indicator) {
  auto s = std::make_shared<ScrollImpl>();
  s->content = std::move(content);
  s->axis = axis;
  s->proxy = std::move(proxy);
  s->indicator = indicator;
  return View(s);
}

}  // namespace halvo::ui
