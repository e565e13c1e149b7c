#include "kit/NotchSilhouette.hpp"

namespace halvo {

ui::Shape notchSilhouette(double bottomRadius) {
  return ui::Shape::custom([k = bottomRadius](ui::Rect r) {
    ui::Path p;
    p.move({r.minX(), r.minY()});
    p.line({r.maxX(), r.minY()});
    p.line({r.maxX(), r.maxY() - k});
    p.quad({r.maxX(), r.maxY()}, {r.maxX() - k, r.maxY()});
    p.line({r.minX() + k, r.maxY()});
    p.quad({r.minX(), r.maxY()}, {r.minX(), r.maxY() - k});
    p.close();
    return p;
  });
}

}  // namespace halvo
