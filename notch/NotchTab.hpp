#pragma once
// The module tabs live with the modes and seats they key.
#include "pager/NotchTab.hpp"
