#include "notch/SnapZone.hpp"

namespace halvo {

namespace {
struct ZoneRow {
  std::string_view name;
  UnitRect rect;
};
constexpr double third = 1.0 / 3.0, twoThirds = 2.0 / 3.0;
// In declaration order.
constexpr ZoneRow kZones[] = {
    {"Left half", {0, 0, 0.5, 1}},         {"Fill", {0, 0, 1, 1}},
    {"Top left", {0, 0, 0.5, 0.5}},        {"Bottom left", {0, 0.5, 0.5, 0.5}},
    {"Centre", {0.15, 0.11, 0.7, 0.78}},   {"Right half", {0.5, 0, 0.5, 1}},
    {"Top right", {0.5, 0, 0.5, 0.5}},     {"Bottom right", {0.5, 0.5, 0.5, 0.5}},
    {"Left third", {0, 0, third, 1}},      {"Left two-thirds", {0, 0, twoThirds, 1}},
    {"Right two-thirds", {third, 0, twoThirds, 1}}, {"Right third", {twoThirds, 0, third, 1}},
};
}  // namespace

std::string_view snapZoneName(SnapZone zone) { return kZones[static_cast<int>(zone)].name; }
UnitRect snapZonePicture(SnapZone zone) { return kZones[static_cast<int>(zone)].rect; }

}  // namespace halvo
