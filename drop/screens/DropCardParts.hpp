#pragma once
// The small views every Drop card is built from: the question strip shown in place of a
// card's links, the red link of a destructive first step, the box of the four words, a
// row of a card's facts box and a pill naming one Mac; and the file chooser that sends
// what is picked to a friend or a group.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drop/model/DropRecords.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/style/HalvoType.hpp"
#include "ui/Text.hpp"
#include "ui/View.hpp"

namespace halvo {

class DropScreenLive;

// The font of a field's placeholder: the field's size at medium weight.
ui::Font dropPlaceholderFont(double size);

// A name the server gave, as it stands inside one of the cards' sentences: one that holds
// anything beyond ASCII is set apart (a left-to-right mark, then first-strong isolate … pop),
// so direction marks or right-to-left letters in it cannot turn the sentence around.
std::string dropIsolated(std::string_view name);

// A question or a note in place of a card's action links, its buttons at the trailing edge.
struct DropConfirm {
  enum class Tone { red, plain };
  std::string title;
  std::string line;
  Tone tone = Tone::red;
  std::vector<ui::View> buttons;
  ui::View body(ui::Ctx& ctx) const;
};

struct DropRedLink {
  std::string title;
  std::optional<Glyph> glyph;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

// The words two people read to each other; none until both Macs' keys are checked.
struct DropWordsBox {
  std::string lead;
  std::optional<std::vector<std::string>> words;
  ui::View body(ui::Ctx& ctx) const;
};

struct DropCardRow {
  std::string title;
  std::string line;
  ui::View control;
  ui::View body(ui::Ctx& ctx) const;
};

// A desktop Mac by its name's first words (case counts); anything else is a portable.
bool dropMacIsDesktop(const std::string& name);

struct DropMacPill {
  static constexpr ChipStyle style{22, 8, 8, std::nullopt};
  DropMac mac;
  ui::View body(ui::Ctx& ctx) const;
};

// What the desktop's file chooser is asked: its title and its confirm button. It answers
// the local files and folders picked, in its order; none when cancelled or when no chooser
// could be shown.
struct DropFileAsk {
  std::string title;
  std::string accept;
  bool operator==(const DropFileAsk&) const = default;
};
using DropChooseFiles =
    std::function<void(DropFileAsk, std::function<void(std::vector<std::filesystem::path>)>)>;

// A card's "Send a file": the chooser for the friend or group (`name` as its title says).
ui::View dropSendFileButton(const std::shared_ptr<DropScreenLive>& live, DropRecipient to, std::string name);

// Opens the chooser for a friend or a group (`name` is what its title calls them), writes
// the store's line about it, and sends what comes back with the origin "Send a file".
void dropChooseFilesAndSend(const DropScreenLive& live, DropRecipient to, const std::string& name);

}  // namespace halvo
