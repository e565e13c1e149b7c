#pragma once
// The browsers the code and login offers work in, known by their program (what stands
// for a bundle identifier here), the answer of one address reading, and the reader seam.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

struct CodeOfferBrowser {
  enum class Dialect { safari, chromium };
  std::string bundleID{};  // the program's path, or the name it runs under
  std::string name{};
  Dialect dialect = Dialect::chromium;
  bool operator==(const CodeOfferBrowser&) const = default;

  // The known browser a program is, by its path or its file name; none for any other.
  static std::optional<CodeOfferBrowser> named(const std::optional<std::string>& program);
  static const std::vector<CodeOfferBrowser>& known();
};

struct BrowserAddressReading {
  enum class Kind { address, failed, none, notAllowed };
  Kind kind = Kind::none;
  std::string address{};  // address
  std::int64_t code = 0;  // failed
  static BrowserAddressReading of(std::string a) { return {Kind::address, std::move(a), 0}; }
  static BrowserAddressReading failure(std::int64_t c) { return {Kind::failed, {}, c}; }
  static BrowserAddressReading nothing() { return {}; }
  static BrowserAddressReading refused() { return {Kind::notAllowed, {}, 0}; }
  bool operator==(const BrowserAddressReading&) const = default;
};

class BrowserAddressReader {
 public:
  virtual ~BrowserAddressReader() = default;
  // Returns at once; done runs exactly once, on the main loop.
  virtual void read(const CodeOfferBrowser& browser, int pid, std::function<void(BrowserAddressReading)> done) = 0;
  // Whether reading is allowed now; none when that can't be told.
  virtual std::optional<bool> isAllowed(const CodeOfferBrowser& browser) = 0;
};

// There are no Apple events here: the script reader reads nothing and never refuses.
class NoScriptAddressReader final : public BrowserAddressReader {
 public:
  void read(const CodeOfferBrowser&, int, std::function<void(BrowserAddressReading)> done) override {
    done(BrowserAddressReading::nothing());
  }
  std::optional<bool> isAllowed(const CodeOfferBrowser&) override { return std::nullopt; }
};

}  // namespace halvo
