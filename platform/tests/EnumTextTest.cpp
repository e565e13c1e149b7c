/*
 * Exercises enumFromText and rowsFollowCases on a small enum made for the purpose. Both helpers
 * take the list of cases plus a function, one turning a case into its text and the other a table
 * row into its case, so the same list and name function serve the tests. The order of that list
 * matters to the row checks.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/EnumText.hpp"

namespace {

enum class EnumTextShade { light, darkBlue, none };

std::string_view enumTextShadeName(EnumTextShade s) {
  switch (s) {
    case EnumTextShade::light: return "light";
    case EnumTextShade::darkBlue: return "darkBlue";
    // An empty text is a real name here, so reading "" must give none rather than nullopt.
    case EnumTextShade::none: return "";
  }
  // Reached only by a value outside the three enumerators; without it such a call would run off
  // the end of the function.
  return "light";
}

constexpr std::array kAllEnumTextShades{EnumTextShade::light, EnumTextShade::darkBlue, EnumTextShade::none};

}  // namespace

// Every case reads back from its own text, and only from exactly that text.
TEST(EnumText, ReadsEachCaseFromExactlyItsOwnText) {
  for (auto s : kAllEnumTextShades)
    EXPECT_EQ(halvo::platform::enumFromText(enumTextShadeName(s), kAllEnumTextShades, enumTextShadeName), s);
  const struct {
    const char* text;
    std::optional<EnumTextShade> read;
  } cases[] = {
      {"darkBlue", EnumTextShade::darkBlue}, {"DarkBlue", std::nullopt}, {"darkblue", std::nullopt},
      {" light", std::nullopt},              {"light ", std::nullopt},   {"dark", std::nullopt},
      {"", EnumTextShade::none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(halvo::platform::enumFromText(c.text, kAllEnumTextShades, enumTextShadeName), c.read) << "[" << c.text << "]";
}

// A to-text function that gives owned strings reads as well as one giving views.
TEST(EnumText, TakesAToTextFunctionThatGivesStrings) {
  // Each call returns a new string, so a view of it is good only while that temporary lives.
  auto owned = [](EnumTextShade s) { return std::string(enumTextShadeName(s)); };
  EXPECT_EQ(halvo::platform::enumFromText("light", kAllEnumTextShades, owned), EnumTextShade::light);
  EXPECT_EQ(halvo::platform::enumFromText("Light", kAllEnumTextShades, owned), std::nullopt);
}

// A table of rows beside an enum holds exactly one row per case, in the cases' order.
TEST(EnumText, RowsFollowCasesOnlyWhenEveryCaseHasItsRowInOrder) {
  struct Row {
    EnumTextShade shade;
    const char* label;
  };
  auto shadeOf = [](const Row& r) { return r.shade; };
  constexpr Row whole[] = {{EnumTextShade::light, "L"}, {EnumTextShade::darkBlue, "D"}, {EnumTextShade::none, "N"}};
  constexpr Row missing[] = {{EnumTextShade::light, "L"}, {EnumTextShade::none, "N"}};
  constexpr Row swapped[] = {{EnumTextShade::darkBlue, "D"}, {EnumTextShade::light, "L"}, {EnumTextShade::none, "N"}};
  // The first three rows match the cases in order, so only the extra fourth row can make this
  // table fail.
  constexpr Row twice[] = {{EnumTextShade::light, "L"}, {EnumTextShade::darkBlue, "D"}, {EnumTextShade::none, "N"},
                           {EnumTextShade::none, "N"}};
  // Checked while compiling, so rowsFollowCases and the lambda must both stay usable in constant
  // expressions.
  static_assert(halvo::platform::rowsFollowCases(whole, kAllEnumTextShades, shadeOf));
  EXPECT_FALSE(halvo::platform::rowsFollowCases(missing, kAllEnumTextShades, shadeOf));
  EXPECT_FALSE(halvo::platform::rowsFollowCases(swapped, kAllEnumTextShades, shadeOf));
  EXPECT_FALSE(halvo::platform::rowsFollowCases(twice, kAllEnumTextShades, shadeOf));
}
