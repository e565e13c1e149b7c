#include "passwords/offer/PasswordsOfferProvider.hpp"

#include "codes/CodeOfferSite.hpp"
#include "codes/offer/CodeOfferBrowser.hpp"
#include "passwords/vault/PasswordsSiteMatch.hpp"

namespace halvo {

namespace {

std::string siteOf(const std::string& url) {
  const auto a = normalizedSite(url);
  if (!a) return {};
  return a->registrableDomain.value_or(a->host);
}

std::string tag(const std::string& site) { return PasswordsSiteMatch::siteHash(site); }

}  // namespace

const PasswordsLoginOfferView::Login* PasswordsLoginOfferView::selectedLogin() const {
  if (logins.empty()) return nullptr;
  if (selected >= 0 && std::size_t(selected) < logins.size()) return &logins[std::size_t(selected)];
  return &logins.front();
}

std::shared_ptr<PasswordsOfferProvider> PasswordsOfferProvider::make(Seams seams) {
  return std::shared_ptr<PasswordsOfferProvider>(new PasswordsOfferProvider(std::move(seams)));
}

std::string PasswordsOfferProvider::pageKey(const std::string& url) {
  const auto a = normalizedSite(url);
  return a ? a->host + "|" + a->pathKey : url;
}

std::optional<PasswordsBrowser> PasswordsOfferProvider::browserFor(const std::optional<std::string>& bundleID) {
  if (!bundleID) return std::nullopt;
  for (auto b : {PasswordsBrowser::chrome, PasswordsBrowser::edge, PasswordsBrowser::brave, PasswordsBrowser::arc,
                 PasswordsBrowser::vivaldi, PasswordsBrowser::chromium, PasswordsBrowser::safari})
    if (passwordsOfferBundleID(b) == bundleID) return b;
  return std::nullopt;
}

bool PasswordsOfferProvider::isQuiet(const std::string& url) const {
  auto it = quiet_.find(pageKey(url));
  return it != quiet_.end() && s_.now() < it->second;
}

void PasswordsOfferProvider::publish() {
  if (shown_ && s_.post) s_.post(*shown_);
}

void PasswordsOfferProvider::setState(const std::string& state) {
  if (!shown_ || shown_->state == state) return;
  shown_->state = state;
  publish();
}

void PasswordsOfferProvider::withdraw(const std::string& why) {
  ++generation_;
  if (!shown_) return;
  log("Halvo Passwords: offer withdrawn (site " + tag(shown_->site) + "; " + why + ")");
  shown_.reset();
  if (s_.end) s_.end();
}

void PasswordsOfferProvider::markFilled(const std::string& url) {
  quiet_[pageKey(url)] = s_.now() + std::chrono::milliseconds(std::int64_t(quietSeconds * 1000));
  if (!shown_ || pageKey(shown_->url) != pageKey(url)) return;
  setState("filled");
  const auto generation = ++generation_;
  std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
  if (s_.schedule)
    s_.schedule(foldSeconds, [weak, generation] {
      auto self = weak.lock();
      if (self && self->generation_ == generation) self->withdraw("filled");
    });
}

platform::Task<void> PasswordsOfferProvider::bridgePageSeen(std::string url, PasswordsPageKind kind,
                                                           std::optional<std::string> bundleID) {
  if (s_.enabled && !s_.enabled()) co_return;
  const bool asks = kind == PasswordsPageKind::signin || kind == PasswordsPageKind::change;
  if (!asks || isQuiet(url) || !s_.vault) co_return;
  const auto generation = ++generation_;
  std::string page = url;
  const auto logins = co_await s_.vault->summaries(page);
  const auto lock = co_await s_.vault->lockState();
  if (generation != generation_) co_return;  // a newer page or action came meanwhile
  const std::string site = siteOf(url);
  if (logins.empty()) {
    if (shown_ && shown_->site == site) withdraw("no login for this site");
    co_return;
  }
  PasswordsLoginOfferView view;
  view.site = site;
  view.url = url;
  view.browser = browserFor(bundleID).value_or(PasswordsBrowser::other);
  for (const auto& l : logins) {
    if (view.logins.size() >= rowLimit) break;
    view.logins.push_back({l.id, l.username.empty() ? l.title : l.username, l.hasCode});
  }
  view.state = lock.kind == PasswordsLockState::Case::locked ? "locked" : "offering";
  if (shown_ && *shown_ == view) co_return;
  shown_ = view;
  log("Halvo Passwords: offered " + std::to_string(view.logins.size()) + (view.logins.size() == 1 ? " login" : " logins") +
      " (site " + tag(site) + ", from the extension)");
  publish();
}

platform::Task<PasswordsFillAnswer> PasswordsOfferProvider::fillForBridge(std::string url, std::string loginID) {
  PasswordsFillAnswer answer;
  if (!s_.vault) co_return answer;
  const std::string site = siteOf(url);
  const bool onShown = shown_ && shown_->site == site;
  if (onShown) setState("waiting");
  auto reason = PasswordsUnlockReason::fill(site);
  auto got = co_await s_.vault->credential(loginID, std::move(reason));
  if (got) {
    markFilled(url);
    answer.kind = PasswordsFillAnswer::Case::credential;
    answer.credential = std::move(*got);
    co_return answer;
  }
  if (const auto* w = std::get_if<PasswordsWriteError>(&got.error()))
    answer.kind = w->kind == PasswordsWriteError::Case::notFound ? PasswordsFillAnswer::Case::notFound
                                                                  : PasswordsFillAnswer::Case::locked;
  else if (std::get<PasswordsGateError>(got.error()).kind == PasswordsGateError::Case::cancelled)
    answer.kind = PasswordsFillAnswer::Case::cancelled;
  else
    answer.kind = PasswordsFillAnswer::Case::locked;
  if (shown_ && shown_->site == site && shown_->state == "waiting") setState("locked");
  co_return answer;
}

platform::Task<void> PasswordsOfferProvider::bridgeFilled(std::string url, std::string) {
  markFilled(url);
  co_return;
}

platform::Task<void> PasswordsOfferProvider::bridgePicked(std::string url, std::string) {
  if (shown_ && shown_->site == siteOf(url)) setState("filling");
  co_return;
}

bool PasswordsOfferProvider::isLoginField(const FocusedCodeField& field) {
  const auto& e = field.evidence;
  if (SteppedLoginTyper::isPasswordField(e)) return true;
  if (!isCodeTextRole(e.role) || e.isCodeField()) return false;
  const std::string autocomplete = e.autocomplete;
  if (autocomplete.find("username") != std::string::npos || autocomplete.find("email") != std::string::npos) return true;
  std::string joined = e.identifier + " " + e.placeholder + " " + e.label + " " + e.title;
  for (const auto& c : e.classes) joined += " " + c;
  for (auto& ch : joined) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  for (const char* word : {"email", "e-mail", "username", "user name", "user-name", "user_name", "login", "log in",
                           "sign in", "signin", "account", "user id", "userid"})
    if (joined.find(word) != std::string::npos) return true;
  return false;
}

platform::Task<void> PasswordsOfferProvider::typeSelected(std::weak_ptr<PasswordsOfferProvider> weak,
                                                         std::uint64_t generation, std::string loginID, std::string url) {
  auto self = weak.lock();
  if (!self) co_return;
  const std::string site = siteOf(url);
  const auto front = co_await self->s_.focusedField();
  if (self->generation_ != generation) co_return;
  if (!front || !isLoginField(*front)) {
    // No checked field to type into: nothing is typed blind.
    self->log("Halvo Passwords: did not fill (site " + tag(site) + "; no extension port and no login field in front)");
    self->setState("problem:noPasswordField");
    co_return;
  }
  const FocusedCodeField field = *front;
  self->setState("waiting");
  auto reason = PasswordsUnlockReason::fill(site);
  auto got = co_await self->s_.vault->credential(loginID, std::move(reason));
  if (self->generation_ != generation) co_return;
  if (!got) {
    self->setState("locked");
    co_return;
  }
  self->setState("filling");
  self->s_.typer->type(*got, field, [weak, generation, url, site](PasswordsTypingResult r) {
    auto p = weak.lock();
    if (!p || p->generation_ != generation) return;
    p->log("Halvo Passwords: typed a login (site " + tag(site) + "; " + std::string(toString(r)) + ")");
    switch (r) {
      case PasswordsTypingResult::typed: p->markFilled(url); break;
      case PasswordsTypingResult::focusMoved: p->setState("problem:focusMoved"); break;
      case PasswordsTypingResult::noPasswordField: p->setState("problem:noPasswordField"); break;
      case PasswordsTypingResult::refused: p->setState("problem:needsAccessibility"); break;
    }
  });
}

platform::Task<void> PasswordsOfferProvider::copySelected(std::weak_ptr<PasswordsOfferProvider> weak,
                                                         std::uint64_t generation, std::string loginID,
                                                         std::string site) {
  auto self = weak.lock();
  if (!self) co_return;
  auto reason = PasswordsUnlockReason::copy(site);
  auto got = co_await self->s_.vault->credential(loginID, std::move(reason));
  if (self->generation_ != generation) co_return;
  if (!got) {
    self->setState("locked");
    co_return;
  }
  std::string secret = std::move(got->password);
  bool copied = false;
  if (self->s_.copySecret) copied = co_await self->s_.copySecret(std::move(secret));
  if (self->generation_ != generation) co_return;
  self->log(copied ? "Halvo Passwords: copied a password (site " + tag(site) + ", from the notch)"
                   : "Halvo Passwords: did not copy (site " + tag(site) + "; the clipboard refused it)");
  self->setState(copied ? "copied" : "problem:copyFailed");
}

std::optional<std::string> PasswordsOfferProvider::perform(Action action, int row) {
  if (!shown_) return "no login offer is shown";
  const auto* login = shown_->selectedLogin();
  switch (action) {
    case Action::selectRow:
      if (row < 0 || std::size_t(row) >= shown_->logins.size()) return "no such row";
      shown_->selected = row;
      publish();
      return std::nullopt;
    case Action::dismiss:
      quiet_[pageKey(shown_->url)] = s_.now() + std::chrono::milliseconds(std::int64_t(quietSeconds * 1000));
      withdraw("Not now");
      return std::nullopt;
    case Action::copy: {
      if (!login || !s_.vault || !s_.main) return "nothing to copy";
      platform::spawn(*s_.main, copySelected(weak_from_this(), generation_, login->id, shown_->site));
      return std::nullopt;
    }
    case Action::fill: {
      if (!login) return "no login to fill";
      const auto browser = shown_->browser;
      if (!s_.hasPort || !s_.hasPort(browser) || !s_.pushPicked || !s_.pushPicked(login->id, browser)) {
        if (!s_.typer || !s_.focusedField || !s_.main) {
          log("Halvo Passwords: did not fill (site " + tag(shown_->site) + "; no extension port and no typer)");
          setState("problem:noPasswordField");
          return std::nullopt;
        }
        const auto generation = ++generation_;
        platform::spawn(*s_.main, typeSelected(weak_from_this(), generation, login->id, shown_->url));
        return std::nullopt;
      }
      setState("filling");
      const auto generation = ++generation_;
      const std::string site = shown_->site;
      std::weak_ptr<PasswordsOfferProvider> weak = weak_from_this();
      if (s_.schedule)
        s_.schedule(extensionWaitSeconds, [weak, generation, site] {
          auto self = weak.lock();
          if (!self || self->generation_ != generation || !self->shown_ || self->shown_->state != "filling") return;
          self->log("Halvo Passwords: extension fill found no password field (site " + tag(site) +
                    "; the extension did not say it filled)");
          self->setState("problem:noPasswordField");
        });
      return std::nullopt;
    }
  }
  return "unknown action";
}

}  // namespace halvo
