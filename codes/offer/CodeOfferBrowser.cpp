/*
 * Recognises a running program as one of the browsers in a fixed table that is built on first use.
 * known() hands out the browser of every row, while named() considers just the rows that list
 * program names.
 */
#include "codes/offer/CodeOfferBrowser.hpp"

#include <filesystem>

namespace halvo {

namespace {
struct Row {
  CodeOfferBrowser browser;
  std::vector<std::string_view> programs;  // file names the program runs under
};

const std::vector<Row>& rows() {
  using D = CodeOfferBrowser::Dialect;
  // Safari has no Linux build: its rows match nothing here.
  static const std::vector<Row> table = {
      {{"com.apple.Safari", "Safari", D::safari}, {}},
      {{"com.apple.SafariTechnologyPreview", "Safari", D::safari}, {}},
      {{"/opt/google/chrome/chrome", "Chrome", D::chromium}, {"chrome", "google-chrome", "google-chrome-stable"}},
      {{"company.thebrowser.Browser", "Arc", D::chromium}, {}},
      {{"/opt/brave.com/brave/brave", "Brave", D::chromium}, {"brave", "brave-browser"}},
      {{"/opt/microsoft/msedge/msedge", "Edge", D::chromium}, {"msedge", "microsoft-edge"}},
  };
  return table;
}
}  // namespace

const std::vector<CodeOfferBrowser>& CodeOfferBrowser::known() {
  static const std::vector<CodeOfferBrowser> list = [] {
    std::vector<CodeOfferBrowser> out;
    for (const auto& r : rows()) out.push_back(r.browser);
    return out;
  }();
  return list;
}

std::optional<CodeOfferBrowser> CodeOfferBrowser::named(const std::optional<std::string>& program) {
  if (!program || program->empty()) return std::nullopt;
  const std::string file = std::filesystem::path(*program).filename().string();
  for (const auto& r : rows()) {
    // Skipped before the path is compared, so a row without program names can't match even by its
    // own identifier.
    if (r.programs.empty()) continue;
    if (*program == r.browser.bundleID) return r.browser;
    // "/usr/bin/brave-browser" matches by its file name and comes back as Brave with that path as
    // bundleID. Two paths to one browser therefore compare as different browsers.
    for (auto p : r.programs)
      if (file == p) {
        CodeOfferBrowser b = r.browser;
        b.bundleID = *program;  // reported under the program that runs
        return b;
      }
  }
  return std::nullopt;
}

}  // namespace halvo
