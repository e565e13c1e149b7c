#pragma once
// The band the passwords page asks of the shell for its route: the way back and the
// title. Main thread only.
#include <memory>
#include <optional>

#include "codes/screen/CodesScreen.hpp"
#include "passwords/models/PasswordsEditor.hpp"
#include "passwords/models/PasswordsModel.hpp"

namespace halvo {

// On the import route, the import screen's band (none without one). `codes` is the shared codes model,
// whose band the add-a-code route takes over when it has one; `editors` the page's editors,
// whose open one the editing routes' way back leaves. Every action holds them weakly.
std::optional<CodesPageBand> passwordsScreenBand(const std::shared_ptr<PasswordsModel>& model,
                                              const std::shared_ptr<CodesModel>& codes,
                                              const std::shared_ptr<PasswordsEditorSessions>& editors);

}  // namespace halvo
