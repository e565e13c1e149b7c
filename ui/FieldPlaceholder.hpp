#pragma once
// The font of a text field's placeholder where it is not the field's own (the same size at a
// lighter weight, say). Set on the field or anywhere above it.
#include <optional>

#include "ui/Environment.hpp"
#include "ui/Text.hpp"

namespace halvo::ui::env {

inline const EnvKey<std::optional<Font>> placeholderFont{"placeholderFont", std::nullopt};

}  // namespace halvo::ui::env
