#pragma once
// Private: the state of one host — the mounted tree, pending work, timers, input.
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <set>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "ui/detail/Node.hpp"

namespace halvo::ui::detail {

struct Timer {
  double due;  // host seconds
  double interval;
  std::function<void()> fn;
  std::shared_ptr<bool> alive;
  std::uint64_t order;
};

class HostCore {
 public:
  HostCore(View root, Size size, platform::Clock& clock, platform::Executor* executor, EnvValues env);
  ~HostCore();

  // Seconds on the monotonic clock, from the host's start.
  double now() const;
  platform::Clock& clock() const { return clock_; }

  void invalidate(Node* n);
  void requestUpdate();
  void afterCommit(std::function<void()> fn) { afterCommit_.push_back(std::move(fn)); }
  void noteInserted(Node* transitionNode) { inserts_.push_back(transitionNode); }
  void noteRemoving(Node* n) { removing_.push_back(n); }
  void noteAnimating(Node* n);
  void setPerFrame(Node* n, bool on);
  // Forget every pointer to a node being freed.
  void forget(Node* n);
  std::shared_ptr<bool> addTimer(double delay, double interval, std::function<void()> fn,
                                 std::shared_ptr<bool> alive = nullptr);

  void update();
  void tick();
  bool wantsFrame() const;
  std::optional<double> nextDeadline() const;
  void render(cairo_t* cr, double scale);
  // Repaints only what changed since the last render, over that render's pixels.
  void renderChanged(cairo_t* cr, double scale);
  // What changed on screen since the last render: a node's ink, or everything.
  void damage(const Node& n);
  // What the node drew or draws moved: all inside the nearest view that cuts it.
  void damageCut(const Node& n);
  // An effect that moves what is below (a scale, a turn) changed: where its ink was
  // (`before`) and where it is now; all inside the cut when either is not known.
  void damageMoved(const Node& n, const std::optional<Rect>& before);
  void damageAll() {
    damagedAll_ = true;
    damage_.clear();
  }

  // Input
  bool pointer(const PointerEvent& e);
  bool scroll(const ScrollEvent& e);
  bool key(const KeyEvent& e);
  bool drag(const DragEvent& e);
  Node* hitTest(Point p) const;
  // Whether a press at `p` lands on a control of its own (an enabled button or drag
  // source), which takes the press before any tap around it.
  bool controlAt(Point p) const;
  // Whether a press at the point lands on an enabled tap gesture (which acts on release).
  bool tapAt(Point p) const;
  std::vector<Rect> inputRegion() const;
  Point globalOrigin(const Node& n) const;
  void setFocus(Node* field);
  void matchedLeft(const std::string& key, Node* n);
  // Whether the node is still mounted (for work queued with a node pointer).
  bool contains(const Node* n) const;
  Node* focused() const { return focus_; }

  View root;
  Size size;
  std::shared_ptr<const EnvValues> env;
  platform::Executor* executor;
  Node top;  // holds the root view as its only child
  bool rootChanged = true;
  bool sizeChanged = true;
  bool needsUpdate = true;
  bool needsDisplay = true;
  bool updating = false;
  bool postedUpdate = false;
  std::uint64_t gen = 0;
  bool relayout = false;  // a lazy stack's rows came out taller or shorter than assumed
  int lazyStacks = 0;     // mounted; scroll views look for them only when there are any
  int blendingNodes = 0;  // mounted blend effects other than normal; groups look for them only then
  std::uint64_t bodyRuns = 0;
  std::optional<Transaction> pendingTxn;  // of the writes since the last update
  std::function<bool(const ScrollEvent&)> scrollMonitor;
  std::function<bool(const KeyEvent&)> keyFallback;
  bool keyViewLoop = false;
  void focusNext(int direction);
  std::function<void()>* onNeedsDisplay = nullptr;
  std::function<void()>* onNeedsUpdate = nullptr;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  std::uint64_t nextNamespace = 1;
  // What views asked to be told as the host goes, by ticket.
  std::map<std::uint64_t, std::function<void(platform::Executor*)>> whenGone;
  std::uint64_t nextGoneTicket = 1;
  std::function<void(DropPayload, std::function<void(bool)>)>* onDragOut = nullptr;

 private:
  void pass(const std::optional<Transaction>& txn);
  void layout();
  void commit(Node& n, const std::optional<Transaction>& inherited, Point parentGlobal, Point parentShown, bool& animating,
              bool damaged);
  void finishRemovals();
  void runAfterCommit();
  void updateHover(Point p, bool inside);
  // Lets go of the press without its release: drags under way are told they were cancelled.
  void dropPress();

  platform::Clock& clock_;
  platform::Clock::MonoTime start_;
  std::vector<std::function<void()>> afterCommit_;
  std::vector<Node*> inserts_;
  std::vector<Node*> removing_;
  std::set<Node*> animating_;
  std::set<Node*> perFrame_;
  std::vector<Timer> timers_;
  struct Matched {
    Rect global;
    Node* node = nullptr;
    std::uint64_t leftGen = 0;
  };
  std::map<std::string, Matched> matched_;
  std::uint64_t timerOrder_ = 0;
  // Host points that changed since the last render (see renderChanged).
  bool damagedAll_ = true;
  std::vector<Rect> damage_;
  double renderedScale_ = 0;

  // Input state
  Node* focus_ = nullptr;
  std::optional<Point> pointerAt_;  // where the pointer rests, while inside
  std::vector<Node*> hovered_;
  struct Press {
    Point start;
    Point last;
    std::vector<Node*> chain;  // hit node up to the root
    bool dragging = false;
    Node* dragNode = nullptr;
    std::vector<Node*> simultaneous;  // simultaneous drags under way
    std::shared_ptr<bool> longPressTimer;
    double longPressReach = 0;  // points the press may travel before the hold is off
    bool longPressFired = false;
    int clickCount = 1;
  };
  std::optional<Press> press_;
  Node* dropTarget_ = nullptr;
  friend class HostAccess;
};

}  // namespace halvo::ui::detail
