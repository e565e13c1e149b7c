#pragma once
// The panes of adding a code: looking at the screen (with asking for and refusing Screen
// Recording), picking a window, the code found, an image, a pasted link; and the router
// that shows one of them, or the typed key and the added code, for the route's step. The
// panes keep no feature state: each button is one model call. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "codes/CodesModel.hpp"
#include "codes/screen/CodesAddKit.hpp"
#include "ui/Views.hpp"

namespace halvo {

// The pane for the add step of the model's route; nothing for any other route.
struct CodesAddPanes {
  std::shared_ptr<CodesModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesScanPane {
  std::shared_ptr<CodesModel> model;
  CodesModel::AddStep::Kind step = CodesModel::AddStep::Kind::scan;
  // The Screen Recording pane's address, opened by "Open System Settings".
  static constexpr const char* settingsURL =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
  struct Words {
    std::string title, sentence;
    bool check = false;  // the green check before the title
    bool operator==(const Words&) const = default;
  };
  // The title and sentence of a step; `advice` only counts on denied.
  static Words words(CodesModel::AddStep::Kind step, const std::optional<CodesImportPreview::Batch>& batch,
                     const std::optional<std::string>& advice);
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesPickPane {
  std::shared_ptr<CodesModel> model;
  bool reading = false;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesFoundPane {
  std::shared_ptr<CodesModel> model;
  CodesImportPreview preview;
  // "found in <app>", else the origin's phrase.
  static std::string where(const std::optional<std::string>& foundIn, CodesImportPreview::Origin origin);
  // The account and the code's settings, joined by " · ".
  static std::string detail(const CodesImportPreview::Entry& entry);
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesImagePane {
  std::shared_ptr<CodesModel> model;
  CodesDropFiles files;
  ui::View body(ui::Ctx& ctx) const;
};

struct CodesPastePane {
  std::shared_ptr<CodesModel> model;
  // What the pane checks of the typed text: the model's own notACode problem first.
  static std::optional<CodesFailure> pasteProblem(const std::optional<CodesFailure>& problem, const std::string& link);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
