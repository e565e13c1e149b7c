/*
 * Holds a list of scripts in memory and mirrors it to one JSON file. The constructor reads the
 * file once; after that keep changes the list and restarts a delay, at whose end saveNow writes
 * the whole list. flushOnTerminate skips the wait, and the destructor uses it when a save is still
 * pending.
 */
#include "features/assistant/PrompterStore.hpp"

#include <algorithm>

#include "platform/DurableFile.hpp"
#include "platform/JsonText.hpp"
#include "platform/Log.hpp"

namespace halvo {

PrompterStore::PrompterStore(std::filesystem::path url, platform::RunLoop& loop)
    : storeURL(std::move(url)), loop_(loop) {
  auto bytes = platform::readFile(storeURL);
  // A file that cannot be read is passed over without a log line, as on a first run; undecodable
  // text is logged and stays on disk until the next save replaces it.
  if (!bytes) return;
  const std::string text(bytes->begin(), bytes->end());
  if (auto read = decode(text))
    scripts.set(std::move(*read));
  else
    platform::Log::line("Halvo Zeruzi: the prompter's scripts in " + storeURL.string() +
                        " could not be read; starting with none (the file is kept)");
}

PrompterStore::~PrompterStore() {
  // A change not yet written goes out with the store.
  if (saveWork_.isPending()) flushOnTerminate();
}

void PrompterStore::keep(Script script) {
  auto now = scripts.peek();
  // Erasing by id before inserting moves a known script to the front instead of listing it twice.
  // At 51 entries the last one goes.
  std::erase_if(now, [&](const Script& s) { return s.id == script.id; });
  now.insert(now.begin(), std::move(script));
  if (now.size() > kScriptsKept) now.resize(kScriptsKept);
  scripts.set(std::move(now));
  // Each call restarts the wait: three calls half a second apart give one write, a second after
  // the last.
  saveWork_.cancel();
  saveWork_ = loop_.after(kSaveDelay, [this] { saveNow(); });
}

void PrompterStore::flushOnTerminate() {
  saveWork_.cancel();
  saveWork_ = {};
  saveNow();
}

void PrompterStore::saveNow() {
  const auto text = encode(scripts.peek());
  std::error_code made;
  // A folder that cannot be made shows up as a failed write, which is logged.
  std::filesystem::create_directories(storeURL.parent_path(), made);
  auto written = platform::writeDurably(storeURL, platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                                     text.size()));
  if (!written)
    platform::Log::line("Halvo Zeruzi: saving the prompter's scripts to " + storeURL.string() +
                        " failed: " + written.error().message());
}

std::string PrompterStore::encode(const std::vector<Script>& list) {
  // A script updated at 978,307,260 is written as 60, and decode adds the difference back.
  // ordered_json keeps the keys in the order given.
  auto array = nlohmann::ordered_json::array();
  for (const auto& s : list)
    array.push_back(nlohmann::ordered_json{{"id", s.id.toString()},
                                           {"title", s.title},
                                           {"body", s.body},
                                           {"updatedAt", s.updatedAt - kReferenceDate}});
  return platform::jsonText(array);
}

std::optional<std::vector<PrompterStore::Script>> PrompterStore::decode(std::string_view text) {
  // With exceptions off, bad JSON comes back as a discarded value.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_array()) return std::nullopt;
  std::vector<Script> out;
  for (const auto& o : json) {
    // One bad entry rejects the whole text, so a shortened list is not taken for the full one. An
    // empty array is a valid, empty list.
    if (!o.is_object()) return std::nullopt;
    const auto id = o.find("id"), title = o.find("title"), body = o.find("body"), at = o.find("updatedAt");
    if (id == o.end() || title == o.end() || body == o.end() || at == o.end()) return std::nullopt;
    // get throws on a wrong type, so the types are checked first.
    if (!id->is_string() || !title->is_string() || !body->is_string() || !at->is_number()) return std::nullopt;
    auto uuid = platform::Uuid::parse(id->get<std::string>());
    if (!uuid) return std::nullopt;
    out.push_back({*uuid, title->get<std::string>(), body->get<std::string>(), at->get<double>() + kReferenceDate});
  }
  return out;
}

}  // namespace halvo
