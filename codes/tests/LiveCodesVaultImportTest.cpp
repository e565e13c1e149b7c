/*
 * Tests how the live vault takes codes in and gives them out. An import has two steps: readImport
 * turns text, an image or a file into a preview whose entries each have a status, while the vault
 * keeps the codes that may be added; addImport then takes that preview with the chosen entry ids.
 * Handing an earlier preview back to readImport continues it, which is how scans build up. The
 * export tests bend stored rows or hold the queue, then open the exported bytes to see what went
 * in. Log lines are checked along with the results.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "codes/CodesImport.hpp"
#include "codes/HalvoBackup.hpp"
#include "codes/tests/LiveCodesVaultFixture.hpp"
#include "codes/tests/ProtobufWriter.hpp"
#include "platform/crypto/Aead.hpp"
#include "platform/crypto/Kdf.hpp"
#include "platform/tests/SpecialFiles.hpp"

namespace halvo::testing {
namespace {

using K = CodesFailure::Kind;
using S = CodesImportPreview::Entry::Status::Kind;
using O = CodesImportPreview::Origin;

// A fixture that does not open gives no rows, and its part of the image then stays white.
std::vector<std::string> qrModules(const std::string& name) {
  std::ifstream in(std::string(HALVO_TEST_DATA_DIR) + "/" + name);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

// A white image with the fixture QR codes drawn side by side, 4 pixels per module.
GrayImage qrImage(const std::vector<std::string>& names) {
  // Each code has a tile 320 pixels square. It starts 40 pixels in, which leaves a white margin of
  // 10 modules at the top and left, so a code may be at most 70 modules wide before it leaves its
  // tile.
  GrayImage image{320 * static_cast<int>(names.size()), 320,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(320 * names.size() * 320), 255)};
  for (std::size_t n = 0; n < names.size(); ++n) {
    auto rows = qrModules(names[n]);
    // A module takes two characters of a row, so only the even ones are looked at: character 6 is
    // module 3.
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c * 2 < rows[r].size(); ++c)
        if (rows[r][c * 2] == '#')
          for (int dy = 0; dy < 4; ++dy)
            for (int dx = 0; dx < 4; ++dx) {
              // For the second image (n = 1) and module 3, x runs from 320 + 40 + 12 = 372 to 375.
              auto x = static_cast<int>(320 * n) + 40 + static_cast<int>(c) * 4 + dx;
              auto y = 40 + static_cast<int>(r) * 4 + dy;
              image.pixels[static_cast<std::size_t>(y * image.width + x)] = 0;
            }
  }
  return image;
}

// The index counts from 0, while previews number the parts from 1. The last argument is the same
// in each call, and parts made with an equal size join into one export.
std::string googlePart(int index, int size, const std::string& secret, const std::string& label) {
  return googleLink(googlePayload({googleCode(platform::bytesOf(secret), label, "")}, size, index, 4242));
}

class LiveCodesVaultImportTest : public LiveCodesVaultTest {
 protected:
  void SetUp() override { readyVault(); }

  // With pending given, the read carries on from that preview; without it a new preview starts.
  CodesVault::Result<CodesImportPreview> readText(const std::string& text,
                                                  std::optional<CodesImportPreview> pending = std::nullopt) {
    return run(vault->readImport(CodesImportSource::ofText(text), std::move(pending)));
  }

  // The files sit beside the Mac's folder, not in it, so they are removed here.
  ~LiveCodesVaultImportTest() override {
    // The overload with an error code does not throw, as a destructor must not; a file that is
    // already gone does not matter.
    std::error_code ignored;
    for (const auto& path : made) std::filesystem::remove(path, ignored);
  }

  // The folder's own name goes in front, which keeps files from different folders apart in the
  // shared parent. The given name stays at the end, so its extension is what the reader sees.
  std::filesystem::path file(const std::string& name, std::string_view contents) {
    auto path = mac.folder.parent_path() / (mac.folder.filename().string() + "-" + name);
    // The stream is a temporary, so it is flushed and closed by the end of this statement, before
    // anyone reads the path.
    std::ofstream(path, std::ios::binary) << contents;
    made.push_back(path);
    return path;
  }
  std::vector<std::filesystem::path> made;

  CodesVault::Result<CodesImportPreview> readFile(const std::filesystem::path& path,
                                                  std::optional<std::string> password = std::nullopt) {
    return run(vault->readImport(CodesImportSource::ofFile(path, std::move(password)), std::nullopt));
  }

  // Holds the progress of the latest add only, since add() clears it first; a test can therefore
  // compare the whole list.
  std::vector<CodesImportProgress> stages;
  CodesVault::Result<CodesImportOutcome> add(const CodesImportPreview& preview, std::set<std::string> chosen) {
    stages.clear();
    return run(vault->addImport(preview, std::move(chosen), [this](const CodesImportProgress& p) { stages.push_back(p); }));
  }

  // Keeps the order of the entries, so one comparison checks their number, order and status.
  static std::vector<S> statuses(const CodesImportPreview& preview) {
    std::vector<S> out;
    for (const auto& e : preview.entries) out.push_back(e.status.kind);
    return out;
  }
  // Takes in duplicates and unsupported entries as well. Choosing them is allowed; the vault adds
  // only those it kept a code for.
  static std::set<std::string> allIds(const CodesImportPreview& preview) {
    std::set<std::string> ids;
    for (const auto& e : preview.entries) ids.insert(e.id);
    return ids;
  }
};

// The found pane words a code's settings from the entry, so the reader must carry them.
TEST_F(LiveCodesVaultImportTest, AnEntryCarriesTheDigitsAndPeriodItsLinkGives) {
  struct Case {
    std::string link;
    std::int64_t digits, period;
  };
  // The second link names neither setting, so the reader has to fill in 6 digits and 30 seconds
  // itself.
  const std::vector<Case> cases{
      {"otpauth://totp/Example:ann?secret=JBFHX9CSUMMI2IFV&digits=8&period=60", 8, 60},
      {"otpauth://totp/Example:ann?secret=JBFHX9CSUMMI2IFV", 6, 30},
  };
  for (const auto& c : cases) {
    auto read = readText(c.link);
    ASSERT_TRUE(read) << read.error().logLine();
    ASSERT_EQ(read->entries.size(), 1u) << c.link;
    EXPECT_EQ(read->entries[0].digits, c.digits) << c.link;
    EXPECT_EQ(read->entries[0].period, c.period) << c.link;
  }
}

TEST_F(LiveCodesVaultImportTest, AGoogleExportShownPartByPartIsGatheredAcrossScans) {
  const auto one = googlePart(0, 3, "11111111111111111111", "One");
  // A separate assembler reads the same part to learn its batch tag, which the vault's log line
  // must contain. The vault's own parts are not touched by it.
  GoogleMigrationAssembler probe;
  auto waiting = std::get<GoogleMigrationAssembler::Waiting>(*CodesImport::readText(one, OTPOrigin::qrScreen, probe));

  auto first = readText(one);
  ASSERT_TRUE(first) << first.error().logLine();
  // Until the set is whole the preview shows no entries, only which parts are in. The codes wait
  // inside the vault, which hasGoogleParts() reports.
  EXPECT_TRUE(first->entries.empty());
  EXPECT_EQ(first->origin, O::google);
  EXPECT_EQ(first->batch, (CodesImportPreview::Batch{{1}, 3}));
  EXPECT_TRUE(vaultLogged("Halvo Codes: import read (0 codes, 0 skipped, parts 1 of 3 in, batch " +
                          waiting.batchTag + ")"));
  EXPECT_TRUE(vault->hasGoogleParts());

  // Each scan hands over the preview before it, and the part numbers grow from {1} to {1, 2}.
  auto second = readText(googlePart(1, 3, "22222222222222222222", "Two"), *first);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->batch, (CodesImportPreview::Batch{{1, 2}, 3}));
  auto third = readText(googlePart(2, 3, "33333333333333333333", "Three"), *second);
  ASSERT_TRUE(third) << third.error().logLine();
  // The third part completes the set: the batch goes away, the three codes appear together and the
  // vault lets go of the parts.
  EXPECT_FALSE(third->batch);
  EXPECT_EQ(third->origin, O::google);
  EXPECT_EQ(statuses(*third), (std::vector<S>{S::newCode, S::newCode, S::newCode}));
  EXPECT_EQ(vault->previewed().size(), 3u);
  EXPECT_EQ(vault->previewOrigin(), OTPOrigin::google);
  EXPECT_FALSE(vault->hasGoogleParts());
}

TEST_F(LiveCodesVaultImportTest, AScreenTextOfTwoFilledLinesIsAListAndOneFilledLineIsOneCode) {
  // Two filled lines make the text a list of links, and its codes get the origin of a link.
  auto list = readText(link("GitHub") + "\n" + link("GitLab", "JBFHX9CSUMMI2IFV"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->origin, O::links);
  EXPECT_EQ(list->entries.size(), 2u);
  EXPECT_EQ(vault->previewOrigin(), OTPOrigin::otpauth);

  // Lines of only spaces or tabs are not counted, so one filled line is left and the text is taken
  // as a QR code read from the screen.
  auto one = readText("\n  \n" + link("GitHub") + "\n \t\n");
  ASSERT_TRUE(one) << one.error().logLine();
  EXPECT_EQ(one->origin, O::qrCode);
  EXPECT_EQ(one->entries.size(), 1u);
  EXPECT_EQ(vault->previewOrigin(), OTPOrigin::qrScreen);
}

TEST_F(LiveCodesVaultImportTest, ScreenTextsThatAreNoCodesSayWhatTheyAre) {
  struct Case {
    std::string text;
    CodesFailure failure;
  };
  // The failure depends on what the text looks like: blank text and a web address are told apart,
  // text that is too long carries its length, and a Google link whose data cannot be decoded is a
  // damaged import, not a text without a code.
  const Case cases[] = {
      {"   ", CodesFailure::notACode(CodesFailure::NotACode::pastedText)},
      {"https://example.com/login", CodesFailure::notACode(CodesFailure::NotACode::pastedWebPage)},
      {std::string(5000, 'a'), CodesFailure::textTooLong(5000)},
      {"otpauth-migration://offline?data=%%%", CodesFailure::damagedImport("Google Authenticator export", "unreadable google")},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the comparison below proves that a refusal logs one line and no
    // more.
    vaultLines.clear();
    auto read = readText(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.failure) << c.text;
    EXPECT_EQ(vaultLines, std::vector<std::string>{c.failure.logLine()}) << c.text;
  }
}

TEST_F(LiveCodesVaultImportTest, EntriesAreNewDuplicateOrDifferentKeyAgainstTheLiveCodes) {
  addLink(link("GitHub"));
  // A code in the trash must not count as held, so the same link further down has to come out as
  // new.
  auto trashed = addLink(link("Trashed", "MZXW6YTBOI"));
  ASSERT_TRUE(vault->trash(trashed));
  const std::string text = link("GitHub") + "\n" +                       // equal key: duplicate
                           link("GitHub", "JBFHX9CSUMMI2IFV") + "\n" +     // same label, other key
                           link("Trashed", "MZXW6YTBOI") + "\n" +          // only in the trash: new
                           link("Twice", "KRUGS4ZANFZSA5DIMUQHI53JMNSQ") + "\n" +
                           link("Twice", "KRUGS4ZANFZSA5DIMUQHI53JMNSQ") + "\n" +
                           "otpauth://totp/%20%20:solo?secret=ONSWG4TFOQ&issuer=%20%20\n" +
                           "otpauth://motp/Odd:me?secret=ONSWG4TFOQ\n" + "not a link";
  auto read = readText(text);
  ASSERT_TRUE(read) << read.error().logLine();
  // The second Twice is a duplicate although the vault holds neither, so entries are compared with
  // the ones before them in the text as well as with the vault.
  EXPECT_EQ(statuses(*read), (std::vector<S>{S::duplicate, S::differentKey, S::newCode, S::newCode, S::duplicate,
                                             S::newCode, S::unsupported, S::unsupported}));
  // The issuer is only spaces, in the label and in the parameter. The account name moves up to
  // take its place, and the account is left empty.
  EXPECT_EQ(read->entries[5].issuer, "solo");
  EXPECT_EQ(read->entries[5].account, "");
  // A link of an unsupported type gives that type as its reason; a line that is no link at all
  // gets general words.
  EXPECT_EQ(read->entries[6].status.reason, "mOTP");
  EXPECT_EQ(read->entries[7].status.reason, "a damaged entry");
  EXPECT_EQ(read->entries[0].id.size(), 36u);
  EXPECT_NE(read->entries[0].id, read->entries[1].id);
  // Only codes that may be added are kept behind the preview.
  EXPECT_EQ(vault->previewed().size(), 4u);
  // Entry 0 repeats a code in the vault and entry 4 repeats entry 3, so neither has a code kept.
  // The four that do are entries 1, 2, 3 and 5.
  EXPECT_FALSE(vault->previewed().contains(read->entries[0].id));
  EXPECT_FALSE(vault->previewed().contains(read->entries[4].id));
  // Duplicates count as codes here and only the unsupported entries as skipped: 6 + 2 makes the 8
  // lines.
  EXPECT_TRUE(vaultLogged("Halvo Codes: import read (6 codes, 2 skipped)"));
}

TEST_F(LiveCodesVaultImportTest, AnImageReadAgainAsAContinuationIsAllDuplicates) {
  // One image may hold several codes, and each becomes an entry of its own.
  auto first = run(vault->readImport(CodesImportSource::ofImage(qrImage({"qr-left.txt", "qr-right.txt"})), std::nullopt));
  ASSERT_TRUE(first) << first.error().logLine();
  EXPECT_EQ(first->origin, O::qrCode);
  EXPECT_EQ(statuses(*first), (std::vector<S>{S::newCode, S::newCode}));
  EXPECT_EQ(first->entries[0].issuer, "Left");

  auto again = run(vault->readImport(CodesImportSource::ofImage(qrImage({"qr-left.txt", "qr-right.txt"})), *first));
  ASSERT_TRUE(again);
  // The earlier entries keep their places and stay new. The two read again are put after them as
  // duplicates, so the vault still keeps two codes, not four.
  EXPECT_EQ(statuses(*again), (std::vector<S>{S::newCode, S::newCode, S::duplicate, S::duplicate}));
  EXPECT_EQ(again->entries[0], first->entries[0]);
  EXPECT_EQ(vault->previewed().size(), 2u);
  EXPECT_EQ(vault->previewOrigin(), OTPOrigin::qrImage);
}

TEST_F(LiveCodesVaultImportTest, ImagesWithoutCodesOrWithAWebAddressFailAsAWhole) {
  // A plain white image can be read but has no code in it, which is a different failure from an
  // image with no pixels.
  GrayImage blank{200, 200, std::vector<std::uint8_t>(200 * 200, 255)};
  auto none = run(vault->readImport(CodesImportSource::ofImage(blank), std::nullopt));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), CodesFailure::qrNotFound(CodesFailure::Picture::image));
  EXPECT_TRUE(vaultLogged(none.error().logLine()));
  // An image that will not decode is the image's fault, not a window's.
  auto unreadable = run(vault->readImport(CodesImportSource::ofImage(GrayImage{}), std::nullopt));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, K::imageUnreadable);

  // One web address refuses the whole image: the good code on the left is not kept either.
  auto web = run(vault->readImport(CodesImportSource::ofImage(qrImage({"qr-left.txt", "qr-web.txt"})), std::nullopt));
  ASSERT_FALSE(web);
  EXPECT_EQ(web.error(), CodesFailure::notACode(CodesFailure::NotACode::webLink));
  EXPECT_TRUE(vault->previewed().empty());
}

TEST_F(LiveCodesVaultImportTest, FilesAreReadWithTheirOwnSentencesForEveryRefusal) {
  auto missing = readFile(mac.folder / "no-such-file.txt");
  ASSERT_FALSE(missing);
  // On Linux errno 2 is ENOENT. The failure carries the number, which the log line then shows.
  EXPECT_EQ(missing.error(), CodesFailure::fileUnreadable("errno 2"));
  EXPECT_TRUE(vaultLogged(missing.error().logLine()));

  // The extension is in capitals on disk and in small letters in the failure. The text is valid
  // JSON but matches no known export.
  auto unknown = readFile(file("codes.JSON", "{\"something\": 1}"));
  EXPECT_EQ(unknown.error(), CodesFailure::unsupportedFile("json"));

  // One link more than an import may hold. The failure carries the limit, 5000, and not the 5001
  // found.
  std::string many;
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 5001; ++i) many += link("C" + std::to_string(i)) + "\n";
#pragma GCC diagnostic pop
  EXPECT_EQ(readFile(file("many.txt", many)).error(), CodesFailure::importTooManyCodes(5000));

  // The version alone decides here: the header and the database are empty, yet the answer is a
  // newer export and not a damaged one.
  EXPECT_EQ(readFile(file("aegis.json", R"({"version": 2, "header": {}, "db": {}})")).error(),
            CodesFailure::newerExport("Aegis backup"));
  // Here the version is a known one, but db is a string where an open backup has an object, and
  // the file is taken as encrypted.
  EXPECT_EQ(readFile(file("locked.json", R"({"version": 1, "header": {"slots": []}, "db": "c2VhbGVk"})")).error(),
            CodesFailure::of(K::encryptedAegis));

  // One byte over the limit; unlike the limit on codes, this failure carries the actual size.
  auto big = file("big.txt", std::string(CodesImport::maxFileBytes + 1, 'a'));
  EXPECT_EQ(readFile(big).error(), CodesFailure::fileTooLarge(static_cast<std::int64_t>(CodesImport::maxFileBytes + 1)));

  OTPCode code = *OTPCode::make(OTPKind::totp, *platform::fromHex("3132333435363738393031323334353637383930"),
                                OTPAlgorithm::sha1, 6, 30, std::nullopt, "Backup", "me", "");
  auto backup = HalvoBackup::write({{code, std::nullopt}}, CodesTime{}, "correct horse battery", 1000);
  ASSERT_TRUE(backup);
  auto backupFile = file("codes.halvocodes", platform::stringOf(*backup));
  // The same file gives three answers: without a password it asks for one, with a wrong one it
  // says so, and with the right one it gives a preview.
  EXPECT_EQ(readFile(backupFile).error(), CodesFailure::needsPassword(CodesFailure::Backup::halvo));
  EXPECT_EQ(readFile(backupFile, "wrong horse battery").error(), CodesFailure::wrongPassword(CodesFailure::Backup::halvo));
  auto opened = readFile(backupFile, "correct horse battery");
  ASSERT_TRUE(opened) << opened.error().logLine();
  EXPECT_EQ(opened->origin, O::halvoBackup);
  EXPECT_EQ(statuses(*opened), std::vector<S>{S::newCode});
}

// Chosen as the file to import, anything but a regular file is refused at once with the
// sentence of a file that would not open; a named pipe no one writes never holds the read.
TEST_F(LiveCodesVaultImportTest, APipeSocketDeviceOrFolderIsRefusedAtOnce) {
  platform::testing::SpecialFiles special(mac.folder.parent_path() / (mac.folder.filename().string() + "-special"));
  for (const auto& entry : special.entries()) {
    SCOPED_TRACE(entry.what);
    auto read = readFile(entry.path);
    ASSERT_FALSE(read);
    // Only the sentences are compared, because the detail differs between kinds of file. The
    // detail does not show in the sentence, so an empty one will do here.
    EXPECT_EQ(read.error().message(), CodesFailure::fileUnreadable("").message());
    // A folder's why is the system's own refusal to read one.
    if (entry.what == std::string_view("a folder")) {
      EXPECT_EQ(read.error(), CodesFailure::fileUnreadable("errno " + std::to_string(EISDIR)));
    }
    EXPECT_FALSE(special.readerWasStuck()) << "the read waited on the pipe";
  }
}

TEST_F(LiveCodesVaultImportTest, AFileOfOnlySkippedEntriesIsAPreviewAndAnEmptyOneFails) {
  // Nothing here can be added, yet the read succeeds, because the entries carry the reasons they
  // were skipped. Only an import with no entries at all fails.
  auto skipped = readFile(file("odd.txt", "otpauth://motp/A:me?secret=ONSWG4TFOQ\nplain words\n"));
  ASSERT_TRUE(skipped) << skipped.error().logLine();
  EXPECT_EQ(statuses(*skipped), (std::vector<S>{S::unsupported, S::unsupported}));

  vaultLines.clear();
  auto empty = readFile(file("empty.json", "{\"items\": []}"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, K::emptyImport);
  // The line with the counts comes before the failure's own line, so this refusal logs two lines
  // where a refused text logs one.
  EXPECT_EQ(vaultLines, (std::vector<std::string>{"Halvo Codes: import read (0 codes, 0 skipped)",
                                                   empty.error().logLine()}));
  // The kind of file was recognised before it proved empty, so the origin is set even though the
  // read failed.
  EXPECT_EQ(vault->previewOrigin(), OTPOrigin::twoStable);
}

TEST_F(LiveCodesVaultImportTest, ChosenEntriesAreAddedWithEveryStageReported) {
  auto read = readText(link("A", "JBFHX9CSUMMI2IFV") + "\n" + link("B", "MZXW6YTBOI") + "\n" + link("C", "ONSWG4TFOQ"));
  ASSERT_TRUE(read);
  // B is left out on purpose. It is new but not chosen, so it shows up in none of the outcome's
  // counts.
  auto outcome = add(*read, {read->entries[0].id, read->entries[2].id});
  ASSERT_TRUE(outcome) << outcome.error().logLine();
  EXPECT_EQ(*outcome, (CodesImportOutcome{2, 0, 0, {}}));
  using P = CodesImportProgress;
  // The list is compared whole, so the second adding(2, 2) before the finish is an expected
  // report. The total is the 2 chosen codes, not the 3 in the preview.
  EXPECT_EQ(stages, (std::vector<P>{P::reading(), P::checking(2), P::adding(0, 2), P::adding(1, 2), P::adding(2, 2),
                                    P::adding(2, 2), P::finished()}));
  EXPECT_TRUE(vault->previewed().empty());
  ASSERT_EQ(vault->items().size(), 2u);
  EXPECT_TRUE(mac.store->isFullySaved());

  // The same preview cannot be added twice.
  auto again = add(*read, allIds(*read));
  ASSERT_TRUE(again);
  // B was never chosen, yet it cannot be added now: the first add let go of every kept code, not
  // only the chosen ones.
  EXPECT_EQ(again->added, 0);
  EXPECT_EQ(vault->items().size(), 2u);
}

TEST_F(LiveCodesVaultImportTest, ChoosingNothingStillRunsTheChangeAndCountsTheWholePreview) {
  addLink(link("GitHub"));
  // Against the held GitHub code the three lines are a duplicate, a different key and an
  // unsupported type, in that order.
  auto read = readText(link("GitHub") + "\n" + link("GitHub", "MZXW6YTBOI") + "\notpauth://motp/Odd:me?secret=ONSWG4TFOQ");
  ASSERT_TRUE(read);
  mac.lines.clear();
  // The chosen id belongs to the duplicate, which has no code kept, so the store is asked to
  // import 0 codes.
  auto outcome = add(*read, {read->entries[0].id});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->added, 0);
  EXPECT_EQ(outcome->duplicates, 1);
  // This entry was not chosen and is still counted: skipped entries are reported for the whole
  // preview.
  EXPECT_EQ(outcome->unsupported, std::vector<std::string>{"mOTP"});
  EXPECT_TRUE(mac.logged("Halvo Codes: import of 0: 0 added, 0 repeats skipped, 0 likely duplicates"));
}

TEST_F(LiveCodesVaultImportTest, ACodeTheVaultCameToHoldMeanwhileCountsAsADuplicate) {
  auto read = readText(link("GitHub") + "\n" + link("GitLab", "MZXW6YTBOI", "x"));
  ASSERT_TRUE(read);
  EXPECT_EQ(statuses(*read), (std::vector<S>{S::newCode, S::newCode}));
  addLink(link("GitHub"));  // as if it came by sync
  // The preview still calls both codes new, so the add has to compare again with what the vault
  // holds now. GitHub turns into a duplicate and only GitLab is added, which leaves 2 items.
  auto outcome = add(*read, allIds(*read));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->added, 1);
  EXPECT_EQ(outcome->duplicates, 1);
  EXPECT_EQ(vault->items().size(), 2u);
}

TEST_F(LiveCodesVaultImportTest, DifferentKeysAreCountedAndOriginsRecorded) {
  addLink(link("GitHub"));
  // A single line of text, so its code is recorded as read from the screen; the origins below rely
  // on that.
  auto read = readText(link("GitHub", "MZXW6YTBOI"));
  ASSERT_TRUE(read);
  ASSERT_EQ(statuses(*read), std::vector<S>{S::differentKey});
  auto outcome = add(*read, allIds(*read));
  ASSERT_TRUE(outcome);
  // A different key is only pointed out and does not stop the add: the row with qr-screen below is
  // this code.
  EXPECT_EQ(outcome->differentKey, 1);

  auto stable = readFile(file("2stable.json", R"({"items":[{"issuer":"Stable","account":"me","secret":"ONSWG4TFOQ"}]})"));
  ASSERT_TRUE(stable) << stable.error().logLine();
  EXPECT_EQ(stable->origin, O::twoStable);
  ASSERT_TRUE(add(*stable, allIds(*stable)));
  // A multiset compares the rows without regard to their order and would still show a pair that
  // was stored twice.
  std::multiset<std::pair<std::string, std::string>> via;
  for (const auto& row : mac.store->liveItems())
    via.insert({row.otp()->issuer, *row.otp()->origin.member("via")->asString()});
  // By hand as a link, from a screen QR code, and from 2Stable, which the vault has no origin for.
  EXPECT_EQ(via, (std::multiset<std::pair<std::string, std::string>>{
                     {"GitHub", "otpauth"}, {"GitHub", "qr-screen"}, {"Stable", "otpauth"}}));
}

TEST_F(LiveCodesVaultImportTest, AStoreRefusalDropsThePreviewedCodes) {
  // SetUp already made a vault with room for 5000 items, so a new Mac with room for 2 takes its
  // place, and the adapter is built again over the new store.
  mac = StoreMac{};
  setUpVault(mac, 2);
  makeVault();
  addLink(link("GitHub"));
  auto read = readText(link("A", "MZXW6YTBOI") + "\n" + link("B", "ONSWG4TFOQ"));
  ASSERT_TRUE(read);
  // One item is held and two are chosen, which would make 3 where 2 are allowed.
  auto refused = add(*read, allIds(*read));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CodesFailure::limitReached(2));
  // The last report stays at 0 of 2: a refused import never reports that it finished.
  EXPECT_EQ(stages.back(), CodesImportProgress::adding(0, 2));
  // The codes are dropped on failure too, so another try has to read the source again.
  EXPECT_TRUE(vault->previewed().empty());
  EXPECT_TRUE(mac.loggedContaining("Halvo Codes: import refused ("));
}

// Lets this process take only `room` bytes of address space beyond what it holds now.
void capCodesImportAddressSpace(std::size_t room) {
  // The first number in statm is the size of the process's address space in pages, so it is
  // multiplied by the page size below.
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlimit cap{};
  // The hard limit is lowered together with the soft one, and an unprivileged process cannot raise
  // it again. Call this only in a process that is about to end.
  cap.rlim_cur = cap.rlim_max = static_cast<rlim_t>(pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + room);
  // A status of its own tells a cap that could not be set from a read that gave the wrong answer.
  if (::setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(4);
}

// A 2FAS export under the file limit whose parse needs more memory than is left: the import
// fails with its sentence and the program goes on.
TEST_F(LiveCodesVaultImportTest, AnExportTooBigForTheMemoryLeftFailsWithItsSentence) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory cannot live under a cap on the address space";
#endif
  // The groups are filled with zeros, so every two bytes of text turn into a parsed value of their
  // own.
  std::string text = R"({"schemaVersion":4,"services":[],"groups":[)";
  while (text.size() + 4 < CodesImport::maxFileBytes) text += "0,";
  // The loop stops at 4 or 3 bytes below the limit. These three bytes bring the file to the limit
  // or one byte under it, so it is not refused for its size.
  text += "0]}";
  const auto path = file("big.2fas", text);
  // Swapping with an empty string gives the buffer back at once, where clear() would keep its
  // capacity.
  std::string().swap(text);
  // In this style the child process starts the test program again and runs this test from its
  // beginning, and does not go on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The cap lasts only as long as the child. It ends with 0 if the kind, the sentence and the last
  // log line all match, and with 3 if one does not.
  EXPECT_EXIT(
      {
        capCodesImportAddressSpace(std::size_t{64} << 20);
        auto read = readFile(path);
        const bool told = !read && read.error().kind == K::notEnoughMemory &&
                          read.error().message() ==
                              "There wasn't enough memory to finish that. Close some apps, then try again. Your codes "
                              "are unchanged." &&
                          !vaultLines.empty() &&
                          vaultLines.back() == "Halvo Codes: out of memory (reading the file ran out of memory)";
        std::_Exit(told ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LiveCodesVaultImportTest, LeavingTheImportForgetsTheGooglePartsAndThePreviewedCodes) {
  // The first of two parts, so the vault is left waiting for the other.
  ASSERT_TRUE(readText(googlePart(0, 2, "11111111111111111111", "One")));
  ASSERT_TRUE(vault->hasGoogleParts());
  ASSERT_TRUE(readText(link("A", "MZXW6YTBOI")));
  // Both kinds of leftover go at once: the parts of the unfinished export and the codes kept
  // behind the last preview.
  vault->forgetImport();
  EXPECT_FALSE(vault->hasGoogleParts());
  EXPECT_TRUE(vault->previewed().empty());
  EXPECT_NE(std::find(vaultLines.begin(), vaultLines.end(),
                      "Halvo Codes: import forgotten (the person left adding; export parts read so far dropped)"),
            vaultLines.end());
  // Part 2 alone now starts a new batch.
  auto second = readText(googlePart(1, 2, "22222222222222222222", "Two"));
  ASSERT_TRUE(second);
  // Had part 1 been remembered, this part would have completed the set and there would be no
  // batch.
  EXPECT_EQ(second->batch, (CodesImportPreview::Batch{{2}, 2}));
}

// ---- exports ----

class LiveCodesVaultExportTest : public LiveCodesVaultTest {
 protected:
  void SetUp() override { readyVault(); }
  CodesVault::Result<platform::Bytes> exportCodes(std::optional<std::string> passphrase) {
    return run(vault->exportCodes(std::move(passphrase)));
  }
};

TEST_F(LiveCodesVaultExportTest, AnEmptyVaultExportsNothingInEitherForm) {
  auto plain = exportCodes(std::nullopt);
  ASSERT_TRUE(plain);
  // The plain form of an empty vault is no bytes at all, while the encrypted form is still a whole
  // file that opens to an empty list.
  EXPECT_TRUE(plain->empty());
  EXPECT_TRUE(vaultLogged("Halvo Codes: plain export made (0 codes)"));
  auto sealed = exportCodes(std::string("a long enough phrase"));
  ASSERT_TRUE(sealed);
  auto read = HalvoBackup::read(*sealed, "a long enough phrase");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->codes.empty());
}

TEST_F(LiveCodesVaultExportTest, CodesThatWouldNotReadAreLeftOutAndIconsTravelWithTheirCodes) {
  auto a = addLink(link("Alpha", "JBFHX9CSUMMI2IFV"));
  auto b = addLink(link("Bent", "MZXW6YTBOI"));
  auto c = addLink(link("Gamma", "ONSWG4TFOQ"));
  auto trashed = addLink(link("Trashed", "KRUGS4ZANFZSA5DIMUQHI53JMNSQ"));
  ASSERT_TRUE(vault->trash(trashed));
  // Edits a copy of the stored row and puts it back through the store itself, past the vault's own
  // ways of adding a code. A failed ASSERT in here leaves only the lambda, not the test.
  auto reshape = [&](const std::string& id, auto change) {
    auto row = *mac.store->item(*dataFromHex(id));
    auto otp = *row.otp();
    change(otp);
    row.content = otp;
    ASSERT_TRUE(mac.store->mutate("test", [&](VaultStore::Stage& stage) -> VaultStore::Result<> {
      stage.put(row);
      return {};
    }));
  };
  reshape(a, [](VaultOTPItem& o) { o.icon = "alpha-icon"; });
  // With 12 digits the row can be stored but not read back as a code, so Bent is the one the
  // export leaves out.
  reshape(b, [](VaultOTPItem& o) { o.digits = 12; });
  reshape(c, [](VaultOTPItem& o) { o.icon = "gamma-icon"; });

  auto plain = exportCodes(std::nullopt);
  ASSERT_TRUE(plain);
  auto text = platform::stringOf(*plain);
  EXPECT_NE(text.find("Alpha"), std::string::npos);
  EXPECT_NE(text.find("Gamma"), std::string::npos);
  EXPECT_EQ(text.find("Bent"), std::string::npos);
  EXPECT_EQ(text.find("Trashed"), std::string::npos);
  // Only Bent is counted. The trashed code is not part of an export to begin with, so it is not
  // reported as left out.
  EXPECT_TRUE(vaultLogged("Halvo Codes: export left out 1 code(s) that would not read"));
  EXPECT_TRUE(vaultLogged("Halvo Codes: plain export made (2 codes)"));

  // Exactly 12 characters, the shortest passphrase that is accepted.
  auto sealed = exportCodes(std::string("twelve chars"));
  ASSERT_TRUE(sealed) << sealed.error().logLine();
  EXPECT_TRUE(vaultLogged("Halvo Codes: encrypted export made (2 codes)"));
  auto read = HalvoBackup::read(*sealed, "twelve chars");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->codes.size(), 2u);
  // Compared as sets, since the order of the codes in the file is not what is tested.
  EXPECT_EQ((std::set<std::string>{read->codes[0].issuer, read->codes[1].issuer}),
            (std::set<std::string>{"Alpha", "Gamma"}));
}

TEST_F(LiveCodesVaultExportTest, AShortPassphraseSaysSoAndEachExportIsFresh) {
  addLink(link("GitHub"));
  // 11 characters, one short of the limit; the failure carries the limit, 12.
  auto tooShort = exportCodes(std::string("eleven char"));
  ASSERT_FALSE(tooShort);
  EXPECT_EQ(tooShort.error(), CodesFailure::passphraseTooShort(12));
  EXPECT_TRUE(vaultLogged(tooShort.error().logLine()));
  // An empty passphrase is not the same as none: no value asks for the plain export, while an
  // empty string is refused as too short.
  auto empty = exportCodes(std::string());
  EXPECT_EQ(empty.error(), CodesFailure::passphraseTooShort(12));

  auto one = exportCodes(std::string("twelve chars"));
  auto two = exportCodes(std::string("twelve chars"));
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two);
}

// The encrypted export is dated when its sealing starts on the background queue, not
// when it was asked for: the queue may be busy with other work meanwhile.
TEST_F(LiveCodesVaultExportTest, TheEncryptedExportIsDatedWhenItsSealingStarts) {
  addLink(link("GitHub"));
  // Work given to this queue waits until the test runs it, which opens a gap between asking for
  // the export and sealing it.
  HeldWriterQueue queue(loop);
  queue.holding = true;
  LiveCodesVault::Options options;
  options.background = &queue;
  options.exportRounds = 3;
  // The date must come from the manual clock, or the exact comparison at the end could not hold.
  options.clock = &clock;
  auto dated = LiveCodesVault::make(
      mac.store, [this] { return signedIn; }, [](const std::string&) {}, options);
  const std::string passphrase = "twelve chars";
  std::optional<CodesVault::Result<platform::Bytes>> sealed;
  platform::spawn(loop, dated->exportCodes(passphrase), [&](auto result) { sealed = std::move(result); });
  loop.runUntilIdle();
  ASSERT_FALSE(queue.held.empty()) << "the sealing was never queued";
  // Time moves on while the sealing waits. A date taken when the export was asked for would be 90
  // seconds behind startedAt.
  clock.advance(std::chrono::seconds(90));
  const auto startedAt = clock.wallNow();
  queue.runOne();
  // The queue has done the sealing, and the loop must run once more for the result to reach the
  // callback.
  loop.runUntilIdle();
  ASSERT_TRUE(sealed && *sealed);
  const platform::Bytes& file = **sealed;

  // Open the payload by the format's rules and read its date.
  constexpr std::size_t headerBytes = 45, saltAt = 13, saltBytes = 32;
  // The authenticated data starts with the label's length in four bytes, highest first:
  // halvo/v1/backup has 15 characters. The label and the 45 header bytes follow, and a difference
  // in any of them makes the opening fail.
  platform::Bytes aad = {0, 0, 0, 15};
  for (char c : std::string("halvo/v1/backup")) aad.push_back(static_cast<std::uint8_t>(c));
  aad.insert(aad.end(), file.begin(), file.begin() + headerBytes);
  // The salt is the last part of the header: it starts at byte 13, and 13 + 32 = 45.
  const platform::Bytes salt(file.begin() + saltAt, file.begin() + saltAt + saltBytes);
  // The rounds must be those the vault was given, 3 here, or the key comes out different and the
  // file will not open.
  auto key = platform::pbkdf2Sha256(platform::bytesOf(passphrase), salt, options.exportRounds, 32);
  ASSERT_TRUE(key);
  auto padded = platform::Aead::open(platform::AeadAlgorithm::chaCha20Poly1305, *key,
                                     platform::ByteView(file).subspan(headerBytes), aad);
  ASSERT_TRUE(padded);
  // The opened bytes are still padded, so the padding has to come off before the text can be
  // searched.
  const std::string payload = platform::stringOf(*HalvoBackup::unpad(*padded));
  // The payload holds whole milliseconds, so the finer clock time is rounded down before it is
  // compared.
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(startedAt.time_since_epoch()).count();
  // The comma closes the number, so a longer number that merely starts with the same digits would
  // not match.
  EXPECT_NE(payload.find("\"exportedAt\":" + std::to_string(ms) + ","), std::string::npos) << payload;
}

}  // namespace
}  // namespace halvo::testing
