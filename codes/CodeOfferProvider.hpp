#pragma once
// The code offer as codes start-up drives it: watching the focused field of the
// frontmost program and offering its code, started and stopped by the offer setting,
// and typing one code on request from the codes list. The engine itself comes with the
// code offer; until then the unavailable one stands in: it watches nothing and every
// fill ends with needsAccessibility, so the code is copied instead.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvo {

namespace platform {
class UserDefaults;
}

enum class CodeOfferProblem { needsAccessibility, focusMoved, copyFailed, noCode };
std::string_view toString(CodeOfferProblem problem);

// "codes.offer.enabled" and "codes.offer.fill": each the stored Boolean, true when absent
// or not a Boolean.
struct CodeOfferPrefs {
  bool offers = true;
  bool fills = true;
  static CodeOfferPrefs read(const platform::UserDefaults& defaults);
  bool operator==(const CodeOfferPrefs&) const = default;
};

class CodeOfferProvider {
 public:
  using FillDone = std::function<void(std::optional<CodeOfferProblem>)>;
  virtual ~CodeOfferProvider() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  // Types the item's current code into the focused field of that program; the completion
  // runs once, with none when the code was typed.
  virtual void fillFromCodesScreen(const std::string& itemID, std::optional<std::string> bundleID, int pid,
                                   FillDone completion) = 0;
};

class UnavailableCodeOfferProvider final : public CodeOfferProvider {
 public:
  void start() override {}
  void stop() override {}
  void fillFromCodesScreen(const std::string&, std::optional<std::string>, int, FillDone completion) override {
    if (completion) completion(CodeOfferProblem::needsAccessibility);
  }
};

}  // namespace halvo
