#include "app/CodeOfferWiring.hpp"

#include <cstdlib>

#include "activity/LiveActivityCoordinator.hpp"
#include "codes/CodesModel.hpp"
#include "codes/VaultCodesLookup.hpp"
#include "codes/offer/AtspiReader.hpp"
#include "codes/offer/CodeOfferEngine.hpp"
#include "codes/offer/KeyEventCodeTyper.hpp"
#include "features/controls/SettingsPanels.hpp"
#include "codes/screens/CodeDropPanel.hpp"
#include "passwords/offer/PasswordsOfferProvider.hpp"
#include "passwords/vault/PasswordsSiteMatch.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Workspace.hpp"

namespace halvo {

namespace {

// The accessibility reader once the bus is found; until then (or without one) nothing
// can be read and the offer counts as not trusted.
struct AccessibilityLink final : BrowserAddressReader, FocusedFieldReader {
  std::shared_ptr<AtspiReader> reader;
  std::function<std::optional<platform::ScreenCoordinates>()> coordinates;
  bool trusted() const { return reader && reader->isTrusted(); }
  void read(const CodeOfferBrowser& b, int pid, std::function<void(BrowserAddressReading)> done) override {
    if (!reader) return done(BrowserAddressReading::failure(-25211));
    reader->read(b, pid, std::move(done));
  }
  std::optional<bool> isAllowed(const CodeOfferBrowser& b) override { return reader ? reader->isAllowed(b) : false; }
  void prepare(int pid, CodeOfferBrowser::Dialect d) override {
    if (reader) reader->prepare(pid, d);
  }
  std::optional<FocusedCodeField> evidence(int pid) override {
    auto field = reader ? reader->evidence(pid) : std::nullopt;
    const auto mapping = coordinates ? coordinates() : std::nullopt;
    return mapping ? fieldInProgramCoordinates(std::move(field), *mapping) : field;
  }
  bool isStillFocused(const CodeFieldTarget& t) override { return reader && reader->isStillFocused(t); }
  void refresh(int pid, std::function<void()> done) override {
    if (!reader) return done();
    reader->refresh(pid, std::move(done));
  }
};

CodeOfferAction offerAction(const ActivityAction& a) {
  using K = CodeOfferAction::Kind;
  if (const auto* f = std::get_if<ActivityAction::FillCode>(&a.value)) return {K::fillCode, f->itemID, false, {}};
  if (const auto* c = std::get_if<ActivityAction::CopyCode>(&a.value)) return {K::copyCode, c->itemID, false, {}};
  if (const auto* p = std::get_if<ActivityAction::PointerOverPeek>(&a.value)) return {K::pointerOverPeek, {}, p->inside, {}};
  if (const auto* plain = std::get_if<ActivityAction::Plain>(&a.value)) {
    switch (*plain) {
      case ActivityAction::Plain::later: return {K::later, {}, false, {}};
      case ActivityAction::Plain::dismiss: return {K::dismiss, {}, false, {}};
      case ActivityAction::Plain::unlockCodes: return {K::unlockCodes, {}, false, {}};
      case ActivityAction::Plain::openSettings: return {K::openSettings, {}, false, {}};
      default: break;
    }
  }
  return {K::other, {}, false, a.logName()};
}

}  // namespace

std::optional<FocusedCodeField> fieldInProgramCoordinates(std::optional<FocusedCodeField> field,
                                                          const platform::ScreenCoordinates& coordinates) {
  if (field && field->frame) {
    const auto& r = *field->frame;
    field->frame = coordinates.toUp(r.minX(), r.minY(), r.width(), r.height());
  }
  return field;
}

std::shared_ptr<CodeOfferProvider> makeLiveCodeOffer(const CodeOfferDesktop& d,
                                                     const std::shared_ptr<LiveActivityCoordinator>& coordinator) {
  auto& loop = *d.loop;
  auto log = [](const std::string& line) { platform::Log::line(line); };
  auto link = std::make_shared<AccessibilityLink>();
  link->coordinates = d.coordinates;
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) {
    link->reader = AtspiReader::connect(loop, address, {log, d.work});
  } else if (d.session) {
    std::weak_ptr<AccessibilityLink> weak = link;
    AtspiReader::connectThroughSession(loop, *d.session, {log, d.work}, [weak](std::shared_ptr<AtspiReader> reader) {
      if (auto l = weak.lock()) l->reader = std::move(reader);
    });
  }
  auto model = d.codesModel ? d.codesModel() : nullptr;
  auto isLive = d.isLive;
  auto allowed = [isLive, link] { return isLive && isLive() && link->trusted(); };

  CodeOfferEngine::Parts parts;
  parts.lookup = std::make_shared<VaultCodesLookup>(VaultCodesLookup::registeredVault(), model ? model->lock : nullptr);
  parts.reader = std::make_shared<NoScriptAddressReader>();
  parts.axReader = link;
  parts.fields = link;
  parts.returnKeys = std::make_shared<HotKeyReturnCatcher>(allowed, d.hotKeys);
  parts.typer = std::make_shared<KeyEventCodeTyper>(loop, *d.work, KeyEventCodeTyper::Seams{allowed, d.keys, nullptr});
  std::weak_ptr<CodesModel> weakModel = model;
  parts.pasteboard = std::make_shared<SecretCodePasteboard>([weakModel]() -> std::shared_ptr<CodesSecretPasteboard> {
    auto m = weakModel.lock();
    return m ? m->pasteboard : nullptr;
  });
  parts.picks = std::make_shared<CodeOfferPicks>(*d.defaults);
  parts.drop = std::make_shared<CodeDropPanel>(
      loop, d.codeDropLoose, CodeDropPanel::Seams{d.windows, d.notchedScreen, d.reduceMotion, nullptr, d.refreshRateOf});

  const auto timers = LiveActivityCoordinator::liveSeams(loop);
  std::weak_ptr<LiveActivityCoordinator> weakCoordinator = coordinator;
  CodeOfferEngine::Seams s;
  s.post = [weakCoordinator](const CodeOffer& offer) {
    auto c = weakCoordinator.lock();
    if (!c) return;
    LiveActivity a;
    a.id = "codes.offer";
    a.priority = CodeOfferEngine::kPriority;
    a.content = offer;
    a.pinned = true;
    c->post(a);
  };
  s.end = [weakCoordinator] {
    if (auto c = weakCoordinator.lock()) c->end("codes.offer", false);
  };
  auto* defaults = d.defaults;
  s.prefs = d.prefs ? d.prefs : std::function<CodeOfferPrefs()>([defaults] { return CodeOfferPrefs::read(*defaults); });
  s.now = [] { return std::chrono::system_clock::now(); };
  s.log = log;
  s.openAccessibility = [] {
    const controls::SettingsPanels panels(controls::SettingsPanels::onPath, controls::SettingsPanels::startDetached, nullptr);
    return panels.openOrWhy(controls::SettingsPanel::accessibility);
  };
  s.schedule = timers.schedule;
  s.repeating = CodeOfferEngine::liveRepeating(loop);
  // A site the login offer has up, or whose code it carries over from a filled login.
  s.loginOfferHolds = [handoff = d.loginHandoff](const std::string& site, CodeOfferEngine::Date now) {
    return handoff && handoff->holds(site, now);
  };
  s.trusted = [link] { return link->trusted(); };
  auto workspace = d.workspace;
  s.frontmost = [workspace]() -> std::pair<std::optional<std::string>, int> {
    const auto app = workspace ? workspace().frontmostApplication() : std::nullopt;
    if (!app) return {std::nullopt, 0};
    return {app->executable.empty() ? std::nullopt : std::optional(app->executable), app->pid};
  };
  s.watchFront = [workspace, link](std::function<void(std::optional<std::string>, int)> changed) {
    if (!workspace) return platform::Subscription();
    return workspace().frontmostChanged().connect([changed, link](const std::optional<platform::RunningApp>& app) {
      if (link->reader) link->reader->setFrontPid(app ? app->pid : 0);
      if (!app) return changed(std::nullopt, 0);
      changed(app->executable.empty() ? std::nullopt : std::optional(app->executable), app->pid);
    });
  };
  s.guard.isLookalike = [](std::string_view page, std::string_view known) {
    return PasswordsSiteMatch::isLookalike(page, known);
  };
  s.guard.log = log;
  auto engine = CodeOfferEngine::make(std::move(parts), std::move(s));
  if (coordinator)
    coordinator->registerProvider<CodeOfferEngine>(
        {"codes.offer"}, engine, [](CodeOfferEngine& e, const ActivityAction& a, const LiveActivity& activity) {
          const auto* shown = activity.content.as<CodeOffer>();
          const auto refusal = e.handle(offerAction(a), shown ? std::optional(*shown) : std::nullopt);
          return refusal ? ActivityOutcome::refused(*refusal) : ActivityOutcome::acted();
        });
  return engine;
}

}  // namespace halvo
