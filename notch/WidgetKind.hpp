#pragma once
// The widget kinds live with the pager's model.
#include "pager/WidgetKind.hpp"
