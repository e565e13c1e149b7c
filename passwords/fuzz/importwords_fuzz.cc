// libFuzzer target: the import's size, progress and count words for any byte counts and
// counts. A size below a megabyte is its whole kilobytes (at least 1) and " KB"; a count
// the person reads is its digits grouped by threes; a log line is one line of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "passwords/import/PasswordsImportWords.hpp"
#include "passwords/widget/PasswordsWidgetTexts.hpp"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

// The digits of n grouped by commas in threes from the right.
bool groupedRight(const std::string& text, std::int64_t n) {
  std::string plain;
  std::size_t sinceComma = 0;
  bool sawComma = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ',') {
      if (sawComma && sinceComma != 3) return false;
      sawComma = true;
      sinceComma = 0;
      continue;
    }
    plain.push_back(c);
    if (c != '-') ++sinceComma;
  }
  if (sawComma && sinceComma != 3) return false;
  return plain == std::to_string(n);
}

bool oneLogLine(const std::string& line) {
  return line.starts_with("Halvo Passwords: ") && line.find('\n') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  if (size < 24) return 0;
  std::int64_t a = 0, b = 0, c = 0;
  std::memcpy(&a, data, 8);
  std::memcpy(&b, data + 8, 8);
  std::memcpy(&c, data + 16, 8);

  const auto shown = PasswordsImportWords::size(a);
  require(shown.ends_with(" KB") || shown.ends_with(" MB"));
  if (a >= 0 && a <= 999'999) {
    const std::int64_t kilobytes = a / 1000 + (a % 1000 >= 500 ? 1 : 0);
    require(shown == std::to_string(kilobytes < 1 ? 1 : kilobytes) + " KB");
  }
  const auto progress = PasswordsImportWords::readProgress(a, b);
  require(progress.ends_with(" of " + PasswordsImportWords::size(b)));

  require(groupedRight(PasswordsWidgetTexts::groupedCount(a), a));
  require(PasswordsImportWords::anywayStopped(a, b).starts_with("Halvo "));

  for (const auto& line : {PasswordsImportLog::done(a, b, c), PasswordsImportLog::doneAtLimit(a, b, c),
                           PasswordsImportLog::encrypted(a), PasswordsImportLog::pushed(a, b, c),
                           PasswordsImportLog::codes(a, b), PasswordsImportLog::wouldExceed(a, b),
                           PasswordsImportLog::firstOnly(a, b), PasswordsImportLog::anyway(a),
                           PasswordsImportLog::repeats(a, b), PasswordsImportLog::setAside(a, b, c, a),
                           PasswordsImportLog::dropped("csv", a), PasswordsImportLog::chosen("1pux", b)})
    require(oneLogLine(line));
  return 0;
}
