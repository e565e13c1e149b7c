#pragma once
// In-memory collaborators of the code offer, driven by a manual clock.
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codes/offer/CodeOfferEngine.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo::offertest {

using Date = CodeOfferEngine::Date;
using namespace std::chrono_literals;

inline Date at(double seconds) {
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(1'800'000'000.0 + seconds)));
}

// Timers on a clock the test moves.
struct ManualTimers {
  struct Item {
    std::uint64_t id;
    Date due;
    double interval;  // 0: once
    std::function<void()> work;
  };
  Date now = at(0);
  std::uint64_t next = 1;
  std::vector<Item> items;

  std::function<void()> add(double delay, std::function<void()> work, double interval) {
    const auto id = next++;
    items.push_back({id, now + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(delay)),
                     interval, std::move(work)});
    return [this, id] { std::erase_if(items, [id](const Item& i) { return i.id == id; }); };
  }
  void advance(double seconds) {
    const Date end = now + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
      auto it = std::min_element(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.due < b.due; });
      if (it == items.end() || it->due > end) break;
      now = it->due;
      auto work = it->work;
      if (it->interval > 0)
        it->due += std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(it->interval));
      else
        items.erase(it);
      work();
    }
    now = end;
  }
  std::size_t pending() const { return items.size(); }
};

struct FakeLookup final : CodesLookup {
  std::vector<CodesLookupItem> saved;
  bool locked = false;
  std::function<void(bool)> pendingUnlock;
  double period = 30;
  bool makesCodes = true;  // false: every secret is unreadable
  std::vector<CodesLookupItem> items() override { return saved; }
  std::optional<CodesLookupCode> code(const std::string& id, Date when) override {
    if (locked || !makesCodes) return std::nullopt;
    auto it = std::find_if(saved.begin(), saved.end(), [&](const CodesLookupItem& i) { return i.id == id; });
    if (it == saved.end()) return std::nullopt;
    const double t = std::chrono::duration<double>(when.time_since_epoch()).count();
    const auto step = static_cast<long long>(t / period);
    const auto from = Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(step * period)));
    const auto until = Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>((step + 1) * period)));
    std::string digits = std::to_string(100000 + (step * 7 + static_cast<long long>(id.size()) * 13) % 900000);
    return CodesLookupCode{digits, from, until};
  }
  bool isLocked() override { return locked; }
  void unlock(std::function<void(bool)> done) override { pendingUnlock = std::move(done); }
};

struct FakeReader final : BrowserAddressReader {
  std::string address = "https://accounts.example.com/login/2fa";
  std::optional<BrowserAddressReading> answer;  // else address
  bool hold = false;
  std::function<void()> held;
  int reads = 0;
  void read(const CodeOfferBrowser&, int, std::function<void(BrowserAddressReading)> done) override {
    ++reads;
    auto r = answer.value_or(BrowserAddressReading::of(address));
    if (hold) {
      held = [done, r] { done(r); };
      return;
    }
    done(r);
  }
  std::optional<bool> isAllowed(const CodeOfferBrowser&) override { return true; }
};

struct FakeFields final : FocusedFieldReader {
  std::optional<FocusedCodeField> field;
  bool focused = true;
  int prepared = 0;
  FakeFields() {
    FocusedCodeField f;
    f.evidence.role = "AXTextField";
    f.evidence.autocomplete = "one-time-code";
    f.target = {4242, {{":1.5", "/org/a11y/atspi/accessible/12"}}};
    f.frame = platform::Rect(400, 300, 180, 36);
    field = f;
  }
  void prepare(int, CodeOfferBrowser::Dialect) override { ++prepared; }
  std::optional<FocusedCodeField> evidence(int) override { return field; }
  bool isStillFocused(const CodeFieldTarget&) override { return focused; }
};

struct FakeTyper final : CodeTyper {
  std::vector<std::string> typed;
  std::optional<CodeTypingResult> answer;
  void type(const std::string& code, std::function<bool()> stillFocused,
            std::function<void(CodeTypingResult)> done) override {
    if (answer) return done(*answer);
    if (!stillFocused()) return done(CodeTypingResult::moved(0));
    typed.push_back(code);
    done(CodeTypingResult::done());
  }
};

struct FakeCatcher final : ReturnKeyCatcher {
  bool catching = false;
  bool refuse = false;
  std::function<void()> onReturn;
  int starts = 0;
  bool isCatching() const override { return catching; }
  bool start(std::function<void()> f) override {
    ++starts;
    if (refuse) return false;
    catching = true;
    onReturn = std::move(f);
    return true;
  }
  void stop() override {
    catching = false;
    onReturn = nullptr;
  }
};

struct FakePasteboard final : CodeOfferPasteboard {
  std::vector<std::string> copied;
  bool refuse = false;
  bool copy(const std::string& code) override {
    if (refuse) return false;
    copied.push_back(code);
    return true;
  }
};

struct FakeDrop final : CodeDropPresenting {
  struct Play {
    std::string digits;
    CodeDropOrigin origin;
    platform::Rect field;
    std::function<void()> onLaunch, onLand;
  };
  std::vector<Play> plays;
  bool play(const std::string& digits, const CodeDropOrigin& origin, const platform::Rect& field,
            std::function<void()> onLaunch, std::function<void()> onLand) override {
    plays.push_back({digits, origin, field, std::move(onLaunch), std::move(onLand)});
    return true;
  }
};

// One engine with every collaborator in memory; Chromium in front at pid 4242.
struct OfferRig {
  ManualTimers timers;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<FakeLookup> lookup = std::make_shared<FakeLookup>();
  std::shared_ptr<FakeReader> reader = std::make_shared<FakeReader>();
  std::shared_ptr<FakeFields> fields = std::make_shared<FakeFields>();
  std::shared_ptr<FakeTyper> typer = std::make_shared<FakeTyper>();
  std::shared_ptr<FakeCatcher> catcher = std::make_shared<FakeCatcher>();
  std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
  std::shared_ptr<FakeDrop> drop = std::make_shared<FakeDrop>();
  std::vector<CodeOffer> posts;
  int ends = 0;
  std::vector<std::string> lines;
  bool trusted = true;
  CodeOfferPrefs prefs;
  std::set<std::string> loginHeld;
  std::optional<std::string> program = std::string("/opt/google/chrome/chrome");
  int pid = 4242;
  std::function<void(std::optional<std::string>, int)> frontHandler;
  int opened = 0;
  std::optional<std::string> settingsRefusal;  // why the Accessibility settings did not open
  std::shared_ptr<CodeOfferEngine> engine;

  explicit OfferRig(bool withDrop = true) {
    lookup->saved = {{"id-ex", "Example", "", "anna@example.com", std::nullopt, std::nullopt, true}};
    CodeOfferEngine::Parts parts{lookup,   std::make_shared<NoScriptAddressReader>(), reader, catcher, fields, typer,
                                 pasteboard, withDrop ? drop : nullptr, std::make_shared<CodeOfferPicks>(*defaults)};
    CodeOfferEngine::Seams s;
    s.post = [this](const CodeOffer& o) { posts.push_back(o); };
    s.end = [this] { ++ends; };
    s.prefs = [this] { return prefs; };
    s.now = [this] { return timers.now; };
    s.log = [this](const std::string& l) { lines.push_back(l); };
    s.openAccessibility = [this] {
      ++opened;
      return settingsRefusal;
    };
    s.schedule = [this](double d, std::function<void()> w) { return timers.add(d, std::move(w), 0); };
    s.repeating = [this](double d, std::function<void()> w) { return timers.add(d, std::move(w), d); };
    s.loginOfferHolds = [this](const std::string& site, Date) { return loginHeld.contains(site); };
    s.trusted = [this] { return trusted; };
    s.frontmost = [this] { return std::pair{program, pid}; };
    s.watchFront = [this](std::function<void(std::optional<std::string>, int)> f) {
      frontHandler = std::move(f);
      return platform::Subscription([this] { frontHandler = nullptr; });
    };
    engine = CodeOfferEngine::make(std::move(parts), std::move(s));
  }
  const std::optional<CodeOffer>& offer() const { return engine->offer(); }
  bool logged(std::string_view text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
  }
  std::optional<std::string> act(CodeOfferAction a) { return engine->handle(a, engine->offer()); }
  std::optional<std::string> fill(const std::string& id) {
    return act({CodeOfferAction::Kind::fillCode, id, false, {}});
  }
};

}  // namespace halvo::offertest
