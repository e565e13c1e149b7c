/*
 * Turns the account, the shelf's items and any failures into what the Cloud screen shows: the
 * searched and sorted list, its lines of text, the storage and reading meters, and at most one
 * banner. The caller passes in the current time and the zone, and owns the CloudNameIndex, the one
 * thing kept from call to call. Search text and names go through the same folding, foldText, so a
 * list filtered by cloudKeptList can have its matches marked by cloudNameRuns. The banner and the
 * meters read the same account but are worked out separately.
 */
#include "cloud/CloudScreenRules.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "cloud/CloudKeepTile.hpp"
#include "cloud/CloudText.hpp"
#include "platform/EnumText.hpp"
#include "platform/LocaleFormat.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

constexpr std::string_view kJoin = " \u00B7 ";

// Adds a plain "s" for every count but 1, so 0 gives "0 items"; `one` must be a word whose plural
// is formed that way.
std::string plural(std::int64_t n, std::string_view one) {
  return formatCount(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& piece : pieces) {
    if (!out.empty()) out += kJoin;
    out += piece;
  }
  return out;
}

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// A year, month and day of the date in the zone.
std::optional<std::tuple<int, int, int>> calendarDay(std::int64_t ms, std::string_view zone) {
  const auto wall = platform::wallTime(static_cast<double>(ms), zone, "en_GB");
  if (!wall) return std::nullopt;
  return std::tuple{wall->year, wall->month, wall->day};
}

// The first day is checked before the two are compared, because two failed conversions are both
// empty and would otherwise count as the same day.
bool sameDay(std::int64_t a, std::int64_t b, std::string_view zone) {
  auto first = calendarDay(a, zone);
  return first && first == calendarDay(b, zone);
}

// One code point's folded form: decomposed, marks dropped, case folded.
std::string folded(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString piece(c);
  // Without a normalizer the code point is left as it is and only case folded, so an accented
  // letter then matches only itself.
  if (U_SUCCESS(status) && nfd) piece = nfd->normalize(piece, status);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < piece.length();) {
    UChar32 d = piece.char32At(i);
    // Decomposing first is what lets the accent go: "É" becomes "E" and U+0301, the mark is
    // dropped, and case folding leaves "e".
    if (u_charType(d) != U_NON_SPACING_MARK) kept.append(d);
    // Steps by one or two UTF-16 units, so that a surrogate pair is read as one code point.
    i += U16_LENGTH(d);
  }
  kept.foldCase();
  return utf8(kept);
}

// The folded text with, per original code point, where it lies in both.
struct Folded {
  // All ranges are half open. In "Café" with a composed é, the last piece is bytes 3 to 5 of the
  // original and 3 to 4 of the folded text "cafe". A mark standing alone folds to nothing, so its
  // foldFrom equals its foldTo.
  struct Piece {
    std::size_t from, to;          // in the original UTF-8
    std::size_t foldFrom, foldTo;  // in `text`
  };
  std::string text;
  std::vector<Piece> pieces;
};

// Folds one code point at a time so that a place in the folded text can be led back to whole code
// points of the original, even where the lengths differ. The pieces cover both texts in order
// without gaps.
Folded foldText(std::string_view original) {
  Folded out;
  std::size_t at = 0;
  while (at < original.size()) {
    std::int32_t i = static_cast<std::int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(original.data(), i, static_cast<std::int32_t>(original.size()), c);
    // U8_NEXT gives a negative value for ill-formed UTF-8; those bytes are copied unchanged, so
    // the offsets stay in step and broken names can still be searched.
    std::string piece = c < 0 ? std::string(original.substr(at, static_cast<std::size_t>(i) - at)) : folded(c);
    out.pieces.push_back({at, static_cast<std::size_t>(i), out.text.size(), out.text.size() + piece.size()});
    out.text += piece;
    at = static_cast<std::size_t>(i);
  }
  return out;
}

// Drops white space as Unicode defines it, not just ASCII blanks, from both ends; text of nothing
// else comes back empty.
std::string trimmed(std::string_view text) {
  icu::UnicodeString u = unicode(text);
  int32_t start = 0, end = u.length();
  while (start < end && u_isUWhiteSpace(u.char32At(start))) start += U16_LENGTH(u.char32At(start));
  while (end > start) {
    // When end - 1 falls on the second half of a surrogate pair, char32At still gives the whole
    // code point, and U16_LENGTH then steps back over both halves.
    UChar32 c = u.char32At(end - 1);
    if (!u_isUWhiteSpace(c)) break;
    end -= U16_LENGTH(c);
  }
  return utf8(u.tempSubStringBetween(start, end));
}

// The form that both a name's search key and the needle take, so "CAFÉ" matches "cafe" whether its
// accent is composed or a mark of its own. The offsets are thrown away, since they would point
// into the normalized copy.
std::string nfcFolded(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString u = unicode(text);
  if (nfc && U_SUCCESS(status)) u = nfc->normalize(u, status);
  return foldText(utf8(u)).text;
}

// The kept items in the order, each with its name's keys.
struct Ordered {
  const CloudShelfItem* item;
  const CloudNameKeys* keys;
};

// Equal dates or sizes fall back to the name, and equal names compare as neither before the other,
// as std::stable_sort needs.
bool sortBefore(CloudSort sort, const Ordered& a, const Ordered& b) {
  auto byName = [&] { return a.keys->order < b.keys->order; };
  switch (sort) {
    case CloudSort::newest: {
      // An item without a date counts as 0 and so sorts after those with a later date.
      std::int64_t ka = a.item->keptAt.value_or(0), kb = b.item->keptAt.value_or(0);
      if (ka != kb) return ka > kb;
      return byName();
    }
    case CloudSort::biggest:
      if (a.item->bytes != b.item->bytes) return a.item->bytes > b.item->bytes;
      return byName();
    case CloudSort::name:
      return byName();
  }
  return false;
}

// Turns "5.0 GB" into "5 GB" and leaves "5.5 GB" alone. The space in the pattern keeps "1.05 GB"
// whole, and each replacement shortens the text, so the loop ends.
std::string withoutPoint(std::string text) {
  // g++ 12 at -O3 takes a short string's replace for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (std::size_t at; (at = text.find(".0 ")) != std::string::npos;) text.replace(at, 3, " ");
#pragma GCC diagnostic pop
  return text;
}

}  // namespace

// cloudSortFromString reads these same words back, so changing one also changes what it accepts.
std::string_view toString(CloudSort sort) {
  switch (sort) {
    case CloudSort::newest: return "newest";
    case CloudSort::biggest: return "biggest";
    case CloudSort::name: return "name";
  }
  return "newest";
}

// Looks only through kAllCloudSorts, so a sort missing from that list has a word but can't be read
// back.
std::optional<CloudSort> cloudSortFromString(std::string_view text) {
  return platform::enumFromText(text, kAllCloudSorts, [](CloudSort s) { return toString(s); });
}

std::int64_t cloudSaturatedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum can overflow only when both numbers have the same sign, so the sign of b alone tells
  // which end was passed: the largest value plus 1 stays the largest value.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t cloudBytesTotal(const std::vector<CloudShelfItem>& items) {
  std::int64_t total = 0;
  for (const auto& item : items) total = cloudSaturatedAdd(total, item.bytes);
  return total;
}

// Makes a name's keys the first time it is asked for and hands out the stored ones afterwards. The
// reference points into keys_, so it must not be used after trimTo has replaced the map.
const CloudNameKeys& CloudNameIndex::keys(std::string_view name) {
  if (auto it = keys_.find(name); it != keys_.end()) return it->second;
  CloudNameKeys made;
  made.order = platform::finderSortKey(name);
  // The key ends in a zero byte, which would only tie it with every longer key.
  while (!made.order.empty() && made.order.back() == '\0') made.order.pop_back();
  made.folded = nfcFolded(name);
  return keys_.emplace(std::string(name), std::move(made)).first->second;
}

// Forgets names no longer on the shelf, but only once the index has grown well past it, so that
// most calls cost nothing. With 100 items up to 456 names stay (100 * 2 + 256).
void CloudNameIndex::trimTo(const std::vector<CloudShelfItem>& items) {
  constexpr std::size_t kSpareNames = 256;
  if (keys_.size() <= items.size() * 2 + kSpareNames) return;
  decltype(keys_) kept;
  for (const auto& item : items) {
    const std::string name = cloudItemFallbackName(item);
    if (auto it = keys_.find(name); it != keys_.end()) kept.emplace(name, it->second);
  }
  // Every reference keys() gave out before this ends here, even for the names that were carried
  // over.
  keys_ = std::move(kept);
}

// For a single listing: the index lives only for this call, so each name's keys are made afresh. A
// list redrawn often should pass its own index.
std::vector<CloudShelfItem> cloudKeptList(const std::vector<CloudShelfItem>& items, std::string_view query, CloudSort sort) {
  CloudNameIndex names;
  return cloudKeptList(items, query, sort, names);
}

std::vector<CloudShelfItem> cloudKeptList(const std::vector<CloudShelfItem>& items, std::string_view query, CloudSort sort,
                                          CloudNameIndex& names) {
  // A query of blanks alone counts as no query, so locked names stay in the list as well.
  const std::string wanted = trimmed(query);
  const std::string needle = wanted.empty() ? std::string() : nfcFolded(wanted);
  std::vector<Ordered> kept;
  for (const auto& item : items) {
    if (item.state != "kept") continue;
    // A locked name is ordered by its fallback but never found.
    if (!wanted.empty() && !item.name) continue;
    // The address of these keys is held while later items add their own, so the index's container
    // must not move its elements when it grows.
    const CloudNameKeys& keys = item.name ? names.keys(*item.name) : names.keys(cloudItemFallbackName(item));
    if (!wanted.empty() && keys.folded.find(needle) == std::string::npos) continue;
    kept.push_back({&item, &keys});
  }
  // Items that tie on the sort and on the name keep the order they came in, so the list doesn't
  // shuffle between redraws.
  std::stable_sort(kept.begin(), kept.end(), [sort](const Ordered& a, const Ordered& b) { return sortBefore(sort, a, b); });
  std::vector<CloudShelfItem> out;
  out.reserve(kept.size());
  for (const Ordered& o : kept) out.push_back(*o.item);
  // Trimming has to wait until the sort is done, as the sort reads the keys through pointers into
  // the index.
  names.trimTo(items);
  return out;
}

// With an empty query nothing is searched for, so locked names are included.
std::vector<CloudShelfItem> cloudNewestKept(const std::vector<CloudShelfItem>& items) {
  return cloudKeptList(items, "", CloudSort::newest);
}

// The day is compared in the given zone, not by 24 hours passed: something kept at 23:50 is no
// longer "today" at 00:10. Without a date there is no text, and cloudItemSubLine leaves the piece
// out.
std::optional<std::string> cloudKeptWhen(std::optional<std::int64_t> ms, std::int64_t nowMs, std::string_view zone) {
  if (!ms) return std::nullopt;
  if (sameDay(*ms, nowMs, zone)) return "Kept today at " + cloudTimeText(*ms, zone);
  return "Kept " + formatDayFromEpochMs(*ms, zone);
}

std::optional<std::string> cloudDayWhen(std::optional<std::int64_t> ms, std::int64_t nowMs, std::string_view zone) {
  if (!ms) return std::nullopt;
  if (sameDay(*ms, nowMs, zone)) return "Today at " + cloudTimeText(*ms, zone);
  return formatDayFromEpochMs(*ms, zone);
}

std::string cloudItemSubLine(const CloudShelfItem& item, std::int64_t nowMs, std::string_view zone) {
  std::vector<std::string> pieces{formatByteCount(item.bytes)};
  if (item.isFolder) pieces.push_back(plural(item.files, "item"));
  if (auto when = cloudKeptWhen(item.keptAt, nowMs, zone)) pieces.push_back(std::move(*when));
  return joined(pieces);
}

std::string cloudListSummary(const std::vector<CloudShelfItem>& items) {
  std::int64_t files = 0;
  // Every item counts as one file at least, so items with 0 and 3 files give "2 items · 4 files".
  for (const auto& item : items) files = cloudSaturatedAdd(files, std::max<std::int64_t>(item.files, 1));
  return plural(static_cast<std::int64_t>(items.size()), "item") + std::string(kJoin) + plural(files, "file");
}

// Takes the whole shelf and counts only trashed items, so the caller needn't filter first.
std::string cloudTrashSummary(const std::vector<CloudShelfItem>& items) {
  std::int64_t count = 0, bytes = 0;
  for (const auto& item : items) {
    if (item.state != "trashed") continue;
    ++count;
    bytes = cloudSaturatedAdd(bytes, item.bytes);
  }
  if (count == 0) return "Empty";
  return plural(count, "item") + std::string(kJoin) + formatByteCount(bytes);
}

std::string cloudTrashedSubLine(const CloudShelfItem& item, std::string_view zone) {
  std::vector<std::string> pieces{formatByteCount(item.bytes)};
  if (item.isFolder) pieces.push_back(plural(item.files, "item"));
  if (item.trashedAt) pieces.push_back("Deleted " + formatDayFromEpochMs(*item.trashedAt, zone));
  if (item.backUntil) pieces.push_back("Back until " + formatDayFromEpochMs(*item.backUntil, zone));
  return joined(pieces);
}

// The server's own date wins as it stands, even if it has passed. Otherwise it is the kept date
// plus the fixed period, never earlier than now; an item with no kept date is taken as kept now,
// which gives the latest answer. Callers compare the result with nowMs and read a time not after
// it as "at once".
std::int64_t cloudFreesAt(const CloudShelfItem& item, std::int64_t nowMs) {
  if (item.freesAt) return *item.freesAt;
  std::int64_t kept = item.keptAt.value_or(nowMs);
  return std::max(nowMs, cloudSaturatedAdd(kept, kCloudRecentlyDeletedMilliseconds));
}

std::string cloudDeleteNowLine(const CloudShelfItem& item, std::int64_t nowMs, std::string_view zone) {
  std::int64_t frees = cloudFreesAt(item, nowMs);
  if (nowMs < frees) return "Delete now frees " + formatDayFromEpochMs(frees, zone);
  return "Delete now frees at once";
}

CloudDeleteConfirm cloudDeleteNowConfirm(const CloudShelfItem& item, std::int64_t nowMs, std::string_view zone) {
  const std::string size = formatByteCount(item.bytes);
  const std::string days = std::to_string(kCloudDeletedCountsDays);
  // The same time that cloudDeleteNowLine shows, so for the same moment the question and the line
  // before it agree.
  std::int64_t frees = cloudFreesAt(item, nowMs);
  std::string body = frees <= nowMs ? "Its " + size + " frees at once: it was kept over " + days + " days ago."
                                    : "Its " + size + " frees " + formatDayFromEpochMs(frees, zone) + ", " + days +
                                          " days after it was kept, and counts toward storage until then.";
  return {"Delete " + cloudItemFallbackName(item) + " for good?", "It can't be put back. " + body + " Touch ID comes next."};
}

std::string cloudPickedSummary(const std::vector<CloudShelfItem>& picked) {
  if (picked.empty()) return "Nothing picked yet";
  return plural(static_cast<std::int64_t>(picked.size()), "item") + std::string(kJoin) + formatByteCount(cloudBytesTotal(picked));
}

// Cuts the name into marked and unmarked runs that join up to exactly the name. For "Café.txt" and
// "fe" the hit is 2 to 4 in the folded text, which leads back to bytes 2 to 5, so the runs are
// "Ca", "fé" marked and ".txt".
std::vector<CloudNameRun> cloudNameRuns(std::string_view name, std::string_view query) {
  std::string wanted = foldText(trimmed(query)).text;
  // An empty search text would be found at every position, so it is answered here with the whole
  // name unmarked.
  if (wanted.empty()) return {{std::string(name), false}};
  // The name is folded as given, without normalizing first, because the offsets must cut the
  // caller's own bytes.
  Folded text = foldText(name);
  std::vector<CloudNameRun> runs;
  std::size_t done = 0;      // original bytes already in runs
  std::size_t searchAt = 0;  // in the folded text
  while (true) {
    std::size_t hit = text.text.find(wanted, searchAt);
    if (hit == std::string::npos) break;
    std::size_t end = hit + wanted.size();
    // The code points the hit touches, with the marks that folded to nothing after them.
    auto first = std::find_if(text.pieces.begin(), text.pieces.end(), [&](const auto& p) { return p.foldTo > hit; });
    // A hit that ends inside a code point's folded form takes the whole code point: "s" found in
    // "ß", which folds to "ss", marks all of "ß".
    auto last = std::find_if(first, text.pieces.end(), [&](const auto& p) { return p.foldTo >= end; });
    if (first == text.pieces.end() || last == text.pieces.end()) break;
    auto after = last + 1;
    while (after != text.pieces.end() && after->foldFrom == after->foldTo) ++after;
    std::size_t from = first->from;
    std::size_t to = after == text.pieces.end() ? name.size() : after->from;
    if (from < done) from = done;  // a hit that starts inside a code point already shown
    if (from > done) runs.push_back({std::string(name.substr(done, from - done)), false});
    if (to > from) runs.push_back({std::string(name.substr(from, to - from)), true});
    done = std::max(done, to);
    // Goes on after the last code point shown, so that one letter folding to several isn't marked
    // twice.
    searchAt = after == text.pieces.end() ? text.text.size() : after->foldFrom;
    if (searchAt <= hit) searchAt = hit + 1;
  }
  if (done < name.size()) runs.push_back({std::string(name.substr(done)), false});
  return runs;
}

// A finished keep is hidden once its item is on the shelf, so it isn't shown twice; until then it
// stays, so that it doesn't vanish between the two. Unfinished stages are passed through.
std::optional<CloudKeepProgress> cloudVisibleKeep(const std::optional<CloudKeepProgress>& progress,
                                                  const std::vector<CloudShelfItem>& items) {
  if (!progress) return std::nullopt;
  if (progress->stage == CloudKeepProgress::Stage::kept &&
      std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.id == progress->itemId; }))
    return std::nullopt;
  return progress;
}

std::string cloudUploadedLine(const CloudKeepProgress& progress) {
  if (progress.isFolder)
    return "Uploaded and checked: " + plural(progress.files, "item") + ", " + formatByteCount(progress.realBytes) + " in Cloud";
  return "Uploaded and checked, " + formatByteCount(progress.realBytes) + " in Cloud";
}

std::string cloudAllowanceText(std::int64_t bytes) {
  // The point has to go first, since withoutPoint looks for an ordinary space and the loop below
  // turns those into no-break spaces. They keep the number and its unit on one line.
  std::string text = withoutPoint(formatByteCount(bytes));
  std::string out;
  for (char c : text) {
    if (c == ' ') out += "\u00A0";
    else out += c;
  }
  return out;
}

std::optional<CloudScreenRules::Storage> cloudStorageSummary(const CloudWire::Me& me) {
  const std::int64_t quota = me.ent.quotaBytes;
  // The fractions below divide by the quota, so an account without one gets no meter.
  if (quota < 1) return std::nullopt;
  const auto& u = me.usage;
  // Deleted bytes that haven't been freed yet still take up the quota.
  const std::int64_t counted = u.keptBytes + u.trashBytes + u.pendingFreeBytes;
  // The larger of the two amounts is taken off: with a quota of 100, 70 counted and 80 reserved,
  // 20 is free. Being over the quota gives 0, not a negative amount.
  const std::int64_t free = std::max<std::int64_t>(0, quota - std::max(counted, u.reservedBytes));
  const bool readOnly = me.readOnly.has_value();
  CloudScreenRules::Storage s;
  if (counted > quota) s.right = formatByteCount(counted - quota) + " over";
  else if (readOnly) s.right = "Read-only";
  else s.right = formatByteCount(free) + " free";
  const double q = static_cast<double>(quota);
  // The kept share is clamped first and the trash share gets only what is left, so the bar never
  // passes its end: 60 kept and 50 deleted of 100 give 0.6 and 0.4. It also keeps the second
  // clamp's upper bound from falling below 0.
  s.keptFraction = std::clamp(static_cast<double>(u.keptBytes) / q, 0.0, 1.0);
  s.trashFraction =
      std::clamp(static_cast<double>(u.trashBytes + u.pendingFreeBytes) / q, 0.0, 1.0 - s.keptFraction);
  s.key = formatByteCount(u.keptBytes) + " kept";
  if (u.trashBytes >= 1) s.key += std::string(kJoin) + formatByteCount(u.trashBytes) + " recently deleted";
  if (u.pendingFreeBytes >= 1)
    s.key += std::string(kJoin) + formatByteCount(u.pendingFreeBytes) + " deleted, frees within 30 days";
  s.legend.push_back("Kept " + formatByteCount(u.keptBytes));
  if (u.trashBytes >= 1) s.legend.push_back("Recently deleted " + formatByteCount(u.trashBytes));
  if (u.pendingFreeBytes >= 1) s.legend.push_back("Deleted, still counting " + formatByteCount(u.pendingFreeBytes));
  if (counted <= quota) s.legend.push_back("Free " + formatByteCount(free));
  else s.legend.push_back("Over by " + formatByteCount(counted - quota));
  s.left = formatByteCount(counted) + " of " + cloudAllowanceText(quota);
  // Warns when less than a tenth is free; exactly a tenth doesn't.
  s.warn = counted > quota || readOnly || q * 0.1 > static_cast<double>(free);
  return s;
}

std::optional<CloudScreenRules::Reading> cloudReadAllowanceSummary(const CloudWire::Me& me, std::string_view zone) {
  const auto& u = me.usage;
  if (u.readAllowance < 1) return std::nullopt;
  char amount[64];
  // Shown in units of 1e9 bytes with one decimal, so 12340000000 reads "12.3"; a negative amount
  // is shown as 0.0.
  std::snprintf(amount, sizeof amount, "%.1f", static_cast<double>(std::max<std::int64_t>(u.readUsed, 0)) / 1e9);
  CloudScreenRules::Reading r;
  r.value = std::string(amount) + " of " + cloudAllowanceText(u.readAllowance);
  r.resets = "resets " + formatDayFromEpochMs(u.readResetsAt, zone);
  r.fraction = std::clamp(static_cast<double>(u.readUsed) / static_cast<double>(u.readAllowance), 0.0, 1.0);
  r.warn = u.readUsed >= u.readAllowance;
  return r;
}

// A 404 means the service isn't open yet, and each kind of failure carries its status in a
// different field. The offline sentence is tested first, so it wins over the 404 one.
CloudBanner cloudAccountLoadBanner(const CloudCallFailure& failure) {
  bool notOpen = false;
  switch (failure.kind) {
    case CloudCallFailure::Case::refused: notOpen = failure.server.status == 404; break;
    case CloudCallFailure::Case::noAnswer: notOpen = !failure.offline && failure.code == 404; break;
    case CloudCallFailure::Case::bad: notOpen = failure.status == 404; break;
    case CloudCallFailure::Case::ok:
    case CloudCallFailure::Case::rejected: break;
  }
  CloudBanner b;
  if (failure.isOffline())
    b.sentence = "Halvo can't reach Halvo Cloud: this Mac looks offline. Your files are safe; try again once you're online.";
  else if (notOpen)
    b.sentence = "Halvo Cloud isn't open on the server yet. Nothing of yours is affected; try again later.";
  else
    b.sentence = "Halvo Cloud didn't answer just now. Your files are safe; try again in a moment.";
  b.actionTitle = "Try again";
  b.act = CloudBanner::Act{CloudBanner::Act::Case::retryNow};
  b.warn = true;
  b.log = "Halvo Cloud: the Cloud screen could not load the account (" + failure.description() + ")";
  return b;
}

CloudBanner cloudKeepFailureBanner(const CloudFailure& failure) {
  CloudBanner b;
  b.sentence = failure.sentence;
  // A button needs both an action and a title; with either missing, the banner offers only "Not
  // now", which closes it.
  if (failure.action && !failure.actionTitle.empty()) {
    b.actionTitle = failure.actionTitle;
    b.act = CloudBanner::Act{CloudBanner::Act::Case::keepFix};
  } else {
    b.actionTitle = "Not now";
    b.act = CloudBanner::Act{CloudBanner::Act::Case::keepClose};
  }
  b.warn = true;
  return b;
}

// The first case that applies wins: an account that never loaded, a missing key or vault, any
// other failure, a hold, read-only, a problem with names, and last almost full. Moving a case
// changes which message hides the others.
std::optional<CloudBanner> cloudBanner(const std::optional<CloudWire::Me>& me, const std::optional<CloudFailure>& failure,
                                       std::optional<std::int64_t> retryAt, const std::optional<CloudFailure>& nameProblem,
                                       std::string_view zone, const std::optional<CloudCallFailure>& meFailure) {
  // Only when there is no account at all; with one already loaded, a failed reload doesn't replace
  // the banner that account calls for.
  if (!me && meFailure) return cloudAccountLoadBanner(*meFailure);
  // Its button leads where its title says: the recovery key's row, or sync's switch.
  if (failure && (failure->kind == CloudFailure::Kind::noKey || failure->kind == CloudFailure::Kind::needsVault)) {
    CloudBanner::Act act{CloudBanner::Act::Case::cloudSettings};
    if (failure->action) act = CloudBanner::Act{CloudBanner::Act::Case::keyFix, CloudLockedDrop::Action::writeToUs, *failure->action};
    return CloudBanner{failure->sentence, failure->actionTitle, act, failure->log, true};
  }
  if (failure) {
    CloudBanner b;
    b.sentence = "Halvo Cloud isn't answering right now. Your files are safe, and Halvo tries again " +
                 (retryAt ? "at " + cloudTimeText(*retryAt, zone) : std::string("soon")) + ".";
    b.actionTitle = "Try now";
    b.act = CloudBanner::Act{CloudBanner::Act::Case::retryNow};
    b.warn = true;
    b.log = failure->log;
    // Opens the log's closing bracket so the retry time goes inside it: "(timeout)" becomes
    // "(timeout; retry at 14:05)". Without a retry time the bracket is just put back.
    if (b.log.ends_with(')')) b.log.pop_back();
    if (retryAt) b.log += "; retry at " + cloudTimeText(*retryAt, zone);
    b.log += ")";
    return b;
  }
  if (!me) return std::nullopt;
  if (me->hold) {
    return CloudBanner{"Cloud is on hold for this account after a report, so keeping, getting back and links wait until "
                       "the developers have looked. We've emailed you.",
                       "Write to us", CloudBanner::Act{CloudBanner::Act::Case::account, CloudLockedDrop::Action::writeToUs},
                       "Halvo Cloud: account on hold (report under review; reads and writes paused)", true};
  }
  if (me->readOnly) {
    // Takes the sentence and button from the locked drop pane, so both places say the same about a
    // read-only account.
    CloudLockedDrop pane = cloudLockedDrop(*me, std::nullopt);
    CloudBanner b;
    b.sentence = pane.sentence;
    if (pane.action) {
      b.actionTitle = pane.actionTitle;
      b.act = CloudBanner::Act{CloudBanner::Act::Case::account, *pane.action};
    }
    b.log = "Halvo Cloud: read-only (" + me->readOnly->why + "; the list still shows what you keep)";
    b.warn = true;
    return b;
  }
  const std::int64_t quota = me->ent.quotaBytes;
  // Ends the search here, so without a quota a problem with names isn't shown either.
  if (quota < 1) return std::nullopt;
  if (nameProblem) return CloudBanner{nameProblem->sentence, nameProblem->actionTitle, CloudBanner::Act{CloudBanner::Act::Case::cloudSettings}, nameProblem->log, true};
  const std::int64_t free = std::max<std::int64_t>(0, quota - me->usage.reservedBytes);
  // With a quota of 100 the banner appears once more than 90 is reserved. It has no button, as
  // there is nothing to retry.
  if (static_cast<double>(quota) * 0.1 > static_cast<double>(free)) {
    CloudBanner b;
    b.sentence = "Cloud is almost full: " + formatByteCount(free) + " free of " + cloudAllowanceText(quota) +
                 ". A keep that doesn't fit stops before anything uploads.";
    b.log = "Halvo Cloud: almost full (" + formatByteCount(quota - free) + " of " + formatByteCount(quota) + " used, " +
            formatByteCount(free) + " free)";
    b.warn = true;
    return b;
  }
  return std::nullopt;
}

}  // namespace halvo
