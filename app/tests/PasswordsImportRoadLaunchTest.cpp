// The passwords import in the launched halvo, from an empty home signed in and set up
// through the newcomer's roads, on a session bus of the test's own with a stand-in portal
// file chooser and a data folder (and so a Trash) of its own. First road: the passwords
// page, "Import passwords", Bitwarden, "Choose file…": the chooser hands over a Bitwarden
// CSV of 40 logins, the run shows its stages and its summary, "Move to Trash" moves the
// export into the test's Trash with its .trashinfo, the page shown again moves on to the
// done page, and launched again the page lists the 40. Second road: a vault that holds 2 of them (so the page offers no Import button)
// takes a 1PUX export dropped on the passwords page through XDND; the 2 are left out as
// exact repeats, the row without a website is added anyway on the rows page. Screenshots go to
// $HALVO_ARTIFACT_DIR/screenshots/passwords-import/.
#include <gtest/gtest.h>

#include <fstream>

#include "app/tests/FileChooserStandIn.hpp"
#include "passwords/tests/ZipWriter.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "vault/tests/sync/SyncStandIn.hpp"
// Xlib's macros last.
#include "app/tests/NewcomerHome.hpp"
#include "app/tests/SeededVault.hpp"
#include "app/tests/SyncLaunchHomes.hpp"
#include "app/tests/XdndTestSource.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::FileChooserStandIn;

// Names no log line may carry: every row's title, site, username and password.
std::string rowTitle(int i) { return "Quillfeather " + std::to_string(100 + i); }
std::string rowSite(int i) { return "quill" + std::to_string(100 + i) + ".example"; }
std::string rowUser(int i) { return "wren" + std::to_string(100 + i) + "@mail.example"; }
std::string rowPassword(int i) { return "Vx7-quill-" + std::to_string(100 + i) + "-secret"; }

// A Bitwarden CSV export of logins first to last.
std::string bitwardenExport(int first, int last) {
  std::string csv = "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n";
  for (int i = first; i <= last; ++i) {
    csv += ",,login,";
    csv += rowTitle(i);
    csv += ",,,0,https://";
    csv += rowSite(i);
    csv += ",";
    csv += rowUser(i);
    csv += ",";
    csv += rowPassword(i);
    csv += ",\n";
  }
  return csv;
}

// A 1Password 1PUX export: logins first to last, then one without a website.
platform::Bytes onePasswordExport(int first, int last) {
  std::string items;
  auto login = [&items](const std::string& title, const std::string& url, const std::string& user, const std::string& password) {
    if (!items.empty()) items += ",";
    items += R"({"categoryUuid": "001", "overview": {"title": ")" + title + R"(", "url": ")" + url +
             R"("}, "details": {"loginFields": [{"designation": "username", "value": ")" + user +
             R"("}, {"designation": "password", "value": ")" + password + R"("}]}})";
  };
  for (int i = first; i <= last; ++i) login(rowTitle(i), "https://" + rowSite(i), rowUser(i), rowPassword(i));
  login(rowTitle(99), "", rowUser(99), rowPassword(99));
  return testing::zipArchive({{"export.attributes", "{}", 8}, {"export.data", R"({"accounts": [{"vaults": [{"items": [)" + items + "]}]}]}", 8}});
}

// The home's vault gets the logins first to last, as the program saves them.
std::string seedLogins(LiveCodesVault& codes, platform::RunLoop& loop, int first, int last) {
  PasswordsLockBridge::Seams seams;
  seams.now = [] { return std::chrono::system_clock::now(); };
  auto gate = PasswordsLockBridge::make(std::move(seams), loop);
  PasswordsVaultLive vault(codes.store(), gate, {});
  for (int i = first; i <= last; ++i) {
    PasswordsLoginDraft draft;
    draft.title = rowTitle(i);
    draft.websites = {"https://" + rowSite(i)};
    draft.username = rowUser(i);
    draft.password = rowPassword(i);
    if (auto saved = vault.saveNow(draft); !saved) return "a login was not saved: " + saved.error().logText();
  }
  return {};
}

class PasswordsImportRoad : public test::NewcomerLaunch {
 protected:
  void SetUp() override {
    NewcomerLaunch::SetUp();
    folder = "screenshots/passwords-import";
    dataHome = home.path / "data";
    std::filesystem::create_directories(dataHome);
    environment["XDG_DATA_HOME"] = dataHome.string();
    test::serveOnLoopback(syncService, sync);
    environment["HALVO_SYNC_ORIGIN"] = syncService.origin();
  }
  using Point = std::pair<int, int>;
  // Presses the pane's primary button once one stands somewhere other than the one
  // pressed before and has stopped moving (its entrance is over).
  ::testing::AssertionResult pressPrimary(const std::string& what) {
    const auto at = newPrimary();
    if (!at) return ::testing::AssertionFailure() << "no " << what << " button";
    desk->clickAt(at->first, at->second);
    return ::testing::AssertionSuccess();
  }
  // The primary button once it stands still somewhere new; none when none did in time.
  std::optional<Point> newPrimary() {
    std::optional<Point> at;
    const bool found = DesktopDriver::waitFor(
        [&] {
          // The run's summary reaches further down the screen than most pages.
          at = primaryButton(80, 720);
          if (!at || at == pressed) return false;
          const auto seen = *at;
          return DesktopDriver::holdsFor([&] { return primaryButton(80, 720) == seen; }, 250ms);
        },
        kChange);
    if (!found) return std::nullopt;
    pressed = at;
    return at;
  }
  // A tile's grey body at the point, drawn and still.
  bool tileAt(int x, int y) const {
    auto grey = [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      return r > 14 && r < 60 && std::abs(r - g) < 4 && std::abs(r - b) < 4;
    };
    return DesktopDriver::holdsFor([&] { return countIn(x - 4, x + 4, y - 4, y + 4, grey) == 81; }, 250ms);
  }
  // Rows of the open passwords list, by the tinted marks down their left.
  bool listsRows(int rows) const {
    return DesktopDriver::waitFor([&] { return DesktopDriver::holdsFor([&] { return listedRows() == rows; }, 300ms); },
                                  kChange);
  }
  int listedRows() const {
    auto tinted = [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      return std::max({r, g, b}) - std::min({r, g, b}) > 12 && std::max({r, g, b}) < 200;
    };
    int rows = 0;
    for (int y = 163; y < 420; y += 53) rows += countIn(376, 402, y, y + 26, tinted) > 100;
    return rows;
  }
  // None of the export's titles, sites, usernames or passwords is in the log.
  static std::string leaked(const std::string& log, int first, int last) {
    for (int i = first; i <= last; ++i)
      for (const auto& word : {rowTitle(i), rowSite(i), rowUser(i), rowPassword(i)})
        if (log.find(word) != std::string::npos) return word;
    return {};
  }

  std::filesystem::path dataHome;
  std::optional<Point> pressed;
  // The account's vault service, where the codes set up on the notch and the imported
  // logins would go once sync is on.
  testing::SyncStandIn sync;
  test::LoopbackHttpServer syncService;
};

TEST_F(PasswordsImportRoad, ABitwardenExportChosenComesInAndGoesToTheTrash) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  const auto exportFile = home.path / "bitwarden_export_20261229.csv";
  std::ofstream(exportFile) << bitwardenExport(1, 40);
  FileChooserStandIn chooser(bus.address(), exportFile);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.named(); }, kChange)) << "the chooser got no name";
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();

  // The passwords page of a fresh home: the vault is set up on first use and empty.
  ASSERT_TRUE(signedInAndSetUp());
  auto halvo = launch();
  ASSERT_TRUE(openPasswords(*halvo));
  ASSERT_TRUE(pressPrimary("Show with Touch ID")) << ended(*halvo);
  ASSERT_TRUE(pressPrimary("Import passwords")) << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return tileAt(560, 282); }, kChange)) << "no source tiles\n" << ended(*halvo);
  shot("01-pick");
  desk->clickAt(500, 250);  // Bitwarden
  // The export steps over the drop well, whose "Choose file…" stands at its trailing end.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return tileAt(782, 335); }, kChange)) << "no drop well\n" << ended(*halvo);
  shot("02-how-bitwarden");
  desk->clickAt(830, 335);

  // The portal's open panel, modal over the notch, offers the export kinds.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.asked() == 1; }, kChange)) << "the chooser was not asked\n" << ended(*halvo);
  const auto ask = chooser.asks().front();
  EXPECT_EQ(ask.member, "OpenFile");
  EXPECT_EQ(ask.acceptLabel, "Import");
  EXPECT_TRUE(ask.modal);
  EXPECT_TRUE(ask.parent.starts_with("x11:")) << ask.parent;
  ASSERT_FALSE(ask.filters.empty());
  EXPECT_EQ(ask.filters[0].second, (std::vector<std::string>{"*.csv", "*.json", "*.1pux"}));

  // The five stages run to the summary, whose light button is the Trash's: read, repeats
  // and encrypt done (green discs), the push waiting for sync (an orange ring), the check
  // passed over.
  const auto trash = newPrimary();
  ASSERT_TRUE(trash) << "no summary\n" << ended(*halvo);
  desk->screenshot("03-summary", 720, folder);
  auto green = [](unsigned rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return g > 170 && r < 110 && b < 130;
  };
  auto orange = [](unsigned rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return r > 200 && g > 110 && g < 190 && b < 60;
  };
  // The marks' column, once the rows stand still, read as bands of rows holding a colour:
  // three green discs, then the orange ring under them.
  ASSERT_TRUE(settled(376, 396, 120, 320)) << "the stage rows never stood still";
  auto bands = [&](const std::function<bool(unsigned)>& ink, int least) {
    std::vector<int> starts;
    bool inBand = false;
    for (int y = 120; y < 320; ++y) {
      const bool lit = countIn(376, 396, y, y + 1, ink) >= least;
      if (lit && !inBand) starts.push_back(y);
      inBand = lit;
    }
    return starts;
  };
  const auto discs = bands(green, 6);
  const auto rings = bands(orange, 2);
  ASSERT_GE(discs.size(), 3u) << "read, repeats and encrypt are not all done";
  ASSERT_FALSE(rings.empty()) << "the waiting push has no orange ring";
  EXPECT_GT(rings.front(), discs[2]) << "the orange ring is not under the three done stages";
  desk->clickAt(trash->first, trash->second);
  const auto trashed = dataHome / "Trash/files" / exportFile.filename();
  const auto info = dataHome / "Trash/info" / (exportFile.filename().string() + ".trashinfo");
  // The trash writes its info first and moves the file after, so wait for the move.
  const auto inTrash = [&] { return std::filesystem::exists(info) && std::filesystem::exists(trashed); };
  ASSERT_TRUE(DesktopDriver::waitFor(inTrash, kChange)) << ended(*halvo);
  EXPECT_FALSE(std::filesystem::exists(exportFile));
  {
    std::ifstream in(info);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(text.starts_with("[Trash Info]\nPath=")) << text;
    EXPECT_NE(text.find("bitwarden_export_20261229.csv"), std::string::npos) << text;
    EXPECT_NE(text.find("\nDeletionDate="), std::string::npos) << text;
  }
  // The summary ends with the file's block and keeps the run page until the page shows
  // again: closed and opened, the passwords page moves the finished run on to its done page.
  ASSERT_TRUE(settled(kPaneLeft, 700, 80, 720, std::chrono::seconds(5))) << ended(*halvo);
  shot("03-summary-moved");
  EXPECT_FALSE(primaryButton(80, 720)) << "the summary has a light button of its own";
  desk->clickAt(640, 700);
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) << "the notch stayed open\n" << ended(*halvo);
  ASSERT_TRUE(openPasswords(*halvo));
  const auto done = newPrimary();
  ASSERT_TRUE(done) << "no done page\n" << ended(*halvo);
  shot("04-done");
  desk->clickAt(done->first, done->second);
  EXPECT_TRUE(listsRows(5)) << "the list does not show the logins";
  shot("05-listed");

  desk->moveTo(640, 700);
  const auto quit = halvo->endWith(SIGTERM);
  ASSERT_TRUE(quit);
  const std::string log = halvo->standardError();
  EXPECT_EQ(quit->exitCode, 0) << log;
  EXPECT_NE(log.find("Halvo Passwords: import file chosen in the open panel (csv, 4 KB)"), std::string::npos) << log;
  // The import came back to the page after the open panel.
  EXPECT_EQ(log.find("the import did not show after the open panel"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Passwords: import read 40 logins (0 with codes, 0 with notes; 11 columns, header matched Bitwarden)"),
            std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Passwords: import done (40 in, 0 exact repeats left out, 0 near repeats to look at)"),
            std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Passwords: import file moved to the Trash (plain-text csv; emptying the Trash removes it)"),
            std::string::npos) << log;
  EXPECT_EQ(leaked(log, 1, 40), "") << "an export's words reached the log";

  // Launched again, the page lists the 40.
  halvo = launch();
  ASSERT_TRUE(openPasswords(*halvo));
  pressed.reset();
  ASSERT_TRUE(pressPrimary("Show with Touch ID")) << ended(*halvo);
  EXPECT_TRUE(listsRows(5)) << "the list does not show the logins";
  shot("06-relaunched");
  const auto again = ended(*halvo);
  EXPECT_NE(again.find("Halvo Passwords: unlocked with Touch ID (passwords and codes open until a lock, sleep or 30 "
                       "minutes away; 40 items, 0 codes)"),
            std::string::npos)
      << again;
}

TEST_F(PasswordsImportRoad, A1PUXDroppedLeavesOutExactRepeatsAndAddsARowWithoutAWebsiteAnyway) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  ASSERT_EQ(test::seededVault(home, {}, [](LiveCodesVault& codes, platform::RunLoop& loop) { return seedLogins(codes, loop, 1, 2); }), "");
  home.setDefaults({{"hasLaunchedBefore", platform::PlistValue(true)},
                    {"passwords.firstRun.shown.v1", platform::PlistValue(true)}});
  const auto exportFile = home.path / "1PasswordExport-20261229.1pux";
  {
    const auto zip = onePasswordExport(1, 2);
    std::ofstream(exportFile, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
  }
  auto halvo = launch();
  ASSERT_TRUE(openPasswords(*halvo));
  ASSERT_TRUE(pressPrimary("Show with Touch ID")) << ended(*halvo);
  ASSERT_TRUE(listsRows(2)) << "the vault's 2 logins are not listed\n" << ended(*halvo);
  shot("11-two-logins");
  {
    test::XdndSource source(server->display, notchWindow(), {640, 150}, {640, 170}, "file://" + exportFile.string() + "\r\n");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.statusHeard(); }, kChange)) << "the page never answered the drag";
    source.dropNow();
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished";
    EXPECT_TRUE(source.accepted());
  }
  // The 2 are left out as exact repeats; the row without a website waits on the rows page,
  // its "Add the 1 anyway" left of "Done". Added, the button shrinks to "1 added".
  const auto done = newPrimary();
  ASSERT_TRUE(done) << "no rows page\n" << ended(*halvo);
  shot("12-rows");
  // A band of the wide button above its words, left of where "1 added" will end. The
  // button's grey (46) is told from the card's under it (20).
  auto greyBand = [&] {
    auto grey = [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      return r > 34 && r < 60 && std::abs(r - g) < 4 && std::abs(r - b) < 4;
    };
    return countIn(done->first - 183, done->first - 135, done->second - 12, done->second - 10, grey);
  };
  ASSERT_GT(greyBand(), 140) << "no Add the 1 anyway\n" << ended(*halvo);
  desk->clickAt(done->first - 100, done->second);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return greyBand() < 70; }, kChange)) << "the row was not added\n" << ended(*halvo);
  shot("13-rows-added");
  desk->clickAt(done->first, done->second);  // Done: the page closes on the list
  EXPECT_TRUE(listsRows(3)) << "the list does not hold the added row";
  shot("14-listed");

  desk->moveTo(640, 700);
  const auto log = ended(*halvo);
  EXPECT_NE(log.find("Halvo Passwords: import file dropped on the pane (1pux, 1 KB)"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Passwords: import found 2 exact repeats (left out) and 0 near repeats (kept beside the originals)"),
            std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Passwords: import added 1 rows without a website (search only, never offered on a page)"),
            std::string::npos) << log;
  EXPECT_EQ(leaked(log, 99, 99), "") << "an export's words reached the log";
}

}  // namespace
}  // namespace halvo
