#pragma once
// Private: the mounted tree, and the contexts of building, layout and paint.
#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Host.hpp"
#include "ui/View.hpp"

typedef struct _cairo cairo_t;

namespace halvo::ui::detail {

class HostCore;

struct NodeReader final : platform::detail::Reader {
  Node* node = nullptr;
  void invalidated() override;
};

struct Node {
  HostCore* host = nullptr;
  Node* parent = nullptr;
  ImplPtr view;
  std::shared_ptr<const EnvValues> env;
  std::optional<ViewId> id;
  std::vector<std::unique_ptr<Node>> children;
  std::map<std::string, std::any, std::less<>> slots;
  std::shared_ptr<NodeReader> reader;
  std::shared_ptr<void> cache;  // the impl's private data (text layouts…)

  bool dirty = false;            // something its body read changed
  bool dirtyBelow = false;       // a descendant is dirty
  bool mounted = false;          // committed at least once
  bool removing = false;         // removed, drawn until its transition ends
  // Built and measured but neither drawn nor reachable: a choice among alternatives that
  // was not taken. It takes no clicks, keys or focus, and queries pass it by.
  bool unshown = false;
  bool perFrame = false;         // rebuilds every frame while its values animate
  bool needsPlace = true;        // it or a descendant changed since it last placed its children
  bool needsCommit = true;       // it or a descendant changed since it was last committed
  // Rebuilt, it measures as before: it is placed again where it is, and its ancestors
  // (marked placeBelow) only pass that down, without placing their other children again.
  bool placeInPlace = false;
  bool placeBelow = false;
  // Built again with a value that may draw differently (not only lay out, label or listen).
  bool repaints = false;
  std::uint64_t builtGen = 0;
  std::optional<Transaction> txn;  // in force when it was built this update
  // The transaction of the last write that dirtied it (none: written outside one). Several
  // nodes written in one frame each keep their own, so staggered entrances stay staggered.
  std::optional<Transaction> writtenTxn;
  bool written = false;

  // Layout target, relative to the parent's origin.
  Rect frame;
  // Presented (animated) frame and values.
  AnimatedScalar ax, ay, aw, ah;
  std::vector<AnimatedScalar> values;
  bool animating = false;

  // Small cache of sizes for proposals, cleared when the subtree changes.
  struct SizeEntry {
    ProposedSize p;
    Size s;
  };
  std::vector<SizeEntry> sizes;
  // The layout priority the single-child chain from here carries, once asked: a stack asks
  // it of every child on every pass.
  mutable std::optional<double> priority;
  // Where the last commit found it on screen: laid out and as presented.
  Point committedAt{-1e300, -1e300}, committedShown{-1e300, -1e300};

  Node* child(std::size_t i = 0) const { return i < children.size() ? children[i].get() : nullptr; }
  Rect presentedFrame() const { return {ax.value, ay.value, aw.value, ah.value}; }
  double value(std::size_t i, double fallback = 0) const { return i < values.size() ? values[i].value : fallback; }
  template <class T>
  T& slot(std::string_view name) {
    auto it = slots.find(name);
    if (it == slots.end()) it = slots.emplace(std::string(name), std::any(T{})).first;
    return *std::any_cast<T>(&it->second);
  }
};

class BuildCtx {
 public:
  HostCore* host = nullptr;
  std::shared_ptr<const EnvValues> env;
  std::optional<Transaction> txn;  // of this update; .animation may replace it below
  std::uint64_t gen = 0;
  // Views mounted because a lazy stack's window moved were in the list all along: their
  // insertion transitions do not run.
  bool alreadyListed = false;
};

// Builds `v` into the node's single child slot (reusing the child when identity matches).
void buildSingle(Node& parent, const View& v, BuildCtx& ctx);
void buildList(Node& parent, const std::vector<View>& views, BuildCtx& ctx);
void refreshDirty(Node& n, BuildCtx& ctx);

class LayoutCtx {
 public:
  std::optional<Axis> stackAxis;  // spacers stretch along their stack
  // What a scroll view above shows, in the space of the node whose place() gets this.
  std::optional<Rect> visible;
  // A custom layout's subviews that it placed itself this pass.
  std::vector<const Node*>* placedByLayout = nullptr;
};

Size sizeOf(Node& n, ProposedSize p, LayoutCtx& ctx);
// Sets the node's frame (relative to its parent) and lays out its own children.
void placeNode(Node& n, Rect frame, LayoutCtx& ctx);
// Marks a node and its ancestors (up to `last`, if given) to place their children again at
// the next layout, and to be committed.
void needsPlaceUp(Node* n, const Node* last = nullptr);
// Forgets the kept layout priority of the node and the single-child wrappers above it.
void forgetPriorityUp(Node& n);
// Marks a node that measures as before to be placed again where it is: its ancestors (up to
// `last`, if given) keep their placement and are only committed.
void placeInPlaceUp(Node* n, const Node* last = nullptr);
// The children that take part in layout: groups flattened, removed ones skipped.
void layoutChildren(Node& n, std::vector<Node*>& out);
std::optional<double> baselineOf(Node& n, Size s, bool first);
double layoutPriorityOf(const Node& n);
const void* layoutValueOf(const Node& n, const void* key);
// Aligns a box of size `inner` inside `outer`.
Point alignIn(Size outer, Size inner, Alignment a);

class PaintCtx {
 public:
  cairo_t* cr = nullptr;
  double alpha = 1;
  // Set inside a scroll view: children well outside its clip are skipped, so a long list
  // paints only what shows.
  bool culls = false;
};
void paintNode(Node& n, PaintCtx& ctx);
// Where the node and everything below it paint, in host points, as last committed and as
// its ancestors transform and clip it; nullopt when that is not known.
std::optional<Rect> inkOnScreen(const Node& n);
// The frame of the nearest ancestor that cuts what is below it to its frame (a clip, a mask,
// a scroll view), on screen as the ones above it transform it: all the node can ever paint
// lies inside. nullopt when no ancestor cuts.
std::optional<Rect> cutOnScreen(const Node& n);
void paintChildren(Node& n, PaintCtx& ctx);

// Impls whose value wraps one content view.
class SingleChildImpl : public ViewImpl {
 public:
  explicit SingleChildImpl(View c, Tag t = Tag::other) : ViewImpl(t, true), content(std::move(c)) {}
  void build(Node& node, BuildCtx& ctx) const override { buildSingle(node, content, ctx); }
  View content;
};

}  // namespace halvo::ui::detail
