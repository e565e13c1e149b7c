#include "ui/detail/HostCore.hpp"
#include "ui/detail/Impls.hpp"

namespace halvo::ui::detail {

bool keyToField(Node*, const KeyEvent&) { return false; }

}  // namespace halvo::ui::detail
