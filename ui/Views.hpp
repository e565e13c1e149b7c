#pragma once
// The primitive views: text, stacks, spacers, groups, for-each, canvas, geometry reader,
// custom layouts, grids, first-that-fits, images, buttons, timelines.
//
// Writing a screen:
//   struct CodesFoot {                       // fields = the view's inputs
//     std::shared_ptr<CodesModel> model;     // Observable: reads are tracked
//     bool operator==(const CodesFoot&) const = default;  // lets rebuilds stop here
//     View body(Ctx& ctx) const {
//       auto hovering = ctx.state("hovering", false);           // view state
//       auto& settings = ctx.envObject<SettingsStore>();        // aborts when absent
//       bool reduce = ctx.env(env::reduceMotion);
//       return HStack(VAlign::center, 8, {
//                  Text("On this Mac only").font(Font::system(12)),
//                  Spacer(),
//                  If(hovering.get(), Text("Undo")),
//                  View(Color::clear()).frame(28, 28)})          // Color/Shape: View(...) to chain
//           .padding(Edge::horizontal, 10)
//           .background(Shape::roundedRect(14).fill(Color::white(hovering.get() ? 0.07 : 0)))
//           .onHover([hovering](bool in) { hovering.set(in); })
//           .animation(reduce ? Animation::spring(0.16, 1) : Animation::spring(0.3, 0.84), hovering.get())
//           .task([](TaskScope& t) { t.after(0.04, [] { /* on the host clock */ }); });
//     }
//   };
// State objects: ctx.object<T>("name", [] { return new T(); }) — made once per mount.
// Watchers: .onChange(value, /*initial*/ true, [](const V& old, const V& now) {…}).
// Custom modifiers: a struct with `View body(Ctx&, const View& content) const`, applied
// with .modifier(M{…}); add animatableData/setAnimatableData to animate its numbers.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/PictureThumbnail.hpp"
#include "ui/View.hpp"

namespace halvo::ui {

// Styled text. Text modifiers return Text (so runs can be joined with +); view
// modifiers return View.
class Text : public View {
 public:
  explicit Text(std::string s);
  explicit Text(std::vector<TextSpan> spans);
  Text font(Font f) const;
  Text fontWeight(int w) const;
  Text bold() const { return fontWeight(Font::bold); }
  Text foregroundColor(Color c) const;
  Text backgroundColor(Color c) const;  // a box behind the glyphs
  Text tracking(double t) const;
  Text monospacedDigit() const;
  Text operator+(const Text& other) const;
  const std::vector<TextSpan>& spans() const { return spans_; }
  std::string string() const;

 private:
  std::vector<TextSpan> spans_;
};

View Spacer(std::optional<double> minLength = std::nullopt);
View EmptyView();
View Group(std::vector<View> children);
View If(bool condition, View v);
inline View If(bool condition, const std::function<View()>& make) { return condition ? make() : View(); }

View HStack(std::vector<View> children);
View HStack(double spacing, std::vector<View> children);
View HStack(VAlign alignment, std::optional<double> spacing, std::vector<View> children);
View VStack(std::vector<View> children);
View VStack(double spacing, std::vector<View> children);
View VStack(HAlign alignment, std::optional<double> spacing, std::vector<View> children);
View ZStack(std::vector<View> children);
View ZStack(Alignment alignment, std::vector<View> children);

// One row per element, identified by key(element).
template <class Range, class KeyFn, class RowFn>
View ForEach(const Range& range, KeyFn key, RowFn row) {
  std::vector<View> rows;
  for (const auto& x : range) rows.push_back(View(row(x)).id(ViewId(key(x))));
  return Group(std::move(rows));
}

struct GeometryProxy {
  Size size;
  Rect globalFrame;
};
// Takes the whole proposal and builds its content for the size it got.
View GeometryReader(std::function<View(const GeometryProxy&)> content);

// Immediate drawing.
class GraphicsContext {
 public:
  virtual ~GraphicsContext() = default;
  virtual void fill(const Path& p, const Paint& paint) = 0;
  virtual void stroke(const Path& p, const Paint& paint, const StrokeStyle& style) = 0;
  virtual void drawText(const std::string& text, Point at, const Font& font, Color color) = 0;
  virtual void setOpacity(double o) = 0;
  virtual void translate(double dx, double dy) = 0;
  virtual void scale(double sx, double sy) = 0;
  virtual void rotate(Angle a) = 0;
  virtual void clip(const Path& p) = 0;
  virtual void save() = 0;
  virtual void restore() = 0;
};
View Canvas(std::function<void(GraphicsContext&, Size)> draw);

// Pixels, premultiplied ARGB32 in native byte order, stride = width * 4.
struct ImageBitmap {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  static std::shared_ptr<const ImageBitmap> loadPNG(const std::string& path);
  static std::shared_ptr<const ImageBitmap> fromPNGBytes(const std::vector<std::uint8_t>& png);
  // A decoded picture's straight RGBA as the bitmap's pixels; none for an empty picture.
  static std::shared_ptr<const ImageBitmap> fromPicture(const platform::RgbaPicture& picture);
};
enum class ContentMode { fit, fill, stretch };
// Natural size unless `resizable`, then scaled into the proposal by `mode`.
View Image(std::shared_ptr<const ImageBitmap> bitmap, bool resizable = false, ContentMode mode = ContentMode::fit);

// Custom layouts see their subviews and place them.
class LayoutSubview {
 public:
  LayoutSubview(detail::Node* node, detail::LayoutCtx* ctx) : node_(node), ctx_(ctx) {}
  Size sizeThatFits(ProposedSize p) const;
  // Places the subview with `anchor` of its box at `at` (in the layout's bounds space).
  void place(Point at, UnitPoint anchor, ProposedSize p) const;
  double priority() const;
  template <class K>
  K operator[](const LayoutValueKey<K>& key) const {
    auto* v = layoutValue(&key);
    return v ? *static_cast<const K*>(v) : key.defaultValue;
  }
  std::optional<double> firstBaseline(Size s) const;

 private:
  const void* layoutValue(const void* key) const;
  detail::Node* node_;
  detail::LayoutCtx* ctx_;
};
using LayoutSubviews = std::vector<LayoutSubview>;

template <class L>
concept LayoutProtocol = requires(const L& l, ProposedSize p, const LayoutSubviews& s, Rect b) {
  { l.sizeThatFits(p, s) } -> std::convertible_to<Size>;
  l.placeSubviews(b, p, s);
};
View LayoutErased(std::shared_ptr<const void> layout, const std::type_info& type,
                  std::function<Size(ProposedSize, const LayoutSubviews&)> size,
                  std::function<void(Rect, ProposedSize, const LayoutSubviews&)> place,
                  std::vector<View> children);
template <LayoutProtocol L>
View Layout(L layout, std::vector<View> children) {
  auto held = std::make_shared<const L>(std::move(layout));
  return LayoutErased(
      held, typeid(L), [held](ProposedSize p, const LayoutSubviews& s) { return held->sizeThatFits(p, s); },
      [held](Rect b, ProposedSize p, const LayoutSubviews& s) { held->placeSubviews(b, p, s); },
      std::move(children));
}

// Rows of `columns` flexible columns (each at least minColumnWidth), filled in order.
View Grid(int columns, double columnSpacing, double rowSpacing, std::vector<View> cells,
          double minColumnWidth = 10, Alignment cellAlignment = Alignment::center());
// The first child whose ideal size fits the proposal on `axis` (the last otherwise).
View ViewThatFits(std::vector<View> children, std::optional<Axis> axis = std::nullopt);

// A button: the style draws it; the default style dims the label while pressed.
View Button(View label, std::function<void()> action);
View Button(std::string title, std::function<void()> action);
// A button whose action learns where it was pressed.
View Button(View label, std::function<void(const PressLocation&)> action);

// Rebuilds its content at each interval boundary of the host clock (periodic), or every
// frame up to `maxFps` (animation) while not paused. A periodic schedule given `from` fires
// every interval after that wall instant instead, and hands its content the firing's instant.
struct TimelineSchedule {
  enum class Kind { periodic, animation } kind = Kind::periodic;
  double interval = 1;
  double maxFps = 60;
  bool paused = false;
  std::optional<double> from{};  // wall seconds since the epoch
  static TimelineSchedule periodic(double seconds) { return {Kind::periodic, seconds, 60, false, std::nullopt}; }
  static TimelineSchedule periodic(double seconds, double from) { return {Kind::periodic, seconds, 60, false, from}; }
  static TimelineSchedule animation(double maxFps = 60, bool paused = false) {
    return {Kind::animation, 0, maxFps, paused, std::nullopt};
  }
};
View TimelineView(TimelineSchedule schedule, std::function<View(double now)> content);

}  // namespace halvo::ui
