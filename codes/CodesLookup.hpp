#pragma once
// What the code offer engine and the login fill see of the codes: which codes exist, the
// code of one now, and a pasteboard to put a code on. Main loop only.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

enum class CodeOfferHue { blue, green, orange, pink, indigo, teal, yellow, purple, mint, red };
std::string_view toString(CodeOfferHue hue);
std::optional<CodeOfferHue> codeOfferHueFromString(std::string_view text);

struct CodesLookupItem {
  std::string id;
  std::string issuer;
  std::string label;
  std::string account;
  std::optional<std::string> siteDomain;
  std::optional<std::string> hue;  // a CodeOfferHue's text
  bool isTimeBased = true;
  bool operator==(const CodesLookupItem&) const = default;
};

struct CodesLookupCode {
  std::string digits;
  std::chrono::system_clock::time_point validFrom;
  std::chrono::system_clock::time_point validUntil;
  bool operator==(const CodesLookupCode&) const = default;
};

class CodesLookup {
 public:
  virtual ~CodesLookup() = default;
  virtual std::vector<CodesLookupItem> items() = 0;
  virtual std::optional<CodesLookupCode> code(const std::string& id, std::chrono::system_clock::time_point at) = 0;
};

class CodeOfferPasteboard {
 public:
  virtual ~CodeOfferPasteboard() = default;
  // True when the code is on the pasteboard.
  virtual bool copy(const std::string& code) = 0;
};

}  // namespace halvo
