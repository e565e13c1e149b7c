#pragma once
#include "ui/View.hpp"

namespace halvo {

// A view framed as a recessed well: a rounded ground of white at 3 % behind it and a
// 1-point inner border of white at 8.5 % over it.
ui::View wellChrome(const ui::View& content, double cornerRadius);

}  // namespace halvo
