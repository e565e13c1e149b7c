// Words of dictated text: by blanks in spaced scripts, by the word breaker (each distinct
// word once) where a script puts no spaces between words.
#include <gtest/gtest.h>

#include "features/assistant/SpeechWords.hpp"

namespace halvo {
namespace {

TEST(SpeechWordsTest, CountsWordsByScript) {
  struct Case {
    const char* text;
    std::size_t words;
  };
  const Case cases[] = {
      {"", 0},
      {"   \n ", 0},
      {"one  two\nthree", 3},
      {"go go go", 3},  // spaced scripts count every word said
      {"東京 東京", 1},
      // One kana among Latin words: the word breaker counts, each distinct word once.
      {"hello hello の", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(speechwords::spokenWordCount(c.text), c.words) << c.text;
  // A Japanese word said again adds nothing: 猫 (cat) a second time.
  EXPECT_EQ(speechwords::spokenWordCount("猫が好き。猫"), speechwords::spokenWordCount("猫が好き。"));
  EXPECT_GT(speechwords::spokenWordCount("猫が好き。"), 1u);
}

}  // namespace
}  // namespace halvo
