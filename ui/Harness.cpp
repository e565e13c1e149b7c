#include "ui/Harness.hpp"

#include <cairo.h>
#include <cxxabi.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/detail/HostCore.hpp"
#include "ui/detail/Impls.hpp"
#include "platform/CannotHappen.hpp"

namespace halvo::ui::test {

using detail::Node;

Query Query::operator|(const Query& o) const {
  auto a = match, b = o.match;
  return {[a, b](const Node& n) { return a(n) || b(n); }, description + " | " + o.description};
}
Query byText(std::string text) {
  return {[text](const Node& n) {
            auto* t = detail::implAs<detail::TextImpl>(n.view.get());
            return t && t->string() == text;
          },
          "text \"" + text + "\""};
}
Query byTextContaining(std::string part) {
  return {[part](const Node& n) {
            auto* t = detail::implAs<detail::TextImpl>(n.view.get());
            return t && t->string().find(part) != std::string::npos;
          },
          "text containing \"" + part + "\""};
}
Query byLabel(std::string label) {
  return {[label](const Node& n) {
            auto* a = detail::implAs<detail::A11yImpl>(n.view.get());
            return a && a->kind == detail::A11yImpl::Kind::label && a->text == label;
          },
          "label \"" + label + "\""};
}
Query byId(ViewId id) {
  return {[id](const Node& n) {
            auto* i = detail::implAs<detail::IdImpl>(n.view.get());
            return i && i->id == id;
          },
          "id " + id.value};
}
Query byTypeName(std::string name) {
  return {[name](const Node& n) { return NodeRef(const_cast<Node*>(&n)).typeName() == name; }, "type " + name};
}
bool isType(const Node& n, const std::type_info& t) { return n.view->type() == t; }

bool ManualExecutor::runAll() {
  bool ran = false;
  for (int guard = 0; guard < 1000 && !queue_.empty(); ++guard) {
    auto f = std::move(queue_.front());
    queue_.pop_front();
    f();
    ran = true;
  }
  return ran;
}

struct Harness::Surface {
  cairo_surface_t* surface = nullptr;
  ~Surface() {
    if (surface) cairo_surface_destroy(surface);
  }
};

namespace {
EnvValues withPasteboard(EnvValues env, const std::shared_ptr<platform::MemoryPasteboard>& pb) {
  if (!env.object<platform::Pasteboard>()) env.setObject<platform::Pasteboard>(pb);
  return env;
}
}  // namespace

Harness::Harness(View root, Size size, EnvValues env)
    : host_(std::make_unique<Host>(std::move(root), size, clock_, &executor_, withPasteboard(std::move(env), pasteboard_))) {
  host_->onDragOut = [this](DropPayload p, std::function<void(bool)> done) {
    dragOut_ = std::move(p);
    dragOutDone_ = std::move(done);
  };
  settle();
}

void Harness::finishDragOut(bool accepted) {
  auto done = std::move(dragOutDone_);
  dragOut_.reset();
  dragOutDone_ = nullptr;
  if (done) done(accepted);
  settle();
}
Harness::~Harness() {
  host_.reset();
}

void Harness::settle() {
  for (int i = 0; i < 50; ++i) {
    bool ran = executor_.runAll();
    if (host_->needsUpdate()) {
      host_->update();
      ran = true;
    }
    if (!ran) break;
  }
  stale_ = true;
}

void Harness::advance(double seconds) {
  using std::chrono::nanoseconds;
  const long long frame = 16'666'667;
  long long left = std::llround(seconds * 1e9);
  while (left > 0) {
    long long step = std::min(frame, left);
    clock_.advance(nanoseconds(step));
    left -= step;
    host_->tick();
    settle();
  }
  stale_ = true;
}

namespace {
void collect(Node& n, const Query& q, std::vector<NodeRef>& out, bool firstOnly) {
  if ((firstOnly && !out.empty()) || n.unshown) return;
  if (q.match(n)) out.emplace_back(&n);
  for (auto& c : n.children) collect(*c, q, out, firstOnly);
}
}  // namespace

NodeRef Harness::find(const Query& q) const {
  std::vector<NodeRef> out;
  for (auto& c : host_->core().top.children) collect(*c, q, out, true);
  return out.empty() ? NodeRef() : out.front();
}
std::vector<NodeRef> Harness::findAll(const Query& q) const {
  std::vector<NodeRef> out;
  for (auto& c : host_->core().top.children) collect(*c, q, out, false);
  return out;
}
NodeRef Harness::get(const Query& q) const {
  NodeRef r = find(q);
  if (!r) {
    platform::cannotHappen("ui harness: nothing matches " + q.description + " in\n" + tree());
  }
  return r;
}

namespace {
Point centre(const NodeRef& r) {
  Rect f = r.frame();
  return {f.midX(), f.midY()};
}
}  // namespace

void Harness::tapAt(Point p, int clickCount) {
  moveTo(p);
  host_->pointer({PointerEvent::Kind::down, p, 1, clickCount, 0});
  settle();
  host_->pointer({PointerEvent::Kind::up, p, 1, clickCount, 0});
  settle();
}
void Harness::tap(const Query& q, int clickCount) { tapAt(centre(get(q)), clickCount); }
void Harness::secondaryTap(const Query& q) {
  const Point p = centre(get(q));
  moveTo(p);
  host_->pointer({PointerEvent::Kind::down, p, 3, 1, 0});
  host_->pointer({PointerEvent::Kind::up, p, 3, 1, 0});
  settle();
}
void Harness::pressAt(Point p) {
  moveTo(p);
  down_ = true;
  host_->pointer({PointerEvent::Kind::down, p, 1, 1, 0});
  settle();
}
void Harness::press(const Query& q) { pressAt(centre(get(q))); }
void Harness::moveTo(Point p) {
  pointer_ = p;
  host_->pointer({PointerEvent::Kind::move, p, 1, 1, 0});
  settle();
}
void Harness::release() {
  down_ = false;
  host_->pointer({PointerEvent::Kind::up, pointer_, 1, 1, 0});
  settle();
}
void Harness::hover(const Query& q) { moveTo(centre(get(q))); }
void Harness::unhover() {
  pointer_ = {-1, -1};
  host_->pointer({PointerEvent::Kind::leave, pointer_, 1, 1, 0});
  settle();
}
void Harness::drag(const Query& q, double dx, double dy, int steps) {
  Point start = centre(get(q));
  pressAt(start);
  for (int i = 1; i <= steps; ++i) moveTo({start.x + dx * i / steps, start.y + dy * i / steps});
  release();
}
void Harness::scroll(const Query& q, double dx, double dy) {
  host_->scroll({centre(get(q)), dx, dy, 0});
  settle();
}
void Harness::type(const std::string& text) {
  // One event per UTF-8 character.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0xf0) len = 4;
    else if (c >= 0xe0) len = 3;
    else if (c >= 0xc0) len = 2;
    KeyEvent e;
    e.key = text[i] == ' ' ? Key::space : Key::character;
    e.text = text.substr(i, len);
    host_->key(e);
    settle();
    i += len;
  }
}
void Harness::key(Key k, unsigned modifiers) {
  KeyEvent e;
  e.key = k;
  e.modifiers = modifiers;
  if (k == Key::space) e.text = " ";
  key(e);
}
void Harness::key(const KeyEvent& e) {
  host_->key(e);
  settle();
}
bool Harness::dragFiles(const Query& q, DragEvent::Kind kind, DropPayload payload) {
  const bool taken = host_->drag({kind, centre(get(q)), std::move(payload), {}});
  settle();
  return taken;
}

void Harness::renderIfNeeded() {
  Size s = host_->size();
  int w = std::max(1, static_cast<int>(std::ceil(s.width))), h = std::max(1, static_cast<int>(std::ceil(s.height)));
  if (!surface_) surface_ = std::make_unique<Surface>();
  if (!surface_->surface || cairo_image_surface_get_width(surface_->surface) != w ||
      cairo_image_surface_get_height(surface_->surface) != h) {
    if (surface_->surface) cairo_surface_destroy(surface_->surface);
    surface_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    stale_ = true;
  }
  if (!stale_) return;
  cairo_t* cr = cairo_create(surface_->surface);
  host_->render(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface_->surface);
  stale_ = false;
}

Color Harness::pixel(double x, double y) {
  renderIfNeeded();
  int w = cairo_image_surface_get_width(surface_->surface), h = cairo_image_surface_get_height(surface_->surface);
  int ix = static_cast<int>(x), iy = static_cast<int>(y);
  if (ix < 0 || iy < 0 || ix >= w || iy >= h) return Color::clear();
  auto* data = cairo_image_surface_get_data(surface_->surface);
  std::uint32_t px = *reinterpret_cast<std::uint32_t*>(data + iy * cairo_image_surface_get_stride(surface_->surface) + ix * 4);
  double a = ((px >> 24) & 0xff) / 255.0;
  if (a <= 0) return Color::clear();
  return {((px >> 16) & 0xff) / 255.0 / a, ((px >> 8) & 0xff) / 255.0 / a, (px & 0xff) / 255.0 / a, a};
}

std::vector<DrawnText> Harness::drawnTexts() {
  renderIfNeeded();
  const Size s = host_->size();
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, static_cast<int>(std::ceil(s.width))),
                                                        std::max(1, static_cast<int>(std::ceil(s.height))));
  cairo_t* cr = cairo_create(scratch);
  DrawnTextRecorder recorder;
  host_->render(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return recorder.texts();
}

std::optional<DrawnText> Harness::drawn(const std::string& text) {
  std::vector<DrawnText> found;
  for (auto& t : drawnTexts())
    if (t.text == text) found.push_back(std::move(t));
  if (found.size() != 1) return std::nullopt;
  return found.front();
}

bool Harness::writePNG(const std::string& path) {
  renderIfNeeded();
  return cairo_surface_write_to_png(surface_->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace halvo::ui::test
