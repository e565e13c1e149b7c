#pragma once
// The focused text field of the browser in front: what it says about itself, whether
// it asks for a one-time code, where it is, and what to check before typing into it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <set>
#include <vector>

#include "codes/offer/CodeOfferBrowser.hpp"
#include "platform/Geometry.hpp"

namespace halvo {

// Longest field attribute the rules look at, in bytes; a page writes these.
inline constexpr std::size_t kCodeFieldTextLimitBytes = 4096;

struct CodeFieldEvidence {
  std::string role{}, subrole{}, identifier{}, placeholder{}, label{}, title{}, help{};
  std::vector<std::string> classes{};
  std::string autocomplete{};
  int boxRow = 0;  // 0, or 6 to 8 one-character boxes in the field's row
  bool isCodeField() const;
  bool operator==(const CodeFieldEvidence&) const = default;
};

// An accessible object: its owner's bus name and its object path.
struct CodeFieldElement {
  std::string bus{}, path{};
  bool operator==(const CodeFieldElement&) const = default;
};

struct CodeFieldTarget {
  int pid = 0;
  std::vector<CodeFieldElement> elements{};  // the focused one first, then its row
  bool operator==(const CodeFieldTarget&) const = default;
};

struct FocusedCodeField {
  CodeFieldEvidence evidence{};
  CodeFieldTarget target{};
  std::optional<platform::Rect> frame{};  // screen pixels, top-left origin
  bool operator==(const FocusedCodeField&) const = default;
};

bool isCodeTextRole(std::string_view role);
bool mentionsAny(const std::vector<std::string_view>& words, std::string_view text);
std::set<std::string> wordsOf(std::string_view text);
bool looksLikeCodeMask(std::string_view placeholder);
bool pathSuggestsCode(std::string_view rest);

class FocusedFieldReader {
 public:
  virtual ~FocusedFieldReader() = default;
  virtual void prepare(int pid, CodeOfferBrowser::Dialect dialect) = 0;
  virtual std::optional<FocusedCodeField> evidence(int pid) = 0;
  // Called off the main loop by the typer.
  virtual bool isStillFocused(const CodeFieldTarget& target) = 0;
  // Reads the process's focused field afresh where evidence() answers from the last
  // reading; done runs once, on the main loop.
  virtual void refresh(int, std::function<void()> done) { done(); }
};

}  // namespace halvo
