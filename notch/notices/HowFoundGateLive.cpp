#include "notch/notices/HowFoundGateLive.hpp"

#include <algorithm>

#include "account/AccountServices.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

namespace {

std::string text(const platform::PlistDict& d, const char* key) {
  auto it = d.find(key);
  if (it == d.end() || !it->second.asString()) return {};
  return *it->second.asString();
}

}  // namespace

HowFoundGateLive::HowFoundGateLive(Services services) : s_(std::move(services)) {
  if (!s_.newID) s_.newID = [] { return platform::Uuid::random().toLowerString(); };
}

HowFoundGateLive::~HowFoundGateLive() {
  if (settling_) settling_.cancel();
}

void HowFoundGateLive::log(const std::string& line) const {
  if (s_.log) s_.log(line);
  else platform::Log::line(line);
}

bool HowFoundGateLive::decide(const HowFoundFacts& facts) {
  const bool signedIn = s_.accountEmail && s_.accountEmail().has_value();
  const bool recorded = s_.defaults && s_.defaults->stringForKey(std::string(kRecordKey)).has_value();
  const bool show = signedIn && !recorded && !facts.holder && !facts.firstRunInProgress && !facts.tourOnNotch &&
                    !facts.openedByHover;
  shownThisTime_ = show;
  return show;
}

void HowFoundGateLive::yield(const std::string& reason) {
  shownThisTime_ = false;
  // A card withdrawn by the very open that offered it was never in front of anyone.
  if (settling_) settling_.cancel();
  settling_ = {};
  std::string line = "Halvo how-found: not asked after all (";
  line += reason;
  line += ")";
  log(line);
}

void HowFoundGateLive::shown() {
  if (!shownThisTime_ || !s_.defaults) return;
  askedUnder_ = s_.accountEmail ? s_.accountEmail() : std::nullopt;
  // The card appears while its open is still being laid out, and the same open may yet
  // go on to a module or a screen that withdraws it. It counts as asked once that open has
  // run to its end with the card still up.
  if (!s_.loop) {
    recordAsked();
    return;
  }
  if (settling_) return;
  settling_ = s_.loop->after(platform::Clock::Duration::zero(), [this] {
    settling_ = {};
    if (shownThisTime_) recordAsked();
  });
}

void HowFoundGateLive::recordAsked() {
  shownThisTime_ = false;
  if (!s_.defaults->stringForKey(std::string(kRecordKey))) s_.defaults->set(std::string(kRecordKey), std::string("asked"));
  log("Halvo how-found: asked (on screen). This Mac will not ask again.");
}

HowFoundGateLive::Delivery HowFoundGateLive::reply(const Reply& r) {
  if (!s_.defaults) return Delivery::notKept;
  const std::string record(kRecordKey);
  if (!r.key) {
    s_.defaults->set(record, std::string("dismissed"));
    log("Halvo how-found: dismissed (Not now). This Mac will not ask again.");
    return Delivery::notKept;
  }
  const auto& all = answers();
  if (std::none_of(all.begin(), all.end(), [&](const auto& a) { return a.first == *r.key; })) {
    std::string line = "Halvo how-found: an answer that is not one of the ";
    line += std::to_string(all.size());
    line += " was not kept (the card sent a key it does not list)";
    log(line);
    return Delivery::notKept;
  }
  if (s_.defaults->stringForKey(record) == std::optional<std::string>("answered")) {
    log("Halvo how-found: this Mac answered already; this answer was not kept");
    return Delivery::notKept;
  }
  if (!askedUnder_) {
    log("Halvo how-found: answered, but no account was signed in when it was asked, so it was not kept");
    return Delivery::notKept;
  }
  s_.defaults->set(record, std::string("answered"));
  platform::PlistDict pending{{"id", s_.newID()},
                              {"answer", *r.key},
                              {"account", *askedUnder_},
                              {"failures", std::int64_t(0)},
                              {"waitsForSignIn", false}};
  if (*r.key == "other" && r.detail) pending["detail"] = *r.detail;
  s_.defaults->set(std::string(kPendingKey), platform::PlistValue(pending));
  const auto now = s_.accountEmail ? s_.accountEmail() : std::nullopt;
  tryDeliver();
  if (!now) return Delivery::heldSignedOut;
  return normalisedEmail(*now) == normalisedEmail(*askedUnder_) ? Delivery::sending : Delivery::heldOtherAccount;
}

void HowFoundGateLive::tryDeliver() {
  if (!s_.defaults || sending_) return;
  const auto value = s_.defaults->object(std::string(kPendingKey));
  if (!value) return;
  const auto* dict = value->asDictionary();
  if (!dict || text(*dict, "answer").empty() || text(*dict, "account").empty() || text(*dict, "id").empty()) {
    s_.defaults->remove(std::string(kPendingKey));
    log("Halvo how-found: a waiting answer this build cannot read was dropped");
    return;
  }
  const auto now = s_.accountEmail ? s_.accountEmail() : std::nullopt;
  if (!now || normalisedEmail(*now) != normalisedEmail(text(*dict, "account"))) return;
  const auto session = s_.session ? s_.session() : std::nullopt;
  if (!session || !s_.send) return;
  std::optional<std::string> detail;
  if (auto d = text(*dict, "detail"); !d.empty()) detail = d;
  sending_ = true;
  const std::string id = text(*dict, "id");
  s_.send(id, text(*dict, "answer"), detail, *session, [this, id](bool taken) {
    sending_ = false;
    auto v = s_.defaults->object(std::string(kPendingKey));
    auto* d = v ? v->asDictionary() : nullptr;
    if (!d || text(*d, "id") != id) return;
    if (taken) {
      s_.defaults->remove(std::string(kPendingKey));
      log("Halvo how-found: the answer was delivered");
      return;
    }
    const std::int64_t failures = (d->count("failures") ? d->at("failures").asInteger().value_or(0) : 0) + 1;
    if (failures >= kMostFailures) {
      s_.defaults->remove(std::string(kPendingKey));
      log("Halvo how-found: the answer was not delivered after 8 tries, so it was not kept");
      return;
    }
    (*d)["failures"] = failures;
    s_.defaults->set(std::string(kPendingKey), *v);
    log("Halvo how-found: the answer waits (the service did not take it)");
  });
}

void HowFoundGateLive::resumeAtLaunch() { tryDeliver(); }
void HowFoundGateLive::accountChanged() { tryDeliver(); }

}  // namespace halvo
