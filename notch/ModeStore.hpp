#pragma once
// The modes and each mode's home stage live with the pager's model.
#include "pager/HomeGridStore.hpp"
#include "pager/ModeStore.hpp"
