#pragma once
// The first-open cards of the Drop and Cloud screens: what the screen is for, answered
// once per machine with "Got it" or "How it works" (which also opens its help page).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Observation.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

enum class ScreenIntro { drop, cloud };
std::string_view toString(ScreenIntro intro);
// "drop" or "cloud"; none for any other text.
std::optional<ScreenIntro> screenIntroFromString(std::string_view text);

struct ScreenIntroTexts {
  std::string title, body;
};
ScreenIntroTexts texts(ScreenIntro intro);

struct ScreenIntroGate {
  // Where the product's help pages live; a page is this followed by "drop" or "cloud".
  static constexpr std::string_view kDefaultHelpBase = "https://halvo.app/help/";
  static std::string answeredKey(ScreenIntro intro) {
    return std::string(Settings::screenIntroKeyPrefix) + std::string(toString(intro)) +
           std::string(Settings::screenIntroAnsweredKeySuffix);
  }

  platform::UserDefaults* defaults = nullptr;
  std::function<void(const std::string&)> log;
  std::string helpBase = std::string(kDefaultHelpBase);

  std::string helpAddress(ScreenIntro intro) const { return helpBase + std::string(toString(intro)); }
  bool shouldShow(ScreenIntro intro) const;
  // Records the answer; the help page's address when help was asked for.
  std::optional<std::string> answer(ScreenIntro intro, bool wantsHelp) const;
  // The card's opener over a workspace's open (true when a program took the link): a link
  // nothing took is said in one line, and answered false.
  static std::function<bool(const std::string&)> opener(std::function<bool(const std::string&)> open,
                                                         std::function<void(const std::string&)> log);
};

class ScreenIntroCardState : public platform::Observable {
 public:
  ScreenIntroCardState(ScreenIntro card, ScreenIntroGate answers, std::function<bool(const std::string&)> opener)
      : intro(card), gate(std::move(answers)), open(std::move(opener)), shown(gate.shouldShow(card)) {}
  const ScreenIntro intro;
  const ScreenIntroGate gate;
  const std::function<bool(const std::string&)> open;  // true when a program took the link
  platform::Published<bool> shown;
  // The help page nothing opened: the card stays and says where it is.
  platform::Published<std::optional<std::string>> unopened;
  void answer(bool wantsHelp);
  // "Halvo couldn't open your browser. Read how it works at halvo.app/help/drop."
  static std::string unopenedSentence(const std::string& address);
};

struct ScreenIntroCard {
  std::shared_ptr<ScreenIntroCardState> state;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
