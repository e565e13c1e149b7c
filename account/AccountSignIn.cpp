/*
 * Signs the account in and out and keeps its session. Password, two-step and provider sign-ins all
 * end in completeSignIn, which writes the keychain, settles the sign-out mark and publishes the
 * e-mail. Sessions are read back by one rule: this run's first, then none if the mark is set, then
 * the keychain's. Because the keychain write can be awaited, a counter of sign-outs tells a
 * resumed sign-in that it has been overtaken. configure must run first, since it supplies the
 * dependencies, the loop and the shared provider flow.
 */
#include "account/AccountSignIn.hpp"

#include <chrono>
#include <ctime>

#include "account/AccountJson.hpp"
#include "platform/Http.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "platform/UserDefaults.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"
#include "quorvokit/QuorvoSignInStore.hpp"
#include "platform/Result.hpp"
#include "platform/JsonText.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {

// UTC text for the log. Fractions are floored, so 59.9 seconds prints as 59.
std::string isoDate(WallTime date) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // The text takes 20 characters and a terminator for a four-digit year, so 32 leaves room.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Declared ahead because configure hands it to the flow, while its body sits at the end of the
// file.
platform::Task<quorvo::QuorvoSignInFlow::Finish> finishProvider(AccountSignIn* self, std::string token,
                                                                std::string email);

}  // namespace

// Only the wrong-password sentence uses the origins and only the two-step failure uses the time
// zone, so the defaults serve the other kinds.
std::string SignInError::message(const AccountOrigins& origins, std::string_view timeZone) const {
  switch (kind) {
    case Kind::twostepNeeded:
      return "Two-step sign-in is on for this account. Type the 6-digit code your authenticator app shows.";
    case Kind::twostep: return failure.message(timeZone);
    case Kind::invalidCredentials:
      return "That email or password is not right. You can reset the password at " + origins.accountPageText() + ".";
    case Kind::emailUnverified: return "Please verify your email first. We just sent you a new link.";
    case Kind::rateLimited: return "Too many attempts. Please wait a few minutes and try again.";
    case Kind::network: return "Couldn't reach the server. Check your connection and try again.";
    case Kind::server: return "Something went wrong. Please try again.";
    case Kind::signedOutMeanwhile: return std::string(AccountSignIn::kSignedOutMeanwhileSentence);
  }
  // Reached only by a value outside the enum; with no default case, a compiler can warn when a new
  // kind is left out above.
  return {};
}

std::optional<std::string> storedAccountSession(
    const std::optional<std::string>& thisRun,
    const std::function<std::optional<std::string>(std::string_view account)>& readString,
    const platform::UserDefaults* defaults) {
  // Must come before the mark is read: a sign-in the keychain refused sets the mark as well, so
  // the other order would hide the session that is in use.
  if (thisRun) return thisRun;
  if (!readString) return std::nullopt;
  // The mark outranks the keychain, which may still hold a session that a sign-out failed to
  // remove.
  if (Settings::read(defaults, Settings::accountSignedOut)) return std::nullopt;
  return readString(kAccountSessionItem);
}

platform::Task<std::optional<std::string>> readStoredAccountSession(std::optional<std::string> thisRun,
                                                                    AccountItemReadLater readLater,
                                                                    const platform::UserDefaults* defaults) {
  // Same order as the direct read, and for the same reason: this run's session is valid even while
  // the mark is set.
  if (thisRun) co_return thisRun;
  if (!readLater) co_return std::nullopt;
  if (Settings::read(defaults, Settings::accountSignedOut)) co_return std::nullopt;
  // Capturing readLater by reference holds across the wait because the parameter lives in this
  // coroutine's frame. The stop token is ignored, so a read once asked for runs to its answer.
  auto start = [&readLater](platform::Completion<std::optional<std::string>> done, std::stop_token) {
    readLater(kAccountSessionItem, [done](std::optional<std::string> text) { done(std::move(text)); });
  };
  std::optional<std::string> stored = co_await platform::awaitCompletion<std::optional<std::string>>(std::move(start));
  co_return stored;
}

// Defaulted here and not in the header, where the vault and pending store are only
// forward-declared; destroying their unique_ptr needs the full types.
AccountSignIn::AccountSignIn() = default;
AccountSignIn::~AccountSignIn() = default;

void AccountSignIn::log(const std::string& line) const {
  if (deps_.log)
    deps_.log(line);
  else
    platform::Log::line(line);
}

// Clearing removes the key instead of storing false, so an absent key has to read as not signed
// out. Without defaults no mark is kept at all.
void AccountSignIn::markSignedOut(bool marked) {
  if (!deps_.defaults) return;
  if (marked)
    deps_.defaults->set(kAccountSignedOutKey, true);
  else
    deps_.defaults->remove(kAccountSignedOutKey);
}

std::optional<std::string> AccountSignIn::storedSession() const {
  return storedAccountSession(sessionThisRun_, deps_.keychain.readString, deps_.defaults);
}

// Times follow the loop's clock once configured, so expiries and two-step dates agree with the
// clock the loop runs on; before that the system clock stands in.
WallTime AccountSignIn::now() const {
  return loop_ ? loop_->clock().wallNow() : std::chrono::system_clock::now();
}

void AccountSignIn::configure(AccountSignInDependencies deps, platform::RunLoop& loop,
                              platform::KeychainStore& store, std::string keychainService) {
  // Set before anything else: now(), storedSession() and the callbacks built below all read deps_
  // and loop_.
  deps_ = std::move(deps);
  loop_ = &loop;
  auto flowLog = deps_.flowLog ? deps_.flowLog
                               : std::function<void(const std::string&)>(
                                     [](const std::string& l) { platform::Log::line("QuorvoSignIn: " + l); });
  // The pending store is built on the vault and the flow on the pending store, so they are made in
  // this order. The members are declared in the same order, so destruction runs in reverse.
  vault_ = std::make_unique<quorvo::signin::KeychainSignInVault>(store, keychainService,
                                                                 std::string(kProviderSignInPendingItem));
  store_ = std::make_unique<quorvo::signin::PendingStore>(
      *vault_, [this] { return now(); }, flowLog);
  quorvo::QuorvoSignInFlow::Config config;
  config.app = "halvo";
  config.api = deps_.origins.service;
  config.accountPage = deps_.origins.accountPageText();
  config.siteDomain = deps_.origins.siteDomain();
  config.capabilities = {"paste"};
  // Returns false when there is no way to open a link. The referral is added only when the install
  // source says Homebrew; an unset callback counts as no.
  config.open = [this](const std::string& url) {
    if (!deps_.openURL) return false;
    bool brew = deps_.installedWithHomebrew && deps_.installedWithHomebrew();
    return deps_.openURL(brew ? withBrewReferral(url) : url);
  };
  platform::Http* http = deps_.http;
  // The pointer is captured by value, so the exchange does not reach back into this object.
  config.exchange = [http](std::string code, std::string verifier, std::string api) {
    return quorvo::signin::exchange(*http, std::move(code), std::move(verifier), std::move(api));
  };
  config.log = flowLog;
  config.autoExpire = true;
  // The flow calls this when it has a token, which brings provider sign-ins into the same
  // completeSignIn as passwords.
  config.finish = [this](std::string token, std::string email) {
    return finishProvider(this, std::move(token), std::move(email));
  };
  flow_ = quorvo::QuorvoSignInFlow::make(std::move(config), *store_, loop);

  // Start-up: a stored session brings its e-mail back; nothing is checked.
  auto session = storedSession();
  // An e-mail already set is left alone. A session whose e-mail is missing or empty publishes
  // none, though the session itself stays readable.
  if (session && !session->empty() && !email_) {
    auto stored = deps_.keychain.readString(kAccountEmailItem);
    setAccountEmail(stored && !stored->empty() ? stored : std::nullopt);
  }
}

// Stored before it is emitted, so a listener that asks accountEmail() already sees the new value.
// Setting the same e-mail again still emits.
void AccountSignIn::setAccountEmail(std::optional<std::string> email) {
  email_ = std::move(email);
  values_.emit(email_);
}

std::string AccountSignIn::signInSentence(const std::string& email) {
  return email.empty() ? "Signed in." : "Signed in as " + email + ".";
}

std::string AccountSignIn::signInSentence(const SignedIn& signedIn) {
  auto sentence = signInSentence(signedIn.email);
  if (!signedIn.sessionKept) sentence += " " + std::string(kSessionNotKeptSentence);
  return sentence;
}

// None means no answer came at all, which callers report as a network failure. A refusal with any
// HTTP status is still an Answer, and callers judge it.
platform::Task<std::optional<AccountSignIn::Answer>> AccountSignIn::post(std::string path, std::string body,
                                                                         std::optional<std::string> bearer) {
  if (!deps_.http) co_return std::nullopt;
  platform::HttpRequest request;
  request.method = "POST";
  request.url = deps_.origins.serviceURL(path);
  request.headers.push_back({"Content-Type", "application/json"});
  if (bearer) request.headers.push_back({"Authorization", "Bearer " + *bearer});
  request.body = std::move(body);
  request.timeLimit = kAccountRequestTimeLimit;
  platform::HttpResult result = co_await platform::fetch(*deps_.http, std::move(request));
  if (!result) co_return std::nullopt;
  // A body over the cap is emptied, not passed on in part; the status is kept, so callers see an
  // answer without a token or an error word.
  co_return Answer{result->status, result->bodyOverCap ? std::string() : std::move(result->body)};
}

// Ends in one of three ways: kept by the keychain, lasting this run only, or overtaken by a
// sign-out. In the last case nothing is published.
platform::Task<SignedIn> AccountSignIn::completeSignIn(std::string token, std::string email) {
  auto clean = normalisedEmail(email);
  bool kept = true;
  if (deps_.keychain.write) {
    using Written = platform::Result<void, AccountKeychainRefusal>;
    struct Writes {
      Written session;
    };
    // Captures copies and not this, because it may run on the keychain queue while the loop goes
    // on using the object.
    auto write = [write = deps_.keychain.write, token, clean] {
      Writes w{write(token, kAccountSessionItem)};
      // A refused e-mail is said by the keychain's own line; this run keeps it in memory.
      if (!clean.empty()) (void)write(clean, kAccountEmailItem);
      return w;
    };
    // Taken before the wait and compared after it: if it was 2 and a sign-out made it 3 meanwhile,
    // this sign-in is dropped. Without a queue nothing suspends here and the two match.
    const auto signOuts = signOuts_;
    std::optional<Writes> written;
    if (deps_.keychainQueue)
      written = co_await platform::onWorker(*deps_.keychainQueue, std::move(write));
    else
      written = write();
    if (signOuts != signOuts_) {
      // A sign-out came while the keychain was busy: it stands (its mark keeps what the
      // keychain may have stored from being read), so this sign-in takes no effect.
      log("Halvo Account: signed out before the keychain answered; the sign-in is not used");
      // taken is false, which callers must check before treating the result as a sign-in.
      co_return SignedIn{clean, false, false};
    }
    if (!written->session) {
      // What the keychain still holds is an earlier sign-in's session, or none: never read.
      kept = false;
      // The mark blocks the older keychain session, while the new token stays usable because this
      // run's session is looked at first.
      markSignedOut(true);
      sessionThisRun_ = token;
      log("Halvo Account: the keychain did not keep the session (" + written->session.error().text() +
          "); signed in until Halvo quits");
    } else {
      // Cleared only after the keychain has kept the new session; sooner, a reader could pick up
      // the old one. This run's session is dropped too, or it would shadow the one just stored.
      markSignedOut(false);
      sessionThisRun_.reset();
    }
  }
  // Published last, so a listener that starts a request on the new e-mail, as the settings section
  // does, finds the session already in place.
  setAccountEmail(clean.empty() ? std::nullopt : std::optional<std::string>(clean));
  co_return SignedIn{clean, kept};
}

// For password and two-step sign-ins, which run outside the flow. The flow first forgets what it
// was waiting for, then shows this outcome; an overtaken sign-in announces nothing.
void AccountSignIn::announceSignIn(const SignedIn& signedIn) {
  if (!flow_ || !signedIn.taken) return;
  flow_->forgetWaiting();
  flow_->publish({quorvo::QuorvoSignInFlow::Finish::Kind::signedIn, signInSentence(signedIn)});
}

platform::Task<SignInResult> AccountSignIn::signIn(std::string email, std::string password) {
  auto clean = normalisedEmail(email);
  // An empty field is answered as wrong credentials without sending a request. Only the e-mail is
  // normalised; the password goes out as typed.
  if (clean.empty() || password.empty()) co_return std::unexpected(SignInError::of(SignInError::Kind::invalidCredentials));
  if (flow_) flow_->clearOutcome();
  nlohmann::json body{{"email", clean}, {"password", password}};
  if (deps_.sendsRequestRef && deps_.installedWithHomebrew && deps_.installedWithHomebrew()) body["ref"] = "brew";
  auto text = platform::jsonText(body);
  std::optional<Answer> answer = co_await post("/auth/login", std::move(text), std::nullopt);
  if (!answer) co_return std::unexpected(SignInError::of(SignInError::Kind::network));
  auto o = accountjson::object(answer->body);
  auto token = accountjson::text(o, "token");
  // Both are needed: a 200 without a token falls through to the error words and, with none of
  // those, ends as a server fault.
  if (answer->status == 200 && token) {
    auto done = co_await completeSignIn(*token, clean);
    if (!done.taken) co_return std::unexpected(SignInError::of(SignInError::Kind::signedOutMeanwhile));
    announceSignIn(done);
    co_return done;
  }
  // From here the body's error word decides, not the status; a missing word becomes empty and
  // matches no case.
  auto error = accountjson::text(o, "error").value_or("");
  if (error == "invalid_credentials") co_return std::unexpected(SignInError::of(SignInError::Kind::invalidCredentials));
  if (error == "email_unverified") co_return std::unexpected(SignInError::of(SignInError::Kind::emailUnverified));
  if (error == "rate_limited" || error == "too_many_attempts")
    co_return std::unexpected(SignInError::of(SignInError::Kind::rateLimited));
  if (error == "twostep_needed") {
    // The second step can only go on with a handle from the answer, so a status other than 403 or
    // an unreadable handle is not offered as a two-step prompt.
    auto pending = answer->status == 403 ? TwoStepPending::fromLoginAnswer(answer->body, now()) : std::nullopt;
    if (pending) {
      log("Halvo Account: sign-in waits for the two-step code (the password was right)");
      co_return std::unexpected(SignInError{SignInError::Kind::twostepNeeded, std::move(pending), {}});
    }
    log("Halvo Account: sign-in asked for two-step without a handle (status " + std::to_string(answer->status) +
        "); treated as a server fault");
  }
  co_return std::unexpected(SignInError::of(SignInError::Kind::server));
}

// Exchanges the handle from the password step and a typed code for a session. Every failed check
// comes back as kind twostep with its reason; only a sign-out in between gives another kind.
platform::Task<SignInResult> AccountSignIn::submitTwoStep(TwoStepPending pending, std::string email,
                                                          TwoStepAnswer answer) {
  bool code = answer.kind == TwoStepAnswer::Kind::code;
  std::string word = code ? "two-step code" : "backup code";
  nlohmann::json body{{"pending", pending.handle}};
  // The two kinds of code go under different names, so the body carries either "code" or "backup",
  // never both.
  body[code ? "code" : "backup"] = answer.text;
  auto text = platform::jsonText(body);
  std::optional<Answer> reply = co_await post("/auth/twostep", std::move(text), std::nullopt);
  if (!reply) {
    auto failure = TwoStepFailure::of(TwoStepFailure::Kind::network);
    log("Halvo Account: " + word + " not checked (" + failure.logReason() + ")");
    co_return std::unexpected(SignInError{SignInError::Kind::twostep, std::nullopt, failure});
  }
  auto o = accountjson::object(reply->body);
  auto token = accountjson::text(o, "token");
  if (reply->status == 200 && token) {
    // The service's own e-mail is preferred; the one typed at the password step stands in when the
    // answer has none.
    auto signedInEmail = accountjson::text(o, "email").value_or(email);
    log(std::string("Halvo Account: signed in (the password, then ") +
        (code ? "the two-step code" : "a backup code") + ")");
    auto done = co_await completeSignIn(*token, signedInEmail);
    if (!done.taken) co_return std::unexpected(SignInError::of(SignInError::Kind::signedOutMeanwhile));
    announceSignIn(done);
    co_return done;
  }
  // The reason is read from the body; the status goes only into the log line.
  auto failure = TwoStepFailure::fromServerAnswer(reply->body, now());
  log("Halvo Account: " + word + " refused (" + failure.logReason() + "; status " + std::to_string(reply->status) +
      ")");
  co_return std::unexpected(SignInError{SignInError::Kind::twostep, std::nullopt, failure});
}

// Starts recovery without signing in: success gives the time at which two-step turns off, and the
// session and e-mail stay untouched.
platform::Task<platform::Result<WallTime, TwoStepFailure>> AccountSignIn::twoStepLost(TwoStepPending pending) {
  auto text = nlohmann::json{{"pending", pending.handle}}.dump();
  std::optional<Answer> reply = co_await post("/auth/twostep/lost", std::move(text), std::nullopt);
  if (!reply) {
    auto failure = TwoStepFailure::of(TwoStepFailure::Kind::network);
    log("Halvo Account: two-step recovery not started (" + failure.logReason() + ")");
    co_return std::unexpected(failure);
  }
  auto o = accountjson::object(reply->body);
  auto offAt = accountjson::number(o, "offAt");
  // A 200 without offAt counts as a failure, since there would be no date to show.
  if (reply->status == 200 && offAt) {
    auto date = dateFromMillis(*offAt);
    log("Halvo Account: two-step recovery started (email path; turns off " + isoDate(date) + " unless cancelled)");
    co_return date;
  }
  auto failure = TwoStepFailure::fromServerAnswer(reply->body, now());
  log("Halvo Account: two-step recovery not started (" + failure.logReason() + "; status " +
      std::to_string(reply->status) + ")");
  co_return std::unexpected(failure);
}

// None covers both an address that is empty after normalising, where nothing is sent, and a
// request without an answer. Otherwise the caller gets the bare status and judges it.
platform::Task<std::optional<int>> AccountSignIn::resendVerification(std::string email) {
  auto clean = normalisedEmail(email);
  if (clean.empty()) co_return std::nullopt;
  auto text = platform::jsonText(nlohmann::json{{"email", clean}});
  std::optional<Answer> reply = co_await post("/auth/resend-verification", std::move(text), std::nullopt);
  if (!reply) co_return std::nullopt;
  co_return reply->status;
}

void AccountSignIn::signOut() {
  // Read before the mark is set and this run's session dropped; afterwards it would come back
  // empty and the logout request would have no bearer.
  const auto session = storedSession();
  // Tells a sign-in still waiting for the keychain that it has been overtaken.
  ++signOuts_;
  // Marked before the removal: a session the keychain keeps anyway is not read again.
  markSignedOut(true);
  sessionThisRun_.reset();
  bool removed = true;
  if (deps_.keychain.write) {
    // Removal is a write of empty text. The loop goes on after a refusal, so a session that cannot
    // be removed does not stop the e-mail from being tried.
    for (auto item : {kAccountSessionItem, kAccountEmailItem}) {
      if (auto written = deps_.keychain.write("", item); !written) {
        removed = false;
        log("Halvo Account: sign-out could not remove " + std::string(item) + " from the keychain (" +
            written.error().text() + "); it is not used again");
      }
    }
  }
  setAccountEmail(std::nullopt);
  if (flow_) {
    // The old outcome is cleared first, so the only one left after a sign-out is a refused
    // removal, if there was one.
    flow_->clearOutcome();
    if (!removed)
      flow_->publish({quorvo::QuorvoSignInFlow::Finish::Kind::failed, std::string(kSignOutNotRemovedSentence)});
  }
  // The Mac is already signed out by now. The logout request is a notice to the service, sent only
  // when there was a session to name.
  if (session && !session->empty() && deps_.http && loop_) {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = deps_.origins.serviceURL("/auth/logout");
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *session}};
    request.body = "{}";
    request.timeLimit = kAccountRequestTimeLimit;
    // The answer is ignored and the callback captures nothing, so a late reply does not touch this
    // object.
    deps_.http->send(std::move(request), *loop_, [](platform::HttpResult) {});
  }
}

namespace {
platform::Task<quorvo::QuorvoSignInFlow::Finish> finishProvider(AccountSignIn* self, std::string token,
                                                                std::string email) {
  // The flow publishes the outcome itself.
  auto done = co_await self->finishProviderSignIn(std::move(token), std::move(email));
  // An overtaken sign-in becomes a failed outcome for the flow. announceSignIn is not called on
  // this path, or the outcome would be published twice.
  if (!done.taken)
    co_return quorvo::QuorvoSignInFlow::Finish{quorvo::QuorvoSignInFlow::Finish::Kind::failed,
                                               std::string(AccountSignIn::kSignedOutMeanwhileSentence)};
  co_return quorvo::QuorvoSignInFlow::Finish{quorvo::QuorvoSignInFlow::Finish::Kind::signedIn,
                                             AccountSignIn::signInSentence(done)};
}
}  // namespace

}  // namespace halvo
