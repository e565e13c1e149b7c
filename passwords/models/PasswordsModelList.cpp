// The list the page shows: filters, pin and name order, search, the chips and the keys.

#include <algorithm>
#include <limits>
#include <numeric>

#include "passwords/models/PasswordsModel.hpp"
#include "passwords/vault/PasswordsSiteMatch.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// Some word of a lowercased name, split at white space, begins with q (a query holding a
// space begins no word).
bool someWordBegins(const std::string& name, const std::string& q) {
  const std::string whole = platform::withReplacementCharacters(name);
  for (const auto word : platform::splitAtWhiteSpace(whole))
    if (word.starts_with(q)) return true;
  return false;
}

// A row's texts as the search compares them.
struct Prepared {
  std::string lowerName, foldedUser, foldedSite;
};

Prepared prepare(const PasswordsRowItem& row) {
  return {platform::lowercased(row.name), platform::searchFolded(row.username), platform::searchFolded(row.website)};
}

std::optional<int> scoreOf(const PasswordsRowItem& row, const Prepared& p, const std::string& ql,
                           const std::string& qf, bool inCodes) {
  if (p.lowerName.starts_with(ql)) return 0;
  if (someWordBegins(p.lowerName, ql)) return 1;
  if (p.lowerName.find(ql) != std::string::npos) return 2;
  if (p.foldedUser.find(qf) != std::string::npos) return 3;
  if (inCodes) return std::nullopt;
  (void)row;
  if (p.foldedSite.find(qf) != std::string::npos) return 3;
  return std::nullopt;
}

bool keeps(const PasswordsRowItem& row, PasswordsModel::Filter filter) {
  using F = PasswordsModel::Filter;
  switch (filter) {
    case F::all: return true;
    case F::codes: return row.codeID.has_value();
    case F::shared: return row.sharedWith.has_value();
    case F::watch: return row.watch.has_value();
    case F::deleted: return true;
  }
  return true;
}

}  // namespace

// Spaces of every width and tabs, not line breaks.
std::string PasswordsModel::trimmed(std::string_view text) { return std::string(platform::trimmedOfSpaces(text)); }

std::string_view PasswordsModel::title(Filter f) {
  switch (f) {
    case Filter::all: return "All";
    case Filter::codes: return "Codes";
    case Filter::shared: return "Shared";
    case Filter::watch: return "Watch";
    case Filter::deleted: return "Recently deleted";
  }
  return "All";
}

std::vector<PasswordsRowItem> PasswordsModel::filtered(const std::vector<PasswordsRowItem>& list, Filter f) {
  std::vector<PasswordsRowItem> out;
  for (const auto& row : list)
    if (keeps(row, f)) out.push_back(row);
  return out;
}

std::int64_t PasswordsModel::pinOrder(const PasswordsRowItem& row) const {
  if (!row.pinned) return std::numeric_limits<std::int64_t>::max();
  auto at = std::find(pins.begin(), pins.end(), row.id);
  return static_cast<std::int64_t>(at - pins.begin());
}

std::optional<int> PasswordsModel::matchScore(const PasswordsRowItem& row, std::string_view query, bool inCodes) {
  const std::string q = trimmed(query);
  if (q.empty()) return std::nullopt;
  return scoreOf(row, prepare(row), platform::lowercased(q), platform::searchFolded(q), inCodes);
}

std::vector<PasswordsRowItem> PasswordsModel::searched(const std::vector<PasswordsRowItem>& list,
                                                       std::string_view query, bool inCodes) {
  const std::string q = trimmed(query);
  if (q.empty()) return list;
  const std::string ql = platform::lowercased(q), qf = platform::searchFolded(q);
  std::vector<std::pair<int, std::size_t>> kept;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (auto s = scoreOf(list[i], prepare(list[i]), ql, qf, inCodes)) kept.emplace_back(*s, i);
  std::stable_sort(kept.begin(), kept.end());
  std::vector<PasswordsRowItem> out;
  out.reserve(kept.size());
  for (auto [score, i] : kept) out.push_back(list[i]);
  return out;
}

bool PasswordsModel::treatedAsCode(const PasswordsRowItem& row) const {
  return filter_.get() == Filter::codes || row.kind == PasswordsRowItem::Kind::codeOnly;
}

PasswordsModel::PasswordsModel(std::shared_ptr<PasswordsVaultReading> readingPort,
                               std::shared_ptr<PasswordsVaultWriting> writingPort,
                               std::shared_ptr<PasswordsScreenFacts> screenFacts,
                               std::shared_ptr<CodesSecretPasteboard> secretPasteboard, Seams given)
    : reading(std::move(readingPort)),
      writing(std::move(writingPort)),
      facts(screenFacts ? std::move(screenFacts) : std::make_shared<PasswordsNoFacts>()),
      pasteboard(std::move(secretPasteboard)),
      seams(std::move(given)) {}

PasswordsModel::~PasswordsModel() = default;

// Made again on every read: nothing of the order or the search is kept between reads.
std::vector<std::size_t> PasswordsModel::listOrder(Filter f) const {
  const auto& all = rows_.get();
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (keeps(all[i], f)) order.push_back(i);
  std::vector<std::int64_t> pinAt(all.size());
  std::vector<std::string> nameKey(all.size()), userKey(all.size());
  for (auto i : order) {
    pinAt[i] = pinOrder(all[i]);
    nameKey[i] = platform::finderSortKey(all[i].name);
    userKey[i] = platform::finderSortKey(all[i].username);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (pinAt[a] != pinAt[b]) return pinAt[a] < pinAt[b];
    if (int n = nameKey[a].compare(nameKey[b])) return n < 0;
    return userKey[a].compare(userKey[b]) < 0;
  });
  return order;
}

std::vector<PasswordsRowItem> PasswordsModel::visibleRows() const {
  const auto& all = rows_.get();
  const Filter f = filter_.get();
  const std::string t = trimmed(query_.get());
  const auto order = listOrder(f);
  std::vector<PasswordsRowItem> visible;
  if (t.empty()) {
    visible.reserve(order.size());
    for (auto i : order) visible.push_back(all[i]);
    return visible;
  }
  const std::string ql = platform::lowercased(t), qf = platform::searchFolded(t);
  std::vector<std::pair<int, std::size_t>> kept;
  for (std::size_t at = 0; at < order.size(); ++at)
    if (auto s = scoreOf(all[order[at]], prepare(all[order[at]]), ql, qf, f == Filter::codes)) kept.emplace_back(*s, at);
  std::stable_sort(kept.begin(), kept.end());
  visible.reserve(kept.size());
  for (auto [score, at] : kept) visible.push_back(all[order[at]]);
  return visible;
}

std::vector<PasswordsTrashedSummary> PasswordsModel::visibleTrash() const {
  const auto& all = trash_.get();
  const std::string q = trimmed(query_.get());
  if (q.empty()) return all;
  const std::string qf = platform::searchFolded(q);
  std::vector<PasswordsTrashedSummary> out;
  for (const auto& t : all)
    if (platform::searchFolded(t.summary.title).find(qf) != std::string::npos ||
        platform::searchFolded(t.summary.username).find(qf) != std::string::npos)
      out.push_back(t);
  return out;
}

std::vector<PasswordsRowItem> PasswordsModel::codeRows() const {
  const auto& all = rows_.get();
  std::vector<PasswordsRowItem> out;
  for (auto i : listOrder(Filter::codes)) out.push_back(all[i]);
  return out;
}

std::optional<std::int64_t> PasswordsModel::count(Filter f) const {
  const auto& c = counts_.get();
  switch (f) {
    case Filter::all: return c.items;
    case Filter::codes: return c.codes;
    case Filter::shared: return c.shared;
    case Filter::watch: return c.watch;
    case Filter::deleted: return std::nullopt;
  }
  return std::nullopt;
}

std::vector<PasswordsModel::Filter> PasswordsModel::shownFilters() const {
  const bool shared = counts_.get().shared >= 1 ||
                      std::any_of(rows_.get().begin(), rows_.get().end(),
                                  [](const PasswordsRowItem& r) { return r.sharedWith.has_value(); });
  std::vector<Filter> out;
  for (auto f : allFilters)
    if (f != Filter::shared || shared) out.push_back(f);
  return out;
}

void PasswordsModel::choose(Filter f) {
  if (f == filter_.peek()) return;
  setFilter(f);
  const std::size_t shown = f == Filter::deleted ? visibleTrash().size() : visibleRows().size();
  std::string name = std::string(title(f));
  name = platform::asciiLowered(name);
  log(passwordsFilterLogLine(name, static_cast<std::int64_t>(shown), counts_.peek().items));
}

void PasswordsModel::moveSelection(int step) {
  const int n = static_cast<int>(visibleRows().size());
  if (n == 0) {
    selection = std::nullopt;
    return;
  }
  const int s = selection.peek().value_or(-1) + step;
  selection = s < 1 ? 0 : std::min(s, n - 1);
}

std::optional<PasswordsRowItem> PasswordsModel::selectedRow() const {
  const auto at = selection.get();
  const auto& visible = visibleRows();
  if (!at || *at < 0 || *at >= static_cast<int>(visible.size())) return std::nullopt;
  return visible[static_cast<std::size_t>(*at)];
}

void PasswordsModel::escapeSearch() {
  if (askingDelete.peek()) {
    askingDelete = std::nullopt;
    return;
  }
  if (!query_.peek().empty()) setQuery({});
}

bool PasswordsModel::isEmpty() const {
  if (phase_.get().kind != Phase::Case::ready) return false;
  const auto& all = rows_.get();
  const bool anyLogin = std::any_of(all.begin(), all.end(),
                                    [](const PasswordsRowItem& r) { return r.kind == PasswordsRowItem::Kind::login; });
  return !anyLogin && trash_.get().empty();
}

bool PasswordsModel::showsSearch() const {
  return !phase_.get().isLocked() && filter_.get() != Filter::deleted && !isEmpty();
}

bool PasswordsModel::searchHasMatches() const {
  return filter_.get() != Filter::deleted && !undo.get() && !trimmed(query_.get()).empty() && !visibleRows().empty();
}

}  // namespace halvo

namespace halvo {

std::optional<PasswordsRowItem> PasswordsModel::loginMatching(std::string_view issuer, std::string_view account) const {
  const std::string wanted = platform::lowercased(platform::trimmedOfSpaces(issuer));
  if (wanted.empty()) return std::nullopt;
  // The site label: the first label of the site's registrable name, "github" of github.com.
  auto siteLabel = [](const std::string& website) -> std::string {
    const auto key = PasswordsSiteMatch::siteKey(website);
    if (!key) return {};
    return platform::lowercased(key->substr(0, key->find('.')));
  };
  const std::string who = platform::lowercased(account);
  std::optional<PasswordsRowItem> first;
  for (const auto& row : rows()) {
    if (row.kind != PasswordsRowItem::Kind::login) continue;
    if (platform::lowercased(row.name) != wanted && (row.website.empty() || siteLabel(row.website) != wanted)) continue;
    if (platform::lowercased(row.username) == who) return row;
    if (!first) first = row;
  }
  return first;
}

}  // namespace halvo
