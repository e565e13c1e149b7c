/*
 * Checks the edit menu's titles in order and the action each letter gives with or without Shift,
 * both against literal tables.
 */
#include <gtest/gtest.h>

#include "ui/EditMenu.hpp"

using namespace halvo::ui;

TEST(EditMenu, TheTableInOrderAndItsShortcuts) {
  std::vector<std::string_view> titles;
  // An untitled item is kept as "-", so losing or moving it fails the comparison too.
  for (const auto& item : editMenu()) titles.push_back(item.title.empty() ? "-" : item.title);
  EXPECT_EQ(titles, (std::vector<std::string_view>{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All"}));
  struct Case {
    char key;
    bool shift;
    std::optional<EditAction> action;
  };
  // With Shift, 'Z' and 'z' must both give redo, so the letter's case cannot decide; an unmapped
  // key gives nullopt.
  const Case cases[] = {
      {'z', false, EditAction::undo}, {'Z', true, EditAction::redo}, {'z', true, EditAction::redo},
      {'c', false, EditAction::copy}, {'C', true, EditAction::copy},  // no shifted Copy: the plain one
      {'x', false, EditAction::cut},  {'v', false, EditAction::paste}, {'a', false, EditAction::selectAll},
      {'q', false, std::nullopt},     {'\0', false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(editActionFor(c.key, c.shift), c.action) << c.key << c.shift;
}
