#pragma once
// Views as values. A view is a cheap immutable handle; a component is any struct with
// `View body(Ctx&) const` and converts to a View implicitly. Modifiers return new views.
//
// Identity: type + position among its siblings + explicit id (.id(k), ForEach keys).
// State (ctx.state), state objects (ctx.object), watchers, tasks and transitions are kept
// per identity across rebuilds and freed when the identity leaves the tree.
// A component is rebuilt only when it is new, when its value differs from the last one
// (components with operator== are compared, others always differ), when its environment
// changed, or when something its body read (state, Published) changed.
#include <any>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ui/Animation.hpp"
#include "ui/Environment.hpp"
#include "ui/Events.hpp"
#include "ui/Geometry.hpp"
#include "platform/Observation.hpp"
#include "ui/Shape.hpp"
#include "ui/Text.hpp"

namespace halvo::platform {
class Clock;
class Executor;
}

namespace halvo::ui {

class View;
class Ctx;
class Transition;

// An explicit identity: ForEach keys and .id(k).
struct ViewId {
  std::string value;
  ViewId() = default;
  ViewId(std::string v) : value(std::move(v)) {}           // NOLINT
  ViewId(const char* v) : value(v) {}                       // NOLINT
  ViewId(std::string_view v) : value(v) {}                  // NOLINT
  // g++ 12 at -O3 takes "#" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  template <std::integral I>
  ViewId(I v) : value("#" + std::to_string(v)) {}           // NOLINT
#pragma GCC diagnostic pop
  bool operator==(const ViewId&) const = default;
};

namespace detail {
struct Node;
class BuildCtx;
class HostCore;
class LayoutCtx;
class PaintCtx;

class ViewImpl {
 public:
  // The layer's own impls name their kind, so the walks that look for one (traits, ids,
  // hooks…) compare a byte instead of asking the runtime.
  enum class Tag : std::uint8_t {
    other, text, a11y, id, hook, timeline, gesture, button, effect, trait, spacer, stack, transition, textField, scroll
  };
  virtual ~ViewImpl() = default;
  Tag tag() const { return tag_; }
  // Wraps one content view (modifiers of the layer's own).
  bool wrapsOne() const { return wrapsOne_; }
  // Identity type; components report their own type. Impls of several kinds tell them
  // apart by variant.
  virtual const std::type_info& type() const { return typeid(*this); }
  virtual int variant() const { return 0; }
  // Whether the new value would build the same subtree (lets a rebuild stop here).
  virtual bool sameAs(const ViewImpl&) const { return false; }
  // Makes or updates the node's children from this value.
  virtual void build(Node& node, BuildCtx& ctx) const;
  virtual Size sizeThatFits(Node& node, ProposedSize p, LayoutCtx& ctx) const;
  // Positions the children inside a node of the given size.
  virtual void place(Node& node, Size size, LayoutCtx& ctx) const;
  // Distance from the top to the first (or last) baseline, for baseline alignment.
  virtual std::optional<double> baseline(Node& node, Size size, bool first) const;
  virtual void paint(Node& node, PaintCtx& ctx) const;
  // Layout sees through groups (ForEach, tuples) and into them.
  virtual bool isGroup() const { return false; }
  virtual bool isEmpty() const { return false; }
  // Values animated for this node (besides its frame), as plain numbers.
  virtual void animatable(std::vector<double>&) const {}
  // Hit testing: whether a point (local to the node) lands on what it draws.
  virtual bool hitTest(const Node& node, Point local) const;
  // Whether this node and everything below it lets hits pass through.
  virtual bool passesHits(const Node&) const { return false; }
  // Whether hits outside its bounds miss everything below (clips, scroll views).
  virtual bool clipsHits() const { return false; }
  // Whether the wheel lands on it anywhere inside its bounds, between its children too.
  virtual bool takesWheelAnywhere() const { return false; }
  // Visual shift of the children (offset effects), also used for hits.
  virtual Point contentOffset(const Node&) const { return {0, 0}; }
  // A container lays out several children (stacks, layouts); traits stop there.
  virtual bool isContainer() const { return false; }
  // Lifetime hooks: after each commit (first = just mounted), and on unmount.
  virtual void committed(Node&, bool /*first*/) const {}
  virtual void unmounted(Node&) const {}

 protected:
  ViewImpl() = default;
  explicit ViewImpl(Tag t, bool wraps = false) : tag_(t), wrapsOne_(wraps) {}

 private:
  Tag tag_ = Tag::other;
  bool wrapsOne_ = false;
};

// The impl as T when it is one: a tag compare for the tagged kinds (all final).
template <class T>
const T* implAs(const ViewImpl* v) {
  if constexpr (requires { T::kTag; })
    return v && v->tag() == T::kTag ? static_cast<const T*>(v) : nullptr;
  else
    return dynamic_cast<const T*>(v);
}

using ImplPtr = std::shared_ptr<const ViewImpl>;

// Runs a body with the node's context (tracking reads) and builds the result as the
// node's only child.
void buildBody(Node& node, BuildCtx& ctx, const std::function<View(Ctx&)>& body);

template <class C>
concept Component = requires(const C& c, Ctx& ctx) {
  { c.body(ctx) } -> std::convertible_to<View>;
};

template <class C>
class ComponentImpl final : public ViewImpl {
 public:
  explicit ComponentImpl(C c) : c_(std::move(c)) {}
  const std::type_info& type() const override { return typeid(C); }
  bool sameAs(const ViewImpl& o) const override {
    if constexpr (std::equality_comparable<C>)
      return c_ == static_cast<const ComponentImpl&>(o).c_;
    else
      return false;
  }
  void build(Node& node, BuildCtx& ctx) const override;
  Size sizeThatFits(Node& node, ProposedSize p, LayoutCtx& ctx) const override;
  void place(Node& node, Size size, LayoutCtx& ctx) const override;
  std::optional<double> baseline(Node& node, Size size, bool first) const override;

 private:
  C c_;
};

// Shared single-child behaviour, defined in the library.
Size childSize(Node& node, ProposedSize p, LayoutCtx& ctx);
void placeChild(Node& node, Size size, LayoutCtx& ctx);
std::optional<double> childBaseline(Node& node, Size size, bool first);

template <class M>
concept ViewModifier = requires(const M& m, Ctx& ctx, View content) {
  { m.body(ctx, content) } -> std::convertible_to<View>;
};
// A modifier whose numbers animate: every frame of an animation runs its body with the
// in-between values.
template <class M>
concept AnimatableModifier = ViewModifier<M> && requires(const M& m, M& mm, std::vector<double>& out) {
  m.animatableData(out);
  mm.setAnimatableData(std::as_const(out));
};

ImplPtr makeModifierImpl(std::shared_ptr<const void> modifier, const std::type_info& type,
                         std::function<View(Ctx&, const View&, const std::vector<double>*)> body,
                         std::function<bool(const void*)> same,
                         std::function<void(std::vector<double>&)> animatable, View content);

// Type-erased value compared with ==, for watchers and .animation(a, value).
struct ErasedValue {
  std::shared_ptr<const void> value;
  bool (*eq)(const void*, const void*) = nullptr;
  bool equals(const ErasedValue& o) const {
    return value && o.value && eq == o.eq && eq(value.get(), o.value.get());
  }
  template <class T>
  static ErasedValue of(T v) {
    return {std::make_shared<const T>(std::move(v)),
            [](const void* a, const void* b) { return platform::detail::sameValue(*static_cast<const T*>(a), *static_cast<const T*>(b)); }};
  }
  template <class T>
  const T& as() const {
    return *static_cast<const T*>(value.get());
  }
};
}  // namespace detail

// State kept by the layer for one mounted view. Reads inside a body are tracked; a write
// that changes the value rebuilds the readers on the next update.
template <class T>
class Binding;

namespace detail {
template <class T>
struct StateBox {
  T value;
  platform::detail::Observed observed;
};
}  // namespace detail

template <class T>
class State {
 public:
  State() = default;
  explicit State(std::shared_ptr<detail::StateBox<T>> box) : box_(std::move(box)) {}
  const T& get() const {
    box_->observed.noteRead();
    return box_->value;
  }
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }
  void set(T v) const {
    if (platform::detail::sameValue(box_->value, v)) return;
    box_->value = std::move(v);
    box_->observed.noteChanged();
  }
  template <class F>
  void modify(F&& f) const {
    T copy = box_->value;
    f(copy);
    set(std::move(copy));
  }
  Binding<T> binding() const;
  bool operator==(const State& o) const { return box_ == o.box_; }

 private:
  std::shared_ptr<detail::StateBox<T>> box_;
};

// Read and write access to a value owned elsewhere.
template <class T>
class Binding {
 public:
  Binding() = default;
  Binding(std::function<T()> get, std::function<void(T)> set, const void* identity = nullptr)
      : get_(std::move(get)), set_(std::move(set)), identity_(identity) {}
  static Binding constant(T v) {
    return Binding([v] { return v; }, [](T) {});
  }
  T get() const { return get_ ? get_() : T{}; }
  T operator*() const { return get(); }
  void set(T v) const {
    if (set_) set_(std::move(v));
  }
  explicit operator bool() const { return static_cast<bool>(get_); }
  // Bindings to the same state compare equal.
  bool operator==(const Binding& o) const { return identity_ && identity_ == o.identity_; }

 private:
  std::function<T()> get_;
  std::function<void(T)> set_;
  const void* identity_ = nullptr;
};

template <class T>
Binding<T> State<T>::binding() const {
  auto box = box_;
  return Binding<T>([box] { return State<T>(box).get(); }, [box](T v) { State<T>(box).set(std::move(v)); },
                    box.get());
}

// A scope for work tied to a view: started on appear, cancelled on disappear or when
// its key changes. Timers run on the host's clock.
class TaskScope {
 public:
  virtual ~TaskScope() = default;
  virtual void after(double seconds, std::function<void()> fn) = 0;
  virtual void every(double seconds, std::function<void()> fn) = 0;
  virtual bool isCancelled() const = 0;
  virtual void onCancel(std::function<void()> fn) = 0;
};

enum class Edge : unsigned { top = 1, leading = 2, bottom = 4, trailing = 8, horizontal = 10, vertical = 5, all = 15 };

// Frames with limits; unset limits leave the axis to the content.
//   .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::top()))
struct FrameSpec {
  std::optional<double> minW, idealW, maxW, minH, idealH, maxH;
  Alignment align = Alignment::center();
  FrameSpec minWidth(double v) const { auto c = *this; c.minW = v; return c; }
  FrameSpec idealWidth(double v) const { auto c = *this; c.idealW = v; return c; }
  FrameSpec maxWidth(double v) const { auto c = *this; c.maxW = v; return c; }
  FrameSpec minHeight(double v) const { auto c = *this; c.minH = v; return c; }
  FrameSpec maxHeight(double v) const { auto c = *this; c.maxH = v; return c; }
  FrameSpec alignment(Alignment a) const { auto c = *this; c.align = a; return c; }
};

enum class BlendMode { normal, plusLighter, multiply, screen };
enum class TextCase { none, uppercase, lowercase };

namespace AccessibilityTrait {
inline constexpr unsigned button = 1, staticText = 2, header = 4, selected = 8, image = 16,
                          adjustable = 32, link = 64, updatesFrequently = 128, toggle = 256;
}
enum class AccessibilityChildren { contain, combine, ignore };

struct ButtonConfiguration;
class ButtonStyle;

// Where the press that ran an action was: in the window's coordinates and in those of the
// view that took it (its top-left corner at 0, 0). None when the keyboard pressed it.
struct PressLocation {
  std::optional<Point> inWindow, inView;
  bool operator==(const PressLocation&) const = default;
};

// Values children report up the tree; `reduce` folds them in tree order (the last
// wins when absent).
template <class T>
struct PreferenceKey {
  const char* name;
  T defaultValue;
  T (*reduce)(const T& accumulated, const T& next) = nullptr;
};

// Geometry matching: a view joining `id` in a namespace starts from the frame the view
// with that id had (when it left in the same update, or is still there).
struct Namespace {
  std::string id;
  bool operator==(const Namespace&) const = default;
};

template <class K>
struct LayoutValueKey {
  const char* name;
  K defaultValue;
};

class View {
 public:
  View();  // empty: takes no space, draws nothing
  View(detail::ImplPtr impl) : impl_(std::move(impl)) {}  // NOLINT
  template <detail::Component C>
  View(C c) : impl_(std::make_shared<detail::ComponentImpl<C>>(std::move(c))) {}  // NOLINT
  View(const Color& c);   // NOLINT: a colour fills what it is offered
  View(const Shape& s);   // NOLINT: filled with the foreground colour
  View(const char*) = delete;

  const detail::ImplPtr& impl() const { return impl_; }
  bool isEmpty() const;
  bool operator==(const View& o) const { return impl_ == o.impl_; }

  // Layout
  View padding(double all = 16) const;
  View padding(Edge edges, double amount) const;
  View padding(EdgeInsets insets) const;
  View frame(std::optional<double> width, std::optional<double> height,
             Alignment alignment = Alignment::center()) const;
  View frame(const FrameSpec& spec) const;
  View fixedSize(bool horizontal = true, bool vertical = true) const;
  View layoutPriority(double p) const;
  template <class K>
  View layoutValue(const LayoutValueKey<K>& key, K value) const {
    return layoutValueErased(&key, std::make_shared<const K>(std::move(value)));
  }
  View background(View v, Alignment a = Alignment::center()) const;
  View overlay(View v, Alignment a = Alignment::center()) const;
  View zIndex(double z) const;
  View id(ViewId id) const;

  // Drawing
  View offset(double x, double y) const;
  View scaleEffect(double s, UnitPoint anchor = UnitPoint::center()) const;
  View scaleEffect(double sx, double sy, UnitPoint anchor = UnitPoint::center()) const;
  View rotationEffect(Angle a, UnitPoint anchor = UnitPoint::center()) const;
  View opacity(double o) const;
  // Lifts every drawn colour by `amount` (0…1) towards white, keeping its alpha.
  View brightness(double amount) const;
  View blur(double radius, bool opaque = false) const;
  View shadow(Color color, double radius, double x = 0, double y = 0) const;
  View clipShape(Shape s) const;
  View clipped() const;
  View mask(View m) const;
  View compositingGroup() const;
  View blendMode(BlendMode m) const;

  // Environment
  View foregroundColor(Color c) const;
  View font(Font f) const;
  View lineLimit(std::optional<int> n) const;
  View truncationMode(TruncationMode m) const;
  // A one-line text offered less width than it needs is drawn smaller, down to `factor` of
  // its size, before it is cut.
  View minimumScaleFactor(double factor) const;
  View multilineTextAlignment(TextAlignment a) const;
  View textCase(TextCase c) const;
  View disabled(bool d) const;
  template <class T>
  View env(const EnvKey<T>& key, T value) const {
    return envModify([&key, value](EnvValues& e) { e.set(key, value); },
                     detail::ErasedValue::of(value), &key);
  }
  template <class T>
  View environmentObject(std::shared_ptr<T> object) const {
    return envModify([object](EnvValues& e) { e.setObject(object); },
                     detail::ErasedValue::of(std::static_pointer_cast<const void>(object)), &typeid(T));
  }
  View transformEnvironment(std::function<void(EnvValues&)> f) const;
  View buttonStyle(std::shared_ptr<const ButtonStyle> style) const;
  template <class S>
    requires requires(const S& s, const ButtonConfiguration& c) { { s.makeBody(c) } -> std::convertible_to<View>; }
  View buttonStyle(S style) const;

  // Identity, lifetime, watchers
  View onAppear(std::function<void()> f) const;
  View onDisappear(std::function<void()> f) const;
  template <class V>
  View onChange(V value, bool initial, std::function<void(const V& old, const V& now)> f) const {
    return onChangeErased(detail::ErasedValue::of(std::move(value)), initial,
                          [f = std::move(f)](const detail::ErasedValue& o, const detail::ErasedValue& n) {
                            f(o.as<V>(), n.as<V>());
                          });
  }
  template <class V>
  View onChange(V value, std::function<void(const V& old, const V& now)> f) const {
    return onChange(std::move(value), false, std::move(f));
  }
  template <class K>
  View task(K key, std::function<void(TaskScope&)> f) const {
    return taskErased(detail::ErasedValue::of(std::move(key)), std::move(f));
  }
  View task(std::function<void(TaskScope&)> f) const { return task(0, std::move(f)); }
  // Called after each commit in which the global frame changed (and first time).
  View onFrame(std::function<void(Rect global)> f) const;

  template <class T>
  View preference(const PreferenceKey<T>& key, T value) const {
    return preferenceErased(&key, detail::ErasedValue::of(std::move(value)));
  }
  template <class T>
  View onPreferenceChange(const PreferenceKey<T>& key, std::function<void(const T&)> f) const {
    auto reduce = key.reduce;
    return onPreferenceErased(
        &key, detail::ErasedValue::of(key.defaultValue),
        [reduce](const detail::ErasedValue& a, const detail::ErasedValue& b) {
          return reduce ? detail::ErasedValue::of(reduce(a.as<T>(), b.as<T>())) : b;
        },
        [f = std::move(f)](const detail::ErasedValue& v) { f(v.as<T>()); });
  }
  View matchedGeometryEffect(ViewId id, Namespace ns) const;
  // Starts a drag out of the window when pressed and moved; `ended` learns whether a
  // drop target took it.
  View onDragSource(std::function<DropPayload()> payload, std::function<void(bool accepted)> ended = nullptr) const;
  // The same, for a source whose drag starts only once the press has moved more than
  // `beyond` points (up to it, the press stays a click).
  View onDragSource(std::function<DropPayload()> payload, std::function<void(bool accepted)> ended, double beyond) const;

  // Animation
  template <class V>
  View animation(std::optional<Animation> a, V value) const {
    return animationErased(a, detail::ErasedValue::of(std::move(value)));
  }
  View transition(Transition t) const;
  // Changes the transaction for this subtree's changes (e.g. disablesAnimations = true).
  View transaction(std::function<void(Transaction&)> change) const;
  template <detail::ViewModifier M>
  View modifier(M m) const;

  // Input
  View onTapGesture(std::function<void()> f) const { return onTapGesture(1, std::move(f)); }
  View onTapGesture(int count, std::function<void()> f) const;
  View onHover(std::function<void(bool)> f) const;
  View onDrag(DragGesture g) const;
  // `maximumDistance`: points the press may travel and still count as a hold.
  View onLongPress(double minimumDuration, std::function<void()> f,
                   double maximumDistance = std::numeric_limits<double>::infinity()) const;
  // A press of the secondary (right) button: the context menu's place. Such a press starts
  // no click, drag or hold.
  View onSecondaryClick(std::function<void()> f) const;
  // The same, learning where the press was (a context menu opens there).
  View onSecondaryClick(std::function<void(const PressLocation&)> f) const;
  View onScrollWheel(std::function<bool(const ScrollEvent&)> f) const;
  View allowsHitTesting(bool on) const;
  View contentShape(Shape s) const;
  View onKeyPress(std::function<bool(const KeyEvent&)> f) const;
  // Asked before a focused text field inside takes the key (arrows a list answers while
  // its search field has the focus); an unanswered key goes on to the field as usual.
  View onKeyPressFirst(std::function<bool(const KeyEvent&)> f) const;
  // Asked about every key the window gets while this view is shown, wherever the focus is
  // (or with none), before the focused view; an unanswered key goes on as usual.
  View onKeyPressInWindow(std::function<bool(const KeyEvent&)> f) const;
  View focused(Binding<bool> isFocused) const;
  View onSubmit(std::function<void()> f) const;
  View onDrop(std::vector<DropType> types, Binding<bool> isTargeted,
              std::function<bool(const DropPayload&, Point)> perform) const;
  // As above; `hovering` hears what the hovering drag has shown of itself so far (its file
  // list once read, ahead of the drop) each time it moves over this view.
  View onDrop(std::vector<DropType> types, Binding<bool> isTargeted, std::function<bool(const DropPayload&, Point)> perform,
              std::function<void(const DropPayload&)> hovering) const;

  // Accessibility
  View accessibilityLabel(std::string s) const;
  View accessibilityValue(std::string s) const;
  View accessibilityHint(std::string s) const;
  View accessibilityAddTraits(unsigned traits) const;
  View accessibilityHidden(bool hidden = true) const;
  View accessibilityElement(AccessibilityChildren children) const;
  // A named action assistive tools offer on the element ("Quit", "Open"); several stack.
  View accessibilityAction(std::string name, std::function<void()> action) const;
  // What activating the element does (VoiceOver's "press"), in place of a click on it.
  View accessibilityDefaultAction(std::function<void()> action) const;
  View help(std::string text) const;
  // The pointer's shape while it is over this view's hit region (the innermost one wins).
  View pointerCursor(PointerCursor cursor) const;

 private:
  View layoutValueErased(const void* key, std::shared_ptr<const void> value) const;
  View envModify(std::function<void(EnvValues&)> f, detail::ErasedValue v, const void* key) const;
  View onChangeErased(detail::ErasedValue v, bool initial,
                      std::function<void(const detail::ErasedValue&, const detail::ErasedValue&)> f) const;
  View taskErased(detail::ErasedValue key, std::function<void(TaskScope&)> f) const;
  View animationErased(std::optional<Animation> a, detail::ErasedValue v) const;
  View preferenceErased(const void* key, detail::ErasedValue v) const;
  View onPreferenceErased(const void* key, detail::ErasedValue initial,
                          std::function<detail::ErasedValue(const detail::ErasedValue&, const detail::ErasedValue&)> reduce,
                          std::function<void(const detail::ErasedValue&)> f) const;
  detail::ImplPtr impl_;
};

template <detail::ViewModifier M>
View View::modifier(M m) const {
  auto held = std::make_shared<const M>(std::move(m));
  std::function<void(std::vector<double>&)> anim;
  if constexpr (detail::AnimatableModifier<M>) anim = [held](std::vector<double>& out) { held->animatableData(out); };
  return View(detail::makeModifierImpl(
      held, typeid(M),
      [held](Ctx& ctx, const View& content, const std::vector<double>* presented) -> View {
        if constexpr (detail::AnimatableModifier<M>) {
          if (presented) {
            M copy = *held;
            copy.setAnimatableData(*presented);
            return copy.body(ctx, content);
          }
        }
        (void)presented;
        return held->body(ctx, content);
      },
      [held](const void* other) {
        if constexpr (std::equality_comparable<M>)
          return *held == *static_cast<const M*>(other);
        else
          return false;
      },
      std::move(anim), *this));
}

// A way back to the host for work that outlives a body, such as a disappear hook. Once
// the host has gone, posts are dropped and no view holds the keyboard.
class HostLink {
 public:
  // Runs `fn` on the host's next turn (its executor's); without an executor, with the work
  // that follows an update.
  void post(std::function<void()> fn) const;
  // Whether some view of the host holds the keyboard.
  bool keyboardHeld() const;
  // Runs `fn` once as the host itself goes (its window is gone), unless forgotten first.
  // It is handed the host's executor (none without one), which outlives the host.
  std::uint64_t whenGone(std::function<void(platform::Executor*)> fn) const;
  void forgetGone(std::uint64_t ticket) const;

 private:
  friend class Ctx;
  HostLink(detail::HostCore* host, std::shared_ptr<bool> alive) : host_(host), alive_(std::move(alive)) {}
  detail::HostCore* host_;
  std::shared_ptr<bool> alive_;
};

// The context a body runs in: state, objects, environment and the host's clock.
class Ctx {
 public:
  explicit Ctx(detail::Node& node, detail::BuildCtx& build) : node_(node), build_(build) {}

  // A state slot of this view, named so the same slot is found on every rebuild.
  template <class T>
  State<T> state(std::string_view name, T initial) {
    auto& slot = slot_(name);
    if (!slot.has_value()) slot = std::make_shared<detail::StateBox<T>>(detail::StateBox<T>{std::move(initial), {}});
    return State<T>(std::any_cast<std::shared_ptr<detail::StateBox<T>>>(slot));
  }
  // A state object, made by `make` once per mount.
  template <class T, class F>
  std::shared_ptr<T> object(std::string_view name, F&& make) {
    auto& slot = slot_(name);
    if (!slot.has_value()) slot = std::shared_ptr<T>(make());
    return std::any_cast<std::shared_ptr<T>>(slot);
  }
  template <class T>
  const T& env(const EnvKey<T>& key) const {
    return environment().get(key);
  }
  template <class T>
  T& envObject() const {
    auto p = environment().object<T>();
    if (!p) missingEnvironmentObject(typeid(T).name());
    return *p;
  }
  template <class T>
  std::shared_ptr<T> envObjectPtr() const {
    return environment().object<T>();
  }
  const EnvValues& environment() const;
  platform::Clock& clock() const;
  // Seconds on the host's monotonic clock.
  double now() const;
  // A namespace for matched geometry, the same for this view as long as it is mounted.
  Namespace ns(std::string_view name);
  // Runs `fn` on the next update turn (state writes from inside a body go here).
  void post(std::function<void()> fn) const;
  HostLink hostLink() const;
  // The transaction this build runs under (none: the change came outside one).
  const std::optional<Transaction>& transaction() const;

 private:
  std::any& slot_(std::string_view name);
  detail::Node& node_;
  detail::BuildCtx& build_;
};

// The foreground colour in force for a body (what shapes and text are drawn in).
Color foregroundColor(const Ctx& ctx);

// Insertion and removal effects, as a pair of modifiers: active (gone) and identity.
class Transition {
 public:
  using Apply = std::function<View(const View& content, bool active)>;
  // One effect of a (possibly combined) transition, with its own animation if given.
  struct Part {
    Apply apply;
    std::optional<Animation> animation;
    bool hasAnimation = false;
    bool onInsert = true;
    bool onRemove = true;
  };

  Transition() = default;  // identity: no effect
  explicit Transition(Apply both) : parts_{{std::move(both), {}, false, true, true}} {}

  static Transition identity() { return {}; }
  static Transition opacity();
  static Transition scale(double from, UnitPoint anchor = UnitPoint::center());
  static Transition offset(double x, double y);
  template <detail::ViewModifier M>
  static Transition modifier(M active, M identity) {
    auto a = std::make_shared<const M>(std::move(active));
    auto i = std::make_shared<const M>(std::move(identity));
    return Transition([a, i](const View& c, bool on) { return c.modifier(on ? *a : *i); });
  }
  static Transition asymmetric(Transition insertion, Transition removal);
  // Both effects at once, each keeping its own animation.
  Transition combined(Transition other) const;
  // This transition's own animation, used instead of the transaction's.
  Transition animation(std::optional<Animation> a) const;

  const std::vector<Part>& parts() const { return parts_; }
  bool hasInsertion() const;
  bool hasRemoval() const;

 private:
  std::vector<Part> parts_;
};

// Buttons: the label, pressed while the pointer is down inside, fires on release inside.
struct ButtonConfiguration {
  View label;
  bool isPressed = false;
};
class ButtonStyle {
 public:
  virtual ~ButtonStyle() = default;
  virtual View makeBody(const ButtonConfiguration& c) const = 0;
  virtual bool sameAs(const ButtonStyle&) const { return false; }
};
template <class S>
  requires requires(const S& s, const ButtonConfiguration& c) { { s.makeBody(c) } -> std::convertible_to<View>; }
View View::buttonStyle(S style) const {
  struct Holder final : ButtonStyle {
    explicit Holder(S style) : s(std::move(style)) {}
    View makeBody(const ButtonConfiguration& c) const override { return s.makeBody(c); }
    bool sameAs(const ButtonStyle& o) const override {
      if constexpr (std::equality_comparable<S>) {
        auto* h = dynamic_cast<const Holder*>(&o);
        return h && h->s == s;
      } else {
        return false;
      }
    }
    S s;
  };
  return buttonStyle(std::make_shared<const Holder>(std::move(style)));
}

namespace detail {
template <class C>
void ComponentImpl<C>::build(Node& node, BuildCtx& ctx) const {
  buildBody(node, ctx, [this](Ctx& cx) -> View { return c_.body(cx); });
}
template <class C>
Size ComponentImpl<C>::sizeThatFits(Node& node, ProposedSize p, LayoutCtx& ctx) const {
  return childSize(node, p, ctx);
}
template <class C>
void ComponentImpl<C>::place(Node& node, Size size, LayoutCtx& ctx) const {
  placeChild(node, size, ctx);
}
template <class C>
std::optional<double> ComponentImpl<C>::baseline(Node& node, Size size, bool first) const {
  return childBaseline(node, size, first);
}

}  // namespace detail

}  // namespace halvo::ui
