#include "keychain/commands.h"

#include "keychain/api_key.h"
#include "keychain/keychain.h"

namespace tolvane::keychain {

Result<Json> set_api_key(const Args& args, App& app) {
  std::string_view key = trim_whitespace(args.text("key"));
  if (key.empty()) return fail(std::string(kKeyEmpty));
  if (!has_allowed_characters(key)) return fail(std::string(kKeyCharactersNotAllowed));
  TOLVANE_TRY(platform::store_credential(entry(app.config), key));
  return Json(nullptr);
}

Result<Json> has_api_key(const Args&, App& app) {
  auto key = read_api_key(app.config);
  if (!key) return std::move(key).take_error();
  return Json(key->has_value());
}

Result<Json> delete_api_key(const Args&, App& app) {
  TOLVANE_TRY(platform::delete_credential(entry(app.config)));
  return Json(nullptr);
}

}  // namespace tolvane::keychain
