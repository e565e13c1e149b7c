#pragma once
// What the code offer engine and the login fill see of the codes: which codes exist, the
// code of one now, and a pasteboard to put a code on. Main loop only.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <vector>

#include "codes/CodeOfferHue.hpp"

namespace halvo {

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
  // True while the codes lock asks before codes show and has not been unlocked.
  virtual bool isLocked() { return false; }
  // Asks the codes lock; done(true) once codes show. Runs done once, on the main loop.
  virtual void unlock(std::function<void(bool)> done) { done(true); }
};

class CodeOfferPasteboard {
 public:
  virtual ~CodeOfferPasteboard() = default;
  // True when the code is on the pasteboard.
  virtual bool copy(const std::string& code) = 0;
};

}  // namespace halvo
