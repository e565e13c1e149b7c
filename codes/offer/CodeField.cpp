/*
 * Judges from text alone whether a focused field asks for a one-time code and whether an address
 * path looks like a code step. Text is first cut to the byte limit, then broken into lowercased
 * words and held against the word tables below. isCodeField weighs what the field says about
 * itself, while pathSuggestsCode needs nothing but the path, so either can be used without the
 * other. No state is kept between calls.
 */
#include "codes/offer/CodeField.hpp"

#include "codes/offer/OfferText.hpp"
#include "platform/PercentDecoding.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

const std::vector<std::string_view> kCodeWords = {
    "otp", "totp", "2fa", "mfa", "tfa", "2sv", "onetime", "one-time", "one time", "one_time",
    "verificationcode", "verification code", "verification-code", "verification_code", "verifycode", "authcode",
    "auth code", "authentication code", "authenticationcode", "authenticator", "securitycode", "security code",
    "passcode", "twofactor", "two-factor", "two factor", "two_factor", "mfacode", "mfa code", "totpcode",
    "app code", "6-digit", "6 digit", "six-digit", "six digit"};
const std::vector<std::string_view> kNonCodeWords = {
    "cvc", "cvv", "csc", "card", "zip", "postal", "postcode", "post code", "promo", "coupon", "discount", "voucher",
    "gift", "referral", "invite", "country", "area code", "phone", "sort code", "swift", "iban", "routing",
    "captcha"};
const std::set<std::string> kStepWords = {"otp",          "totp",      "2fa",       "mfa",     "tfa",
                                          "2sv",          "verify",    "verification", "challenge", "twofactor",
                                          "2factor",      "twostep",   "2step"};

// text[n] is the first byte left out. While it is a UTF-8 continuation byte the cut moves back, so
// a three-byte character starting at byte 4094 is dropped whole and 4094 bytes remain. The result
// is a view into the caller's text.
std::string_view capped(std::string_view text) {
  if (text.size() <= kCodeFieldTextLimitBytes) return text;
  // Cut on a character boundary.
  std::size_t n = kCodeFieldTextLimitBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

bool isMaskCharacter(char32_t c) {
  return platform::isNumber(c) || c == U'_' || c == U'\u2022' || c == U'\u00B7' || c == U'*' || c == U'\u25CB';
}

}  // namespace

bool isCodeTextRole(std::string_view role) {
  return role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox";
}

// Holds the joined piece as well as its camel-case parts: "userOtpCode" gives "userotpcode",
// "user", "otp" and "code". A capital splits only after a lowercase letter or a number, so
// "OTPCode" stays one word.
std::set<std::string> wordsOf(std::string_view text) {
  std::set<std::string> out;
  for (const auto& piece : offertext::pieces(capped(text), [](char32_t c) { return offertext::isLetterOrNumber(c); })) {
    out.insert(platform::lowercased(piece));
    std::vector<char32_t> part;
    bool lowerBefore = false;
    for (char32_t c : offertext::scalars(piece)) {
      if (offertext::isUpper(c) && lowerBefore) {
        if (!part.empty()) out.insert(platform::lowercased(offertext::utf8(part)));
        part.clear();
      }
      part.push_back(c);
      lowerBefore = offertext::isLowerOrNumber(c);
    }
    if (!part.empty()) out.insert(platform::lowercased(offertext::utf8(part)));
  }
  return out;
}

bool mentionsAny(const std::vector<std::string_view>& words, std::string_view text) {
  const auto t = capped(text);
  const std::string lowered = platform::lowercased(t);
  const auto found = wordsOf(t);
  for (auto w : words) {
    // Words under five bytes without a space must match a whole word, or "otp" would be found
    // inside "footpath". The others may sit anywhere in the text.
    const bool whole = w.size() < 5 && w.find(' ') == std::string_view::npos;
    if (whole ? found.contains(std::string(w)) : lowered.find(w) != std::string::npos) return true;
  }
  return false;
}

// White space and hyphens don't count, so "123-456" is a mask of six. One other character rules
// the text out, and an empty placeholder counts zero and fails.
bool looksLikeCodeMask(std::string_view placeholder) {
  std::size_t count = 0;
  for (char32_t c : offertext::scalars(capped(placeholder))) {
    if (platform::isUnicodeWhiteSpace(c) || c == U'-') continue;
    const bool mask = isMaskCharacter(c);
    if (!mask) return false;
    ++count;
  }
  return count >= 6 && count <= 8;
}

bool CodeFieldEvidence::isCodeField() const {
  if (!isCodeTextRole(role)) return false;
  // The page's own declaration settles it before the non-code words get a say.
  if (platform::lowercased(capped(autocomplete)).find("one-time-code") != std::string::npos) return true;
  std::string text;
  for (const std::string* s : {&identifier, &placeholder, &label, &title, &help}) {
    if (!text.empty()) text += ' ';
    text += capped(*s);
  }
  for (const auto& c : classes) {
    if (text.size() > 4 * kCodeFieldTextLimitBytes) break;
    text += ' ';
    text += capped(c);
  }
  // Turned down before the box row and the code words are looked at, so "6-digit gift card number"
  // is no code field.
  if (mentionsAny(kNonCodeWords, text)) return false;
  if (boxRow >= 6 && boxRow <= 8) return true;
  if (mentionsAny(kCodeWords, text)) return true;
  // A secure field needs the words or boxes above; a placeholder of bullets is not enough for it.
  if (subrole == "AXSecureTextField") return false;
  return looksLikeCodeMask(placeholder);
}

// Hyphens and underscores stay inside a piece so that it can be tried twice: "two-step" matches
// joined as "twostep", and "login-otp" matches by its part "otp".
bool pathSuggestsCode(std::string_view rest) {
  const std::string decoded = platform::lowercased(platform::percentDecodedOrSame(capped(rest)));
  const auto parts = offertext::pieces(
      decoded, [](char32_t c) { return offertext::isLetterOrNumber(c) || c == U'-' || c == U'_'; });
  for (const auto& piece : parts) {
    std::string bare;
    for (char c : piece)
      if (c != '-' && c != '_') bare += c;
    if (kStepWords.contains(bare)) return true;
    std::string cur;
    // The added hyphen closes the last part, which would otherwise go unchecked.
    for (char c : piece + "-") {
      if (c == '-' || c == '_') {
        if (!cur.empty() && kStepWords.contains(cur)) return true;
        cur.clear();
      } else {
        cur += c;
      }
    }
  }
  return false;
}

}  // namespace halvo
