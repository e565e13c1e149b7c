#pragma once
// The widget pages live with the pager's model.
#include "pager/SpacesStore.hpp"
