#pragma once
// The one assistant session every assistant view shows: what is typed, the route, the
// question in flight, the answer as it streams, the failure, the plan waiting for "Do it"
// and the results of the last one carried out. Each question starts one engine run; the
// reply of an older question is told apart by its generation and dropped. Main thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/assistant/CopilotPlanner.hpp"
#include "features/assistant/CopilotStore.hpp"
#include "features/assistant/ZeruziCodeClient.hpp"
#include "features/assistant/ZeruziPrompts.hpp"
#include "features/agents/Quota.hpp"
#include "features/assistant/SpeechDictation.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

namespace platform {
class Pasteboard;
}
enum class NotchTab;

// One question as the engine runs it.
struct ZeruziAsk {
  std::string prompt, system;
  ZeruziModel model = ZeruziModel::automatic;
  bool toolAvailable = false;
};
// Where a run reports; the engine calls both on the main thread, the end exactly once.
struct ZeruziReply {
  std::function<void(std::string chunk)> chunk;
  std::function<void(std::optional<ZeruziError>)> end;
};

class ZeruziSession : public platform::Observable {
 public:
  // Starts a run; what it answers stops it.
  using Engine = std::function<std::function<void()>(ZeruziAsk, ZeruziReply)>;
  using Executor = std::function<std::vector<CopilotActionResult>(const std::vector<CopilotAction>&)>;

  ZeruziSession();
  ~ZeruziSession() override;

  platform::Published<std::string> input;
  platform::Published<ZeruziRoute> route{ZeruziRoute::automatic};
  // Which way an auto question went; none for the explicit routes.
  platform::Published<std::optional<ZeruziRoute>> routedTo;
  platform::Published<std::string> lastQuestion, answer;
  platform::Published<bool> running{false};
  platform::Published<std::optional<std::string>> errorText;
  platform::Published<std::vector<CopilotAction>> pendingActions;
  platform::Published<std::set<platform::Uuid>> checked;
  platform::Published<std::optional<std::vector<CopilotActionResult>>> actionResults;

  // Context files, model choice and whether the tool is here; none: no context, the default model.
  std::shared_ptr<CopilotStore> copilot;
  // None: a question fails as if the tool were missing.
  Engine engine;
  // Carries out a plan, one result per action; none: every action fails.
  Executor executor;
  // The time each question is asked at (seconds since 1970) and the zone its plan reads.
  std::function<double()> now;
  std::function<std::string()> timeZone;
  // Shows the answer strip (the program fills it; none: nowhere to show it).
  std::function<void()> revealAnswerSurface;
  // Opens a module on the notch under the pointer (the program fills it).
  std::function<void(NotchTab)> openModule;
  // Opens a widget's screen (by its stored identifier) on the notch of the assistant
  // screen that came on last; that screen's id is the owner.
  std::function<void(const std::string& widgetId)> openWidget;
  std::optional<platform::Uuid> openerOwner;
  // Forgets the opener only while it is still `owner`'s.
  void releaseOpener(const platform::Uuid& owner);
  int watchers = 0;

  // Voice mode: the mic fills `input` as the user talks, and a question is sent by itself
  // once it ends with a question mark, or after kSilence without a new word once it has
  // kSpokenWords or more. None: voice mode can't turn on.
  platform::Published<bool> voiceMode{false};
  std::shared_ptr<SpeechDictation> dictation;
  static constexpr std::chrono::milliseconds kSilence{1200};
  static constexpr std::size_t kSpokenWords = 3;
  static constexpr const char* kCantHear =
      "Halvo can't hear you. Allow Microphone and Speech Recognition for Halvo in System Settings > Privacy & Security.";
  void setVoiceMode(bool on);

  // Nothing for an empty question, or while one runs unless `interrupt`; else clears the
  // last answer, plan, results and failure and asks on the current route.
  void ask(const std::string& text, bool interrupt);
  void stop();
  void toggle(const platform::Uuid& id);
  // Carries out the ticked actions in plan order; nothing ticked: the plan stays.
  void runChecked();
  void watch();
  void unwatch();

  // "Here is the context…" with each file, then the question; the bare question without files.
  static std::string promptWithContext(const std::string& question, const std::vector<CopilotContextItem>& contexts);

 private:
  void finish(const std::string& reply, ZeruziRoute decided, ZeruziRoute asked);
  void heard(const std::string& transcript);
  void micState(const SpeechDictation::State& state);
  void sendSpoken();
  std::vector<CopilotActionResult> execute(const std::vector<CopilotAction>& actions);

  int generation_ = 0;
  std::function<void()> cancel_;
  platform::WorkItem silence_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The engine over the zeruzi tool; without the tool a question fails at once.
ZeruziSession::Engine zeruziToolEngine(ZeruziCodeClient& client);

namespace zeruzireading {

enum class Showing { invite, thinking, answer, failed, plan, results };
Showing showing(const ZeruziSession& session);
enum class Engine { checking, zeruziCode, missing };
Engine engine(const CopilotStore* copilot);
bool canSend(const std::string& input, bool running);
std::string statusLine(bool running, const std::string& lastQuestion);
// "Zeruzi couldn't read a, b and c. It reads text, PDFs and documents."; none for no names.
std::optional<std::string> unreadableNotice(const std::vector<std::string>& names);

// One usage window of the user's subscription, hot from kQuotaHotPercent.
struct Quota {
  std::string label;
  int percent = 0;
  bool hot = false;
  bool operator==(const Quota&) const = default;
};
inline constexpr int kQuotaHotPercent = 85;
// "5h" then "7d" for the windows present; none unless the tool answers (zeruziCode).
std::vector<Quota> quotas(const std::optional<UsageBridge::Limits>& limits, Engine engine);
// The clipboard's text as the invite may offer it: none for a clipboard marked as
// concealed (a password) or transient, or holding no plain text. A copied password must
// not show in the offer nor travel in a question on the tool's command line.
std::optional<std::string> clipboardText(const platform::Pasteboard& pasteboard);
// What a screen offers of a clipboard text: trimmed of blanks and line breaks; none for nothing left.
std::optional<std::string> offered(std::optional<std::string> text);
// The offer's shown text: line breaks as blanks, past kOfferChars cut, trimmed and "…".
inline constexpr std::size_t kOfferChars = 52;  // characters
std::string offerText(const std::string& clipboard);
// The first `count` user-perceived characters (all of a shorter text).
std::string firstCharacters(const std::string& text, std::size_t count);
// "Add files", "1 file", "3 files".
std::string filesTitle(std::size_t count);

}  // namespace zeruzireading
}  // namespace halvo
