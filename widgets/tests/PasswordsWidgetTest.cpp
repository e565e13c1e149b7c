// The passwords widget in its card over its model and the in-memory vault, on the manual
// clock: the reading and empty faces, the fill lists at the card's heights, each size's
// layout for the shelf and the page in front, copying with its green words, Touch ID while
// locked, Fill in and the banner of a failed fill; pictures of every face into
// $HALVO_ARTIFACT_DIR/passwords-widget/.
#include <gtest/gtest.h>

#include "passwords/widget/PasswordsWidgetTexts.hpp"
#include "platform/tests/ScopedLocale.hpp"
#include "widgets/tests/PasswordsWidgetFixture.hpp"

namespace halvo {
namespace {

using namespace ui;
using testing::kGround;
using testing::near;
using testing::over;
using testing::PasswordsWidgetFixture;

// Channels run from 0 to 255, the scale the pixel checks work in. The card's colour is taken from
// kGround's first three values rather than written out again, so a changed ground moves each tint
// computed over it with it.
constexpr std::array<double, 3> kWidgetWhite{255, 255, 255};
constexpr std::array<double, 3> kGreen{48, 209, 88};
const std::array<double, 3> kCard{kGround[0], kGround[1], kGround[2]};

// Names end up in picture file names and failure traces, so changing one renames the pictures. The
// switch has no default: wide breaks out to the final return, which also gives the function a
// value after the switch.
std::string passwordsSizeName(WidgetSize s) {
  switch (s) {
    case WidgetSize::small: return "small";
    case WidgetSize::medium: return "medium";
    case WidgetSize::large: return "large";
    case WidgetSize::wide: break;
  }
  return "wide";
}

// "<prefix><n>", appended (g++ 12 at -O3 warns on "text" + a fresh string).
std::string numbered(const char* prefix, long long n) {
  std::string s = prefix;
  s += std::to_string(n);
  return s;
}

// Adds two helpers to the shared fixture: one fills the vault with numbered logins, the other
// counts the copy rows on screen.
class PasswordsWidgetView : public PasswordsWidgetFixture {
 protected:
  // `n` logins, the first two with codes, the third pinned.
  void logins(int n) {
    for (int i = 0; i < n; ++i) {
      const std::string id = numbered("l", i);
      // Ids, titles and names share the index, so a test can work out labels and secrets: i = 0
      // gives id l0, title Site 0 and name user0, and its copied password is secret-l0. With n of
      // 1 or 2 no login is pinned.
      auto l = i < 2 ? coded(id, numbered("Site ", i), numbered("user", i), 10 + i)
                     : login(id, numbered("Site ", i), numbered("user", i), "https://" + id + ".example");
      l.pinned = i == 2;
      add(l);
    }
  }
  int rowsShown() const {
    int n = 0;
    // The broad prefix also matches a code button inside a row, such as "Copy the Site 0 code",
    // and the large card's "Copy the code". The two longer prefixes keep the count to whole rows,
    // so a password row with a code button counts as 1, not 2.
    for (const auto& node : h->findAll(testing::labelStarting("Copy the ")))
      n += node.label().starts_with("Copy the password for ") || node.label().starts_with("Copy the code for ") ? 1 : 0;
    return n;
  }
};

TEST_F(PasswordsWidgetView, ReadingUntilTheModelExistsAndHasRead) {
  for (const auto size : {WidgetSize::small, WidgetSize::medium, WidgetSize::large, WidgetSize::wide}) {
    // The second argument is the card's height, here left to the size's own. The false keeps the
    // face at its reading words; tests that leave it out look at a face that has finished reading.
    mount(size, std::nullopt, false);
    EXPECT_TRUE(shows("Reading your passwords from the keychain")) << h->tree();
    picture("reading-" + passwordsSizeName(size) + ".png");
  }
}

// The face's reading is cancelled as the face leaves the screen, which a wait that heeds
// it hears; what the reads gave still lands, so the next showing starts from it.
TEST_F(PasswordsWidgetView, AReadingWhoseFaceLeftIsCancelledAndStillLands) {
  logins(3);
  unlocked();
  make();
  auto seams = widgetSeams();
  // Each read parks its completion and stop token here, so the read stays pending until the test
  // finishes it by hand. The seam's lambdas hold both vectors by reference, so they must outlive
  // the read.
  std::vector<platform::Completion<bool>> held;
  std::vector<std::stop_token> heard;
  // The seam is replaced before the widget is built, since the widget takes the seams by move.
  // Returning nullopt means no page in front; the login count checked at the end comes from the
  // vault.
  seams.frontPage = [&held, &heard]() -> platform::Task<std::optional<PasswordsFrontPage>> {
    auto start = [&held, &heard](platform::Completion<bool> done, std::stop_token stop) {
      held.push_back(std::move(done));
      heard.push_back(std::move(stop));
    };
    (void)co_await platform::awaitCompletion<bool>(start);
    co_return std::nullopt;
  };
  widget = std::make_shared<Widget>(vault, std::move(seams));
  // A small host whose body reads the published flag, so setting it to false swaps the face for an
  // empty view. The widget itself stays alive in the fixture, which lets the test tell a face
  // leaving from a widget being destroyed.
  struct ShownFace {
    std::shared_ptr<platform::Published<bool>> shown;
    Root root;
    View body(Ctx&) const { return shown->get() ? View(root) : View(EmptyView()); }
  };
  auto shown = std::make_shared<platform::Published<bool>>(true);
  const double tall = halvo::height(WidgetSize::medium);
  h = std::make_unique<ui::test::Harness>(View(ShownFace{shown, Root{WidgetSize::medium, tall, widget, look, editing, {}}}),
                                          Size{halvo::width(WidgetSize::medium), tall});
  settle();
  // Stops the test here when no read began, since held[0] and heard[0] are indexed below.
  ASSERT_EQ(held.size(), 1u) << "the face did not read as it came on screen";
  EXPECT_FALSE(heard[0].stop_requested());
  shown->set(false);
  settle();
  EXPECT_TRUE(heard[0].stop_requested()) << "the reading went on as though the face still showed";
  // The vector is emptied before the completion runs. If resuming the read started another one,
  // its push_back would go to the fresh held, not to the vector whose element is being called.
  std::exchange(held, {})[0](true);
  settle();
  // The face is already gone, so the snapshot can only come from the read that was asked to stop.
  // The assertion also guards the dereference on the next line.
  ASSERT_TRUE(widget->snapshot()) << "the reading of a face that left was dropped";
  EXPECT_EQ(widget->snapshot()->counts.logins, 3);
}

TEST_F(PasswordsWidgetView, AnEmptyVaultOffersImportAndAddAndTheLargeSizeGhostRows) {
  // Expected face for one size: its sentence, whether it offers Add one, and whether ghost rows
  // are drawn.
  struct Case {
    WidgetSize size;
    std::string text;
    bool add, ghost;
  };
  const Case cases[] = {
      {WidgetSize::small, "No passwords yet", false, false},
      {WidgetSize::medium, "No passwords yet. Bring them in from another app, or add one.", true, false},
      {WidgetSize::large, "No passwords yet. Bring them in from another app, or add one.", true, true},
      {WidgetSize::wide, "No passwords yet. Bring them in from another app, or add one.", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(passwordsSizeName(c.size));
    // The end of the loop leaves editing on, and the buttons are hidden while it is on, so each
    // size has to switch it back first.
    editing = false;
    mount(c.size);
    EXPECT_TRUE(shows(c.text)) << h->tree();
    EXPECT_EQ(shows("Add one"), c.add);
    // A label cut with an ellipsis would still be found by its text, so truncation is checked
    // separately.
    EXPECT_FALSE(h->get(ui::test::byText("Import")).isTruncated()) << h->tree();
    // The first ghost square sits 12 below the title: 13 + 18 + 12, 26 high, at the margin.
    EXPECT_EQ(near(h->pixel(25, 43 + 13), over(kCard, kWidgetWhite, 0.07)), c.ghost);
    if (c.ghost) {
      // Three ghosts of 26 with two gaps of 9 end at 43 + 78 + 18 = 139, so the sentence must
      // start above 159.
      EXPECT_LT(h->get(ui::test::byText(c.text)).frame().minY(), 43 + 3 * 26 + 2 * 9 + 20) << "the text right under the ghosts";
    }
    picture("empty-" + passwordsSizeName(c.size) + ".png");
    // Doors opened by earlier sizes would otherwise add to the counts below. Import is tapped
    // first and Add one second, which is why front and back identify them.
    opened.clear();
    h->tap(ui::test::byText("Import"));
    if (c.add) h->tap(ui::test::byText("Add one"));
    EXPECT_EQ(opened.size(), c.add ? 2u : 1u);
    EXPECT_EQ(opened.front(), PasswordsWidgetDoor::importPick);
    if (c.add) {
      EXPECT_EQ(opened.back(), PasswordsWidgetDoor::add);
    }
    editing = true;
    mount(c.size);
    EXPECT_TRUE(shows(c.text));
    EXPECT_FALSE(shows("Import")) << "no buttons while the page is arranged";
  }
}

// Each list shows the rows that fit above the card's lower margin (plus its reach), the
// more line for the rest, and never a row more than fits.
TEST_F(PasswordsWidgetView, FillListsShowTheRowsThatFitTheCardsHeight) {
  // Thirty logins overfill every shelf tested here, so the more line comes into play at each
  // height.
  logins(30);
  unlocked();
  struct Case {
    WidgetSize size;
    double height;
    std::string list;
    double reach;
  };
  // The same size can use different lists by height: wide reports W-shelf at 118 and W-codes at
  // 246. The reach is how far a list may run past the card's lower margin; it is 0 for the large
  // size.
  const Case cases[] = {
      {WidgetSize::medium, 118, "M-shelf", 6}, {WidgetSize::medium, 160, "M-shelf", 6}, {WidgetSize::large, 246, "L-shelf", 0},
      {WidgetSize::large, 374, "L-shelf", 0},  {WidgetSize::wide, 118, "W-shelf", 6},   {WidgetSize::wide, 246, "W-codes", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list + " at " + std::to_string(c.height));
    mount(c.size, c.height);
    const auto r = report(c.list);
    ASSERT_TRUE(r) << "no report";
    // The helper gives codes to the first two logins alone, so the codes list holds 2 entries
    // while the shelves hold all 30.
    const long long n = c.list == "W-codes" ? 2 : 30;
    EXPECT_EQ(r->plan.shown + r->plan.more, n);
    EXPECT_GE(r->plan.shown, 1);
    EXPECT_GT(r->rowHeight, 30);
    // One more row (and its more line, while any stay hidden) would not fit.
    if (r->plan.more > 0) {
      // The 14 is the more line's room. With exactly one login hidden, one more row would leave
      // nothing to count, so that row alone must fail to fit; with five hidden, the row and the
      // line together must.
      EXPECT_GT((r->plan.shown + 1) * r->rowHeight + (r->plan.more > 1 ? 14 : 0), r->height + 0.5);
      const auto line = h->get(ui::test::byText("+" + std::to_string(r->plan.more) + " more"));
      EXPECT_FALSE(line.isTruncated());
      // The more line stays in the list's room, clear of the card's rounded corner.
      EXPECT_LE(line.frame().maxY(), c.height - 11 + c.reach + 0.5);
      EXPECT_GE(line.frame().minX(), 12 - 0.5);
    }
    // The list is measured by the room it is offered, not by the rows it first drew: the
    // header keeps its place at the card's top margin.
    EXPECT_NEAR(h->get(ui::test::byText("Passwords")).frame().minY(), 13, 3) << h->tree();
    if (c.size != WidgetSize::large) {
      // Takes the top margin, header, gap and lower margin off the card and adds the reach: at 118
      // that is 118 - 46 + 6 = 78, at 160 it is 120. The large size is left out because its list
      // shares the card with the Watch line.
      EXPECT_NEAR(r->height, c.height - 13 - 18 - 4 - 11 + c.reach, 0.5);
    }
    // The rows drawn lie within the card less its margin, plus the list's reach.
    for (const auto& row : h->findAll(testing::labelStarting("Copy the ")))
      EXPECT_LE(row.frame().maxY(), c.height - 11 + c.reach + 0.5) << row.label();
    // The cast keeps the file name short: std::to_string on the double would give 118.000000.
    picture("fill-" + c.list + "-" + std::to_string(static_cast<int>(c.height)) + ".png");
  }
}

TEST_F(PasswordsWidgetView, EverySizeWithNoneOneAndFiveLoginsLockedAndUnlocked) {
  for (const int n : {0, 1, 5})
    for (const bool locked : {true, false})
      for (const auto size : {WidgetSize::small, WidgetSize::medium, WidgetSize::large, WidgetSize::wide}) {
        // Without this reset, the logins of earlier rounds would pile up and the counts in the
        // texts would no longer match n.
        contents = {};
        logins(n);
        if (!locked) unlocked();
        mount(size);
        const std::string name = passwordsSizeName(size) + "-" + std::to_string(n) + (locked ? "-locked" : "-unlocked");
        SCOPED_TRACE(name);
        if (n == 0) {
          // Only the shared beginning is matched, because the small size says "No passwords yet"
          // and the others a longer sentence. This branch comes first, so an empty small widget is
          // not taken for the Watch face.
          EXPECT_TRUE(h->exists(ui::test::byTextContaining("No passwords yet")));
        } else if (size == WidgetSize::small) {
          EXPECT_TRUE(shows("Nothing to fix")) << "without a page the small widget shows the Watch face";
        } else {
          // The pinned login heads the shelf.
          EXPECT_TRUE(shows(n == 1 ? "Site 0" : "Site 2")) << h->tree();
          // Codes show only unlocked; the Touch ID button only locked.
          EXPECT_EQ(labelled("Unlock with Touch ID"), locked);
          const bool masked = h->exists(ui::test::byText(std::string(PasswordsWidgetCode::masked)));
          // Locked with five logins is left unchecked: the pinned Site 2, which has no code, takes
          // the first row, so whether a masked code is on screen depends on the size. With one
          // login the row is Site 0, which has a code.
          if (locked && n == 1) {
            EXPECT_TRUE(masked);
          } else if (!locked) {
            EXPECT_FALSE(masked);
          }
        }
        if (size == WidgetSize::large && n > 0) {
          EXPECT_TRUE(shows(n == 1 ? "Nothing to fix in 1 login" : "Nothing to fix in 5 logins"));
        }
        picture(name + ".png");
      }
}

TEST_F(PasswordsWidgetView, ARowCopiesItsPasswordAndSaysSoInGreen) {
  logins(2);
  unlocked();
  mount(WidgetSize::medium);
  const auto row = h->get(ui::test::byLabel("Copy the password for Site 0"));
  // One point, 4 in from the row's right edge at half height, is sampled in three states: plain,
  // hovered and copied. It has to miss the row's text and buttons, or the colour comparison would
  // read glyphs.
  const Point probe{row.frame().maxX() - 4, row.frame().midY()};
  EXPECT_TRUE(near(h->pixel(probe.x, probe.y), kCard));
  h->hover(ui::test::byLabel("Copy the password for Site 0"));
  // Gives the hover tint time to finish fading in; a pixel taken earlier could hold a colour
  // between the two.
  h->advance(0.3);
  EXPECT_TRUE(near(h->pixel(probe.x, probe.y), over(kCard, kWidgetWhite, 0.07)));
  picture("medium-row-hovered.png");
  h->tap(ui::test::byLabel("Copy the password for Site 0"));
  settle();
  h->advance(0.3);
  ASSERT_EQ(pasteboard->copies.size(), 1u);
  EXPECT_EQ(pasteboard->copies[0].secret, "secret-l0");
  EXPECT_TRUE(shows("Copied, clears in 1 min")) << h->tree();
  EXPECT_TRUE(near(h->pixel(probe.x, probe.y), over(kCard, kGreen, 0.12)));
  picture("medium-row-copied.png");
  {
    // The words run on over the hidden accessory: the clearing time is never cut off
    // beside room left blank.
    const auto words = h->drawn("Copied, clears in 1 min");
    ASSERT_TRUE(words);
    EXPECT_TRUE(words->whole()) << "the confirmation is cut";
    EXPECT_LE(words->box.maxX(), row.frame().maxX());
  }
  // The green words give way after a moment and the row's code button returns, so the tap on the
  // code below has to come after this wait.
  later(1.8);
  EXPECT_FALSE(shows("Copied, clears in 1 min"));
  h->tap(ui::test::byLabel("Copy the Site 0 code"));
  settle();
  EXPECT_EQ(pasteboard->copies.back().secret, "123456");
}

// Titles and names from imports: any script, empty, very long. Every row cuts its lines
// and stays in the card; an empty title's mark is "?".
TEST_F(PasswordsWidgetView, LongForeignAndEmptyNamesStayOnTheirLines) {
  std::string longTitle;
  // Forty repeats of nine characters make 360, mixing Latin, Greek and Japanese with spaces where
  // a line could wrap. The user name is the opposite case: 200 letters with no place to break.
  for (int i = 0; i < 40; ++i) longTitle += "Ωmega 長い ";
  auto a = login("a", longTitle, std::string(200, 'u'), "https://a.example");
  a.lastUsed = PasswordsUse{clock.wallNow(), PasswordsBrowser::chrome};
  add(a);
  // Title, name and website are all empty, so nothing else can supply a letter for the mark.
  add(login("b", "", "", ""));
  unlocked();
  for (const auto size : {WidgetSize::medium, WidgetSize::wide}) {
    mount(size);
    const auto title = h->get(ui::test::byText(longTitle));
    EXPECT_TRUE(title.isTruncated()) << passwordsSizeName(size);
    EXPECT_LE(title.frame().maxX(), halvo::width(size) - 12 + 0.5);
    EXPECT_LE(title.frame().height(), 16) << "one line";
    EXPECT_TRUE(h->get(ui::test::byText(std::string(200, 'u'))).isTruncated());
    EXPECT_TRUE(shows("?")) << "the empty title's mark\n" << h->tree();
    picture("long-names-" + passwordsSizeName(size) + ".png");
  }
}

TEST_F(PasswordsWidgetView, ALiveCodeRollsAndHidesWhenLocked) {
  logins(1);
  unlocked();
  codes["l0"] = "111111";
  mount(WidgetSize::medium);
  // Half of the digits is enough to tell the codes apart, and the check then holds however the six
  // digits are grouped on screen.
  ASSERT_TRUE(h->exists(ui::test::byTextContaining("111"))) << h->tree();
  codes["l0"] = "222222";
  later(1.0);  // the next quarter-second tick, and the roll settles
  EXPECT_TRUE(h->exists(ui::test::byTextContaining("222"))) << h->tree();
  picture("medium-code-rolling.png");
  h->tap(ui::test::byLabel("Copy the Site 0 code"));
  settle();
  // The copy must give the code now showing, not the 111111 the face was mounted with.
  EXPECT_EQ(pasteboard->copies.back().secret, "222222");
  // There is no new mount after locking: the face already on screen has to hide the digits by
  // itself.
  widget->lockNow();
  settle();
  EXPECT_TRUE(h->exists(ui::test::byText(std::string(PasswordsWidgetCode::masked))));
  EXPECT_FALSE(h->exists(ui::test::byTextContaining("222")));
  picture("medium-code-masked.png");
}

TEST_F(PasswordsWidgetView, LockedTheTouchIDButtonAsksOnceAndUnlocks) {
  logins(2);
  mount(WidgetSize::medium);  // locked
  picture("medium-touch-id.png");
  // Makes the next Touch ID prompt succeed. One tap must then cause exactly one prompt, and the
  // same mounted face must go on to show the code.
  unlockWorks = true;
  h->tap(ui::test::byLabel("Unlock with Touch ID"));
  settle();
  EXPECT_EQ(widgetUnlocks, 1);
  EXPECT_FALSE(labelled("Unlock with Touch ID")) << "unlocked at once, before any read";
  EXPECT_TRUE(h->exists(ui::test::byTextContaining("123"))) << h->tree();
}

TEST_F(PasswordsWidgetView, HeadersShowTheRingOnlyForCodesAmongTheFirstTwo) {
  struct Case {
    std::vector<bool> hasCode;  // shelf order, by last use
    bool locked, ring, touchID;
  };
  // The first pair has a code in the second place, so the header shows the ring when unlocked and
  // the Touch ID button when locked. The second pair has its code in the third place, which earns
  // neither.
  const Case cases[] = {
      {{false, true, true}, false, true, false},
      {{false, true, true}, true, false, true},
      {{false, false, true}, false, false, false},
      {{false, false, true}, true, false, false},
  };
  for (const auto& c : cases) {
    contents = {};
    for (std::size_t i = 0; i < c.hasCode.size(); ++i) {
      const std::string id = numbered("h", static_cast<long long>(i));
      // Both kinds of login get the same steps of 10 * i for their last use, so the shelf keeps
      // the order of hasCode: h0 is the most recent, then h1, then h2.
      auto l = c.hasCode[i] ? coded(id, "T" + id, "u", 10 * static_cast<int>(i)) : login(id, "T" + id, "u");
      if (!c.hasCode[i]) l.lastUsed = PasswordsUse{clock.wallNow() - std::chrono::minutes(10 * i), PasswordsBrowser::chrome};
      add(l);
    }
    if (!c.locked) unlocked();
    mount(WidgetSize::medium);
    EXPECT_EQ(h->exists(testing::labelStarting("New codes in")), c.ring) << h->tree();
    EXPECT_EQ(labelled("Unlock with Touch ID"), c.touchID);
  }
}

TEST_F(PasswordsWidgetView, ThePageInFrontFillsAndAFailedFillOffersTheCopy) {
  // Both logins share a title and a site, so the page's rows are told apart by user name, as in
  // "Fill in ann".
  add(login("d", "Digital", "ann", "https://digital.example"));
  add(login("d2", "Digital", "bea", "https://digital.example"));
  unlocked();
  // The page's host carries www while the saved website does not; they must still match, and the
  // header shows the host without it.
  page = PasswordsFrontPage{"https://www.digital.example/login", PasswordsBrowser::chrome, "Chrome", "124"};
  mount(WidgetSize::medium);
  EXPECT_TRUE(shows("digital.example in Chrome")) << h->tree();
  picture("medium-page-fill-in.png");
  h->tap(ui::test::byLabel("Fill in ann"));
  settle();
  EXPECT_TRUE(shows("Filled in")) << h->tree();
  picture("medium-page-filled-in.png");
  EXPECT_FALSE(h->get(ui::test::byText("Filled in")).isTruncated()) << h->tree();
  later(2.3);
  EXPECT_FALSE(shows("Filled in"));
  // From here fills fail. The banner belongs to the login just tried, so its button must copy
  // bea's secret-d2 and not ann's.
  fills = false;
  h->tap(ui::test::byLabel("Fill in bea"));
  settle();
  EXPECT_TRUE(shows("Halvo couldn't find the password field on this page. Copy the password instead.")) << h->tree();
  picture("medium-fill-failed.png");
  h->tap(ui::test::byText("Copy password"));
  settle();
  ASSERT_FALSE(pasteboard->copies.empty());
  EXPECT_EQ(pasteboard->copies.back().secret, "secret-d2");
  h->advance(0.5);  // the banner fades out
  EXPECT_FALSE(shows("Copy password")) << "a copy that worked clears the banner";
  // A refused copy uses a message of its own. It asks for another click on the row, so there is no
  // button to offer.
  pasteboard->outcome = CodesSecretPasteboard::Outcome::refused;
  h->tap(ui::test::byLabel("Copy the password for ann"));
  settle();
  EXPECT_TRUE(shows("The clipboard didn't take it, so nothing was copied. Click the row again.")) << h->tree();
  EXPECT_FALSE(shows("Copy password")) << "a refused copy offers no pill";
  picture("medium-copy-refused.png");
  mount(WidgetSize::small);
  EXPECT_TRUE(shows("Fill in"));
  picture("small-page.png");
  mount(WidgetSize::wide);
  EXPECT_TRUE(shows("digital.example in Chrome"));
  picture("wide-page.png");
}

TEST_F(PasswordsWidgetView, OneLoginWithACodeOnThePageShowsItsFillAndCodeRows) {
  struct Case {
    int logins;
    bool withCode;
    int rows;
    bool codeRow;
  };
  // One login with a code takes two rows, fill and code. Two logins with codes also take two rows,
  // but both are password rows and the code row gives way.
  for (const auto& c : {Case{1, true, 2, true}, Case{1, false, 1, false}, Case{2, true, 2, false}}) {
    contents = {};
    for (int i = 0; i < c.logins; ++i) {
      auto l = login(numbered("p", i), "Pages", numbered("user", i), "https://pages.example");
      if (c.withCode) l.codeID = "code";
      // The code's value is set even for the login without a codeID, so the single row expected
      // there shows that codeID decides, not the presence of a value.
      codes[l.id] = "123456";
      add(l);
    }
    unlocked();
    page = PasswordsFrontPage{"https://pages.example/", PasswordsBrowser::safari, "Safari", "17"};
    mount(WidgetSize::medium);
    EXPECT_EQ(rowsShown(), c.rows) << h->tree();
    EXPECT_EQ(labelled("Copy the code for Pages"), c.codeRow);
  }
  picture("medium-page-two-logins.png");
}

TEST_F(PasswordsWidgetView, TheWideCodesColumnHoldsEachCodeOnceAndTheRightHeaderAsks) {
  // Digital was used less recently than Example (5 against 1), so its first place among the codes
  // can only come from the page in front. It must also appear once, though it is both the page's
  // login and one with a code.
  auto d = coded("d", "Digital", "ann", 5);
  add(d);
  add(coded("e", "Example", "bob", 1));
  add(login("f", "Forum", "cy", "https://forum.example"));
  page = PasswordsFrontPage{"https://d.example/", PasswordsBrowser::chrome, "Chrome", "124"};
  mount(WidgetSize::wide, 246);  // locked
  const auto codeRows = h->findAll(testing::labelStarting("Copy the code for "));
  ASSERT_EQ(codeRows.size(), 2u) << h->tree();
  EXPECT_EQ(codeRows[0].label(), "Copy the code for Digital") << "the page's login first";
  EXPECT_EQ(codeRows[1].label(), "Copy the code for Example");
  const auto asks = h->findAll(ui::test::byLabel("Unlock with Touch ID"));
  ASSERT_EQ(asks.size(), 1u) << "the left header never asks";
  // The one button must lie right of x = 246, in the right column, whose header stands over the
  // codes.
  EXPECT_GT(asks[0].frame().minX(), 234 + 12);
  picture("wide-page-codes-locked.png");

  // No login with a code: the column is empty, its header still shows the ring.
  contents = {};
  add(login("f", "Forum", "cy", "https://forum.example"));
  unlocked();
  page.reset();
  mount(WidgetSize::wide);
  EXPECT_FALSE(h->exists(testing::labelStarting("Copy the code for "))) << h->tree();
  EXPECT_TRUE(labelled("Copy the password for Forum"));
  EXPECT_TRUE(h->exists(testing::labelStarting("New codes in")));
}

TEST_F(PasswordsWidgetView, TheLargeSizeSaysNothingToFixOrShowsTheWatch) {
  logins(1);
  unlocked();
  mount(WidgetSize::large);
  EXPECT_TRUE(shows("Nothing to fix in 1 login")) << h->tree();
  // The four counts are breached, reused, weak and old, and the total is 1 + 2 + 0 + 5 = 8. The
  // small face names the 1 breached and folds the rest into "and 7 more".
  watch = {1, 2, 0, 5};
  mount(WidgetSize::large);
  EXPECT_FALSE(h->exists(ui::test::byTextContaining("Nothing to fix")));
  EXPECT_TRUE(shows("8 to fix")) << h->tree();
  EXPECT_TRUE(labelled("8 to fix: open Watch"));
  picture("large-watch-strip.png");
  h->tap(ui::test::byLabel("8 to fix: open Watch"));
  EXPECT_EQ(opened, std::vector<PasswordsWidgetDoor>{PasswordsWidgetDoor::watch});
  mount(WidgetSize::medium);
  EXPECT_TRUE(shows("8 to fix")) << "the medium header's chip";
  picture("medium-watch-chip.png");
  mount(WidgetSize::small);
  EXPECT_TRUE(shows("and 7 more"));
  picture("small-watch.png");
}

TEST_F(PasswordsWidgetView, TheLargePageShowsTheCodeCardAndTheLockLine) {
  auto d = coded("d", "Digital", "ann");
  // Replaces the websites the helper gave, so that both logins belong to the page in front.
  d.websites = {"https://digital.example"};
  add(d);
  add(login("d2", "Digital", "bea", "https://digital.example"));
  page = PasswordsFrontPage{"https://digital.example/login", PasswordsBrowser::chrome, "Chrome", "124"};
  mount(WidgetSize::large);  // locked: the card asks for Touch ID
  EXPECT_TRUE(shows("Show with Touch ID")) << h->tree();
  EXPECT_TRUE(shows("Locked. Touch ID unlocks and fills."));
  picture("large-page-locked.png");
  // This button asks to show the code, not to copy it: one prompt is counted and the pasteboard
  // stays empty. unlockWorks is not set here, so the test unlocks and mounts again before it looks
  // at the revealed code.
  h->tap(ui::test::byLabel("Show the code with Touch ID"));
  settle();
  EXPECT_EQ(widgetUnlocks, 1);
  EXPECT_TRUE(pasteboard->copies.empty());

  unlocked();
  mount(WidgetSize::large);
  EXPECT_TRUE(shows("Code for ann")) << h->tree();
  EXPECT_TRUE(shows("Unlocked with Touch ID"));
  picture("large-page-code-revealed.png");
  h->tap(ui::test::byLabel("Copy the code"));
  settle();
  ASSERT_EQ(pasteboard->copies.size(), 1u);
  EXPECT_EQ(pasteboard->copies[0].secret, "123456");
  EXPECT_TRUE(shows("Copied, clears in 1 min")) << h->tree();
  picture("large-code-card-copied.png");
  // Locking from the card must bring back both the lock line and the code's Touch ID button
  // without a new mount.
  h->tap(ui::test::byText("Lock"));
  settle();
  EXPECT_TRUE(shows("Locked. Touch ID unlocks and fills."));
  EXPECT_TRUE(shows("Show with Touch ID"));
}

TEST_F(PasswordsWidgetView, TheSmallLoginCopiesAndSaysCopied) {
  add(coded("d", "Digital", "ann"));
  page = PasswordsFrontPage{"https://d.example/login", PasswordsBrowser::chrome, "Chrome", "124"};
  unlockWorks = true;
  mount(WidgetSize::small);  // locked: the copy asks first
  EXPECT_TRUE(labelled("Unlock with Touch ID"));
  h->tap(ui::test::byLabel("Copy the password for ann"));
  // A single tap has to carry through the prompt to the copy: after unlocking, the user does not
  // click again.
  settle();
  EXPECT_EQ(widgetUnlocks, 1);
  EXPECT_EQ(pasteboard->copies.back().secret, "secret-d");
  EXPECT_TRUE(shows("Copied")) << h->tree();
  EXPECT_FALSE(labelled("Unlock with Touch ID"));
  picture("small-login-copied.png");
  later(1.8);
  EXPECT_FALSE(shows("Copied"));
}

TEST_F(PasswordsWidgetView, TheSmallWatchFaceCountsWhatNeedsFixing) {
  // This test builds the Watch face directly instead of mounting the widget, so it needs its own
  // model, whose seams record the doors opened.
  make();
  widget = std::make_shared<Widget>(vault, widgetSeams());
  struct Case {
    PasswordsWatchSummary watch;
    std::vector<std::string> shown, hidden;
    std::string picture;
  };
  // The large figure is the total. Breached is named when it is above zero, and kinds at zero are
  // not listed beside it. In the last case the total is grouped as 1,234 while the breached line
  // keeps plain 1234. "to fix" must be missing while "Nothing to fix" shows, so shows() compares
  // whole texts.
  const std::vector<Case> cases{
      {{0, 0, 0, 0}, {"Nothing to fix"}, {"to fix"}, "small-watch-nothing.png"},
      {{2, 0, 0, 0}, {"2", "to fix", "2 breached"}, {"0 reused, 0 weak, 0 old"}, "small-watch-breached.png"},
      {{0, 1, 3, 0}, {"4", "1 reused, 3 weak, 0 old"}, {"0 breached"}, ""},
      {{1, 2, 0, 5}, {"8", "1 breached", "and 7 more"}, {}, "small-watch-mixed.png"},
      {{1234, 0, 0, 0}, {"1,234", "1234 breached"}, {}, ""},
  };
  const Size frame{halvo::width(WidgetSize::small), halvo::height(WidgetSize::small)};
  for (const auto& c : cases) {
    View card = View(WidgetCard{WidgetGround::standard(), 22, false, View(PasswordsWidgetSmallWatch{c.watch, widget}).padding(12)})
                    .frame(frame.width, frame.height);
    h = std::make_unique<ui::test::Harness>(card, frame);
    settle();
    for (const auto& t : c.shown) EXPECT_TRUE(shows(t)) << t << "\n" << h->tree();
    for (const auto& t : c.hidden) EXPECT_FALSE(shows(t)) << t;
    if (!c.picture.empty()) picture(c.picture);
    // The opened list grows across the cases, so the tap is judged by the difference: one more
    // door when the four counts add up to more than zero, none otherwise.
    const auto before = opened.size();
    h->tapAt({frame.width / 2, frame.height / 2});
    EXPECT_EQ(opened.size(), before + (c.watch.breached + c.watch.reused + c.watch.weak + c.watch.old > 0 ? 1 : 0))
        << "only a face with something to fix opens Watch";
  }
  // The strip at zero, as an owner could show it, reads its zeros.
  h = std::make_unique<ui::test::Harness>(
      View(WidgetCard{WidgetGround::standard(), 22, false, View(PasswordsWatchStrip{{}, [] {}}).padding(8)}).frame(246, 56), Size{246, 56});
  settle();
  EXPECT_TRUE(shows("0 to fix"));
  EXPECT_TRUE(h->exists(ui::test::byTextContaining("0 breached")));
  picture("watch-strip-zero.png");

  // Its second line takes the room the spacer leaves: whole where it fits, one line cut at its
  // tail where it does not.
  const std::string line = "0 breached, 0 reused, 0 weak, 0 old";
  // The 250 below merely separates the two widths: at 300 the line must be whole, at 200 cut. Both
  // must stay on one line, so wrapping does not count as fitting.
  for (const double width : {300.0, 200.0}) {
    h = std::make_unique<ui::test::Harness>(View(PasswordsWatchStrip{{}, [] {}}).frame(width, 40), Size{width, 40});
    settle();
    const auto drawn = h->drawn(line);
    ASSERT_TRUE(drawn) << width;
    EXPECT_EQ(drawn->whole(), width > 250) << width;
    EXPECT_EQ(drawn->lines.size(), 1u) << width;
  }
}

// The month is the calendar's short symbol in its locale: the user's unless one is named.
TEST(PasswordsWidgetTexts, TheMonthFollowsTheCalendarsLocale) {
  using namespace std::chrono;
  const PasswordsDate now = sys_days{year{2026} / March / 10} + hours(12);
  const std::pair<std::string, std::string> cases[] = {
      {"en_US", "Used 3 Mar"}, {"fr_FR", "Used 3 mars"}, {"de_DE", "Used 3 März"}, {"ja_JP", "Used 3 3月"},
  };
  for (const auto& [locale, text] : cases) {
    auto calendar = PasswordsCalendar::utc();
    calendar.locale = locale;
    // Only the month's word follows the locale; the day still comes first, as "3 mars" or "3 3月"
    // show.
    EXPECT_EQ(PasswordsWidgetTexts::used(sys_days{year{2026} / March / 3} + hours(12), now, calendar), text) << locale;
  }
  // Unnamed, the locale is the user's own.
  platform::testing::ScopedLocale french("fr_FR");
  EXPECT_EQ(PasswordsWidgetTexts::used(sys_days{year{2026} / February / 3} + hours(12), now, PasswordsCalendar::utc()), "Used 3 févr.");
}

TEST(PasswordsWidgetTexts, TimesCountsAndTheWatch) {
  const auto utc = PasswordsCalendar::utc();
  using namespace std::chrono;
  const auto day = sys_days{year{2026} / March / 10};
  // One minute past midnight separates calendar days from elapsed hours: a use at 23:59, two
  // minutes earlier, is already yesterday. A use in another year gets the year, even in the same
  // month.
  const PasswordsDate now = day + hours(0) + minutes(1);
  const std::pair<PasswordsDate, std::string> used[] = {
      {day + hours(9) + minutes(5), "Used today at 9:05"},  // later on the same day still says today
      {day - minutes(1), "Used yesterday"},
      {sys_days{year{2026} / March / 3} + hours(12), "Used 3 Mar"},
      {sys_days{year{2025} / March / 10} + hours(12), "Used 10 Mar 2025"},
  };
  for (const auto& [at, text] : used) EXPECT_EQ(PasswordsWidgetTexts::used(at, now, utc), text);
  // Hours are not padded but minutes are: 0:00 at midnight and 9:05 above.
  EXPECT_EQ(PasswordsWidgetTexts::hourMinute(day, utc), "0:00");
  EXPECT_EQ(PasswordsWidgetTexts::unlocked(std::nullopt, utc), "Unlocked with Touch ID");
  EXPECT_EQ(PasswordsWidgetTexts::unlocked(day + hours(14) + minutes(30), utc), "Unlocked with Touch ID at 14:30");
  EXPECT_EQ(PasswordsWidgetTexts::nothingToFix(1), "Nothing to fix in 1 login");
  EXPECT_EQ(PasswordsWidgetTexts::nothingToFix(0), "Nothing to fix in 0 logins");
  EXPECT_EQ(PasswordsWidgetTexts::nothingToFix(1204), "Nothing to fix in 1,204 logins");
  EXPECT_EQ(PasswordsWidgetTexts::groupedCount(-1000), "-1,000");
  // The summary splits in two, breached and the rest. Its numbers are not grouped, so 1500 stays
  // plain here, unlike the 1,204 from nothingToFix.
  const auto [breached, rest] = PasswordsWidgetTexts::watchSummary({2, 1500, 1, 0});
  EXPECT_EQ(breached, "2 breached");
  EXPECT_EQ(rest, "1500 reused, 1 weak, 0 old");
  // about:blank has no host, so only the browser's part remains, with its leading space.
  EXPECT_EQ(passwordsWidgetPageNote({"about:blank", PasswordsBrowser::safari, "Safari", "17"}), " in Safari");
}

}  // namespace
}  // namespace halvo
