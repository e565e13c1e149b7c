// The prompter's saved scripts: the file's exact shape, text that needs escapes read back
// equal, an unreadable file that is kept, and the delayed save that a flush forces.
#include "features/assistant/PrompterStore.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/Clock.hpp"

namespace halvo {
namespace {

// Each test gets its own randomly named directory, so runs side by side do not share a file. The
// directory is not created here: a store or write() makes it when first needed.
struct Scripts : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("prompter-" + platform::Uuid::random().toLowerString());
  // Built from dir, so it must stay declared after it.
  std::filesystem::path file = dir / "prompter-scripts.json";
  // Runs after the test body, when the stores local to it are gone and have made their last save,
  // so no file is left behind.
  ~Scripts() override { std::filesystem::remove_all(dir); }

  // A missing file reads as an empty string, which is distinct from the "[]" of a saved empty
  // list.
  std::string read() const {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::string& text) const {
    std::filesystem::create_directories(dir);
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before a store opens the file.
    std::ofstream(file) << text;
  }
  static PrompterStore::Script script(std::string title, std::string body, double at) {
    return {platform::Uuid::random(), std::move(title), std::move(body), at};
  }
};

TEST_F(Scripts, TheFileIsOneCompactArrayWithDatesFrom2001) {
  PrompterStore store(file, loop);
  store.flushOnTerminate();
  EXPECT_EQ(read(), "[]") << "an empty list";
  // Scripts hold their date in seconds on the scale of kReferenceDate, and the file holds the
  // distance from it, so this one is written as 12.5.
  auto s = script("Intro", "Hello", PrompterStore::kReferenceDate + 12.5);
  store.keep(s);
  store.flushOnTerminate();
  EXPECT_EQ(read(), "[{\"id\":\"" + s.id.toString() + "\",\"title\":\"Intro\",\"body\":\"Hello\",\"updatedAt\":12.5}]");
  // Two flushes in a row write the same bytes twice.
  std::filesystem::remove(file);
  // Nothing has changed since the last flush, yet the removed file comes back: a flush writes even
  // with no save pending.
  store.flushOnTerminate();
  EXPECT_EQ(read(), "[{\"id\":\"" + s.id.toString() + "\",\"title\":\"Intro\",\"body\":\"Hello\",\"updatedAt\":12.5}]");
}

TEST_F(Scripts, TextNeedingEscapesReadsBackEqualAndNewestComesFirst) {
  const auto a = script("Say \"hi\"", "Line one\nline two\ttabbed \\ back", 1.8e9);
  const auto b = script("Grüße — 東京", "Café ☕ in Zürich", 1.8e9 + 60);
  {
    PrompterStore store(file, loop);
    store.keep(a);
    store.keep(b);
  }  // the pending save goes out with the store
  PrompterStore again(file, loop);
  EXPECT_EQ(again.scripts.peek(), (std::vector<PrompterStore::Script>{b, a}));
  // Keeping one again moves it to the front instead of copying it.
  auto edited = a;
  edited.body = "Edited";
  // The edited script still carries a's date, 60 seconds older than b's, and goes first all the
  // same: the order follows the calls to keep(), not the dates. The match is by id, since the body
  // differs.
  again.keep(edited);
  EXPECT_EQ(again.scripts.peek(), (std::vector<PrompterStore::Script>{edited, b}));
}

TEST_F(Scripts, AnUnreadableFileGivesNoScriptsAndIsKept) {
  // A valid id, so that each case below fails for the reason it names and not for its id.
  const std::string id = platform::Uuid::random().toString();
  struct Case {
    const char* what;
    std::string text;
  };
  for (const auto& c : {
           Case{"not JSON", "{oops"},
           Case{"an object, not an array", "{\"id\":\"x\"}"},
           Case{"a key missing", "[{\"id\":\"" + id + "\",\"title\":\"t\",\"body\":\"b\"}]"},
           Case{"a date as text", "[{\"id\":\"" + id + "\",\"title\":\"t\",\"body\":\"b\",\"updatedAt\":\"1\"}]"},
           Case{"an id that is no UUID", "[{\"id\":\"nope\",\"title\":\"t\",\"body\":\"b\",\"updatedAt\":1}]"},
           Case{"one bad object among good ones",
                "[{\"id\":\"" + id + "\",\"title\":\"t\",\"body\":\"b\",\"updatedAt\":1},{\"title\":\"t\"}]"},
       }) {
    write(c.text);
    // The file is loaded on construction, so each case needs a new store. Loading is all or
    // nothing: one bad object drops the good one beside it, and the file is left for the user to
    // recover.
    PrompterStore store(file, loop);
    EXPECT_TRUE(store.scripts.peek().empty()) << c.what;
    EXPECT_EQ(read(), c.text) << c.what << ": the file stays as it was";
  }
  // Keys it does not know are passed over.
  write("[{\"id\":\"" + id + "\",\"title\":\"t\",\"body\":\"b\",\"updatedAt\":1,\"font\":3}]");
  // An extra key is harmless, while a missing or mistyped one makes the whole file unreadable.
  PrompterStore store(file, loop);
  ASSERT_EQ(store.scripts.peek().size(), 1u);
  EXPECT_EQ(store.scripts.peek()[0].title, "t");
}

TEST_F(Scripts, AChangeIsWrittenAfterTheDelayOnceAndAFlushCancelsTheWait) {
  PrompterStore store(file, loop);
  store.keep(script("One", "1", 1e9));
  store.keep(script("Two", "2", 1e9));
  EXPECT_TRUE(store.savePending());
  clock.advance(PrompterStore::kSaveDelay / 2);
  loop.runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(file)) << "not before the delay";
  // With the half delay above this makes one and a half delays since the changes, well past the
  // due time. Both scripts are then in a single file.
  clock.advance(PrompterStore::kSaveDelay);
  loop.runUntilIdle();
  EXPECT_EQ(PrompterStore::decode(read())->size(), 2u);
  store.keep(script("Three", "3", 1e9));
  store.flushOnTerminate();
  EXPECT_FALSE(store.savePending());
  EXPECT_EQ(PrompterStore::decode(read())->size(), 3u);
  // The list keeps its newest scripts only.
  for (std::size_t i = 0; i < PrompterStore::kScriptsKept; ++i) store.keep(script("More", "m", 1e9));
  EXPECT_EQ(store.scripts.peek().size(), PrompterStore::kScriptsKept);
}

}  // namespace
}  // namespace halvo
