/*
 * Declares the concrete view descriptions that the host's building, layout, painting and input
 * code share. An impl holds a view's inputs, while whatever belongs to a mounted view reaches its
 * methods as a `Node`, so the overrides are const. `build` mounts children (lists go through
 * `buildList`), `sizeThatFits` and `place` settle geometry, and `paint` and `hitTest` then work
 * against the same node; `committed` and `unmounted` bracket the life of views with side effects.
 * Several classes cover a family of modifiers through a `Kind`, which `variant` exposes and which
 * decides the fields that matter.
 */
#pragma once
// Private: the views the layer knows, shared by building, layout, paint and input.
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Views.hpp"
#include "ui/detail/Node.hpp"

namespace halvo::ui::detail {

// Compares styles by value where a bare `shared_ptr` would compare addresses, so an equal style
// made afresh on a rebuild does not count as a change. Two null styles are equal by the first
// test; a null and a non-null one are unequal without `sameAs` being reached.
struct StyleRef {
  std::shared_ptr<const ButtonStyle> style;
  bool operator==(const StyleRef& o) const {
    return style == o.style || (style && o.style && style->sameAs(*o.style));
  }
};

// Environment keys of the layer's own primitives.
struct Keys {
  // These are non-inline static members, so each needs exactly one definition, in a source file;
  // defining them in this header would give every includer its own copy and fail at link time.
  static const EnvKey<Font> font;
  static const EnvKey<Color> foreground;
  static const EnvKey<std::optional<int>> lineLimit;
  static const EnvKey<TruncationMode> truncation;
  static const EnvKey<double> minimumScale;
  static const EnvKey<TextAlignment> textAlignment;
  static const EnvKey<TextCase> textCase;
  static const EnvKey<StyleRef> buttonStyle;
};

class EmptyImpl final : public ViewImpl {
 public:
  bool isEmpty() const override { return true; }
};

// Only supplies children: it overrides neither sizing nor placement and reports `isGroup`, where a
// stack reports `isContainer` and lays its children out.
class GroupImpl final : public ViewImpl {
 public:
  explicit GroupImpl(std::vector<View> c) : children(std::move(c)) {}
  void build(Node& n, BuildCtx& ctx) const override { buildList(n, children, ctx); }
  bool isGroup() const override { return true; }
  std::vector<View> children;
};

class ColorImpl final : public ViewImpl {
 public:
  explicit ColorImpl(Color c) : color(c) {}
  // The cast is unchecked, here and in the other `sameAs` overrides, so the caller must already
  // know that both impls are of the same class.
  bool sameAs(const ViewImpl& o) const override { return static_cast<const ColorImpl&>(o).color == color; }
  // Accepts the whole proposal, so a colour has no size of its own; `replacingUnspecified` fills
  // in any axis the parent left open.
  Size sizeThatFits(Node&, ProposedSize p, LayoutCtx&) const override { return p.replacingUnspecified(); }
  void paint(Node& n, PaintCtx& ctx) const override;
  // Appends to `out` and never clears it. The order r, g, b, a is part of the contract, because
  // two such lists can only be blended position by position.
  void animatable(std::vector<double>& out) const override { out.insert(out.end(), {color.r, color.g, color.b, color.a}); }
  bool hitTest(const Node& n, Point p) const override;
  Color color;
};

class ShapeImpl final : public ViewImpl {
 public:
  // Fill, stroke and strokeBorder share one C++ class, so the type alone cannot tell them apart;
  // this number does.
  int variant() const override { return static_cast<int>(mode); }
  enum class Mode { fill, stroke, strokeBorder };
  ShapeImpl(Shape s, std::optional<Paint> paint, Mode m, StrokeStyle st)
      : shape(std::move(s)), fillPaint(std::move(paint)), mode(m), style(std::move(st)) {}
  bool sameAs(const ViewImpl& o) const override {
    auto& b = static_cast<const ShapeImpl&>(o);
    return shape == b.shape && fillPaint == b.fillPaint && mode == b.mode && style == b.style;
  }
  void build(Node& n, BuildCtx& ctx) const override;
  Size sizeThatFits(Node&, ProposedSize p, LayoutCtx&) const override { return p.replacingUnspecified(); }
  void paint_(Node& n, PaintCtx& ctx) const;
  void paint(Node& n, PaintCtx& ctx) const override { paint_(n, ctx); }
  void animatable(std::vector<double>& out) const override;
  bool hitTest(const Node& n, Point p) const override;
  Shape shape;
  std::optional<Paint> fillPaint;  // absent: the foreground colour
  Mode mode;
  StrokeStyle style;
};

class TextImpl final : public ViewImpl {
 public:
  // Passed to the base constructor so that the class can be recognised from its tag. Keep one tag
  // per class: a cast made on the strength of a shared tag would read the wrong type.
  static constexpr Tag kTag = Tag::text;
  explicit TextImpl(std::vector<TextSpan> s) : ViewImpl(kTag), spans(std::move(s)) {}
  bool sameAs(const ViewImpl& o) const override { return static_cast<const TextImpl&>(o).spans == spans; }
  void build(Node& n, BuildCtx& ctx) const override;
  Size sizeThatFits(Node& n, ProposedSize p, LayoutCtx& ctx) const override;
  // Text mounts no child views to position, so there is nothing to do here.
  void place(Node&, Size, LayoutCtx&) const override {}
  std::optional<double> baseline(Node& n, Size s, bool first) const override;
  void paint(Node& n, PaintCtx& ctx) const override;
  bool hitTest(const Node& n, Point p) const override;
  std::string string() const;
  std::vector<TextSpan> spans;
};

class StackImpl final : public ViewImpl {
 public:
  int variant() const override { return static_cast<int>(kind); }
  enum class Kind { h, v, z };
  static constexpr Tag kTag = Tag::stack;
  StackImpl(Kind k, Alignment a, std::optional<double> gap, std::vector<View> c)
      : ViewImpl(kTag), kind(k), alignment(a), spacing(gap), children(std::move(c)) {}
  void build(Node& n, BuildCtx& ctx) const override { buildList(n, children, ctx); }
  Size sizeThatFits(Node& n, ProposedSize p, LayoutCtx& ctx) const override;
  void place(Node& n, Size s, LayoutCtx& ctx) const override;
  std::optional<double> baseline(Node& n, Size s, bool first) const override;
  bool isContainer() const override { return true; }
  Kind kind;
  Alignment alignment;
  // Empty when no gap was given, which is distinct from an explicit gap of 0.
  std::optional<double> spacing;
  std::vector<View> children;

 private:
  std::vector<Size> distribute(Node& n, const std::vector<Node*>& kids, ProposedSize p, LayoutCtx& ctx) const;
};

class SpacerImpl final : public ViewImpl {
 public:
  static constexpr Tag kTag = Tag::spacer;
  explicit SpacerImpl(std::optional<double> m) : ViewImpl(kTag), minLength(m) {}
  // Optional comparison keeps "no minimum" apart from a minimum of 0: an empty value and 0.0 are
  // unequal, while two empty values are equal.
  bool sameAs(const ViewImpl& o) const override { return static_cast<const SpacerImpl&>(o).minLength == minLength; }
  Size sizeThatFits(Node&, ProposedSize p, LayoutCtx& ctx) const override;
  std::optional<double> minLength;
};

class PaddingImpl final : public SingleChildImpl {
 public:
  PaddingImpl(View c, EdgeInsets i) : SingleChildImpl(std::move(c)), insets(i) {}
  Size sizeThatFits(Node& n, ProposedSize p, LayoutCtx& ctx) const override;
  void place(Node& n, Size s, LayoutCtx& ctx) const override;
  std::optional<double> baseline(Node& n, Size s, bool first) const override;
  EdgeInsets insets;
};

class FrameImpl final : public SingleChildImpl {
 public:
  FrameImpl(View c, FrameSpec s, bool isFixed, std::optional<double> w, std::optional<double> h)
      : SingleChildImpl(std::move(c)), spec(s), fixed(isFixed), width(w), height(h) {}
  Size sizeThatFits(Node& n, ProposedSize p, LayoutCtx& ctx) const override;
  void place(Node& n, Size s, LayoutCtx& ctx) const override;
  std::optional<double> baseline(Node& n, Size s, bool first) const override;
  ProposedSize childProposal(ProposedSize p) const;
  FrameSpec spec;
  bool fixed;
  // Each axis is optional on its own, so a frame can carry a width and no height.
  std::optional<double> width, height;
};

class FixedSizeImpl final : public SingleChildImpl {
 public:
  FixedSizeImpl(View c, bool horizontal, bool vertical) : SingleChildImpl(std::move(c)), h(horizontal), v(vertical) {}
  Size sizeThatFits(Node& n, ProposedSize p, LayoutCtx& ctx) const override {
    // Hides the proposal on the flagged axes so the child answers with its ideal length there.
    // With `h` true and `v` false, a proposal of 100 by 40 reaches the child as unspecified by 40,
    // and the result may be wider than 100.
    return childSize(n, {h ? std::nullopt : p.width, v ? std::nullopt : p.height}, ctx);
  }
  void place(Node& n, Size s, LayoutCtx& ctx) const override;
  bool h, v;
};

class TraitImpl final : public SingleChildImpl {
 public:
  int variant() const override { return static_cast<int>(kind); }
  enum class Kind { priority, layoutValue, zIndex };
  static constexpr Tag kTag = Tag::trait;
  TraitImpl(View c, Kind k, double v, const void* keyOf = nullptr, std::shared_ptr<const void> held = nullptr)
      : SingleChildImpl(std::move(c), kTag), kind(k), number(v), key(keyOf), value(std::move(held)) {}
  Kind kind;
  double number;
  // Keys are matched by address, not by content: `LayoutSubview::operator[]` asks with `&key`. The
  // key object must therefore be one shared instance that outlives the view.
  const void* key;
  // Type-erased. `LayoutSubview::operator[]` casts what it finds straight to the key's `K`, so the
  // object held here must be exactly of that type.
  std::shared_ptr<const void> value;
};

class IdImpl final : public SingleChildImpl {
 public:
  static constexpr Tag kTag = Tag::id;
  IdImpl(View c, ViewId i) : SingleChildImpl(std::move(c), kTag), id(std::move(i)) {}
  ViewId id;
};

class LayerImpl final : public ViewImpl {
 public:
  // background: children [layer, content]; overlay: [content, layer]
  LayerImpl(View body, View beside, Alignment a, bool over)
      : content(std::move(body)), layer(std::move(beside)), alignment(a), overlay(over) {}
  void build(Node& n, BuildCtx& ctx) const override;
  Size sizeThatFits(Node& n, ProposedSize p, LayoutCtx& ctx) const override;
  void place(Node& n, Size s, LayoutCtx& ctx) const override;
  std::optional<double> baseline(Node& n, Size s, bool first) const override;
  // The child order flips with `overlay`, so a fixed index would pick the layer instead of the
  // content in one of the two cases.
  Node* contentNode(const Node& n) const;
  View content, layer;
  Alignment alignment;
  bool overlay;
};

class EffectImpl final : public SingleChildImpl {
 public:
  int variant() const override { return static_cast<int>(kind); }
  enum class Kind { offset, scale, rotation, opacity, blur, shadow, clip, mask, group, blend, brightness };
  static constexpr Tag kTag = Tag::effect;
  EffectImpl(View child, Kind k) : SingleChildImpl(std::move(child), kTag), kind(k) {}
  void build(Node& n, BuildCtx& ctx) const override;
  void unmounted(Node& n) const override;
  Size sizeThatFits(Node& n, ProposedSize p, LayoutCtx& ctx) const override;
  void place(Node& n, Size s, LayoutCtx& ctx) const override;
  void paint(Node& n, PaintCtx& ctx) const override;
  void animatable(std::vector<double>& out) const override;
  Point contentOffset(const Node& n) const override;
  // Only a clip cuts hits as well as pixels; a mask changes what is drawn but does not report
  // itself as clipping here.
  bool clipsHits() const override { return kind == Kind::clip; }
  Kind kind;
  // The meaning depends on `kind`. Zero is neutral for an offset or a rotation, but it collapses a
  // scale and hides an opacity, so those kinds need their numbers set after construction.
  double a = 0, b = 0, c = 0;  // offset x,y · scale x,y · angle · opacity · blur radius · shadow radius,x,y
  UnitPoint anchor;
  bool flag = false;           // blur: opaque
  Color color;                 // shadow
  std::optional<Shape> shape;  // clip
  View maskView;               // mask
  BlendMode blend = BlendMode::normal;
};

class EnvImpl final : public SingleChildImpl {
 public:
  EnvImpl(View c, std::function<void(EnvValues&)> f) : SingleChildImpl(std::move(c)), apply(std::move(f)) {}
  void build(Node& n, BuildCtx& ctx) const override;
  // Edits the environment in place. A `std::function` has no equality, so two of these edits
  // cannot be compared by value, and the class overrides no `sameAs`.
  std::function<void(EnvValues&)> apply;
};

class HookImpl final : public SingleChildImpl {
 public:
  int variant() const override { return static_cast<int>(kind); }
  enum class Kind { appear, disappear, change, task, frame, preference, preferenceObserver, matched };
  static constexpr Tag kTag = Tag::hook;
  HookImpl(View c, Kind k) : SingleChildImpl(std::move(c), kTag), kind(k) {}
  void build(Node& n, BuildCtx& ctx) const override;
  void committed(Node& n, bool first) const override;
  void unmounted(Node& n) const override;
  void paint(Node& n, PaintCtx& ctx) const override;
  Kind kind;
  // The constructor sets only `kind`, so the callbacks start empty and the maker fills in those
  // its kind uses. Calling an empty `std::function` throws, so check the kind or the function
  // first.
  std::function<void()> action;
  ErasedValue value;
  bool initial = false;
  std::function<void(const ErasedValue&, const ErasedValue&)> change;
  std::function<void(TaskScope&)> task;
  std::function<void(Rect)> frame;
  const void* key = nullptr;  // preferences
  std::function<ErasedValue(const ErasedValue&, const ErasedValue&)> reduce;
  std::function<void(const ErasedValue&)> preferenceChanged;
  std::string matchKey;
};

class AnimationImpl final : public SingleChildImpl {
 public:
  AnimationImpl(View c, std::optional<Animation> a, ErasedValue v)
      : SingleChildImpl(std::move(c)), animation(a), value(std::move(v)) {}
  void build(Node& n, BuildCtx& ctx) const override;
  std::optional<Animation> animation;
  ErasedValue value;
};

// Sets (or restores) the transaction for part of a subtree: transition effects carry
// their own animation while their content keeps the outer one.
class TxnImpl final : public SingleChildImpl {
 public:
  TxnImpl(View c, std::shared_ptr<std::optional<Transaction>> t) : SingleChildImpl(std::move(c)), txn(std::move(t)) {}
  void build(Node& n, BuildCtx& ctx) const override;
  // Points to a shared slot: constness does not reach through the pointer, so the const `build` of
  // one view can store a transaction that another view holding the same slot reads back. The
  // optional inside separately says whether there is a transaction.
  std::shared_ptr<std::optional<Transaction>> txn;
  // Not set by the constructor, so it is empty unless assigned afterwards.
  std::function<void(Transaction&)> change;
};

class TransitionImpl final : public SingleChildImpl {
 public:
  static constexpr Tag kTag = Tag::transition;
  TransitionImpl(View c, Transition t) : SingleChildImpl(std::move(c), kTag), transition(std::move(t)) {}
  void build(Node& n, BuildCtx& ctx) const override;
  Transition transition;
};

class ModifierImpl final : public ViewImpl {
 public:
  std::shared_ptr<const void> modifier;
  // Has no initial value and `type()` dereferences it, so it must be set before the impl is handed
  // on.
  const std::type_info* modifierType;
  std::function<View(Ctx&, const View&, const std::vector<double>*)> body;
  std::function<bool(const void*)> same;
  std::function<void(std::vector<double>&)> anim;
  View content;
  // Reports the modifier's own type. Every modifier is wrapped in this one class, so the default
  // answer would make two unrelated modifiers look alike.
  const std::type_info& type() const override { return *modifierType; }
  bool sameAs(const ViewImpl& o) const override {
    auto& m = static_cast<const ModifierImpl&>(o);
    // Content counts as the same only when it is the very same impl object; an equal but rebuilt
    // content does not match. `same` gets an erased pointer, so the modifier types must have been
    // matched through `type()` beforehand.
    return content.impl() == m.content.impl() && same(m.modifier.get());
  }
  void build(Node& n, BuildCtx& ctx) const override;
  void animatable(std::vector<double>& out) const override {
    // Empty for a modifier with no numbers to animate; `out` is then left as it was.
    if (anim) anim(out);
  }
};

// Input
class GestureImpl final : public SingleChildImpl {
 public:
  int variant() const override { return static_cast<int>(kind); }
  enum class Kind { tap, hover, drag, longPress, scrollWheel, hitTesting, contentShape, keyPress, keyPressFirst, focus, submit, drop, dragSource,
                    secondaryClick, keyPressInWindow };
  static constexpr Tag kTag = Tag::gesture;
  GestureImpl(View c, Kind k) : SingleChildImpl(std::move(c), kTag), kind(k) {}
  void build(Node& n, BuildCtx& ctx) const override;
  bool hitTest(const Node& n, Point p) const override;
  // Needs both conditions: a disabled tap or drag does not become transparent to hits, only a
  // `hitTesting` wrapper that was switched off does.
  bool passesHits(const Node&) const override { return kind == Kind::hitTesting && !enabled; }
  void unmounted(Node& n) const override;
  Kind kind;
  int count = 1;
  bool enabled = true;
  double duration = 0.5;
  // At the infinite default no finite travel exceeds the limit, so movement alone does not call
  // off a hold.
  double maximumDistance = std::numeric_limits<double>::infinity();  // points, for a hold
  std::function<void()> action;
  std::function<void(const PressLocation&)> pressedAt;  // a secondary click's, in place of `action`
  std::function<void(bool)> hover;
  DragGesture dragGesture;
  std::function<bool(const ScrollEvent&)> wheel;
  std::function<bool(const KeyEvent&)> keyPress;
  Binding<bool> binding;
  std::optional<Shape> shape;
  std::vector<DropType> dropTypes;
  std::function<bool(const DropPayload&, Point)> perform;
  std::function<void(const DropPayload&)> dropHovering;  // what a hovering drag has shown
  // A function rather than a value, so the payload need not exist until it is asked for.
  std::function<DropPayload()> payload;
  std::function<void(bool)> ended;
  std::optional<double> dragStartsBeyond;  // points; none: kDragSourceStart or more
};

class A11yImpl final : public SingleChildImpl {
 public:
  int variant() const override { return static_cast<int>(kind); }
  enum class Kind { label, value, hint, traits, hidden, element, help, action, defaultAction, cursor };
  static constexpr Tag kTag = Tag::a11y;
  A11yImpl(View c, Kind k) : SingleChildImpl(std::move(c), kTag), kind(k) {}
  Kind kind;
  std::string text;
  unsigned traits = 0;
  bool hidden = false;
  AccessibilityChildren children = AccessibilityChildren::contain;
  std::function<void()> perform;  // a named action's, under `text`, or the default action's
  PointerCursor cursor = PointerCursor::arrow;
};

class ButtonImpl final : public ViewImpl {
 public:
  static constexpr Tag kTag = Tag::button;
  // The two constructors are told apart by whether the callable accepts a `PressLocation`. A
  // lambda without parameters selects this one; `nullptr` or a callable that works both ways is
  // ambiguous and does not compile.
  ButtonImpl(View l, std::function<void()> act) : ViewImpl(kTag), label(std::move(l)), action(std::move(act)) {}
  ButtonImpl(View l, std::function<void(const PressLocation&)> act)
      : ViewImpl(kTag), label(std::move(l)), pressedAt(std::move(act)) {}
  void build(Node& n, BuildCtx& ctx) const override;
  bool hitTest(const Node& n, Point p) const override;
  // Runs a copy: an action that takes its own view away (a row closing its panel) would
  // otherwise free what it holds while it runs.
  void run(const PressLocation& press) const {
    // `pressedAt` wins if both are set, and a button with neither ignores the press.
    if (pressedAt) {
      const auto pressed = pressedAt;
      // The call may destroy this impl, so nothing after it may touch a member.
      pressed(press);
    } else if (action) {
      // The copy also takes the captures held by value. A mutable lambda counting from 0 reaches 1
      // in the copy and starts from 0 again on the next press; state that must last belongs behind
      // a shared pointer.
      const auto act = action;
      act();
    }
  }
  View label;
  std::function<void()> action;
  std::function<void(const PressLocation&)> pressedAt;  // in place of `action`
};

class ReaderImpl final : public ViewImpl {  // GeometryReader
 public:
  explicit ReaderImpl(std::function<View(const GeometryProxy&)> f) : content(std::move(f)) {}
  void build(Node& n, BuildCtx& ctx) const override;
  Size sizeThatFits(Node&, ProposedSize p, LayoutCtx&) const override { return p.replacingUnspecified(); }
  // The content function needs a `GeometryProxy` with the final size, which is known only once
  // layout places the reader.
  void place(Node& n, Size s, LayoutCtx& ctx) const override;
  std::function<View(const GeometryProxy&)> content;
};

class CanvasImpl final : public ViewImpl {
 public:
  explicit CanvasImpl(std::function<void(GraphicsContext&, Size)> f) : draw(std::move(f)) {}
  Size sizeThatFits(Node&, ProposedSize p, LayoutCtx&) const override { return p.replacingUnspecified(); }
  void paint(Node& n, PaintCtx& ctx) const override;
  // Takes hits inside its own bounds only (a canvas beside a button must not take its clicks).
  bool hitTest(const Node& n, Point p) const override {
    // The point is local to the view and the range is half-open: at a width of 100, x = 0 and x =
    // 99.9 hit but x = 100 misses. Two canvases that share an edge therefore never both claim a
    // point on it.
    return p.x >= 0 && p.y >= 0 && p.x < n.aw.value && p.y < n.ah.value;
  }
  std::function<void(GraphicsContext&, Size)> draw;
};

class ImageImpl final : public ViewImpl {
 public:
  ImageImpl(std::shared_ptr<const ImageBitmap> b, bool r, ContentMode m) : bitmap(std::move(b)), resizable(r), mode(m) {}
  bool sameAs(const ViewImpl& o) const override {
    auto& i = static_cast<const ImageImpl&>(o);
    // Compares the bitmap's address, not its pixels, so equal pictures in separate objects count
    // as a change. Keep and reuse the same `shared_ptr` across rebuilds.
    return i.bitmap == bitmap && i.resizable == resizable && i.mode == mode;
  }
  Size sizeThatFits(Node&, ProposedSize p, LayoutCtx&) const override;
  void paint(Node& n, PaintCtx& ctx) const override;
  // Inside its own bounds only: a picture in a row must not take a click meant for a
  // button elsewhere in the same unclipped stack.
  bool hitTest(const Node& n, Point p) const override {
    return p.x >= 0 && p.y >= 0 && p.x < n.aw.value && p.y < n.ah.value;
  }
  std::shared_ptr<const ImageBitmap> bitmap;
  bool resizable;
  ContentMode mode;
};

class LayoutImpl final : public ViewImpl {
 public:
  std::shared_ptr<const void> layout;
  const std::type_info* layoutType;
  // `Layout` makes this and `placeFn` capture the same held layout as `layout`, so either keeps it
  // alive. The subviews passed in carry raw node and context pointers and own nothing, so a layout
  // must not store them.
  std::function<Size(ProposedSize, const LayoutSubviews&)> size;
  std::function<void(Rect, ProposedSize, const LayoutSubviews&)> placeFn;
  std::vector<View> children;
  // Gives the user's layout type, since all custom layouts share this class and would otherwise be
  // indistinguishable by type.
  const std::type_info& type() const override { return *layoutType; }
  void build(Node& n, BuildCtx& ctx) const override { buildList(n, children, ctx); }
  Size sizeThatFits(Node& n, ProposedSize p, LayoutCtx& ctx) const override;
  void place(Node& n, Size s, LayoutCtx& ctx) const override;
  bool isContainer() const override { return true; }
};

class TimelineImpl final : public ViewImpl {
 public:
  static constexpr Tag kTag = Tag::timeline;
  TimelineImpl(TimelineSchedule s, std::function<View(double)> f) : ViewImpl(kTag), schedule(s), content(std::move(f)) {}
  void build(Node& n, BuildCtx& ctx) const override;
  void committed(Node& n, bool first) const override;
  void unmounted(Node& n) const override;
  TimelineSchedule schedule;
  // The argument's time base follows the schedule: one with `from` passes the firing's wall
  // instant, in seconds since the epoch, which must not be mixed with host seconds counted from
  // the host's start.
  std::function<View(double)> content;
};

Node* liveChild(const Node& n, std::size_t index = 0);
// Where a caret before byte `offset` stands in `text` flowed at `width`, as a Text draws it:
// on the wrapped line that offset falls on.
Point cursorInText(std::string_view text, const Font& font, std::size_t offset, double width);
// The byte offset a caret goes to for a point in `text` flowed at `width` (the nearer side
// of the character under it).
std::size_t offsetInText(std::string_view text, const Font& font, Point at, double width);
std::string textBelow(const Node& n);
// `HostCore::now()` is monotonic and starts with the host, so it cannot be compared with a wall
// instant such as `TimelineSchedule::from`.
double wallSeconds(const HostCore& h);

}  // namespace halvo::ui::detail
