#include "features/assistant/ZeruziSession.hpp"

#include <algorithm>
#include <chrono>

#include "features/assistant/SpeechWords.hpp"
#include "platform/Log.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {
namespace {

constexpr const char* kEmptyReply = "Zeruzi returned nothing. Open Zeruzi Code once and make sure you're signed in.";
constexpr const char* kNothingToAdd =
    "Nothing to add there. Try: \"remind me to call the bank at 6, add finish the deck to my todos\".";

}  // namespace

ZeruziSession::ZeruziSession()
    : now([] { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }),
      timeZone([] { return std::string(); }) {}

ZeruziSession::~ZeruziSession() {
  if (cancel_) cancel_();
  silence_.cancel();
  if (dictation && voiceMode.peek()) {
    dictation->transcriptChanged = {};
    dictation->stateChanged = {};
    dictation->stop();
  }
}

void ZeruziSession::setVoiceMode(bool on) {
  if (voiceMode.peek() == on) return;
  if (on && !dictation) {
    errorText.set(SpeechDictation::kNotAvailable);
    return;
  }
  voiceMode.set(on);
  if (on) {
    errorText.set(std::nullopt);
    input.set("");
    // Only changes count: what the mic held before is not heard again.
    std::weak_ptr<bool> weak = alive_;
    dictation->transcriptChanged = [this, weak](const std::string& t) {
      if (!weak.expired()) heard(t);
    };
    dictation->stateChanged = [this, weak](const SpeechDictation::State& s) {
      if (!weak.expired()) micState(s);
    };
    dictation->start();
    return;
  }
  silence_.cancel();
  silence_ = {};
  dictation->transcriptChanged = {};
  dictation->stateChanged = {};
  dictation->stop();
}

void ZeruziSession::heard(const std::string& transcript) {
  if (!voiceMode.peek()) return;
  input.set(transcript);
  if (speechwords::endsWithQuestionMark(transcript)) {
    sendSpoken();
    return;
  }
  if (speechwords::spokenWordCount(transcript) < kSpokenWords) return;
  silence_.cancel();
  std::weak_ptr<bool> weak = alive_;
  silence_ = dictation->loop().after(kSilence, [this, weak] {
    if (!weak.expired() && voiceMode.peek()) sendSpoken();
  });
}

void ZeruziSession::micState(const SpeechDictation::State& state) {
  if (!voiceMode.peek()) return;
  using Kind = SpeechDictation::State::Kind;
  if (state.kind == Kind::denied)
    errorText.set(kCantHear);
  else if (state.kind == Kind::unavailable)
    errorText.set(state.reason);
  else
    return;
  setVoiceMode(false);
}

void ZeruziSession::sendSpoken() {
  const auto question = std::string(platform::trimmed(input.peek()));
  if (question.empty()) return;
  silence_.cancel();
  silence_ = {};
  if (dictation && dictation->state.peek().kind == SpeechDictation::State::Kind::listening) dictation->beginTask();
  if (revealAnswerSurface) revealAnswerSurface();
  ask(question, true);
}

std::string ZeruziSession::promptWithContext(const std::string& question, const std::vector<CopilotContextItem>& contexts) {
  const auto q = std::string(platform::trimmed(question));
  if (contexts.empty()) return q;
  std::string out = "Here is the context I've given you. Use it to answer.";
  for (const auto& c : contexts) out += "\n\n--- " + c.name + " ---\n" + c.text;
  out += "\n\n---\n\nMy question: " + q;
  return out;
}

void ZeruziSession::ask(const std::string& text, bool interrupt) {
  const auto question = std::string(platform::trimmed(text));
  if (question.empty()) return;
  if (running.peek() && !interrupt) return;
  const int generation = ++generation_;
  if (auto c = std::exchange(cancel_, {})) c();
  errorText.set(std::nullopt);
  answer.set("");
  pendingActions.set({});
  checked.set({});
  actionResults.set(std::nullopt);
  routedTo.set(std::nullopt);
  lastQuestion.set(question);
  input.set("");
  running.set(true);

  const ZeruziRoute asked = route.peek();
  ZeruziAsk run;
  run.system = zeruziprompts::systemPrompt(asked, now ? now() : 0, timeZone ? timeZone() : std::string());
  run.prompt = promptWithContext(question, copilot ? copilot->contexts.peek() : std::vector<CopilotContextItem>{});
  run.model = copilot ? copilot->model.peek() : ZeruziModel::automatic;
  run.toolAvailable = copilot && copilot->zeruziAvailable.peek() == true;

  // The reading of this reply; a newer question or a gone session makes it stop.
  struct Reading {
    std::string reply;
    std::optional<ZeruziRoute> decided;
    bool over = false;  // a chunk came after a stop: the reading ended there, unfinished
  };
  auto reading = std::make_shared<Reading>();
  if (asked != ZeruziRoute::automatic) reading->decided = asked;
  std::weak_ptr<bool> weak = alive_;
  auto current = [this, weak, generation] { return !weak.expired() && generation_ == generation; };
  auto decide = [](const std::string& reply) {
    const auto t = std::string(platform::trimmed(reply));
    return !t.empty() && t.front() == '{' ? ZeruziRoute::act : ZeruziRoute::ask;
  };
  ZeruziReply reply;
  reply.chunk = [this, reading, current, decide](std::string chunk) {
    if (!current() || reading->over) return;
    // The tool writes on until the stop reaches it: what it says after the stop ends the
    // reading, so a half plan is never finished as an answer or a refusal.
    if (!cancel_) {
      reading->over = true;
      return;
    }
    reading->reply += chunk;
    if (!reading->decided && !platform::isBlank(reading->reply)) {
      reading->decided = decide(reading->reply);
      routedTo.set(reading->decided);
    }
    if (reading->decided == ZeruziRoute::ask) answer.set(reading->reply);
  };
  reply.end = [this, reading, current, decide, asked](std::optional<ZeruziError> error) {
    if (!current() || reading->over) return;
    // A stopped run that said nothing more is read to its end with what had arrived,
    // however the tool went down.
    const bool stopped = !cancel_;
    cancel_ = {};
    if (error && !stopped) {
      const auto said = error->describe();
      errorText.set(said);
      running.set(false);
      platform::Log::line("Halvo Zeruzi: an ask failed (" + said + ")");
      return;
    }
    finish(reading->reply, reading->decided.value_or(decide(reading->reply)), asked);
  };
  if (!engine) {
    platform::Log::line("Halvo Zeruzi: an ask came in without Zeruzi Code on this Mac; it needs Zeruzi Code");
    cancel_ = [] {};
    reply.end(ZeruziError{ZeruziError::Kind::notInstalled, {}});
    return;
  }
  // Marks the run as read until it ends or is stopped.
  cancel_ = [] {};
  auto stopRun = engine(std::move(run), std::move(reply));
  if (current() && cancel_) cancel_ = stopRun ? stopRun : [] {};
}

void ZeruziSession::finish(const std::string& reply, ZeruziRoute decided, ZeruziRoute asked) {
  running.set(false);
  const bool automatic = asked == ZeruziRoute::automatic;
  if (decided == ZeruziRoute::ask) {
    routedTo.set(automatic ? std::optional(ZeruziRoute::ask) : std::nullopt);
    answer.set(reply);
    if (platform::isBlank(reply) && !errorText.peek()) errorText.set(kEmptyReply);
    return;
  }
  auto plan = copilotplanner::plan(reply, timeZone ? timeZone() : std::string());
  const bool onlyOpens = !plan.empty() && std::all_of(plan.begin(), plan.end(), [](const CopilotAction& a) {
    return a.kind == CopilotActionKind::open;
  });
  if (onlyOpens) {
    routedTo.set(automatic ? std::optional(ZeruziRoute::act) : std::nullopt);
    actionResults.set(execute(plan));
    return;
  }
  if (plan.empty() && automatic) {
    routedTo.set(ZeruziRoute::ask);
    answer.set(reply);
    return;
  }
  if (plan.empty()) {
    errorText.set(kNothingToAdd);
    return;
  }
  routedTo.set(automatic ? std::optional(ZeruziRoute::act) : std::nullopt);
  std::set<platform::Uuid> ids;
  for (const auto& a : plan) ids.insert(a.id);
  pendingActions.set(std::move(plan));
  checked.set(std::move(ids));
}

std::vector<CopilotActionResult> ZeruziSession::execute(const std::vector<CopilotAction>& actions) {
  if (executor) return executor(actions);
  std::vector<CopilotActionResult> out;
  for (const auto& a : actions) out.push_back({platform::Uuid::random(), a, false, "Halvo can't do that here."});
  return out;
}

void ZeruziSession::stop() {
  if (auto c = std::exchange(cancel_, {})) c();
  running.set(false);
}

void ZeruziSession::toggle(const platform::Uuid& id) {
  checked.modify([&](std::set<platform::Uuid>& s) {
    if (!s.erase(id)) s.insert(id);
  });
}

void ZeruziSession::runChecked() {
  std::vector<CopilotAction> selected;
  for (const auto& a : pendingActions.peek())
    if (checked.peek().contains(a.id)) selected.push_back(a);
  if (selected.empty()) return;
  actionResults.set(execute(selected));
  pendingActions.set({});
  checked.set({});
}

void ZeruziSession::releaseOpener(const platform::Uuid& owner) {
  if (openerOwner != owner) return;
  openerOwner.reset();
  openWidget = {};
}

void ZeruziSession::watch() { ++watchers; }
void ZeruziSession::unwatch() { watchers = std::max(0, watchers - 1); }

ZeruziSession::Engine zeruziToolEngine(ZeruziCodeClient& client) {
  return [&client](ZeruziAsk ask, ZeruziReply reply) -> std::function<void()> {
    if (!ask.toolAvailable) {
      platform::Log::line("Halvo Zeruzi: an ask came in without Zeruzi Code on this Mac; it needs Zeruzi Code");
      if (reply.end) reply.end(ZeruziError{ZeruziError::Kind::notInstalled, {}});
      return {};
    }
    const auto run = client.run(std::move(ask.prompt), std::move(ask.system), ask.model,
                                ZeruziCodeClient::Sink{std::move(reply.chunk), std::move(reply.end)});
    return [run] { run.cancel(); };
  };
}

namespace zeruzireading {

Showing showing(const ZeruziSession& s) {
  if (s.actionResults.get()) return Showing::results;
  if (!s.pendingActions.get().empty()) return Showing::plan;
  if (s.errorText.get() && !s.errorText.get()->empty()) return Showing::failed;
  if (!platform::isBlank(s.answer.get())) return Showing::answer;
  if (s.running.get()) return Showing::thinking;
  return Showing::invite;
}

Engine engine(const CopilotStore* copilot) {
  if (!copilot || !copilot->zeruziAvailable.get()) return Engine::checking;
  return *copilot->zeruziAvailable.get() ? Engine::zeruziCode : Engine::missing;
}

bool canSend(const std::string& input, bool running) { return !running && !platform::isBlank(input); }

std::string statusLine(bool running, const std::string& lastQuestion) {
  if (running) return "Running";
  const auto q = std::string(platform::trimmed(lastQuestion));
  return q.empty() ? "Idle" : "Idle · last: " + q;
}

std::vector<Quota> quotas(const std::optional<UsageBridge::Limits>& limits, Engine engine) {
  std::vector<Quota> out;
  if (engine != Engine::zeruziCode || !limits) return out;
  const auto add = [&](const char* label, const std::optional<UsageBridge::Window>& w) {
    if (w) out.push_back({label, w->percent, w->percent >= kQuotaHotPercent});
  };
  add("5h", limits->fiveHour);
  add("7d", limits->sevenDay);
  return out;
}

std::optional<std::string> clipboardText(const platform::Pasteboard& pasteboard) {
  for (const auto& type : pasteboard.types())
    if (type == platform::PasteboardType::concealed || type == platform::PasteboardType::transient) return std::nullopt;
  return pasteboard.string();
}

std::string firstCharacters(const std::string& text, std::size_t count) {
  // User-perceived characters, so an accent or an emoji is never cut in two.
  if (auto cut = platform::cutAfterCharacters(text, count)) return *cut;
  // Exactly `count` characters read as the cut text would be: repaired.
  if (!platform::isValidUTF8(text) && platform::characterCount(text) == count)
    return platform::withReplacementCharacters(text);
  return text;
}

std::optional<std::string> offered(std::optional<std::string> text) {
  if (!text || platform::isBlank(*text)) return std::nullopt;
  return std::string(platform::trimmed(*text));
}

std::string offerText(const std::string& clipboard) {
  std::string shown = clipboard;
  std::replace(shown.begin(), shown.end(), '\n', ' ');
  const auto head = firstCharacters(shown, kOfferChars);
  if (head.size() == shown.size()) return shown;
  return std::string(platform::trimmed(head)) + "\u2026";
}

std::string filesTitle(std::size_t count) {
  if (count == 0) return "Add files";
  if (count == 1) return "1 file";
  return std::to_string(count) + " files";
}

std::optional<std::string> unreadableNotice(const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined += i + 1 == names.size() ? " and " : ", ";
    joined += names[i];
  }
  return "Zeruzi couldn't read " + joined + ". It reads text, PDFs and documents.";
}

}  // namespace zeruzireading
}  // namespace halvo
