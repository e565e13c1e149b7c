#pragma once
// The "Send to" entry of a shelf item's menu: the six people and groups sent to most
// recently, each with its face, then "Copy link", which shares the files as a Drop link.
// Built afresh from the store each time the menu is; a chosen row only starts the store's
// send or link and returns.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drop/model/DropRecords.hpp"
#include "features/shelf/ShelfMenu.hpp"
#include "platform/Task.hpp"

namespace halvo {

class DropStore;

namespace platform {
class RunLoop;
class Screens;
}

struct DropShelfMenu {
  struct Row {
    enum class Case { recipient, separator, copyLink };
    Case kind = Case::separator;
    DropRecipient recipient;  // recipient
    std::string name;         // recipient: a friend's name without the tag, a group's name
    static Row to(DropRecipient r, std::string n) { return {Case::recipient, std::move(r), std::move(n)}; }
    static Row line() { return {Case::separator, {}, {}}; }
    static Row link() { return {Case::copyLink, {}, {}}; }
    bool operator==(const Row&) const = default;
  };
  // Starts a chosen row's operation and returns before it runs.
  using Run = std::function<void(std::function<platform::Task<void>()>)>;

  // Recent recipients shown, at most.
  static constexpr std::size_t kRecipientsMost = 6;
  // The faces' side, points, and the scale they are drawn at when no screen is known.
  static constexpr double kFaceSize = 16;
  static constexpr double kFaceScaleWithoutScreen = 2;

  static std::vector<Row> rows(const DropStore& store);
  // None when there is no row or no file. The faces are drawn at `faceScale` pixels a point.
  static std::optional<ShelfMenuItem> items(const std::vector<std::filesystem::path>& files, DropStore& store, Run run,
                                            double faceScale);
  // The main screen's backing scale, else kFaceScaleWithoutScreen.
  static double faceScale(const platform::Screens& screens);
  // Each operation as a task of its own on the loop.
  static Run startOnMain(platform::RunLoop& loop);
};

}  // namespace halvo
