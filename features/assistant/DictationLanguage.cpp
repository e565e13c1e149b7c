#include "features/assistant/DictationLanguage.hpp"

#include <cstdio>  // before the identifier's header, which uses FILE without it

#include <cld2/public/compact_lang_det.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/Log.hpp"
#include "platform/SpeechRecognizer.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// ICU's locale id of a BCP 47 tag (underscores read as hyphens); empty when it doesn't read.
std::string localeID(const std::string& tag) {
  std::string t = tag;
  std::replace(t.begin(), t.end(), '_', '-');
  char out[ULOC_FULLNAME_CAPACITY] = {};
  std::int32_t parsed = 0;
  UErrorCode status = U_ZERO_ERROR;
  uloc_forLanguageTag(t.c_str(), out, sizeof out, &parsed, &status);
  if (U_FAILURE(status) || parsed != static_cast<std::int32_t>(t.size())) return {};
  return out;
}

std::string maximal(const std::string& id) {
  char out[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_addLikelySubtags(id.c_str(), out, sizeof out, &status);
  return U_FAILURE(status) ? std::string() : std::string(out);
}

template <class F>
std::string part(const std::string& id, F read) {
  char out[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  read(id.c_str(), out, static_cast<std::int32_t>(sizeof out), &status);
  return U_FAILURE(status) ? std::string() : std::string(out);
}

bool twoOrThreeLetters(const std::string& code) {
  return (code.size() == 2 || code.size() == 3) &&
         std::all_of(code.begin(), code.end(), [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// The one row of extra candidates: Cantonese in Traditional script is heard by zh-HK.
const std::map<std::string, std::vector<std::string>>& fallbacks() {
  static const std::map<std::string, std::vector<std::string>> table{{"yue-Hant", {"zh-HK"}}};
  return table;
}

std::string englishName(const std::string& language) {
  icu::UnicodeString name;
  icu::Locale(language.c_str()).getDisplayLanguage(icu::Locale("en", "US"), name);
  std::string out;
  name.toUTF8String(out);
  return out.empty() ? language : out;
}

std::string dictationLanguageQuoted(const std::string& name) {
  std::string inner;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 3, "\u2039") == 0) {
      inner += '<';
      i += 2;
    } else if (name.compare(i, 3, "\u203A") == 0) {
      inner += '>';
      i += 2;
    } else {
      inner += name[i];
    }
  }
  std::string out = "\u2039";
  out += inner;
  out += "\u203A";
  return out;
}

// The environment's languages, "en_GB.UTF-8" read as "en-GB".
std::vector<std::string> environmentLanguages() {
  std::vector<std::string> out;
  const auto add = [&](std::string v) {
    v = v.substr(0, v.find_first_of(".@"));
    std::replace(v.begin(), v.end(), '_', '-');
    if (!v.empty() && std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  };
  if (const char* list = std::getenv("LANGUAGE"); list && *list) {
    std::string s = list;
    std::size_t at = 0;
    while (at <= s.size()) {
      const auto colon = s.find(':', at);
      add(s.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
      if (colon == std::string::npos) break;
      at = colon + 1;
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(name); v && *v) {
      add(v);
      break;
    }
  return out;
}

}  // namespace

std::optional<DictationLanguage::Tag> DictationLanguage::Tag::parse(const std::string& identifier) {
  const std::string id(platform::trimmed(identifier));
  if (id.empty()) return std::nullopt;
  const auto locale = localeID(id);
  if (locale.empty()) return std::nullopt;
  const auto code = part(locale, uloc_getLanguage);
  if (!twoOrThreeLetters(code) || platform::asciiLowered(code) == "und") return std::nullopt;
  const auto full = maximal(locale);
  const auto language = part(full, uloc_getLanguage);
  if (language.empty() || language == "und") return std::nullopt;
  Tag t;
  t.id = id;
  t.language = language;
  t.script = part(full, uloc_getScript);
  if (auto r = part(full, uloc_getCountry); !r.empty()) t.region = r;
  t.hasVariant = !part(locale, uloc_getVariant).empty();
  return t;
}

std::optional<std::string> DictationLanguage::Tag::likelyRegion() const {
  std::string base = language;
  if (!script.empty()) base += "_" + script;
  const auto r = part(maximal(base), uloc_getCountry);
  return r.empty() ? std::nullopt : std::optional(r);
}

std::vector<std::string> DictationLanguage::candidates(const std::string& wanted, const std::vector<std::string>& supported) {
  const auto w = Tag::parse(wanted);
  if (!w) return {};
  const auto likely = w->likelyRegion();
  std::vector<Tag> tags;
  for (const auto& s : supported)
    if (auto t = Tag::parse(s); t && t->language == w->language && t->script == w->script) tags.push_back(*t);
  const auto score = [&](const Tag& t) {
    const int region = t.region == w->region ? 0 : t.region == likely ? 2 : 4;
    return region + (t.hasVariant ? 1 : 0);
  };
  std::stable_sort(tags.begin(), tags.end(), [&](const Tag& a, const Tag& b) {
    return std::tuple(score(a), a.id) < std::tuple(score(b), b.id);
  });
  std::vector<std::string> out;
  for (const auto& t : tags)
    if (std::find(out.begin(), out.end(), t.id) == out.end()) out.push_back(t.id);
  if (auto row = fallbacks().find(w->language + "-" + w->script); row != fallbacks().end())
    for (const auto& extra : row->second)
      if (std::find(supported.begin(), supported.end(), extra) != supported.end() &&
          std::find(out.begin(), out.end(), extra) == out.end())
        out.push_back(extra);
  return out;
}

DictationLanguage::Readiness DictationLanguage::readiness(const std::string& locale, Recognizers& recognizers,
                                                          const Inputs& inputs) {
  auto at = recognizers.find(locale);
  if (at == recognizers.end())
    at = recognizers.emplace(locale, inputs.recognizer ? inputs.recognizer(locale) : nullptr).first;
  const auto& r = at->second;
  if (!r) return Readiness::missing;
  if (!r->isAvailable()) return Readiness::unavailable;
  return r->supportsOnDeviceRecognition() ? Readiness::ready : Readiness::needsDownload;
}

DictationLanguage::Choice DictationLanguage::choose(const std::vector<std::string>& preferred,
                                                    const std::vector<std::string>& supported,
                                                    Recognizers& recognizers, const Inputs& inputs) {
  std::vector<std::string> wanted;
  for (const auto& p : preferred)
    if (Tag::parse(p)) wanted.push_back(p);
  if (wanted.empty()) return {kFallbackLocale, std::nullopt, Shortfall{Shortfall::Kind::noLanguages, {}, {}}};
  const auto& first = wanted.front();
  std::map<std::string, Readiness> memo;
  const auto ready = [&](const std::string& locale) {
    auto at = memo.find(locale);
    if (at == memo.end()) at = memo.emplace(locale, readiness(locale, recognizers, inputs)).first;
    return at->second;
  };
  const auto c0 = candidates(first, supported);
  const Shortfall firstShortfall = c0.empty() ? Shortfall{Shortfall::Kind::noSpeech, {}, {}}
                                              : Shortfall{Shortfall::Kind::notReady, c0.front(), ready(c0.front())};
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const auto list = i == 0 ? c0 : candidates(wanted[i], supported);
    for (const auto& c : list)
      if (ready(c) == Readiness::ready) {
        const bool best = i == 0 && c == c0.front();
        return {c, first, best ? std::nullopt : std::optional(firstShortfall)};
      }
  }
  return {kFallbackLocale, first, firstShortfall};
}

DictationLanguage::Listening DictationLanguage::listen(Listener listener, const std::vector<std::string>& preferred,
                                                      const Inputs& inputs) {
  Recognizers made;
  Listening out;
  out.choice = choose(preferred, inputs.supportedLocales ? inputs.supportedLocales() : std::vector<std::string>{}, made,
                      inputs);
  if (auto line = out.choice.logLine(listener); line && inputs.log) inputs.log(*line);
  const auto at = made.find(out.choice.localeID);
  out.recognizer = at != made.end() ? at->second
                                    : (inputs.recognizer ? inputs.recognizer(out.choice.localeID) : nullptr);
  return out;
}

std::vector<std::string> DictationLanguage::preferring(const std::optional<std::string>& detected,
                                                       const std::vector<std::string>& preferred) {
  const auto d = detected ? Tag::parse(*detected) : std::nullopt;
  if (!d) return preferred;
  std::vector<std::string> same, others;
  for (const auto& p : preferred) {
    const auto t = Tag::parse(p);
    (t && t->language == d->language && t->script == d->script ? same : others).push_back(p);
  }
  same.push_back(*detected);
  same.insert(same.end(), others.begin(), others.end());
  return same;
}

std::u32string DictationLanguage::letters(const std::string& text) {
  std::u32string out;
  const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const UChar32 c = u.char32At(i);
    if (u_isalpha(c)) out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::optional<std::string> DictationLanguage::scriptLanguage(const std::string& text) {
  if (letters(text).size() < kLeastDetectedLetters) return std::nullopt;
  // The identifier reads the whole text (made valid UTF-8 first, as it needs) and answers
  // its best language; the share of the text in it stands for that hypothesis's probability.
  std::string valid;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toUTF8String(valid);
  CLD2::Language top3[3] = {CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE};
  int percent3[3] = {0, 0, 0};
  int textBytes = 0;
  bool reliable = false;
  (void)CLD2::ExtDetectLanguageSummary(valid.data(), static_cast<int>(valid.size()), true, top3, percent3, &textBytes,
                                       &reliable);  // the first of the three, read with its share below
  if (top3[0] == CLD2::UNKNOWN_LANGUAGE || top3[0] == CLD2::TG_UNKNOWN_LANGUAGE || !reliable) return std::nullopt;
  if (percent3[0] < static_cast<int>(kLeastDetectedShare * 100)) return std::nullopt;
  const char* code = CLD2::LanguageCode(top3[0]);
  if (!code || !*code) return std::nullopt;
  // Some of its codes are the old ones ("iw", "jw"); the locale data gives today's.
  const icu::Locale locale = icu::Locale::createCanonical(code);
  if (locale.isBogus()) return std::nullopt;
  std::string language = locale.getLanguage();
  if (language.empty() || language == "und") return std::nullopt;
  if (*locale.getScript()) language += std::string("-") + locale.getScript();
  return language;
}

std::string DictationLanguage::phrase(Readiness readiness, const std::string& locale) {
  std::string s;
  switch (readiness) {
    case Readiness::ready:
      s = locale;
      s += " is ready";
      break;
    case Readiness::missing:
      s = "macOS made no recognizer for ";
      s += locale;
      break;
    case Readiness::unavailable:
      s = "the ";
      s += locale;
      s += " recognizer says it is unavailable right now";
      break;
    case Readiness::needsDownload:
      s = locale;
      s += " has no on-device model on this Mac yet; speech never leaves the Mac";
      break;
  }
  return s;
}

std::string DictationLanguage::displayName(Listener listener) {
  return listener == Listener::zeruziMic ? "Zeruzi's mic" : "Follow my voice";
}

std::optional<std::string> DictationLanguage::Choice::logLine(Listener listener) const {
  if (!shortfall) return std::nullopt;
  const auto name = dictationLanguageQuoted(displayName(listener));
  const std::string w = wanted.value_or("nothing");
  std::string line = "Halvo dictation: ";
  line += name;
  switch (shortfall->kind) {
    case Shortfall::Kind::noSpeech:
      line += " asked for ";
      line += w;
      line += " and listens in ";
      line += localeID;
      line += " (no speech recognizer hears ";
      line += w;
      line += ")";
      break;
    case Shortfall::Kind::notReady:
      line += " asked for ";
      line += w;
      line += " and listens in ";
      line += localeID;
      if (shortfall->localeID == localeID) line += ", which may fail";
      line += " (";
      line += phrase(shortfall->readiness, shortfall->localeID);
      line += ")";
      break;
    case Shortfall::Kind::noLanguages:
      line += " listens in ";
      line += localeID;
      line += " (macOS listed no preferred language)";
      break;
  }
  return line;
}

std::optional<std::string> DictationLanguage::Choice::note(Listener listener) const {
  if (!shortfall || !wanted || shortfall->kind == Shortfall::Kind::noLanguages) return std::nullopt;
  const auto w = Tag::parse(*wanted);
  const auto chosen = Tag::parse(localeID);
  if (!w || !chosen || w->language == chosen->language) return std::nullopt;
  const bool mic = listener == Listener::zeruziMic;
  std::string p = mic ? "Zeruzi hears" : "Follow my voice hears";
  const auto h = englishName(chosen->language), n = englishName(w->language);
  std::string s = p;
  s += " ";
  s += h;
  if (shortfall->kind == Shortfall::Kind::noSpeech) {
    s += ": the Mac can't recognize ";
    s += n;
    s += " speech yet.";
    if (mic) {
      s += " You can still type in ";
      s += n;
      s += ".";
    }
  } else if (shortfall->readiness == Readiness::needsDownload) {
    s += " for now. ";
    s += mic ? "To talk in " : "To follow ";
    s += n;
    s += ", add ";
    s += n;
    s += " in System Settings > Keyboard > Dictation.";
  } else {
    s += " for now: ";
    s += n;
    s += " dictation isn't working on this Mac. Check Dictation in System Settings > Keyboard.";
  }
  return s;
}

DictationLanguage::Inputs DictationLanguage::Inputs::live() {
  Inputs in;
  in.preferredLanguages = environmentLanguages;
  in.supportedLocales = platform::installedSpeechLocales;
  // One recogniser per locale for these inputs: its model loads once. A recogniser decodes
  // one task at a time, so each listener has inputs of its own.
  struct Made {
    std::mutex mutex;
    Recognizers made;
  };
  in.recognizer = [made = std::make_shared<Made>()](const std::string& locale)
      -> std::shared_ptr<platform::SpeechRecognizing> {
    if (locale != kFallbackLocale) return nullptr;
    std::lock_guard lock(made->mutex);
    auto& r = made->made[locale];
    if (!r) r = platform::pocketSphinxRecognizer(platform::SpeechModel::englishUS());
    return r;
  };
  // The desktop asks no permission for recognition on the device.
  in.authorize = [](std::function<void(bool)> answer) {
    if (answer) answer(true);
  };
  in.log = [](const std::string& line) { platform::Log::line(line); };
  return in;
}

}  // namespace halvo
