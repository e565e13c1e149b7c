#include "notch/ShellSurface.hpp"

namespace halvo {

std::string ShellSurface::description() const {
  switch (kind) {
    case Kind::closed:
      return depth == ClosedFace::Depth::peek ? "peek" : depth == ClosedFace::Depth::dropBay ? "drop bay" : "closed";
    case Kind::page: return "page " + id;
    case Kind::screen: return "screen " + std::string(widget ? toString(*widget) : "none");
    case Kind::card: return "card " + cardKind;
    case Kind::firstRun: return "first run step " + std::to_string(step);
    case Kind::notice: return "notice " + id;
    case Kind::legacyOpen:
      return surface == PanelSurface::module ? "module " + std::string(toString(tab)) : std::string("stage");
    case Kind::snap: return "snap";
    case Kind::cameraCheck: return "camera check";
  }
  return "closed";
}

}  // namespace halvo
