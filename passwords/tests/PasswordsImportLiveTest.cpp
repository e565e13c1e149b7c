/*
 * Runs the password importer against a real vault store on a hand-moved clock and loop. A file is
 * written to a fresh folder and previewed, which sorts its rows into logins to add, near and exact
 * repeats, codes and rows set aside; the tests then save what is offered, settle near repeats and
 * watch the new logins being pushed. The fixture's gate, password vault and importer all sit on
 * one store, so whoever replaces the store must build them again. Asynchronous work moves only
 * when a test runs the loop, and timeouts only when it advances the clock. Later tests take memory
 * away and compare each answer with what a reopened file holds.
 */
#include <gtest/gtest.h>

#include <map>

#include <fstream>
#include <functional>
#include <set>

#include "codes/OTPAuthURI.hpp"
#include "passwords/import/PasswordsImportLive.hpp"
#include "passwords/import/PasswordsImportWords.hpp"
#include "passwords/tests/HeapMeter.hpp"
#include "passwords/tests/ZipWriter.hpp"
#include "passwords/vault/PasswordsSiteMatch.hpp"
#include "platform/OwnerAuthentication.hpp"
#include "platform/tests/FailingAllocations.hpp"
#include "platform/tests/SpecialFiles.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "platform/Result.hpp"

namespace halvo::testing {
namespace {

using namespace std::chrono_literals;
using Push = PasswordsImportScreenPush;
using Wait = PasswordsImporting::PushWait;

// A sync engine that counts its pokes and moves no data. Logins therefore stay unpushed until a
// test syncs by hand, which lets the push watch be seen waiting.
struct CountingSync : VaultSync {
  int pokes = 0;
  void start() override {}
  void stop() override {}
  void poke() override { ++pokes; }
};

// Each test gets its own store, folder and importer. Work is started with platform::spawn and
// finished by running the loop until idle, so the helpers below can hand back results as if the
// calls were ordinary ones.
class PasswordsImportLiveTest : public VaultStoreTest {
 protected:
  platform::ScriptedOwnerAuthentication owner;
  std::vector<std::string> lines;
  std::shared_ptr<PasswordsLockBridge> gate;
  std::shared_ptr<PasswordsVaultLive> vault;
  std::shared_ptr<CountingSync> engine = std::make_shared<CountingSync>();
  // Turned off, the importer's engine seam returns null, which is how a test gets the watch's
  // noSync ending.
  bool haveEngine = true;
  std::shared_ptr<PasswordsImportLive> importer;
  std::filesystem::path folder = freshFolder();

  void SetUp() override {
    setUpVault(mac);
    makeImporter();
  }
  // The password vault and the importer over mac's store as it stands.
  void makeImporter() {
    auto log = [this](const std::string& l) { lines.push_back(l); };
    // The policy is once, and the owner check goes to the scripted owner. A test that opens a
    // login has to script an answer first, as opened() does further down.
    gate = PasswordsLockBridge::make({[] { return PasswordsUnlockPolicy::once; }, std::nullopt,
                                      [this, log](std::string p) {
                                        return CodesLock::liveAuthenticate(owner, log, std::move(p));
                                      },
                                      [this] { return clock.wallNow(); }, log},
                                     loop);
    // The vault and the importer are given the same store, so a login saved through one is found
    // by the other. Both keep this store, which is why makeImporter() has to run again after
    // mac.store is replaced.
    vault = std::make_shared<PasswordsVaultLive>(mac.store, gate, PasswordsVaultLive::Seams{{}, log});
    importer = std::make_shared<PasswordsImportLive>(
        mac.store, vault, loop,
        PasswordsImportLive::Seams{[this] { return haveEngine ? engine : nullptr; },
                                   [this] { return clock.wallNow(); }, log, &loop, 5000});
  }

  std::filesystem::path write(const std::string& name, const platform::Bytes& bytes) {
    auto path = folder / name;
    // Opening for output empties an existing file, so a test may write the same name twice and the
    // second text fully replaces the first.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::filesystem::path write(const std::string& name, const std::string& text) {
    return write(name, platform::Bytes(text.begin(), text.end()));
  }

  // Previews a file to the end in one call. When the preview succeeds, the byte count given to the
  // callback must equal the file's size on disk; the -1 it starts from would show a callback that
  // never came. On a refusal the count is not checked here.
  platform::Result<PasswordsImportScreenPreview, PasswordsImportPreviewError> preview(
      const std::filesystem::path& path, PasswordsImportScreenSource source = PasswordsImportScreenSource::other) {
    std::optional<platform::Result<PasswordsImportScreenPreview, PasswordsImportPreviewError>> out;
    std::int64_t read = -1;
    platform::spawn(loop, importer->preview(path, source, [&read](std::int64_t n) { read = n; }),
                    [&out](auto r) { out = std::move(r); });
    loop.runUntilIdle();
    EXPECT_TRUE(out.has_value());
    if (out && *out) {
      EXPECT_EQ(read, static_cast<std::int64_t>(std::filesystem::file_size(path)));
    }
    return std::move(*out);
  }

  // Saves what a preview offers, as the screen does; the new logins' ids.
  std::vector<std::string> importAll(const PasswordsImportScreenPreview& p) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < p.toAdd.size(); ++i) {
      // Codes are keyed by the login's position in toAdd, so the index has to be looked up for
      // each row. Ids come back in the same order as long as each save succeeds, and tests rely on
      // that, taking ids[0] for Mail and ids[2] for Bank.
      auto c = p.codes.find(static_cast<std::int64_t>(i));
      auto id = importer->saveLogin(p.toAdd[i], c == p.codes.end() ? std::nullopt : std::optional(c->second));
      EXPECT_TRUE(id) << (id ? "" : id.error().logText());
      if (id) ids.push_back(*id);
    }
    for (const auto& code : p.codeOnly) EXPECT_TRUE(importer->saveCode(code));
    return ids;
  }
  // Counts items that hold a one-time code. Two logins that share a code are still one item here,
  // which is how the tests notice a second copy.
  std::int64_t codeItems() const {
    std::int64_t n = 0;
    for (const auto& [id, item] : mac.store->items()) n += item->otp() != nullptr;
    return n;
  }

  struct Watched {
    std::vector<Push> events;
    std::optional<platform::Result<void, Wait>> end;
  };
  std::shared_ptr<Watched> watch(std::vector<std::string> ids) {
    // Shared between the caller and both callbacks, because a watch that is still waiting goes on
    // writing to it after this function has returned. An empty end means the watch has not
    // finished.
    auto w = std::make_shared<Watched>();
    platform::spawn(loop, importer->watchPushes(std::move(ids), [w](const Push& p) { w->events.push_back(p); }),
                    [w](platform::Result<void, Wait> r) { w->end = r; });
    loop.runUntilIdle();
    return w;
  }
};

// Five rows that part three ways: Mail, Shop and Bank are logins, the fourth has a code but no
// password, and Lost has neither and is set aside. Mail and Bank carry the same secret, so they
// must end up with one code item between them.
const std::string appleCSV =
    "Title,URL,Username,Password,Notes,OTPAuth\n"
    "Mail,https://mail.example.com,me,pw1,,otpauth://totp/Mail:me?secret=JBFHX9CSUMMI2IFV&issuer=Mail\n"
    "Shop,https://shop.example.org,me,pw2,note,\n"
    "Bank,https://bank.example,me,pw3,,otpauth://totp/Bank:me?secret=JBFHX9CSUMMI2IFV&issuer=Bank\n"
    "Only a code,https://c.example,me,,,otpauth://totp/C:me?secret=KRSXG5CTMVRXEZLU&issuer=C\n"
    "Lost,https://l.example,me,,,\n";

// Each file is previewed with the default source, other, yet must come back with the source in its
// row. The format is thus told from the content and not from what was chosen on the screen.
TEST_F(PasswordsImportLiveTest, FixtureExportsOfEveryFormatGiveTheirPiles) {
  // Two items of different categories: the first has a password and is offered, the second is a
  // note and lands in setAside. The same JSON is zipped twice, stored (method 0) and deflated
  // (method 8), to cover both ways of reading it.
  const std::string onePUX = R"({"accounts":[{"vaults":[{"items":[
      {"categoryUuid":"001","overview":{"title":"A","url":"https://a.example"},"details":{"password":"p",
       "loginFields":[{"designation":"username","value":"me"}]}},
      {"categoryUuid":"003","overview":{"title":"Note"}}]}]}]})";
  struct Row {
    std::string name;
    platform::Bytes bytes;
    PasswordsImportScreenSource source;
    std::size_t toAdd, setAside;
  };
  auto b = [](const std::string& s) { return platform::Bytes(s.begin(), s.end()); };
  using S = PasswordsImportScreenSource;
  const std::vector<Row> rows = {
      {"apple.csv", b(appleCSV), S::applePasswords, 3, 1},
      {"safari.csv", b("Title,URL,Username,Password\nA,https://a.example,me,p\n"), S::applePasswords, 1, 0},
      {"1p.csv", b("Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\nA,a.example,me,p,,,,,\n"),
       S::onePassword, 1, 0},
      {"stored.1pux", zipArchive({{"export.data", onePUX, 0}}), S::onePassword, 1, 1},
      {"deflated.1pux", zipArchive({{"export.data", onePUX, 8}}), S::onePassword, 1, 1},
      {"bw.csv", b("type,name,login_uri,login_username,login_password\nlogin,A,https://a.example,me,p\nnote,N,,,\n"),
       S::bitwarden, 1, 1},
      {"bw.json", b(R"({"items":[{"type":1,"name":"A","login":{"uris":[{"uri":"https://a.example"}],"password":"p"}}]})"),
       S::bitwarden, 1, 0},
      {"generic.csv", b("Website,Login,Password\na.example,me,p\n"), S::other, 1, 0},
  };
  for (const auto& r : rows) {
    auto p = preview(write(r.name, r.bytes));
    ASSERT_TRUE(p) << r.name;
    EXPECT_EQ(p->source, r.source) << r.name;
    EXPECT_EQ(p->toAdd.size(), r.toAdd) << r.name;
    EXPECT_EQ(p->setAside.size(), r.setAside) << r.name;
  }
  auto apple = preview(write("apple.csv", appleCSV));
  EXPECT_EQ(apple->withCodes, 2);
  EXPECT_EQ(apple->withNotes, 1);
  // newCodeAt holds positions in toAdd whose code would be a new item. Two logins have codes, but
  // only position 0 brings a new one.
  EXPECT_EQ(apple->newCodeAt, (std::set<std::int64_t>{0}));  // Bank carries the same code as Mail
  EXPECT_EQ(apple->codeOnly.size(), 1u);
  EXPECT_EQ(apple->columns, 6);
  EXPECT_EQ(apple->setAside[0].reason, PasswordsImportScreenAside::Reason::noPassword);
}

// A refusal is either a structured reason the screen can word or, when the file can't be opened,
// the system's error as text. The second file shows what the structured kind carries: the column
// that was looked for, and the columns found on the first line that is not blank.
TEST_F(PasswordsImportLiveTest, RefusalsReachTheScreen) {
  auto encrypted = preview(write("e.json", R"({"encrypted":true,"items":[]})"));
  ASSERT_FALSE(encrypted);
  auto refusal = std::get<PasswordsImportScreenRefusal>(encrypted.error().error);
  EXPECT_EQ(refusal.kind, PasswordsImportScreenRefusal::Case::encrypted);
  EXPECT_EQ(refusal.source, PasswordsImportScreenSource::bitwarden);

  auto notExport = preview(write("n.csv", "\n\nfoo,bar\n1,2\n"), PasswordsImportScreenSource::applePasswords);
  ASSERT_FALSE(notExport);
  refusal = std::get<PasswordsImportScreenRefusal>(notExport.error().error);
  EXPECT_EQ(refusal.kind, PasswordsImportScreenRefusal::Case::notAnExport);
  EXPECT_EQ(refusal.text, "URL");
  EXPECT_EQ(refusal.columns, (std::vector<std::string>{"foo", "bar"}));

  auto missing = preview(folder / "not-there.csv");
  ASSERT_FALSE(missing);
  ASSERT_TRUE(std::holds_alternative<std::string>(missing.error().error));
  EXPECT_EQ(std::get<std::string>(missing.error().error), "generic 2") << "the open's own error";
}

// The columns of a refusal come from the first line within the first 64 KiB, read as it
// stands: a header the window cuts inside a character is not text there and gives no
// columns; one cut on a character's boundary gives the cells it holds.
TEST_F(PasswordsImportLiveTest, TheColumnsOfARefusalComeFromTheWindowAsItStands) {
  auto times = [](std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string euro = "\u20AC", eAcute = "\u00E9", face = "\U0001F600";
  struct Case {
    std::string name, text;
    std::vector<std::string> columns;
  };
  // The window is 65,536 bytes, and the lengths are picked to place its edge. Three-byte
  // characters leave 65,536 = 3 × 21,845 + 1, so one byte of the next is in. Seven bytes before
  // two-byte characters leave an odd 65,529, and one before four-byte ones leaves 3 over. With "x"
  // in front, 1 + 3 × 21,845 fills the window exactly.
  const std::vector<Case> cases{
      {"cut after 1 of 3 bytes", times(euro, 30000) + "\n1\n", {}},
      {"cut after 1 of 2 bytes", "Titles," + times(eAcute, 40000), {}},
      {"cut after 3 of 4 bytes", "a" + times(face, 20000), {}},
      {"cut on a boundary", "x" + times(euro, 30000), {"x" + times(euro, 21845)}},
      {"a bad byte before the cut", "foo,\xFF," + times("a", 70000), {}},
      {"a short header ending in a lead byte", "foo,\xE2\x82\n1,2\n", {}},
      {"line feeds first, then two cells", "\n\n\nfoo,bar\n1,2\n", {"foo", "bar"}},
      {"line feeds only", "\n\n\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // refusalOf() gets the window and not the file, so the test makes the cut itself, by bytes and
    // without regard to characters.
    const auto head = std::string_view(c.text).substr(0, 65536);
    const platform::Bytes bytes(head.begin(), head.end());
    const auto refusal =
        PasswordsImportLive::refusalOf(PasswordsImportFailure::notAnExport(PasswordsImportApp::other, "Password", 1), bytes);
    EXPECT_EQ(refusal.kind, PasswordsImportScreenRefusal::Case::notAnExport);
    EXPECT_EQ(refusal.columns, c.columns);
  }

  // And on the road from the file to the screen's words.
  struct Road {
    std::string name, text;
    std::string detail;
  };
  const std::vector<Road> roads{
      {"cut.csv", times(euro, 30000) + "\n1\n", "cut.csv has 0 columns. "},
      {"whole.csv", "x" + times(euro, 30000) + "\n1\n", "whole.csv has 1 column: "},
  };
  for (const auto& r : roads) {
    SCOPED_TRACE(r.name);
    auto read = preview(write(r.name, r.text), PasswordsImportScreenSource::applePasswords);
    ASSERT_FALSE(read);
    const auto refusal = std::get<PasswordsImportScreenRefusal>(read.error().error);
    ASSERT_EQ(refusal.kind, PasswordsImportScreenRefusal::Case::notAnExport);
    // Only the opening words are compared, since they carry the column count. A header that is not
    // text must read as 0 columns and not as one damaged name.
    EXPECT_TRUE(PasswordsImportWords::refusalDetail(refusal, r.name, 90003).starts_with(r.detail));
  }
}

// A file over the bound is refused by its own size, however large: the count the screen is
// told, the refusal and its log line all carry it, and none of the file is held to learn it.
TEST_F(PasswordsImportLiveTest, AFileOverTheBoundIsRefusedWithItsOwnSize) {
  // One byte over the bound, then 1 GiB, then 5 GiB. The last does not fit in 32 bits, so a count
  // narrowed on its way to the screen or the log would come out wrong.
  for (const std::int64_t size : {passwordsImportZipLimit + 1, std::int64_t{1} << 30, std::int64_t{5} << 30}) {
    SCOPED_TRACE(size);
    const auto path = folder / "huge.csv";
    { std::ofstream(path, std::ios::binary).put('T'); }
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));  // sparse: no room taken
    std::optional<platform::Result<PasswordsImportScreenPreview, PasswordsImportPreviewError>> out;
    std::int64_t told = -1;
    // Spawned here and not through preview(), because that helper checks the reported count only
    // when the preview succeeds and this test needs it on a refusal.
    platform::spawn(loop, importer->preview(path, PasswordsImportScreenSource::other, [&told](std::int64_t n) { told = n; }),
                    [&out](auto r) { out = std::move(r); });
    loop.runUntilIdle();
    ASSERT_TRUE(out.has_value());
    ASSERT_FALSE(*out);
    ASSERT_TRUE(std::holds_alternative<PasswordsImportScreenRefusal>(out->error().error));
    const auto refusal = std::get<PasswordsImportScreenRefusal>(out->error().error);
    EXPECT_EQ(refusal.kind, PasswordsImportScreenRefusal::Case::tooLarge);
    EXPECT_EQ(refusal.bytes, size);
    EXPECT_EQ(told, size);
    EXPECT_NE(PasswordsImportLog::refused(refusal).find("(file too large: " + std::to_string(size) + " bytes)"),
              std::string::npos);
    std::filesystem::remove(path);
  }
}

// A machine that runs out of memory part-way through an import fails the import with its
// sentence, wherever the allocation failed; the program goes on, and so does the next import.
TEST_F(PasswordsImportLiveTest, RunningOutOfMemoryFailsTheImportNotTheProgram) {
  std::string csv = "Title,URL,Username,Password\n";
  for (int i = 0; csv.size() < (2u << 20); ++i) csv += "t,s" + std::to_string(i) + ".io,u,p\n";
  const auto path = write("big.csv", csv);
  // Room for the file read whole, then less and less: the failure lands in the read, the
  // parse, the plan or the preview.
  int failed = 0;
  for (const double room : {0.5, 1.5, 3.0, 6.0, 12.0}) {
    SCOPED_TRACE(room);
    std::optional<platform::Result<PasswordsImportScreenPreview, PasswordsImportPreviewError>> out;
    platform::spawn(loop, importer->preview(path, PasswordsImportScreenSource::other, {}),
                    [&out](auto r) { out = std::move(r); });
    // Set after the spawn and just before the loop runs, relative to what is already held, so the
    // ceiling measures the preview's own use. With room 0.5 that is about 1 MiB, less than the
    // file itself.
    HeapMeter::failPast(HeapMeter::held() + static_cast<std::int64_t>(room * static_cast<double>(csv.size())));
    loop.runUntilIdle();
    // Lifted before anything is checked, because the assertions and their messages allocate as
    // well.
    HeapMeter::failNever();
    ASSERT_TRUE(out.has_value());
    if (*out) continue;  // room enough for this one
    ++failed;
    ASSERT_TRUE(std::holds_alternative<PasswordsImportScreenRefusal>(out->error().error));
    const auto refusal = std::get<PasswordsImportScreenRefusal>(out->error().error);
    EXPECT_EQ(refusal.kind, PasswordsImportScreenRefusal::Case::noMemory);
    EXPECT_EQ(PasswordsImportWords::refusalSentence(refusal), "There wasn't enough memory to read this file.");
  }
  // At least three of the five rooms must have been too small. Without this the test would also
  // pass if the ceiling had no effect.
  EXPECT_GE(failed, 3) << "the ceiling never bit";
  // The earlier failures must leave nothing behind: the same importer then reads the same file in
  // full.
  auto again = preview(path);
  ASSERT_TRUE(again);
  EXPECT_GT(again->toAdd.size(), 50'000u);
}

// Whatever its shape, an export is read, planned and previewed in a few times its size,
// the file's own bytes read included: set-aside rows and exact repeats once took six to
// twenty times it.
TEST_F(PasswordsImportLiveTest, EveryShapeOfFilePreviewsInAFewTimesItsSize) {
  constexpr std::size_t size = 2 << 20;
  auto repeated = [](std::string csv, const std::function<std::string(std::size_t)>& row) {
    for (std::size_t i = 0; csv.size() < size; ++i) csv += row(i);
    return csv;
  };
  struct Case {
    const char* shape;
    std::string text;
    std::size_t toAdd, exact, setAside;  // at least
  };
  // A host without a dot, like intranet7, gives no site, and a row that ends early reads as having
  // its later fields empty. In the repeated shapes the first row is offered and the rest are exact
  // repeats of it, although the vault is empty.
  const std::vector<Case> cases = {
      {"short logins", repeated("Title,URL,Username,Password\n", [](std::size_t i) { return "t,s" + std::to_string(i) + ".io,u,p\n"; }), 50'000, 0, 0},
      {"distinct rows without a site",
       repeated("Title,URL,Username,Password\n", [](std::size_t i) { return "t,intranet" + std::to_string(i) + ",u,p\n"; }), 0, 0, 50'000},
      {"two-byte rows without a password", repeated("Title,URL,Username,Password,Notes,OTPAuth\n", [](std::size_t) { return "u\n"; }), 0, 0, 500'000},
      {"one-byte passwords without a site", repeated("password\n", [](std::size_t) { return "p\n"; }), 0, 0, 500'000},
      {"rows of one site and user",
       repeated("Title,URL,Username,Password\n", [](std::size_t i) { return "t,a.example,me,pw" + std::to_string(i) + "\n"; }), 50'000, 0, 0},
      {"one row over and over", repeated("Title,URL,Username,Password\n", [](std::size_t) { return "t,a.example,me,pw\n"; }), 1, 100'000, 0},
      {"one 10-byte row over and over", repeated("Title,URL,Username,Password\n", [](std::size_t) { return "t,a.b,u,p\n"; }), 1, 200'000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const auto path = write("shape.csv", c.text);
    std::optional<platform::Result<PasswordsImportScreenPreview, PasswordsImportPreviewError>> out;
    HeapMeter::startPeak();
    // Taken after the file is written and while its text is still in memory, so neither counts.
    // The ratio is the highest extra memory during the preview over the file's size.
    const auto before = HeapMeter::held();
    platform::spawn(loop, importer->preview(path, PasswordsImportScreenSource::other, {}),
                    [&out](auto r) { out = std::move(r); });
    loop.runUntilIdle();
    const double times = static_cast<double>(HeapMeter::peak() - before) / static_cast<double>(c.text.size());
    ASSERT_TRUE(out.has_value() && *out);
    EXPECT_LE(times, 4.0);
    EXPECT_GE((*out)->toAdd.size(), c.toAdd);
    EXPECT_GE((*out)->exact.size(), c.exact);
    EXPECT_GE((*out)->setAside.size(), c.setAside);
  }
}

// A set-aside row keeps its draft through the preview, however compactly it is held.
TEST_F(PasswordsImportLiveTest, ARowWithoutASiteKeepsItsDraftAndExactRepeatsTheirTitles) {
  auto p = preview(write("aside.csv",
                         "Title,URL,Username,Password,Notes\n"
                         "Router,intranet,admin,secret,in the hall\n"
                         "Mail,https://mail.example.com,me,pw,\n"
                         "Mail again,https://mail.example.com,me,pw,\n"));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->setAside.size(), 1u);
  const auto aside = p->setAside[0];
  EXPECT_EQ(aside.reason, PasswordsImportScreenAside::Reason::noWebsite);
  ASSERT_TRUE(aside.draft);
  EXPECT_EQ(aside.draft->title, "Router");
  EXPECT_EQ(aside.draft->username, "admin");
  EXPECT_EQ(aside.draft->password, "secret");
  EXPECT_EQ(aside.draft->notes, "in the hall");
  EXPECT_EQ(aside.draft->source.kind, PasswordsSource::Case::imported);
  ASSERT_EQ(p->exact.size(), 1u);
  EXPECT_EQ(p->exact[0], (PasswordsImportScreenExact{"Mail again", PasswordsSiteMatch::siteTag("mail.example.com")}));
}

// Chosen as the export, anything but a regular file is refused at once with the words of
// its error (domain and code); a named pipe no one writes never holds the read.
TEST_F(PasswordsImportLiveTest, APipeSocketDeviceOrFolderIsRefusedAtOnce) {
  platform::testing::SpecialFiles special(folder / "special");
  // The numbers are POSIX error codes: 22 is an invalid argument, 6 no such device or address, and
  // 21 a directory.
  const std::map<std::string, std::string> words{
      {"a named pipe", "generic 22"}, {"a socket", "generic 6"}, {"a device", "generic 22"}, {"a folder", "generic 21"}};
  for (const auto& entry : special.entries()) {
    SCOPED_TRACE(entry.what);
    auto read = preview(entry.path);
    ASSERT_FALSE(read);
    ASSERT_TRUE(std::holds_alternative<std::string>(read.error().error));
    EXPECT_EQ(std::get<std::string>(read.error().error), words.at(entry.what));
    // Opening a pipe for reading can wait until someone opens it for writing. The right error is
    // not enough, then: this checks that the read did not get it by being released from such a
    // wait.
    EXPECT_FALSE(special.readerWasStuck()) << "the read waited on the pipe";
  }
}

// The preview offers only rows the store will keep: a row whose fields are within the
// set-aside rule but whose stored record (keys, clocks, escapes) comes out over the
// store's limit is set aside as too large, and every row offered saves.
TEST_F(PasswordsImportLiveTest, RowsTheStoreWouldRefuseAsTooLargeAreSetAsideAndTheRestAllSave) {
  struct Row {
    const char* title;
    std::string notes;
    bool offered;
  };
  // The size that counts is that of the stored record and not of the note. 2,000 plain characters
  // fit and 3,300 do not, while 1,016 are already too many when nearly all are control characters,
  // since each grows to several bytes once escaped.
  const std::vector<Row> rows{
      {"Plain", "a short note", true},
      {"Long but fits", std::string(2'000, 'n'), true},
      {"Long ASCII", std::string(3'300, 'n'), false},
      {"Control characters", "x" + std::string(1'014, '\x01') + "x", false},
  };
  std::string csv = "Title,URL,Username,Password,Notes\n";
  for (std::size_t i = 0; i < rows.size(); ++i)
    csv += std::string(rows[i].title) + ",https://site" + std::to_string(i) + ".example,me,pw,\"" + rows[i].notes + "\"\n";
  auto p = preview(write("big.csv", csv));
  ASSERT_TRUE(p);
  std::set<std::string> offered, aside;
  for (const auto& d : p->toAdd) offered.insert(d.title);
  for (const auto& a : p->setAside) {
    EXPECT_EQ(a.reason, PasswordsImportScreenAside::Reason::tooLarge) << a.label;
    aside.insert(a.label);
  }
  // Each row must be in exactly one of the two piles, so a row can neither vanish nor be both
  // offered and set aside.
  for (const auto& r : rows) {
    EXPECT_EQ(offered.count(r.title), r.offered ? 1u : 0u) << r.title;
    EXPECT_EQ(aside.count(r.title), r.offered ? 0u : 1u) << r.title;
  }
  EXPECT_EQ(importAll(*p).size(), p->toAdd.size()) << "a row the preview offered failed to save";
}

// Importing the same file twice must leave the vault as it was. The second preview offers nothing:
// the three logins are exact repeats and the code without a password is counted in codeRepeats.
TEST_F(PasswordsImportLiveTest, AReImportGivesOnlyExactRepeatsAndNoSecondCodes) {
  auto first = preview(write("apple.csv", appleCSV));
  ASSERT_TRUE(first);
  auto ids = importAll(*first);
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(codeItems(), 2);  // Mail and Bank share one code item; the code-only one is the other
  // The two logins were saved separately with equal secrets. Their ids must point to the same code
  // item, so the second save reused the first one's.
  auto mail = vault->codeIDNow(ids[0]), bank = vault->codeIDNow(ids[2]);
  ASSERT_TRUE(mail && bank);
  EXPECT_EQ(*mail, *bank);
  lines.clear();
  auto again = preview(write("apple.csv", appleCSV));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->toAdd.empty());
  EXPECT_EQ(again->exact.size(), 3u);
  // The row's address is mail.example.com, but the repeat is tagged with example.com, the site it
  // belongs to.
  EXPECT_EQ(again->exact[0], (PasswordsImportScreenExact{"Mail", PasswordsSiteMatch::siteHash("example.com")}));
  EXPECT_TRUE(again->near.empty());
  EXPECT_TRUE(again->codeOnly.empty());
  EXPECT_EQ(again->codeRepeats, 1);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "Halvo Passwords: import found 1 code-only items already here (left out, no second copy)"});
  // Saving a code the vault already has succeeds without adding an item, so a caller can't tell
  // the two outcomes apart by the result alone.
  EXPECT_TRUE(importer->saveCode(*OTPAuthURI::parse("otpauth://totp/C:me?secret=KRSXG5CTMVRXEZLU")));
  EXPECT_EQ(codeItems(), 2);
}

// Neither the path in the saved address nor the browser as its source keeps it from meeting the
// imported row. An equal password makes an exact repeat, which is left out. Another password for
// the same site and user makes a near repeat that names the login it meets.
TEST_F(PasswordsImportLiveTest, ABrowserSavedLoginMeetsItsImportedRow) {
  PasswordsLoginDraft saved;
  saved.title = "Example";
  saved.websites = {"https://example.com/login"};
  saved.username = "me";
  saved.password = "pw";
  saved.source = PasswordsSource::savedInBrowser(PasswordsBrowser::chrome);
  auto mine = vault->saveNow(saved);
  ASSERT_TRUE(mine);
  auto same = preview(write("same.csv", "Title,URL,Username,Password\nExample,https://example.com,me,pw\n"));
  EXPECT_EQ(same->exact.size(), 1u);
  EXPECT_TRUE(same->toAdd.empty());
  auto other = preview(write("other.csv", "Title,URL,Username,Password\nExample,https://example.com,me,new\n"));
  ASSERT_EQ(other->near.size(), 1u);
  EXPECT_EQ(other->near[0].existingLoginID, mine->id);
  // The near repeat carries the lengths of the two passwords: "pw" is 2 and "new" is 3.
  EXPECT_EQ(other->near[0].mineLength, 2);
  EXPECT_EQ(other->near[0].fileLength, 3);
  EXPECT_EQ(other->near[0].index, 0);
  EXPECT_EQ(other->near[0].id, "2");
}

// The lengths a near repeat shows are of characters as the user sees them: a letter and its
// combining accent, a flag or a joined emoji is one.
TEST_F(PasswordsImportLiveTest, NearRepeatLengthsCountCharacters) {
  struct Case {
    std::string mine, file;
    std::int64_t mineLength, fileLength;
  };
  // Bytes and code points would both count wrongly here. "cafe" with a combining accent is five
  // code points but 4 characters, a flag is two code points and 1 character, and the family is
  // three emoji held by two joiners and still 1.
  const std::vector<Case> cases{
      {"abc", "abcd", 3, 4},
      {"cafe\u0301", "caf\u00E9!", 4, 5},
      {"\U0001F1EB\U0001F1F7", "x\U0001F1EB\U0001F1F7", 1, 2},
      {"\U0001F469\u200D\U0001F469\u200D\U0001F467", "pw", 1, 2},
  };
  std::string csv = "Title,URL,Username,Password\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each pair gets a site of its own, so a row in the file can meet just one login, and near[i]
    // belongs to cases[i].
    const auto site = "site" + std::to_string(i) + ".example";
    PasswordsLoginDraft d;
    d.title = site;
    d.websites = {site};
    d.username = "me";
    d.password = cases[i].mine;
    ASSERT_TRUE(vault->saveNow(d));
    csv += site + ",https://" + site + ",me," + cases[i].file + "\n";
  }
  auto p = preview(write("near.csv", csv));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->near.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].mine);
    EXPECT_EQ(p->near[i].mineLength, cases[i].mineLength);
    EXPECT_EQ(p->near[i].fileLength, cases[i].fileLength);
  }
}

// Starts each test with a near repeat already imported: the vault's own login has the password
// "mine", and a second login for the same site and user has "theirs". A near repeat is also
// offered in toAdd, so importAll() saves it as a login of its own, and settling then decides which
// password the first one keeps.
class SettleTest : public PasswordsImportLiveTest {
 protected:
  std::string mine, imported;
  void SetUp() override {
    PasswordsImportLiveTest::SetUp();
    PasswordsLoginDraft d;
    d.title = "Example";
    d.websites = {"example.com"};
    d.username = "me";
    d.password = "mine";
    mine = vault->saveNow(d)->id;
    auto p = preview(write("near.csv", "Title,URL,Username,Password\nExample,https://example.com,me,theirs\n"));
    ASSERT_EQ(p->near.size(), 1u);
    imported = importAll(*p).at(0);
    // Drops the lines of the import, so the tests see only what settling logs.
    lines.clear();
  }
  // Reads a whole login, password and history included, which has to pass the owner check. One
  // allowing answer is scripted for each reading.
  PasswordsLogin opened(const std::string& id) {
    owner.script(platform::OwnerCheck::allowed());
    std::optional<PasswordsResult<PasswordsLogin>> out;
    platform::spawn(loop, vault->login(id, PasswordsUnlockReason::show("x")), [&out](auto r) { out = r; });
    loop.runUntilIdle();
    return out.value().value();
  }
};

// The vault's login keeps its password and takes the file's into History, and the imported copy
// goes to Recently deleted. No password is lost by settling, whichever side is kept.
TEST_F(SettleTest, KeepingMinePutsTheFilesPasswordInHistory) {
  ASSERT_TRUE(importer->settleNearRepeat(mine, imported, true));
  auto l = opened(mine);
  EXPECT_EQ(l.password, "mine");
  ASSERT_EQ(l.history.size(), 1u);
  EXPECT_EQ(l.history[0].password, "theirs");
  EXPECT_TRUE(opened(imported).trashedAt);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Halvo Passwords: near repeat settled (kept mine; the other password in History, the "
                      "imported copy in Recently deleted)"),
            lines.end());
  // Settling again writes nothing to the login: the file's password stands in History.
  ASSERT_TRUE(vault->restoreNow(imported));
  // The copy has just been restored, so the second settling has something to move again. The
  // generation must grow for that move, while History stays at one entry because "theirs" is
  // already in it.
  auto generation = mac.store->generation();
  ASSERT_TRUE(importer->settleNearRepeat(mine, imported, true));
  EXPECT_EQ(opened(mine).history.size(), 1u);
  EXPECT_GT(mac.store->generation(), generation);  // only the move to Recently deleted
}

// The file's password already in History in another normal form is known: keeping mine
// writes nothing more to the login.
TEST_F(SettleTest, AFilePasswordKnownInAnotherNormalFormIsNotKeptTwice) {
  PasswordsLoginDraft d;
  d.title = "Example";
  d.websites = {"example.com"};
  d.username = "me";
  // The two updates put the composed form of the word into History, with one code point for the
  // accented letter. The file below spells it as a plain letter and a combining accent, so a
  // comparison by bytes would take it for a new password and History would grow to two.
  d.password = "caf\u00e9";
  ASSERT_TRUE(vault->updateNow(mine, d));
  d.password = "mine";
  ASSERT_TRUE(vault->updateNow(mine, d));
  ASSERT_EQ(opened(mine).history.size(), 1u);
  auto p = preview(write("near2.csv", "Title,URL,Username,Password\nExample,https://example.com,me,cafe\u0301\n"));
  ASSERT_TRUE(p);
  ASSERT_FALSE(p->near.empty());
  const auto second = importAll(*p).at(0);
  ASSERT_TRUE(importer->settleNearRepeat(mine, second, true));
  const auto l = opened(mine);
  EXPECT_EQ(l.password, "mine");
  EXPECT_EQ(l.history.size(), 1u) << "the same password went into History twice";
}

// The vault's login keeps its id and takes the file's password, and its old one moves to History.
// The imported login itself does not replace it.
TEST_F(SettleTest, KeepingTheFilesMovesMineToHistory) {
  ASSERT_TRUE(importer->settleNearRepeat(mine, imported, false));
  EXPECT_TRUE(lines.back().starts_with("Halvo Passwords: near repeat settled (kept the file's;"));
  auto l = opened(mine);
  EXPECT_EQ(l.password, "theirs");
  ASSERT_EQ(l.history.size(), 1u);
  EXPECT_EQ(l.history[0].password, "mine");
}

// Settling must refuse before it touches either login. If the copy were trashed first, both would
// be in Recently deleted and the file's password would be out of the user's list. An id that is
// not in the vault gets the same notFound.
TEST_F(SettleTest, AVaultLoginInRecentlyDeletedIsRefusedAndTheCopyStays) {
  ASSERT_TRUE(vault->trashNow(mine));
  auto r = importer->settleNearRepeat(mine, imported, true);
  EXPECT_EQ(r.error(), PasswordsWriteError::notFound());
  EXPECT_TRUE(mac.loggedContaining("Halvo Codes: settle a near repeat refused ("));
  EXPECT_TRUE(mac.loggedContaining("; in Recently deleted)"));
  EXPECT_FALSE(opened(imported).trashedAt);
  EXPECT_EQ(importer->settleNearRepeat("zz", imported, true).error(), PasswordsWriteError::notFound());
}

// A watch first reports how many of its logins are pushed, then waits for the rest and finishes.
// An id that is not hex matches nothing, so the first watch has nothing to wait for and ends
// without the clock moving.
TEST_F(PasswordsImportLiveTest, ThePushWatch) {
  auto none = watch({"not hex"});
  ASSERT_TRUE(none->end && *none->end);
  EXPECT_EQ(none->events, (std::vector<Push>{{Push::Case::pushed, 0, 0, 0}, {Push::Case::finished, 0, 1, 200}}));

  auto ids = importAll(*preview(write("apple.csv", appleCSV)));
  auto w = watch(ids);
  // One poke for each watch, the one with nothing to push included.
  EXPECT_EQ(engine->pokes, 2);
  EXPECT_EQ(w->events, (std::vector<Push>{{Push::Case::pushed, 0, 0, 0}}));
  SyncServerDouble server(clock);
  // The engine here only counts, so the test carries the logins to the server itself. The watch
  // notices after the clock moves 250 ms, reports all 3 as pushed and then finishes.
  sync(mac, server);
  clock.advance(250ms);
  loop.runUntilIdle();
  ASSERT_TRUE(w->end);
  EXPECT_TRUE(*w->end);
  EXPECT_EQ(w->events.back(), (Push{Push::Case::finished, 0, 1, 200}));
  EXPECT_EQ(w->events.at(1), (Push{Push::Case::pushed, 3, 0, 0}));
}

// The three ways a watch ends without success. Stalled takes time, while paused and no engine are
// known at the start and end the watch without the clock being advanced.
TEST_F(PasswordsImportLiveTest, ThePushWatchGivesUp) {
  auto ids = importAll(*preview(write("apple.csv", appleCSV)));
  auto stalled = watch(ids);
  clock.advance(120s);
  loop.runUntilIdle();
  // At exactly 120 s without progress the watch still waits. The limit has to be passed, and the
  // 250 ms that follow do that.
  EXPECT_FALSE(stalled->end);
  clock.advance(250ms);
  loop.runUntilIdle();
  ASSERT_TRUE(stalled->end);
  EXPECT_EQ(*stalled->end, std::unexpected(Wait{Wait::Case::stalled, 120}));
  EXPECT_EQ(Wait({Wait::Case::stalled, 120}).description(), "no sync progress in 120 s");

  ASSERT_TRUE(mac.store->setLoginSyncPaused(true));
  auto paused = watch(ids);
  ASSERT_TRUE(paused->end);
  EXPECT_EQ(*paused->end, std::unexpected(Wait{Wait::Case::paused, 0}));
  // The count of pushed logins is reported even when sync is paused, so the screen has a first
  // figure before the watch ends.
  EXPECT_EQ(paused->events.size(), 1u);

  haveEngine = false;
  auto noSync = watch(ids);
  ASSERT_TRUE(noSync->end);
  EXPECT_EQ(*noSync->end, std::unexpected(Wait{Wait::Case::noSync, 0}));
}

}  // namespace
}  // namespace halvo::testing

namespace halvo::testing {
namespace {

// The seams name no engine here, so the watch falls back to currentCodesSync(). With nothing
// running it must end in an error and not crash; with a running sync it uses that one's engine
// and, having no logins to wait for, succeeds.
TEST_F(PasswordsImportLiveTest, WithoutAnEngineOfItsOwnTheWatchAsksTheCodesStartUp) {
  auto plain = std::make_shared<PasswordsImportLive>(mac.store, vault, loop,
                                                     PasswordsImportLive::Seams{{}, {}, {}, &loop, 5000});
  std::optional<platform::Result<void, Wait>> end;
  auto sync = std::make_shared<VaultCodesSync>();
  sync->engine = engine;
  for (auto running : {std::shared_ptr<VaultCodesSync>(), sync}) {
    currentCodesSync() = running;
    end.reset();
    platform::spawn(loop, plain->watchPushes({}, [](const Push&) {}), [&end](platform::Result<void, Wait> r) { end = r; });
    loop.runUntilIdle();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->has_value(), running != nullptr);
  }
  // currentCodesSync() outlives the test, so it is cleared to keep this engine from leaking into
  // others. The single poke counted below comes from the second round, as the first had no engine
  // to poke.
  currentCodesSync().reset();
  EXPECT_EQ(engine->pokes, 1);
}

// Thousands of logins saved under a memory ceiling, with no turn of the loop between them:
// the row that runs out fails with its failure instead of throwing, once memory is back the
// next row is saved, and every row saved before is in the file a reopen reads.
TEST_F(PasswordsImportLiveTest, ALoginThatRunsOutOfMemoryFailsAloneAndTheSavedOnesStay) {
  // Built before the ceiling is set, so the memory for the drafts does not count against it. The
  // last of the 3001 is kept out of the loop and saved once memory is back.
  std::vector<PasswordsLoginDraft> drafts;
  for (int i = 0; i < 3001; ++i) {
    PasswordsLoginDraft d;
    d.title = "Site " + std::to_string(i);
    d.username = "someone@example.com";
    d.password = "a password of some length " + std::to_string(i);
    d.websites = {"https://site" + std::to_string(i) + ".example"};
    drafts.push_back(std::move(d));
  }
  std::vector<std::string> saved;
  // Reserved in advance, so that noting an id does not have to grow the list under the ceiling and
  // fail outside the save being tested.
  saved.reserve(drafts.size());
  std::optional<PasswordsWriteError> failure;
  bool threw = false;
  HeapMeter::failPast(HeapMeter::held() + (4 << 20));
  for (std::size_t i = 0; i + 1 < drafts.size(); ++i) {
    // An exception is caught here and not left to the test runner, so that the ceiling is lifted
    // below before anything is reported.
    try {
      auto id = importer->saveLogin(std::move(drafts[i]), std::nullopt);
      if (!id) {
        failure = id.error();
        break;
      }
      saved.push_back(std::move(*id));
    } catch (...) {
      threw = true;
      break;
    }
  }
  HeapMeter::failNever();
  EXPECT_FALSE(threw) << "after " << saved.size() << " logins";
  ASSERT_TRUE(failure) << "the ceiling never bit";
  EXPECT_EQ(failure->kind, PasswordsWriteError::Case::storeFailed);
  ASSERT_FALSE(saved.empty());

  auto next = importer->saveLogin(std::move(drafts.back()), std::nullopt);
  ASSERT_TRUE(next) << next.error().logText();
  saved.push_back(*next);
  // Lets pending work finish before the store is replaced. The new store then has only the file to
  // read from, so the ids found below were truly written.
  loop.runUntilIdle();
  makeStore(mac);
  load(mac);
  ASSERT_TRUE(mac.store->status().is(VaultStoreStatus::Case::ready));
  std::size_t missing = 0;
  for (const auto& id : saved) missing += !mac.store->item(*dataFromHex(id));
  EXPECT_EQ(missing, 0u) << "of " << saved.size() << " saved";
}

// A login saved after many others with its allocations failing at every point in turn: its
// answer (saved, or the store's failure) is what a reopen of the file holds, a retry after
// a failure makes no second copy, and the next login is saved. Each point starts from the
// same file, reopened, and the same run of saves before it, so each fails the same save.
TEST_F(PasswordsImportLiveTest, ALoginThatRunsOutOfMemoryAnywhereAnswersWhatTheFileHolds) {
  auto draftOf = [](const std::string& name) {
    PasswordsLoginDraft d;
    d.title = name;
    d.username = "someone@example.com";
    d.password = "a password of some length for " + name;
    d.websites = {"https://" + name + ".example"};
    return d;
  };
  // A multiset, so that a login stored twice shows up as two equal titles and not as one. Logins
  // in Recently deleted are left out.
  auto loginTitles = [](const VaultStore& store) {
    std::multiset<std::string> out;
    for (const auto& [id, item] : store.items()) {
      if (const auto* login = item->login(); login && !login->trashedAt) out.insert(login->title);
    }
    return out;
  };
  // Asks the store to report when its saves are settled and runs the loop until it does. The file
  // may be read or copied only after this.
  auto settle = [&] {
    bool settled = false;
    mac.store->settleSaves([&](const std::optional<std::string>&) { settled = true; });
    loop.runUntilIdle();
    EXPECT_TRUE(settled);
  };
  // Opens a second store with the same keys and folder and compares what it loads. Asking
  // mac.store would not do, since its memory could differ from the file, and that difference is
  // what this test is looking for.
  auto expectTheFileHolds = [&](const std::multiset<std::string>& expected) {
    settle();
    StoreMac again;
    again.keys = mac.keys;
    again.folder = mac.folder;
    makeStore(again);
    load(again);
    ASSERT_TRUE(again.store->status().is(VaultStoreStatus::Case::ready));
    EXPECT_EQ(loginTitles(*again.store), expected);
    // The second store is let go, and the loop run, before the caller writes to the folder again
    // or replaces it.
    again.store.reset();
    loop.runUntilIdle();
  };

  constexpr int kStoredLogins = 200;  // in the file, from the import's first rows
  constexpr int kRunSaves = 10;       // saved just before, with no turn of the loop between
  for (int i = 0; i < kStoredLogins; ++i) ASSERT_TRUE(importer->saveLogin(draftOf("site" + std::to_string(i)), std::nullopt));
  settle();
  // Copied once the 200 saves have settled. Each point starts from this copy, so what an earlier
  // one left in the file can't change where the next one fails.
  const auto snapshot = freshFolder();
  std::filesystem::copy(mac.folder, snapshot, std::filesystem::copy_options::recursive);
  std::multiset<std::string> titles;  // of the logins acknowledged
  auto reopenAndRun = [&] {
    // The importer, vault and gate go before the store they use, and the store before its folder
    // is deleted. Pending work gets a turn of the loop in between, while the old files are still
    // there.
    importer.reset();
    vault.reset();
    gate.reset();
    mac.store.reset();
    loop.runUntilIdle();
    std::filesystem::remove_all(mac.folder);
    std::filesystem::copy(snapshot, mac.folder, std::filesystem::copy_options::recursive);
    makeStore(mac);
    load(mac);
    ASSERT_TRUE(mac.store->status().is(VaultStoreStatus::Case::ready));
    makeImporter();
    // Taken from the reopened store, so the titles start again from the file. The ten saves that
    // follow are added by hand as they are acknowledged.
    titles = loginTitles(*mac.store);
    for (int i = 0; i < kRunSaves; ++i) {
      auto name = "run" + std::to_string(i);
      ASSERT_TRUE(importer->saveLogin(draftOf(name), std::nullopt));
      titles.insert(name);
    }
  };
  reopenAndRun();

  const std::string name = "failing";
  // Made ahead of the measured call, so the allocations that fail belong to the save and not to
  // building its draft. The save moves the draft away, so it is made anew at the end of each
  // point.
  std::optional<PasswordsLoginDraft> draft = draftOf(name);
  std::optional<PasswordsWriteResult<std::string>> answer;
  auto points = failEachAllocationInTurn(
      [&] {
        answer.reset();
        answer = importer->saveLogin(std::move(*draft), std::nullopt);
      },
      [&](const AllocationFailurePoint& point) {
        SCOPED_TRACE("allocations failing from the " + std::to_string(point.k) + "th");
        EXPECT_FALSE(point.threw) << "the save threw instead of answering";
        ASSERT_TRUE(answer.has_value());
        // A save may succeed although an allocation failed, if the store got by without it. Such
        // an answer is binding: the item must be there now and its title in the file afterwards.
        // An error is accepted only when an allocation did fail.
        if (*answer) {
          EXPECT_TRUE(mac.store->item(*dataFromHex(**answer)));
          titles.insert(name);
        } else {
          EXPECT_TRUE(point.failed);
          EXPECT_EQ(answer->error().kind, PasswordsWriteError::Case::storeFailed) << answer->error().logText();
        }
        // Checked before the retry. A failed save that had still left its record in the file would
        // otherwise be hidden by the retry, which adds the same title.
        expectTheFileHolds(titles);
        if (!*answer) {
          // The retry the screen offers: one login, not two.
          auto retried = importer->saveLogin(draftOf(name), std::nullopt);
          ASSERT_TRUE(retried) << retried.error().logText();
          titles.insert(name);
          EXPECT_EQ(loginTitles(*mac.store).count(name), 1u);
        }
        // The next login goes through.
        ASSERT_TRUE(importer->saveLogin(draftOf("next"), std::nullopt));
        titles.insert("next");
        expectTheFileHolds(titles);
        reopenAndRun();
        draft = draftOf(name);
      },
      FailingThreads::thisOne);
  // Guards against a sweep that ends at once: with only a few points tried, the checks above would
  // have proved little.
  EXPECT_GT(points, 20);
}

}  // namespace
}  // namespace halvo::testing
