#pragma once
// What the family apps did lately beside a resting face: a column headed "Recent" of the
// moments grouped by day, newest first, as many as fit; and the two-column resting layout
// that sets it 272 points wide beside any face when there are moments.
#include <string>
#include <vector>

#include "ui/View.hpp"

namespace halvo {

// The least of the moments' line store: the lines a view is handed and their days.
struct LatelyStore {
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
  // Duplicates dropped (app, the second and the title lower-cased and trimmed of spaces and
  // ending marks), grouped by local day, days and lines newest first.
  static std::vector<Section> sections(const std::vector<Line>& lines, double now);
  static std::string dayLabel(double day, double now);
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
