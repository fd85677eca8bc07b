// keyring_probe: runs one credential-store call in a fresh process, so that tests can
// try it against keyrings prepared in their own D-Bus sessions (locked, missing, stuck).
//   keyring_probe read SERVICE ACCOUNT [DEADLINE_MS]
//   keyring_probe store SERVICE ACCOUNT SECRET [DEADLINE_MS]
//   keyring_probe delete SERVICE ACCOUNT [DEADLINE_MS]
//   keyring_probe lock            (locks the default keyring; prompts are never needed for that)
// Prints one line: "value <secret>", "none", "ok" or "error <sentence>".
#include <libsecret/secret.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/credential_store.h"

using namespace tolvane;

namespace {

int report(const Status& status) {
  if (status) {
    std::printf("ok\n");
  } else {
    std::printf("error %s\n", status.error().c_str());
  }
  return 0;
}

int lock_default() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    std::printf("error %s\n", error->message);
    return 1;
  }
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  if (!collection) {
    std::printf("error no default collection\n");
    return 1;
  }
  GList* objects = g_list_append(nullptr, collection);
  gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  g_list_free(objects);
  std::printf(locked == 1 ? "ok\n" : "error not locked\n");
  return locked == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "lock") return lock_default();
  if (argc < 4) {
    std::fprintf(stderr, "usage: keyring_probe read|store|delete SERVICE ACCOUNT [SECRET] [DEADLINE_MS]\n");
    return 2;
  }
  std::string verb = argv[1];
  platform::CredentialEntry entry{argv[2], argv[3], "keyring probe"};
  int deadline_index = verb == "store" ? 5 : 4;
  std::chrono::milliseconds deadline = platform::kCredentialDeadline;
  if (argc > deadline_index) deadline = std::chrono::milliseconds(std::atoi(argv[deadline_index]));

  if (verb == "read") {
    auto secret = platform::read_credential(entry, deadline);
    if (!secret) {
      std::printf("error %s\n", secret.error().c_str());
    } else if (!*secret) {
      std::printf("none\n");
    } else {
      std::printf("value %s\n", (*secret)->c_str());
    }
    return 0;
  }
  if (verb == "store" && argc > 4) return report(platform::store_credential(entry, argv[4], deadline));
  if (verb == "delete") return report(platform::delete_credential(entry, deadline));
  std::fprintf(stderr, "unknown verb %s\n", verb.c_str());
  return 2;
}
