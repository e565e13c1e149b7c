#pragma once
// The Shelf on the closed notch: its files as a small fanned stack (the left wing and the
// peek's band), one file as a small mark (the bubble), and the peek with up to four file
// tiles that drag out of the notch and the Ask Zeruzi and Copy actions.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "activity/LiveActivity.hpp"
#include "kit/FocusIn.hpp"
#include "kit/IslandModel.hpp"
#include "notch/NotchTab.hpp"
#include "ui/View.hpp"

namespace halvo {

class FileIcons;

// One shelf file's icon, framed to its size.
struct ShelfMini {
  std::optional<std::string> file;
  double width = 17, height = 21;
  FileIcons* icons = nullptr;
  bool operator==(const ShelfMini&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// The first four files fanned out, the last on top.
struct ShelfStack {
  static constexpr std::size_t kShown = 4;
  std::vector<std::string> files;
  FileIcons* icons = nullptr;
  bool operator==(const ShelfStack&) const = default;
  static double frameWidth(std::size_t files);
  // The fan of the file at `index` of `shown`: rotation in degrees and sideways offset.
  static std::pair<double, double> fan(std::size_t index, std::size_t shown);
  // "1 file", else "<n> files".
  static std::string label(std::size_t files);
  ui::View body(ui::Ctx& ctx) const;
};

// What the shelf peek's actions reach; the peek host fills it from the notch.
struct ShelfPeekDoor {
  enum class Action { clear, openShelf, askZeruzi, copy };
  std::vector<std::string> files;  // the shelf's paths, in its order
  std::function<void()> clear;
  std::function<void(NotchTab)> open;
  std::function<void(const std::string&)> toast;
  // Hands files to the drop bay's Zeruzi landing.
  std::function<void(const std::vector<std::string>&)> askZeruzi;
  // Puts the files on the pasteboard; false when it refused them.
  std::function<bool(const std::vector<std::string>&)> copy;
  std::function<bool(const std::string&)> exists;
  static std::string_view name(Action a);
  void perform(Action action) const;
};

// The seams the closed face hands its peeks for the Shelf (none: the peek's actions only say).
struct ShelfDoorSeams {
  std::function<void()> clear;
  std::function<void(NotchTab)> open;
  std::function<void(const std::vector<std::string>&)> askZeruzi;
  std::function<bool(const std::vector<std::string>&)> copy;
};

namespace facesenv {
inline const ui::EnvKey<std::shared_ptr<const ShelfDoorSeams>> shelfDoor{"shelfDoor", nullptr};
}

struct ShelfPeek {
  ActivityContent::Shelf shelf;
  IslandHousing housing;
  double width = 0;
  FocusIn::Change arrival = FocusIn::Change::first;
  ShelfPeekDoor door;
  bool operator==(const ShelfPeek& o) const {
    return shelf == o.shelf && housing == o.housing && width == o.width && arrival == o.arrival;
  }
  // The band's right part: "Clear" and "Open Shelf".
  static double trailingWidth();
  ui::View body(ui::Ctx& ctx) const;
};

// The peek with its door from the face's seams and its say.
struct ShelfPeekHost {
  ActivityContent::Shelf shelf;
  IslandHousing housing;
  double width = 0;
  FocusIn::Change arrival = FocusIn::Change::first;
  bool operator==(const ShelfPeekHost&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
