// Which locale dictation listens in, and what it tells the log and the user when it has
// to settle for less than the first preferred language.
#include "features/assistant/DictationLanguage.hpp"

#include <gtest/gtest.h>

#include <map>

#include "features/tests/SpeechFakes.hpp"

namespace halvo {
namespace {

using Readiness = DictationLanguage::Readiness;
using ShortfallKind = DictationLanguage::Shortfall::Kind;
using Listener = DictationLanguage::Listener;

// Each locale's recogniser: ready, unavailable, needing its model, or none made.
struct Machine {
  // A locale left out of this map gets no recogniser, the same as one listed as missing.
  std::map<std::string, Readiness> locales;
  std::map<std::string, int> made;
  // The function handed out holds a pointer to this Machine, so the Machine must outlive the
  // inputs and stay where it is.
  DictationLanguage::Inputs inputs() {
    DictationLanguage::Inputs in;
    in.recognizer = [this](const std::string& locale) -> std::shared_ptr<platform::SpeechRecognizing> {
      // Counted before the lookup, so asking for a recogniser that can't be made counts as well.
      ++made[locale];
      const auto at = locales.find(locale);
      if (at == locales.end() || at->second == Readiness::missing) return nullptr;
      auto r = std::make_shared<speechtest::ScriptedRecognizer>();
      // Both flags are set from one readiness. One that needs its download is available but not on
      // the device; an unavailable one is neither, and must still be reported as unavailable and
      // not as lacking its model.
      r->available = at->second != Readiness::unavailable;
      r->onDevice = at->second == Readiness::ready;
      return r;
    };
    return in;
  }
};

// The id is the text as given, trimmed, while script and region are filled in with the likeliest
// ones: "en" becomes Latn and US. An underscore is read like a hyphen. Blank text, "und" and words
// of the wrong shape give no tag.
TEST(DictationLanguage, TagsReadTheirMaximalForm) {
  const auto en = DictationLanguage::Tag::parse("  en\n");
  ASSERT_TRUE(en);
  EXPECT_EQ(en->id, "en");
  EXPECT_EQ(en->language, "en");
  EXPECT_EQ(en->script, "Latn");
  EXPECT_EQ(en->region, "US");
  EXPECT_FALSE(en->hasVariant);
  EXPECT_EQ(DictationLanguage::Tag::parse("zh-TW")->script, "Hant");
  EXPECT_EQ(DictationLanguage::Tag::parse("en_GB")->region, "GB");
  EXPECT_TRUE(DictationLanguage::Tag::parse("de-DE-1996")->hasVariant);
  EXPECT_EQ(DictationLanguage::Tag::parse("\u00a0en-GB\u3000\u2028")->id, "en-GB");
  for (const char* bad : {"", "   ", "\u00a0\u3000\u2028", "und", "e", "toolong", "12"}) EXPECT_FALSE(DictationLanguage::Tag::parse(bad)) << bad;
  // The region the language alone would suggest, which the ranking of candidates puts after the
  // wanted one.
  EXPECT_EQ(DictationLanguage::Tag::parse("pt")->likelyRegion(), "BR");
}

TEST(DictationLanguage, CandidatesRankTheWantedRegionThenTheLikelyOneThenByIdentifier) {
  // en-GB is the wanted region, en-US the likely one for English, and en-AU comes before en-IN by
  // identifier. fr-FR is another language and is left out.
  EXPECT_EQ(DictationLanguage::candidates("en-GB", {"en-IN", "en-US", "en-AU", "en-GB", "fr-FR"}),
            (std::vector<std::string>{"en-GB", "en-US", "en-AU", "en-IN"}));
  EXPECT_EQ(DictationLanguage::candidates("zh-TW", {"zh-CN", "zh-TW", "zh-HK"}), (std::vector<std::string>{"zh-TW", "zh-HK"}))
      << "Simplified Chinese is another script";
  // Both the wanted and the supported identifiers are trimmed, so stray blanks on either side
  // don't hide a match.
  EXPECT_EQ(DictationLanguage::candidates(" en-GB\n", {" en-GB "}), std::vector<std::string>{"en-GB"}) << "trimmed";
  // zh-CN is not offered in its place, so a Mac with nothing but that has no candidate for
  // Cantonese.
  EXPECT_EQ(DictationLanguage::candidates("yue-Hant-HK", {"zh-HK", "zh-CN"}), std::vector<std::string>{"zh-HK"})
      << "Cantonese falls back to Hong Kong Chinese";
  // An undetermined language matches nothing, even though en-US is on offer.
  EXPECT_TRUE(DictationLanguage::candidates("und", {"en-US"}).empty());
}

// A choice holds the locale listened in, the one asked for and what fell short. The log speaks up
// at each shortfall, but the user's note appears just when another language is heard: en-GB
// settling for en-US is logged without a note, while German settling for English gets both.
TEST(DictationLanguage, TheChoiceItsLogLineAndItsNote) {
  struct Case {
    const char* what;
    std::vector<std::string> preferred, supported;
    std::map<std::string, Readiness> locales;
    DictationLanguage::Choice choice;
    // These default to none, so a row names just the messages it expects and the others must stay
    // silent.
    std::optional<std::string> log = {}, micNote = {}, followNote = {};
  };
  // A shortfall of this kind names the locale that was asked for and why its recogniser can't be
  // used, which the log line and the note turn into words.
  const auto notReady = [](const char* locale, Readiness r) {
    return DictationLanguage::Shortfall{ShortfallKind::notReady, locale, r};
  };
  // Used when no supported locale hears the wanted language. There is no recogniser to judge, so
  // locale and readiness stay empty.
  const DictationLanguage::Shortfall noSpeech{ShortfallKind::noSpeech, {}, {}};
  // Used when the preferences hold no usable language: an empty list and one with nothing but
  // "und" give the same result, with no locale asked for.
  const DictationLanguage::Shortfall noLanguages{ShortfallKind::noLanguages, {}, {}};
  const std::map<std::string, Readiness> allReady{
      {"en-US", Readiness::ready}, {"en-GB", Readiness::ready}, {"en-AU", Readiness::ready}};
  // In the second row en-GB lacks its model, so the next candidate is tried: en-US, the likely
  // region, is ready and wins over en-AU, which is ready too. If nothing is ready, a locale is
  // still chosen and the log says that it may fail. A French speaker who also lists en-US is still
  // told about French, since the shortfall is measured against the first preference.
  const Case cases[] = {
      {"the first preference is ready", {"en-GB"}, {"en-US", "en-GB", "en-AU"}, allReady, {"en-GB", "en-GB", std::nullopt}},
      {"its model is not here: the likely region's English", {"en-GB"}, {"en-US", "en-GB", "en-AU"},
       {{"en-US", Readiness::ready}, {"en-GB", Readiness::needsDownload}, {"en-AU", Readiness::ready}},
       {"en-US", "en-GB", notReady("en-GB", Readiness::needsDownload)},
       "Halvo dictation: \u2039Zeruzi's mic\u203A asked for en-GB and listens in en-US (en-GB has no on-device model on "
       "this Mac yet; speech never leaves the Mac)"},
      {"no French recogniser at all", {"fr-FR", "en-US"}, {"en-US"}, {{"en-US", Readiness::ready}},
       {"en-US", "fr-FR", noSpeech},
       "Halvo dictation: \u2039Zeruzi's mic\u203A asked for fr-FR and listens in en-US (no speech recognizer hears fr-FR)",
       "Zeruzi hears English: the Mac can't recognize French speech yet. You can still type in French.",
       "Follow my voice hears English: the Mac can't recognize French speech yet."},
      {"no preference at all", {}, {"en-US"}, {{"en-US", Readiness::ready}}, {"en-US", std::nullopt, noLanguages},
       "Halvo dictation: \u2039Zeruzi's mic\u203A listens in en-US (macOS listed no preferred language)"},
      {"only und", {"und"}, {"en-US"}, {{"en-US", Readiness::ready}}, {"en-US", std::nullopt, noLanguages},
       "Halvo dictation: \u2039Zeruzi's mic\u203A listens in en-US (macOS listed no preferred language)"},
      {"nothing ready, the best is en-US itself", {"en-US"}, {"en-US"}, {{"en-US", Readiness::unavailable}},
       {"en-US", "en-US", notReady("en-US", Readiness::unavailable)},
       "Halvo dictation: \u2039Zeruzi's mic\u203A asked for en-US and listens in en-US, which may fail (the en-US "
       "recognizer says it is unavailable right now)"},
      {"German made no recogniser", {"de-DE"}, {"de-DE", "en-US"}, {{"en-US", Readiness::ready}},
       {"en-US", "de-DE", notReady("de-DE", Readiness::missing)},
       "Halvo dictation: \u2039Zeruzi's mic\u203A asked for de-DE and listens in en-US (macOS made no recognizer for de-DE)",
       "Zeruzi hears English for now: German dictation isn't working on this Mac. Check Dictation in System Settings > "
       "Keyboard.",
       "Follow my voice hears English for now: German dictation isn't working on this Mac. Check Dictation in System "
       "Settings > Keyboard."},
      {"German needs its model", {"de-DE"}, {"de-DE", "en-US"},
       {{"en-US", Readiness::ready}, {"de-DE", Readiness::needsDownload}},
       {"en-US", "de-DE", notReady("de-DE", Readiness::needsDownload)},
       "Halvo dictation: \u2039Zeruzi's mic\u203A asked for de-DE and listens in en-US (de-DE has no on-device model on "
       "this Mac yet; speech never leaves the Mac)",
       "Zeruzi hears English for now. To talk in German, add German in System Settings > Keyboard > Dictation.",
       "Follow my voice hears English for now. To follow German, add German in System Settings > Keyboard > Dictation."},
      {"Cantonese through zh-HK", {"yue-Hant-HK"}, {"zh-HK"}, {{"zh-HK", Readiness::ready}},
       {"zh-HK", "yue-Hant-HK", std::nullopt}},
      {"Cantonese without zh-HK", {"yue-Hant-HK"}, {"en-US"}, {{"en-US", Readiness::ready}},
       {"en-US", "yue-Hant-HK", noSpeech},
       "Halvo dictation: \u2039Zeruzi's mic\u203A asked for yue-Hant-HK and listens in en-US (no speech recognizer hears "
       "yue-Hant-HK)",
       "Zeruzi hears English: the Mac can't recognize Cantonese speech yet. You can still type in Cantonese.",
       "Follow my voice hears English: the Mac can't recognize Cantonese speech yet."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Machine for each row starts the counts at zero. It lives as long as the inputs made
    // from it on the next line.
    Machine m{c.locales, {}};
    const auto inputs = m.inputs();
    DictationLanguage::Recognizers made;
    // Fills made with the recognisers it had to judge, so the caller can go on with the chosen one
    // and need not make it again.
    const auto choice = DictationLanguage::choose(c.preferred, c.supported, made, inputs);
    EXPECT_EQ(choice, c.choice);
    EXPECT_EQ(choice.logLine(Listener::zeruziMic), c.log);
    EXPECT_EQ(choice.note(Listener::zeruziMic), c.micNote);
    EXPECT_EQ(choice.note(Listener::followMyVoice), c.followNote);
    // A locale may be a candidate more than once, through a preference and through the fallback,
    // yet its recogniser is made a single time.
    for (const auto& [locale, times] : m.made) EXPECT_EQ(times, 1) << locale << " made once per choice";
    // The fallback locale is excepted, as it may be chosen with no recogniser handed back for it.
    EXPECT_TRUE(made.contains(choice.localeID) || choice.localeID == DictationLanguage::kFallbackLocale)
        << "the judged recogniser is handed back";
  }
}

// Preferred locales of the detected language come first, here de-AT, then the bare language, then
// the others in their old order. The user's own region is thus tried before the likely one. With
// no detected language, or "und", the list comes back as it was.
TEST(DictationLanguage, ADetectedLanguageMovesToTheFront) {
  EXPECT_EQ(DictationLanguage::preferring("de", {"en-GB", "de-AT"}), (std::vector<std::string>{"de-AT", "de", "en-GB"}));
  EXPECT_EQ(DictationLanguage::preferring("de", {"en-US"}), (std::vector<std::string>{"de", "en-US"}));
  EXPECT_EQ(DictationLanguage::preferring(std::nullopt, {"en-GB", "de"}), (std::vector<std::string>{"en-GB", "de"}));
  EXPECT_EQ(DictationLanguage::preferring("und", {"en-GB"}), std::vector<std::string>{"en-GB"});
}

TEST(DictationLanguage, TheLanguageIdentifierTellsAScriptsLanguageWhenItIsSure) {
  // Each text is paired with the language expected, or none where the answer would be a guess. The
  // short German greeting has 16 letters, under the floor of twenty. The mixed Korean line has 28
  // and passes it, but its 10 Hangul letters are far from nine in ten.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      // Writing systems many languages share are read by their words.
      {"Guten Morgen, meine Damen und Herren, willkommen zu unserer Pr\u00E4sentation \u00FCber das neue Produkt.", "de"},
      {"Good morning ladies and gentlemen, welcome to our presentation of the new product.", "en"},
      {"\u0414\u043E\u0431\u0440\u043E\u0435 \u0443\u0442\u0440\u043E, \u0434\u0430\u043C\u044B \u0438 "
       "\u0433\u043E\u0441\u043F\u043E\u0434\u0430, \u0434\u043E\u0431\u0440\u043E \u043F\u043E\u0436\u0430"
       "\u043B\u043E\u0432\u0430\u0442\u044C \u043D\u0430 \u043D\u0430\u0448\u0443 \u043F\u0440\u0435\u0437"
       "\u0435\u043D\u0442\u0430\u0446\u0438\u044E \u043D\u043E\u0432\u043E\u0433\u043E "
       "\u043F\u0440\u043E\u0434\u0443\u043A\u0442\u0430.", "ru"},
      {"\u0635\u0628\u0627\u062D \u0627\u0644\u062E\u064A\u0631 \u0633\u064A\u062F\u0627\u062A\u064A "
       "\u0648\u0633\u0627\u062F\u062A\u064A\u060C \u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641"
       "\u064A \u0639\u0631\u0636\u0646\u0627 \u0627\u0644\u062A\u0642\u062F\u064A\u0645\u064A.", "ar"},
      // Writing systems of one language, and Han with or without kana.
      {"\uC548\uB155\uD558\uC138\uC694 \uC5EC\uB7EC\uBD84, \uC624\uB298\uC740 \uC0C8\uB85C\uC6B4 \uC81C\uD488\uC744 "
       "\uC18C\uAC1C\uD558\uACA0\uC2B5\uB2C8\uB2E4", "ko"},
      {"\u3053\u3093\u306B\u3061\u306F\u7686\u3055\u3093\u3001\u4ECA\u65E5\u306F\u65B0\u3057\u3044\u88FD\u54C1"
       "\u3092\u7D39\u4ECB\u3057\u307E\u3059\u3002\u3088\u308D\u3057\u304F", "ja"},
      {"\u5927\u5BB6\u597D\uFF0C\u4ECA\u5929\u6211\u4EEC\u8981\u4ECB\u7ECD\u4E00\u4E2A\u65B0\u7684\u4EA7\u54C1"
       "\uFF0C\u8C22\u8C22\u5927\u5BB6\u7684\u5173\u6CE8", "zh"},
      // The identifier's old code for Hebrew comes out as today's.
      {"\u05E9\u05DC\u05D5\u05DD \u05DC\u05DB\u05D5\u05DC\u05DD \u05D5\u05D1\u05E8\u05D5\u05DB\u05D9\u05DD "
       "\u05D4\u05D1\u05D0\u05D9\u05DD \u05DC\u05D4\u05E6\u05D2\u05D4 \u05E9\u05DC \u05D4\u05DE\u05D5\u05E6"
       "\u05E8 \u05D4\u05D7\u05D3\u05E9 \u05E9\u05DC\u05E0\u05D5", "he"},
      // Fewer than twenty letters tell nothing, whatever they say.
      {"Guten Morgen Damen!", std::nullopt},
      {"\uC548\uB155\uD558\uC138\uC694 123 !!!", std::nullopt},
      // Half Hangul, half English: no one language holds nine in ten of it.
      {"\uC548\uB155\uD558\uC138\uC694\uC5EC\uB7EC\uBD84\uC624\uB298 hello everyone today", std::nullopt},
      // Four languages in one line: the identifier is not sure.
      {"Bonjour \u00E0 tous, Good morning everyone, Guten Morgen alle zusammen, buenos d\u00EDas", std::nullopt},
  };
  // The text itself is printed on a failure, as the rows carry no names.
  for (const auto& [text, language] : cases) EXPECT_EQ(DictationLanguage::scriptLanguage(text), language) << text;
}

}  // namespace
}  // namespace halvo
