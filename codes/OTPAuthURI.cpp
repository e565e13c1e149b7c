#include "codes/OTPAuthURI.hpp"

#include <charconv>

#include "platform/PercentDecoding.hpp"
#include "platform/Result.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo::OTPAuthURI {

namespace {

std::string plusToSpace(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '+') c = ' ';
  return out;
}

constexpr std::string_view labelCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

std::string encodePart(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (labelCharacters.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      auto b = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    }
  }
  return out;
}

std::optional<std::uint64_t> unsignedDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string reasonText(const Reason& r) {
  switch (r.kind) {
    case Reason::Kind::secret: return "secret " + CodesBase32::describe(r.secret);
    case Reason::Kind::code: return "code " + halvo::describe(r.code);
    case Reason::Kind::unknownType: return "unknown type";
    case Reason::Kind::missingSecret: return "missing secret";
    case Reason::Kind::algorithm: return "algorithm";
    case Reason::Kind::digits: return "digits";
    case Reason::Kind::period: return "period";
    case Reason::Kind::counter: return "counter";
  }
  return "invalid";
}

}  // namespace

std::string describe(const Failure& f) {
  switch (f.kind) {
    case Failure::Kind::notOTPAuth: return f.webAddress ? "not otpauth (web address)" : "not otpauth";
    case Failure::Kind::tooLong: return "too long (" + std::to_string(f.bytes) + " bytes)";
    case Failure::Kind::unsupportedKind: return "unsupported kind " + f.kindName;
    case Failure::Kind::invalid: return "invalid " + reasonText(f.reason);
  }
  return "invalid";
}

std::map<std::string, std::string> queryItems(std::string_view query) {
  std::map<std::string, std::string> items;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    std::string_view rawName = piece.substr(0, eq);
    std::string_view rawValue = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    std::string name = platform::asciiLowered(platform::percentDecodedOrSame(plusToSpace(rawName)));
    if (items.contains(name)) continue;
    items.emplace(std::move(name), platform::percentDecodedOrSame(plusToSpace(rawValue)));
  }
  return items;
}

std::pair<std::string, std::string> splitLabel(std::string_view label) {
  std::size_t colon = label.find(':');
  if (colon == std::string_view::npos) return {"", std::string(platform::trimmedOfSpacesAndTabs(label))};
  return {std::string(platform::trimmedOfSpacesAndTabs(label.substr(0, colon))), std::string(platform::trimmedOfSpacesAndTabs(label.substr(colon + 1)))};
}

std::pair<std::string, std::string> splitPathLabel(std::string_view label) {
  std::size_t colon = label.find(':');
  if (colon != std::string_view::npos) {
    return {std::string(platform::trimmedOfSpacesAndTabs(platform::percentDecodedOrSame(label.substr(0, colon)))),
            std::string(platform::trimmedOfSpacesAndTabs(platform::percentDecodedOrSame(label.substr(colon + 1))))};
  }
  return splitLabel(platform::percentDecodedOrSame(label));
}

platform::Result<std::int64_t, Failure> integerParameter(std::string_view text, Reason::Kind reason) {
  text = platform::trimmedOfSpacesAndTabs(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  auto fail = std::unexpected(Failure::invalid(Reason::of(reason)));
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return fail;
  auto magnitude = unsignedDecimal(text);
  if (!magnitude) return fail;
  if (negative) {
    if (*magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return fail;
    return static_cast<std::int64_t>(0 - *magnitude);
  }
  if (*magnitude > static_cast<std::uint64_t>(INT64_MAX)) return fail;
  return static_cast<std::int64_t>(*magnitude);
}

platform::Result<OTPCode, Failure> parse(std::string_view input) {
  std::string_view text = platform::trimmed(input);
  if (text.size() > 4096) return std::unexpected(Failure::tooLong(static_cast<std::int64_t>(text.size())));
  std::string lower = platform::asciiLowered(text);
  if (!lower.starts_with("otpauth://")) {
    return std::unexpected(Failure::notOTPAuth(lower.starts_with("http://") || lower.starts_with("https://")));
  }
  std::string_view rest = text.substr(10);
  rest = rest.substr(0, rest.find('#'));
  std::size_t q = rest.find('?');
  std::string_view path = rest.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
  std::size_t slash = path.find('/');
  std::string_view type = path.substr(0, slash);
  std::string_view label = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);

  auto params = queryItems(query);
  auto param = [&](const char* name) -> const std::string* {
    auto it = params.find(name);
    return it == params.end() ? nullptr : &it->second;
  };
  auto invalid = [](Reason::Kind k) { return std::unexpected(Failure::invalid(Reason::of(k))); };

  OTPKind kind;
  std::string lowerType = platform::asciiLowered(type);
  if (lowerType == "totp") {
    const std::string* encoder = param("encoder");
    kind = encoder && platform::asciiLowered(*encoder) == "steam" ? OTPKind::steam : OTPKind::totp;
  } else if (lowerType == "hotp") {
    kind = OTPKind::hotp;
  } else if (lowerType == "steam") {
    kind = OTPKind::steam;
  } else if (lowerType == "motp") {
    return std::unexpected(Failure::unsupportedKind("mOTP"));
  } else if (lowerType == "yandex" || lowerType == "yaotp") {
    return std::unexpected(Failure::unsupportedKind("Yandex"));
  } else {
    return invalid(Reason::Kind::unknownType);
  }

  const std::string* secretText = param("secret");
  if (!secretText || secretText->empty()) return invalid(Reason::Kind::missingSecret);
  auto secret = CodesBase32::decode(*secretText);
  if (!secret) return std::unexpected(Failure::invalid(Reason::ofSecret(secret.error())));

  OTPAlgorithm algorithm = OTPAlgorithm::sha1;
  if (const std::string* a = param("algorithm"); a && !a->empty()) {
    std::string name;
    for (char c : platform::asciiLowered(*a))
      if (c != '-') name.push_back(c);
    if (name == "sha1") algorithm = OTPAlgorithm::sha1;
    else if (name == "sha256") algorithm = OTPAlgorithm::sha256;
    else if (name == "sha512") algorithm = OTPAlgorithm::sha512;
    else return invalid(Reason::Kind::algorithm);
  }

  std::int64_t digits = 6;
  if (const std::string* d = param("digits")) {
    auto value = integerParameter(*d, Reason::Kind::digits);
    if (!value) return std::unexpected(value.error());
    digits = *value;
  }
  std::optional<std::int64_t> period;
  if (const std::string* p = param("period")) {
    auto value = integerParameter(*p, Reason::Kind::period);
    if (!value) return std::unexpected(value.error());
    period = *value;
  }
  std::optional<std::uint64_t> counter;
  if (const std::string* c = param("counter")) {
    counter = unsignedDecimal(platform::trimmedOfSpacesAndTabs(*c));
    if (!counter) return invalid(Reason::Kind::counter);
  } else if (kind == OTPKind::hotp) {
    return invalid(Reason::Kind::counter);
  }

  auto [issuer, account] = splitPathLabel(label);
  if (const std::string* i = param("issuer")) {
    std::string_view trimmed = platform::trimmedOfSpacesAndTabs(*i);
    if (!trimmed.empty()) issuer = std::string(trimmed);
  }

  auto code = OTPCode::make(kind, std::move(*secret), algorithm, kind == OTPKind::steam ? 5 : digits,
                            kind == OTPKind::hotp ? std::nullopt : period,
                            kind == OTPKind::hotp ? counter : std::nullopt, issuer, account, "");
  if (!code) return std::unexpected(Failure::invalid(Reason::ofCode(code.error())));
  return std::move(*code);
}

std::string link(const OTPCode& code) {
  std::string label;
  if (code.issuer.empty() && code.account.find(':') == std::string::npos) {
    label = encodePart(code.account);
  } else {
    label = encodePart(code.issuer) + ":" + encodePart(code.account);
  }
  std::string params = "secret=" + CodesBase32::encode(code.secret);
  if (!code.issuer.empty()) params += "&issuer=" + encodePart(code.issuer);
  switch (code.kind) {
    case OTPKind::totp:
      params += "&algorithm=" + std::string(toString(code.algorithm)) + "&digits=" + std::to_string(code.digits) +
                "&period=" + std::to_string(code.period.value_or(30));
      break;
    case OTPKind::hotp:
      params += "&algorithm=" + std::string(toString(code.algorithm)) + "&digits=" + std::to_string(code.digits) +
                "&counter=" + std::to_string(code.counter.value_or(0));
      break;
    case OTPKind::steam:
      break;
  }
  return "otpauth://" + std::string(toString(code.kind)) + "/" + label + "?" + params;
}

}  // namespace halvo::OTPAuthURI
