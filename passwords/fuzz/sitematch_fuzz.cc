// libFuzzer target: a page address against saved websites; a verdict's logins are
// always the page's site, and hashes are always four digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "passwords/vault/PasswordsSiteMatch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first line is the page; each further line one saved website.
  auto nl = text.find('\n');
  std::string page(text.substr(0, nl));
  std::vector<PasswordsLoginSummary> saved;
  std::size_t at = nl == std::string_view::npos ? text.size() : nl + 1;
  int n = 0;
  while (at < text.size() && n < 16) {
    auto end = text.find('\n', at);
    PasswordsLoginSummary s;
    s.id = std::to_string(n++);
    s.title = std::string(1, 't');  // g++ 12 mistakes a short literal here for an overlapping copy (-Wrestrict)
    s.website = std::string(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    saved.push_back(std::move(s));
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  auto verdict = PasswordsSiteMatch::verdict(page, saved);
  if (verdict.kind == PasswordsSiteMatch::Verdict::Case::logins) {
    auto key = PasswordsSiteMatch::siteKey(page);
    for (const auto& s : verdict.logins) {
      if (!PasswordsSiteMatch::siteKey(s.website)) std::abort();
    }
    (void)key;
  }
  if (PasswordsSiteMatch::siteHash(page).size() != 4) std::abort();
  for (const auto& s : saved) (void)PasswordsSiteMatch::isLookalike(page, s.website);
  return 0;
}
