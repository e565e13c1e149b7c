#include "passwords/widget/PasswordsWidgetModel.hpp"

namespace halvo {

platform::Task<std::optional<PasswordsFrontPage>> PasswordsWidgetModel::readFrontPage() {
  if (!seams.frontPage) co_return std::nullopt;
  auto reading = seams.frontPage();
  co_return co_await std::move(reading);
}

platform::Task<bool> PasswordsWidgetModel::fillIn(PasswordsCredential credential, PasswordsFrontPage page) {
  if (!seams.fill) co_return false;
  auto filling = seams.fill(std::move(credential), std::move(page));
  co_return co_await std::move(filling);
}

}  // namespace halvo
