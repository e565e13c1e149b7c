#pragma once
// The secret pasteboard as the codes feature uses it: one copy marked concealed and
// transient, for this machine only, cleared later by the person's choice. The
// application hands in its shared secret pasteboard behind this; tests use the double.
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

class CodesSecretPasteboard {
 public:
  enum class Outcome { copied, refused };
  enum class ClearAfter { never, thirty, minute, twoMinutes };

  virtual ~CodesSecretPasteboard() = default;
  // Writes its own failure line, "Halvo " + area + ": copy failed (...)", when refused.
  virtual Outcome copy(std::string_view secret, std::string_view area) = 0;
  virtual ClearAfter clearChoice() const = 0;

  // "never cleared, by choice", or "clears in 30 s if still on the clipboard" (60, 120).
  static std::string logNote(ClearAfter after);
};

class MemoryCodesSecretPasteboard final : public CodesSecretPasteboard {
 public:
  struct Copy {
    std::string secret, area;
    bool operator==(const Copy&) const = default;
  };
  Outcome outcome = Outcome::copied;
  ClearAfter choice = ClearAfter::minute;

  Outcome copy(std::string_view secret, std::string_view area) override {
    if (outcome == Outcome::copied) copies.push_back({std::string(secret), std::string(area)});
    return outcome;
  }
  ClearAfter clearChoice() const override { return choice; }

  std::vector<Copy> copies;  // the copies that went through, in order
};

}  // namespace halvo
