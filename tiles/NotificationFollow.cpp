#include "tiles/NotificationFollow.hpp"

#include <unicode/unistr.h>

#include <chrono>
#include <cstdint>

#include "platform/Log.hpp"

namespace halvo {

namespace {

constexpr const char* kRule =
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify',path='/org/freedesktop/Notifications'";

// The value of an entity without its & and ;, or none.
std::optional<UChar32> entity(std::string_view name) {
  if (name == "amp") return '&';
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "quot") return '"';
  if (name == "apos") return '\'';
  if (name == "nbsp") return 0xA0;
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const auto digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (const char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    v = v * (hex ? 16 : 10) + std::uint32_t(d);
  }
  if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
  return UChar32(v);
}

}  // namespace

std::string notificationPlainText(std::string_view markup, std::size_t limit) {
  const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(markup.data(), std::int32_t(markup.size())));
  icu::UnicodeString out;
  std::size_t kept = 0;
  for (std::int32_t i = 0; i < u.length() && kept < limit;) {
    const UChar32 c = u.char32At(i);
    const std::int32_t next = u.moveIndex32(i, 1);
    if (c == '<') {
      // A tag runs to its '>'; a lone '<' with none after it is text.
      const auto close = u.indexOf(UChar('>'), next);
      if (close >= 0) {
        i = close + 1;
        continue;
      }
    }
    if (c == '&') {
      const auto semi = u.indexOf(UChar(';'), next);
      if (semi > next && semi - next <= 10) {
        std::string name;
        u.tempSubStringBetween(next, semi).toUTF8String(name);
        if (const auto v = entity(name)) {
          out.append(*v);
          ++kept;
          i = semi + 1;
          continue;
        }
      }
    }
    if ((c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c < 0xA0)) {
      i = next;
      continue;
    }
    out.append(c);
    ++kept;
    i = next;
  }
  std::string text;
  out.toUTF8String(text);
  return text;
}

NotificationFollow::NotificationFollow(
    std::shared_ptr<NotificationMirror> mirror, platform::RunLoop& loop,
    std::function<platform::Result<std::unique_ptr<platform::DBus>, platform::DBusError>()> connect)
    : mirror_(std::move(mirror)), loop_(loop), connect_(std::move(connect)) {}

NotificationFollow::~NotificationFollow() {
  settle_.cancel();
  monitor_.reset();
}

void NotificationFollow::line(const std::string& text) const {
  if (log) log(text);
  else platform::Log::line(text);
}

void NotificationFollow::start() {
  using Kind = NotificationMirror::State::Kind;
  if (!mirror_) return;
  const auto kind = mirror_->state.peek().kind;
  if (kind != Kind::off && kind != Kind::failed) return;
  const auto id = ++generation_;
  auto fail = [this](const std::string& why) {
    line("Halvo notifications: turning on the mirror failed (" + why + ")");
    mirror_->state.set({Kind::failed, "Halvo can't follow this desktop's notifications."});
  };
  if (!connect_) return fail("no session bus");
  auto bus = connect_();
  if (!bus) return fail(bus.error().sentence());
  bus_ = std::move(*bus);
  std::weak_ptr<bool> alive = alive_;
  monitor_ = bus_->becomeMonitor(
      {kRule},
      [this, alive](const platform::DBusMessage& m) {
        if (alive.lock()) heard(m);
      },
      [this, alive, id, fail](platform::Result<void, platform::DBusError> made) {
        if (!alive.lock() || id != generation_) return;  // a stop or a later start came first
        if (!made) {
          monitor_.reset();
          bus_.reset();
          return fail("the session bus refused to let Halvo watch its notifications: " + made.error().sentence());
        }
        mirror_->state.set({Kind::loaded, {}});
      });
  mirror_->state.set({Kind::loaded, {}});
}

void NotificationFollow::stop() {
  ++generation_;
  settle_.cancel();
  monitor_.reset();
  bus_.reset();
  kept_.clear();
  if (mirror_) {
    mirror_->state.set({NotificationMirror::State::Kind::off, {}});
    mirror_->items.set({});
  }
}

void NotificationFollow::heard(const platform::DBusMessage& call) {
  if (call.member != "Notify" || call.args.size() < 8) return;
  const auto text = [&](std::size_t i) { return call.textArg(i).value_or(""); };
  NotificationMirror::Item item;
  item.id = std::to_string(next_++);
  // The app: the "desktop-entry" hint names its desktop file; else the sender's own name.
  std::string app = text(0);
  if (const auto* entry = call.args[6].lookup("desktop-entry"))
    if (auto v = entry->text(); v && !v->empty()) app = *v;
  item.app = notificationPlainText(app, kTitleCharacters);
  if (item.app.empty()) item.app = "app";
  item.title = notificationPlainText(text(3), kTitleCharacters);
  item.body = notificationPlainText(text(4), kBodyCharacters);
  if (item.title.empty() && item.body.empty()) return;
  item.date = now ? now()
                  : std::chrono::duration<double>(loop_.clock().wallNow().time_since_epoch()).count();
  kept_.insert(kept_.begin(), std::move(item));
  if (kept_.size() > kKept) kept_.resize(kKept);
  settle_.cancel();
  std::weak_ptr<bool> alive = alive_;
  settle_ = loop_.after(
      std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(kSettleSeconds)),
      [this, alive] {
        if (alive.lock()) publish();
      });
}

void NotificationFollow::publish() {
  ++reloads_;
  if (mirror_ && mirror_->items.peek() != kept_) mirror_->items.set(kept_);
}

}  // namespace halvo
