#pragma once
// A link's page opened as a browser would: its script run in node, its fetches sent to the
// services over loopback, with the address's fragment as given. Answers what the page shows
// ({"opened", "state", "name", "hidden", "sha256" of the file it offers}), or null when node
// could not run it. Include after gtest.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace halvo::services::testing {

inline bool nodeInstalled() { return std::system("command -v node >/dev/null 2>&1") == 0; }

inline nlohmann::json openLinkPage(const std::filesystem::path& folder, const std::string& origin, const std::string& path,
                                   const std::string& pageHtml, const std::string& hash) {
  const auto harness = folder / "open-link.js", pageFile = folder / "page.html", outFile = folder / "opened.json";
  std::ofstream(pageFile) << pageHtml;
  std::ofstream(harness) << R"JS(const fs = require("fs");
const [pageFile, origin, path, hash, outFile] = process.argv.slice(2);
const script = /<script>([\s\S]*)<\/script>/.exec(fs.readFileSync(pageFile, "utf8"))[1];
const shown = {};
globalThis.document = { getElementById: (id) => (shown[id] ??= { textContent: "", hidden: true }) };
globalThis.location = { hash, pathname: path };
const served = globalThis.fetch;
globalThis.fetch = (url) => served(origin + url);
let made = null;
URL.createObjectURL = (blob) => { made = blob; return "blob:opened"; };
(async () => {
  const opened = await (0, eval)(script + ";halvoOpened");
  const out = { opened, state: shown.state.textContent, name: shown.save.download ?? "", hidden: shown.save.hidden };
  if (made) out.sha256 = require("crypto").createHash("sha256").update(Buffer.from(await made.arrayBuffer())).digest("hex");
  fs.writeFileSync(outFile, JSON.stringify(out));
})().catch((e) => fs.writeFileSync(outFile, JSON.stringify({ error: String(e) })));
)JS";
  std::filesystem::remove(outFile);
  const std::string command = "node '" + harness.string() + "' '" + pageFile.string() + "' '" + origin + "' '" + path + "' '" +
                              hash + "' '" + outFile.string() + "'";
  if (std::system(command.c_str()) != 0) return nullptr;
  std::ifstream in(outFile);
  return nlohmann::json::parse(in, nullptr, false);
}

}  // namespace halvo::services::testing
