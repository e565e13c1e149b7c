/*
 * Small helpers that recognise partial files by their extension, derive the name to show, index
 * partials by path and put durations and system errors into words. The file checks and the display
 * name share lowerExtension(), so letter case in an extension does not matter. Nothing is kept
 * between calls except two constant sets, built on first use.
 */
#include "features/downloads/DownloadRecords.hpp"
#include "platform/UnicodeText.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

namespace halvo::downloads {

namespace {

const std::set<std::string, std::less<>>& partialExtensions() {
  static const std::set<std::string, std::less<>> set{"download", "crdownload", "part", "partial"};
  return set;
}

// "Unconfirmed" in the languages Chrome names its unconfirmed downloads in.
const std::set<std::string, std::less<>>& unconfirmedWords() {
  // std::less<> lets displayName() look up a string_view without building a string. The match is
  // exact, letter case and inner spaces included.
  static const std::set<std::string, std::less<>> set{
      "Onbevestigde",
      "ያልተረጋገጠ",
      "لم يتم تأكيده",
      "Непотвърдено",
      "অনিশ্চিত",
      "No confirmat",
      "Nepotvrzeno",
      "Ikke bekræftet",
      "Nicht bestätigt",
      "Μη επιβεβαιωμένη",
      "Unconfirmed",
      "Sin confirmar",
      "Kinnitamata",
      "تأیید نشده",
      "Vahvistamaton",
      "Hindi kumpirmado",
      "Non confirmé",
      "પુષ્ટિ થયેલ નથી",
      "לא מאושר",
      "पुष्टि न की गई",
      "Nepotvrđeno",
      "Nincs megerősítve",
      "Tidak dipastikan",
      "Non confermato",
      "未確認",
      "ದೃಢೀಕರಿಸಲಾಗಿಲ್ಲ",
      "미확인",
      "Nepatvirtinta",
      "Neapstiprināts",
      "സ്ഥിരീകരികരിക്കാത്തത്",
      "पुष्टी न झालेले",
      "Tidak disahkan",
      "Ikke bekreftet",
      "Niet bevestigd",
      "Niepotwierdzony",
      "Não confirmado",
      "Neconfirmat",
      "Не подтвержден",
      "Nepotvrdené",
      "Nepotrjeno",
      "Непотврђено",
      "Obekräftade",
      "Haijathibitishwa",
      "உறுதிசெய்யப்படாதது",
      "నిర్థారించబడలేదు",
      "ยังไม่ยืนยัน",
      "Onaylanmayan",
      "Не підтверджено",
      "غیر توثیق شدہ",
      "Không được xác nhận",
      "未确认",
      "尚未確認的"};
  return set;
}

std::string shortest(double value) {
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same number,
  // whatever the locale: 2.0 gives "2" and 0.6 gives "0.6".
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc{} ? std::string(buffer, end) : std::string("0");
}

}  // namespace

std::string lowerExtension(const std::filesystem::path& url) {
  // Only the last extension counts, and a name like ".part" has none, so it is not a partial file.
  const std::string ext = url.filename().extension().string();
  return ext.empty() ? std::string() : platform::asciiLowered(ext.substr(1));
}

bool isPartialExtension(const std::filesystem::path& url) { return partialExtensions().contains(lowerExtension(url)); }

std::string displayName(const std::filesystem::path& url) {
  std::string name = url.filename().stem().string();
  if (lowerExtension(url) == "crdownload") {
    // Splits at the last space because some of the words contain spaces themselves: "Sin confirmar
    // 42.crdownload" becomes "Chrome download", while "movie.mp4.crdownload" stays "movie.mp4".
    if (const auto space = name.rfind(' '); space != std::string::npos) {
      const std::string_view digits = std::string_view(name).substr(space + 1);
      const bool allDigits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
      });
      if (allDigits && unconfirmedWords().contains(std::string_view(name).substr(0, space))) return "Chrome download";
    }
  }
  return name;
}

std::map<std::string, Partial> partialsByPath(const std::vector<Partial>& partials) {
  std::map<std::string, Partial> byPath;
  // When two partials have the same path, the first one is kept.
  for (const auto& p : partials) byPath.try_emplace(p.url.string(), p);
  return byPath;
}

std::string durationWords(double seconds) {
  // Minutes are used for whole ones only: 120 gives "2 min", 90 gives "90 s".
  if (seconds >= 60 && std::fmod(seconds, 60) == 0) return shortest(seconds / 60).append(" min");
  return shortest(seconds).append(" s");
}

std::string errnoWords(int error) {
  char buffer[256];
  // The GNU form returns the text, which may or may not be the buffer.
  return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace halvo::downloads
