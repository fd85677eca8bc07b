#include "platform/credential_store.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include <memory>
#include <utility>
#include <vector>

namespace tolvane::platform {

namespace {

// Items are matched by "service" and "account" alone, so an item written by another
// Secret Service tool with the same two attributes is the same item.
const SecretSchema kSchema = {
    "dev.tolvane.app.Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

constexpr const char* kLockedErrorName = "org.freedesktop.Secret.Error.IsLocked";

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, GObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

// The state one asynchronous step writes into when it completes.
struct Pending {
  GAsyncResult* result = nullptr;
  bool timed_out = false;
};

// One bounded conversation with the Secret Service: a private main context on the
// calling thread, one cancellable and one deadline shared by every step. When the
// deadline passes the cancellable fires, and a step that still does not complete is
// abandoned.
class KeyringCall {
 public:
  explicit KeyringCall(std::chrono::milliseconds deadline)
      : context_(g_main_context_new()), cancellable_(g_cancellable_new()), pending_(new Pending) {
    g_main_context_push_thread_default(context_);
    timer_ = g_timeout_source_new(static_cast<guint>(deadline.count()));
    g_source_set_callback(timer_, &KeyringCall::on_deadline, this, nullptr);
    g_source_attach(timer_, context_);
  }

  ~KeyringCall() {
    g_source_destroy(timer_);
    g_source_unref(timer_);
    // Let finished D-Bus bookkeeping (signal unsubscriptions and the like) run.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
    // A step still running after its cancellation holds `pending_` as its callback
    // data; it can only complete on this context, which nobody runs any more, so the
    // small record is left alive rather than freed under it.
    if (!abandoned_) delete pending_;
  }

  KeyringCall(const KeyringCall&) = delete;
  KeyringCall& operator=(const KeyringCall&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  gpointer callback_data() const { return pending_; }
  bool timed_out() const { return pending_->timed_out; }

  static void on_ready(GObject*, GAsyncResult* result, gpointer data) {
    static_cast<Pending*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
  }

  // Runs the context until the step started last completes; null when it was abandoned
  // at the deadline.
  Owned<GAsyncResult> wait() {
    gint64 give_up_at = 0;
    while (!pending_->result) {
      if (pending_->timed_out) {
        // The step was cancelled; it normally completes at once. Wait a moment, no more.
        gint64 now = g_get_monotonic_time();
        if (give_up_at == 0) give_up_at = now + 200 * G_TIME_SPAN_MILLISECOND;
        if (now >= give_up_at) {
          abandoned_ = true;
          return nullptr;
        }
        g_main_context_iteration(context_, FALSE);
        g_usleep(1000);
        continue;
      }
      g_main_context_iteration(context_, TRUE);
    }
    return Owned<GAsyncResult>(std::exchange(pending_->result, nullptr));
  }

 private:
  static gboolean on_deadline(gpointer data) {
    auto* self = static_cast<KeyringCall*>(data);
    self->pending_->timed_out = true;
    g_cancellable_cancel(self->cancellable_);
    return G_SOURCE_REMOVE;
  }

  GMainContext* context_;
  GCancellable* cancellable_;
  GSource* timer_ = nullptr;
  Pending* pending_;
  bool abandoned_ = false;
};

std::string with_full_stop(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  if (text.empty()) return "unknown error.";
  if (text.back() != '.' && text.back() != '!' && text.back() != '?') text += '.';
  return text;
}

// The sentence for a failed step after the service was reached.
Error step_error(const KeyringCall& call, GError* raw) {
  OwnedError error(raw);
  if (call.timed_out()) return fail(std::string(kKeyringTimedOut));
  if (!error) return fail("The keyring reported an error: unknown error.");
  if (g_dbus_error_is_remote_error(error.get())) {
    gchar* name = g_dbus_error_get_remote_error(error.get());
    bool locked = name && std::string_view(name) == kLockedErrorName;
    g_free(name);
    if (locked) return fail(std::string(kKeyringLocked));
  }
  if (error->domain == G_DBUS_ERROR &&
      (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
       error->code == G_DBUS_ERROR_DISCONNECTED)) {
    return fail(std::string(kKeyringUnavailable));
  }
  g_dbus_error_strip_remote_error(error.get());
  return fail(fmt::format("The keyring reported an error: {}", with_full_stop(error->message)));
}

// Connects to the session bus and opens a session with the Secret Service.
Result<Owned<SecretService>> open_service(KeyringCall& call) {
  GError* error = nullptr;
  g_bus_get(G_BUS_TYPE_SESSION, call.cancellable(), &KeyringCall::on_ready, call.callback_data());
  Owned<GAsyncResult> result = call.wait();
  if (!result) return fail(std::string(kKeyringTimedOut));
  GDBusConnection* bus = g_bus_get_finish(result.get(), &error);
  if (!bus) {
    OwnedError owned(error);
    return fail(std::string(call.timed_out() ? kKeyringTimedOut : kKeyringUnavailable));
  }
  // The shared session connection would end the whole process if the bus went away.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_object_unref(bus);

  secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, call.cancellable(),
                      &KeyringCall::on_ready, call.callback_data());
  result = call.wait();
  if (!result) return fail(std::string(kKeyringTimedOut));
  SecretService* service = secret_service_open_finish(result.get(), &error);
  if (!service) {
    OwnedError owned(error);
    return fail(std::string(call.timed_out() ? kKeyringTimedOut : kKeyringUnavailable));
  }
  return Owned<SecretService>(service);
}

struct Attributes {
  explicit Attributes(const CredentialEntry& entry) : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(entry.service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(entry.account.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* table;
};

// The items of the entry, in every collection. Secrets are loaded for unlocked items
// when asked; locked items stay locked.
Result<std::vector<Owned<SecretItem>>> search(KeyringCall& call, SecretService* service,
                                              const CredentialEntry& entry, bool load_secrets) {
  Attributes attributes(entry);
  int flags = SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
  secret_service_search(service, &kSchema, attributes.table, static_cast<SecretSearchFlags>(flags),
                        call.cancellable(), &KeyringCall::on_ready, call.callback_data());
  Owned<GAsyncResult> result = call.wait();
  if (!result) return fail(std::string(kKeyringTimedOut));
  GError* error = nullptr;
  GList* found = secret_service_search_finish(service, result.get(), &error);
  if (error) {
    g_list_free_full(found, g_object_unref);
    return step_error(call, error);
  }
  std::vector<Owned<SecretItem>> items;
  for (GList* node = found; node; node = node->next) items.emplace_back(SECRET_ITEM(node->data));
  g_list_free(found);
  return items;
}

}  // namespace

Result<std::optional<std::string>> read_credential(const CredentialEntry& entry,
                                                   std::chrono::milliseconds deadline) {
  KeyringCall call(deadline);
  auto service = open_service(call);
  if (!service) return std::move(service).take_error();
  auto items = search(call, service->get(), entry, /*load_secrets=*/true);
  if (!items) return std::move(items).take_error();

  bool any_locked = false;
  for (const Owned<SecretItem>& item : *items) {
    if (secret_item_get_locked(item.get())) {
      any_locked = true;
      continue;
    }
    SecretValue* value = secret_item_get_secret(item.get());
    if (!value) continue;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes, length);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(secret));
  }
  if (any_locked) return fail(std::string(kKeyringLocked));
  return std::optional<std::string>();
}

Status store_credential(const CredentialEntry& entry, std::string_view secret,
                        std::chrono::milliseconds deadline) {
  KeyringCall call(deadline);
  auto service = open_service(call);
  if (!service) return std::move(service).take_error();

  secret_collection_for_alias(service->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                              call.cancellable(), &KeyringCall::on_ready, call.callback_data());
  Owned<GAsyncResult> result = call.wait();
  if (!result) return fail(std::string(kKeyringTimedOut));
  GError* error = nullptr;
  Owned<SecretCollection> collection(secret_collection_for_alias_finish(result.get(), &error));
  if (error) return step_error(call, error);
  if (!collection) return fail(std::string(kKeyringNoDefault));
  // Writing into a locked keyring would ask the user to unlock it; say so instead.
  if (secret_collection_get_locked(collection.get())) return fail(std::string(kKeyringLocked));

  Attributes attributes(entry);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  secret_item_create(collection.get(), &kSchema, attributes.table, entry.label.c_str(), value,
                     SECRET_ITEM_CREATE_REPLACE, call.cancellable(), &KeyringCall::on_ready,
                     call.callback_data());
  secret_value_unref(value);
  result = call.wait();
  if (!result) return fail(std::string(kKeyringTimedOut));
  Owned<SecretItem> item(secret_item_create_finish(result.get(), &error));
  if (!item) return step_error(call, error);
  return {};
}

Status delete_credential(const CredentialEntry& entry, std::chrono::milliseconds deadline) {
  KeyringCall call(deadline);
  auto service = open_service(call);
  if (!service) return std::move(service).take_error();
  auto items = search(call, service->get(), entry, /*load_secrets=*/false);
  if (!items) return std::move(items).take_error();

  for (const Owned<SecretItem>& item : *items) {
    if (secret_item_get_locked(item.get())) return fail(std::string(kKeyringLocked));
  }
  for (const Owned<SecretItem>& item : *items) {
    secret_item_delete(item.get(), call.cancellable(), &KeyringCall::on_ready, call.callback_data());
    Owned<GAsyncResult> result = call.wait();
    if (!result) return fail(std::string(kKeyringTimedOut));
    GError* error = nullptr;
    if (!secret_item_delete_finish(item.get(), result.get(), &error)) return step_error(call, error);
  }
  return {};
}

}  // namespace tolvane::platform
