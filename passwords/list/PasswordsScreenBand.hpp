#pragma once
// The band the passwords page asks of the shell for its route: the way back and the
// title. Main thread only.
#include <memory>
#include <optional>

#include "codes/screen/CodesScreen.hpp"
#include "passwords/models/PasswordsModel.hpp"

namespace halvo {

// On the import route, the import screen's band (none without one). `codes` is the shared codes model,
// whose band the add-a-code route takes over when it has one. Every action holds the
// models weakly.
std::optional<CodesPageBand> passwordsScreenBand(const std::shared_ptr<PasswordsModel>& model,
                                              const std::shared_ptr<CodesModel>& codes);

}  // namespace halvo
