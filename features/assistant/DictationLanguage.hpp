#pragma once
// Which locale the assistant's dictation and the prompter's voice follower listen in,
// from the user's preferred languages and the locales that have a recogniser, and the
// log line and the sentence that say so when it had to settle for less than the first
// preference. Pure functions over injected inputs. Main thread.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvo {

namespace platform {
class SpeechRecognizing;
}

struct DictationLanguage {
  // What the choice reads of the machine.
  struct Inputs {
    std::function<std::vector<std::string>()> preferredLanguages;
    std::function<std::vector<std::string>()> supportedLocales;
    // None: no recogniser for that locale.
    std::function<std::shared_ptr<platform::SpeechRecognizing>(const std::string& locale)> recognizer;
    // Answers whether speech recognition may run; the answer may come on any thread.
    std::function<void(std::function<void(bool authorised)>)> authorize;
    std::function<void(const std::string& line)> log;
    // The environment's languages ($LANGUAGE, $LC_ALL, $LC_MESSAGES, $LANG), the installed
    // PocketSphinx models, one recogniser per locale for these inputs, no permission to ask.
    static Inputs live();
  };
  // A recogniser per locale, made during one choice (an absent one too).
  using Recognizers = std::map<std::string, std::shared_ptr<platform::SpeechRecognizing>>;

  struct Tag {
    std::string id;  // trimmed
    std::string language, script;
    std::optional<std::string> region;
    bool hasVariant = false;
    bool operator==(const Tag&) const = default;
    static std::optional<Tag> parse(const std::string& identifier);
    std::optional<std::string> likelyRegion() const;
  };

  enum class Readiness { ready, missing, unavailable, needsDownload };
  struct Shortfall {
    enum class Kind { notReady, noLanguages, noSpeech };
    Kind kind = Kind::noLanguages;
    std::string localeID;                    // notReady only
    Readiness readiness = Readiness::ready;  // notReady only
    bool operator==(const Shortfall&) const = default;
  };
  enum class Listener { zeruziMic, followMyVoice };

  struct Choice {
    std::string localeID;
    std::optional<std::string> wanted;  // as written in the preferences
    std::optional<Shortfall> shortfall;
    bool operator==(const Choice&) const = default;
    std::optional<std::string> logLine(Listener listener) const;
    std::optional<std::string> note(Listener listener) const;
  };

  // A listener's choice among `preferred` and the supported locales, its log line told,
  // with the recogniser that was judged for it (or one made for the fallback locale).
  struct Listening {
    Choice choice;
    std::shared_ptr<platform::SpeechRecognizing> recognizer;
  };
  static Listening listen(Listener listener, const std::vector<std::string>& preferred, const Inputs& inputs);

  static std::vector<std::string> candidates(const std::string& wanted, const std::vector<std::string>& supported);
  static Readiness readiness(const std::string& locale, Recognizers& recognizers, const Inputs& inputs);
  static Choice choose(const std::vector<std::string>& preferred, const std::vector<std::string>& supported,
                       Recognizers& recognizers, const Inputs& inputs);
  // The detected language's own entries first, then it, then the rest; unchanged without one.
  static std::vector<std::string> preferring(const std::optional<std::string>& detected,
                                             const std::vector<std::string>& preferred);
  // The letters of a text, in order (what the detection counts).
  static std::u32string letters(const std::string& text);
  // The language a script is written in, as the language identifier (CLD2) reads it: only
  // from 20 letters on, and only a reliable answer that holds nine in ten of the text.
  static std::optional<std::string> scriptLanguage(const std::string& text);
  static constexpr std::size_t kLeastDetectedLetters = 20;
  static constexpr double kLeastDetectedShare = 0.9;
  static std::string phrase(Readiness readiness, const std::string& locale);
  static std::string displayName(Listener listener);
  // The locale to listen in when no preference serves.
  static constexpr const char* kFallbackLocale = "en-US";
};

}  // namespace halvo
