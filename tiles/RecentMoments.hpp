#pragma once
// What the family apps did lately beside a resting face: a column headed "Recent" of the
// moments grouped by day, newest first, as many as fit; and the two-column resting layout
// that sets it 272 points wide beside any face when there are moments.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "quorvokit/Moment.hpp"
#include "quorvokit/QuorvoApp.hpp"
#include "ui/View.hpp"

namespace halvo {

// The few newest moments of one family app, read from the shared moments graph off the
// loop and published on it. Shows nothing for an app that is not on this machine.
class LatelyStore : public platform::Observable, public std::enable_shared_from_this<LatelyStore> {
 public:
  struct Line {
    std::string id, title, app, kind;
    double when = 0;  // seconds since 1970
    bool operator==(const Line&) const = default;
  };
  struct Section {
    double day = 0;  // the start of that day
    std::string label;
    std::vector<Line> lines;
    bool operator==(const Section&) const = default;
  };
  static constexpr int kCap = 6;  // lines a store keeps

  struct Reading {
    std::filesystem::path root;                // the moments graph's folder
    std::function<bool()> installed;           // none: not installed
    platform::Executor* background = nullptr;  // the read; none: in place
    platform::Executor* main = nullptr;        // where lines are published; none: in place
  };
  static std::shared_ptr<LatelyStore> make(QuorvoApp app, Reading reading);

  platform::Published<std::vector<Line>> lines;  // newest first, at most kCap
  platform::Published<bool> loaded{false};       // once a refresh has published
  QuorvoApp app() const { return app_; }

  // Starts one read; every call publishes in its turn, the last to finish last.
  void refresh();

  static std::vector<Line> linesFrom(const std::vector<Moment>& moments);
  // Only the app's own lines, repeats removed, newest first, at most `cap`.
  static std::vector<Line> finish(std::vector<Line> lines, QuorvoApp app, bool installed, int cap);
  // Keeps the first of each app, rounded second and lower-cased trimmed title.
  static std::vector<Line> dedupe(const std::vector<Line>& lines);
  // "vidlo" → "Vidlo".
  static std::string appDisplayName(std::string_view slug);
  // Duplicates dropped, grouped by local day, days and lines newest first.
  static std::vector<Section> sections(const std::vector<Line>& lines, double now);
  static std::string dayLabel(double day, double now);

 private:
  LatelyStore(QuorvoApp app, Reading reading) : app_(app), reading_(std::move(reading)) {}
  QuorvoApp app_;
  Reading reading_;
};

struct RecentMoments {
  std::vector<LatelyStore::Line> lines;
  ui::View body(ui::Ctx& ctx) const;
  static const std::vector<std::string>& kindIcon(const std::string& kind);
  static ui::Color appTint(const std::string& app);
};

struct RestWithRecent {
  static constexpr double kColumnWidth = 272;  // points, the moments' column with its rule
  std::vector<LatelyStore::Line> lines;
  ui::View offer;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
