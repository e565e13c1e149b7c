#pragma once
// One login's detail screens on the passwords page: the login as the vault read it, the
// other logins of its site, the marks of the screen (what was copied, which History
// passwords show, the questions asked) and the phase that says what can show. The
// screen that shows a login makes one, starts open(), and drops it when it goes away.
// Main thread only.
//
// Where it is defined: opening, copies and actions in PasswordsDetailState.cpp; the
// texts in PasswordsDetailTexts.cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "passwords/models/PasswordsModel.hpp"

namespace halvo {

// The calendar of every date text: the offset from UTC, in seconds, at a moment.
struct PasswordsCalendar {
  std::function<std::int64_t(PasswordsDate)> utcOffset;
  // The ICU locale its names follow (month symbols); empty: the user's.
  std::string locale;
  static PasswordsCalendar current();  // the process's time zone
  static PasswordsCalendar utc();
  struct Parts {
    int year = 0, month = 1, day = 1, hour = 0, minute = 0;
  };
  Parts parts(PasswordsDate date) const;
};

struct PasswordsDetailConflict {
  std::string device;
  PasswordsDate theirsAt;
  std::optional<PasswordsDate> mineAt;
  int historyIndex = 0;
  bool operator==(const PasswordsDetailConflict&) const = default;
};

struct PasswordsDetailSeams {
  PasswordsCalendar calendar = PasswordsCalendar::current();
  std::function<std::optional<PasswordsDetailConflict>(const PasswordsLogin&)> conflict = defaultConflict;
  std::function<std::optional<PasswordsBrowser>(const PasswordsLogin&, int)> replacedIn;
  std::function<std::optional<PasswordsDate>()> unlockedAt;
  std::function<void(const std::string&)> openWatch;
  std::function<void(const std::string&)> openOffer;

  // Entry 0 of the History replaced by another device, named.
  static std::optional<PasswordsDetailConflict> defaultConflict(const PasswordsLogin& stored);
  // The seams registered for a model, else the defaults.
  static PasswordsDetailSeams current(const PasswordsModel& model);
  static void registerFor(const std::shared_ptr<PasswordsModel>& model, PasswordsDetailSeams seams);
};

// What the launch's detail seams do. Watch for a login: the list on the Watch filter with
// that login picked when it shows there.
void passwordsOpenWatch(PasswordsModel& model, const std::string& loginID);
// The address the notch's login offer is previewed for: the login's site as an https page;
// none when the list has no such login or it has no website.
std::optional<std::string> passwordsOfferPreviewAddress(const PasswordsModel& model, const std::string& loginID);
// The launch's detail seams for a model: the lock's last unlock on the reveal pane, Watch
// on the list (passwordsOpenWatch), and the login offer of the login's site shown by
// `previewOffer`; with no address or no preview the log says nothing showed.
PasswordsDetailSeams passwordsLiveDetailSeams(std::weak_ptr<PasswordsModel> model,
                                              std::function<std::optional<PasswordsDate>()> unlockedAt,
                                              std::function<void(const std::string& address)> previewOffer,
                                              std::function<void(const std::string&)> log);

class PasswordsDetailState : public platform::Observable, public std::enable_shared_from_this<PasswordsDetailState> {
 public:
  enum class Screen { detail, reveal, twoLogins, history, conflict };
  struct Phase {
    enum class Case { opening, locked, ready, missing, failed };
    Case kind = Case::opening;
    std::string sentence;  // failed
    bool operator==(const Phase&) const = default;
    static Phase of(Case kind) { return {kind, {}}; }
    static Phase failed(std::string sentence) { return {Case::failed, std::move(sentence)}; }
  };
  struct HistoryID {
    bool isNow = true;
    int index = 0;  // older
    bool operator==(const HistoryID&) const = default;
    auto operator<=>(const HistoryID&) const = default;
    static HistoryID now() { return {}; }
    static HistoryID older(int index) { return {false, index}; }
  };
  struct Field {
    enum class Case { username, password, code, reveal, history, codeOf };
    Case kind = Case::username;
    HistoryID history;    // history
    std::string loginID;  // codeOf
    bool operator==(const Field&) const = default;
    static Field of(Case kind) { return {kind, {}, {}}; }
  };
  struct Restore {
    std::string label;
    PasswordsDate at;
    bool operator==(const Restore&) const = default;
  };

  static constexpr std::string_view dots = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

  static std::shared_ptr<PasswordsDetailState> make(std::shared_ptr<PasswordsModel> model, std::string id,
                                                    Screen screen);

  const std::shared_ptr<PasswordsModel> model;
  const std::string id;
  const Screen screen;

  platform::Published<Phase> phase;
  platform::Published<std::optional<PasswordsLogin>> login;
  platform::Published<std::vector<PasswordsLoginSummary>> siblings;
  platform::Published<std::optional<Field>> copied;
  platform::Published<std::optional<std::string>> problem;
  platform::Published<bool> askingDelete{false};
  platform::Published<std::optional<int>> askingRestore;
  platform::Published<std::optional<Restore>> restored;
  platform::Published<std::set<HistoryID>> shown;
  platform::Published<std::optional<PasswordsDetailConflict>> conflict;
  platform::Published<bool> mineChosen{false};
  platform::Published<bool> busy{false};

  std::optional<PasswordsRowItem> row() const;
  std::string title() const;
  std::string website() const;
  std::string username() const;
  // The row's site hash, else the hash of the id.
  std::string siteTag() const;

  platform::Task<void> open();
  platform::Task<PasswordsResult<PasswordsLogin>> reload();
  void clearRevealed();
  void report(std::string_view action, const PasswordsVaultError& error);

  // ---- copies and lines ----
  void copy(const std::string& text, const Field& field, std::string_view what,
            std::optional<std::string> site = std::nullopt);
  platform::Task<void> copyPassword(Field field);
  platform::Task<void> copyPassword(HistoryID which);
  void copyCode();
  void copyCode(const std::string& codeID, const PasswordsLoginSummary& of);
  std::optional<std::string> usedLine() const;
  std::optional<std::string> originText() const;
  std::string currentCaption() const;
  std::string historyDate(int index) const;
  std::string historyCaption(int index) const;
  std::optional<std::string> password(const HistoryID& which) const;
  // The History entries to list: each password once, newest first, never the current one.
  static std::vector<int> olderPasswords(const PasswordsLogin& stored);

  // ---- actions ----
  void askDelete() { askingDelete = true; }
  platform::Task<void> remove();  // the delete of a confirmed question
  void edit();
  void openWatch();
  void previewOffer();
  static std::vector<PasswordsLoginSummary> siblingsOf(std::string_view site,
                                                       const std::vector<PasswordsLoginSummary>& summaries);

  // ---- texts ----
  static std::string clockTime(PasswordsDate date, const PasswordsCalendar& calendar);
  static std::string dayText(PasswordsDate date, const PasswordsCalendar& calendar, bool withYear);
  static std::string whenText(PasswordsDate date, PasswordsDate now, const PasswordsCalendar& calendar);
  static std::optional<std::string> browserName(PasswordsBrowser browser);
  static std::string useLine(const PasswordsUse& use, PasswordsDate now, const PasswordsCalendar& calendar);
  static std::string originLine(const PasswordsSource& source, PasswordsDate createdAt, PasswordsDate now,
                                const PasswordsCalendar& calendar);
  static std::string importFormatName(PasswordsImportFormat format);
  static std::string importKeptLine(PasswordsImportFormat format);
  static std::string replacedLine(std::optional<PasswordsBrowser> browser, std::optional<std::string> device);
  static std::string countPhrase(std::int64_t count, std::string_view one, std::string_view many);
  static std::string sentence(const PasswordsWriteError& error);
  struct Advice {
    std::string title, detail, action;
    bool operator==(const Advice&) const = default;
  };
  static Advice watchAdvice(const PasswordsWatchNote& note, std::string_view website);
  static std::string siblingsHeader(std::int64_t count, std::string_view site);
  static std::optional<std::string> codeSentence(const std::vector<std::string>& withCode, std::int64_t logins);
  static std::string failureLog(std::string_view action, std::string_view site, const PasswordsWriteError& error);
  static std::string largeTypeLog(std::string_view site, std::optional<std::string> unlockedAt);
  static std::string offerPreviewLog(std::string_view site, std::int64_t count);
  static std::string mergedConflictLog(std::string_view site, std::optional<std::int64_t> minutesApart);
  // What a user-perceived character counts as, from its first code point: a numeral of a
  // whole value in any script, a letter of any script, or anything else.
  enum class CharacterClass { digit, letter, symbol };
  static CharacterClass characterClass(std::string_view character);
  // (letters, digits, symbols) of a password, by user-perceived character.
  static std::tuple<int, int, int> characterCounts(std::string_view text);
  // The user-perceived characters of a text (a letter with its marks, an emoji sequence).
  static std::vector<std::string> characters(std::string_view text);
  // "12 characters: ", "8 letters", "2 digits", "2 symbols".
  static std::vector<std::string> characterSummary(int letters, int digits, int symbols);
  // The characters with their positions, in rows of at most eight, spread evenly.
  static std::vector<std::vector<std::pair<int, std::string>>> largeTypeRows(std::string_view text);
  // 0 ("Very weak") to 4 ("Very strong"), from the bits of its character pool and length
  // less three common patterns.
  static int strength(std::string_view text);
  static std::string_view strengthWord(int score);
  static std::string historyHeader(std::int64_t count);
  static std::string shortDeviceName(std::string_view name);
  static std::string conflictSentence(const PasswordsDetailConflict& conflict, const PasswordsCalendar& calendar);

  // ---- History, restore and conflicts ----
  void askRestore(int index) { askingRestore = index; }
  void toggleShown(const HistoryID& which);
  platform::Task<void> restore();
  platform::Task<void> undoRestore();
  platform::Task<void> chooseMine();
  platform::Task<void> undoChoice();

 private:
  PasswordsDetailState(std::shared_ptr<PasswordsModel> owner, std::string loginID, Screen which);
  std::string readSite() const;
  void log(const std::string& line) const;
  PasswordsDate now() const;
  // Writes the login with the password, then reads it back.
  platform::Task<PasswordsResult<PasswordsLogin>> writePassword(PasswordsLogin current, std::string password);

  // Bumped by every open() and clearRevealed(): a read applies its login only while it
  // is the newest and the passwords are still open.
  std::uint64_t generation_ = 0;
};

// The detail's screens by their stored texts, and back from exactly those.
inline constexpr PasswordsDetailState::Screen kAllPasswordsDetailScreens[] = {
    PasswordsDetailState::Screen::detail, PasswordsDetailState::Screen::reveal, PasswordsDetailState::Screen::twoLogins,
    PasswordsDetailState::Screen::history, PasswordsDetailState::Screen::conflict};
std::string_view toString(PasswordsDetailState::Screen screen);
std::optional<PasswordsDetailState::Screen> passwordsDetailScreenFromString(std::string_view text);

}  // namespace halvo
