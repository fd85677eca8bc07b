/*
 * Builds and drives the one desktop window: a GTK toplevel holding a WebKit view whose own web
 * context serves the embedded assets under a custom scheme with the content security policy and
 * keeps site data in the user's XDG folders. It refuses navigation off the page, new windows,
 * downloads and every permission request. Page calls arrive as script messages with a reply; they
 * are checked and handed to the command handler with a Reply that any thread may call but whose
 * answer is delivered on the main loop. start() registers the host's commands, loads the page and
 * shows the window, and the destructor waits for WebKit's network process so local storage reaches
 * disk.
 */
#include "host/desktop/desktop_window.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#undef Status  // Xlib's macro; ours is the result type

#include "host/assets.h"
#include "host/desktop/dialogs.h"
#include "host/desktop/helper_processes.h"
#include "host/desktop/identity.h"
#include "host/desktop/window_commands.h"
#include "host/reply.h"
#include "lib/app_config.h"
#include "platform/json_text.h"

namespace tolvane::host {

namespace {

// How long closing the window waits for the page's storage to be written.
constexpr std::chrono::seconds kStorageWriteLimit{5};

// True only when the variable is set and equals the value exactly; unset counts as false.
bool env_is(const char* name, std::string_view value) {
  const char* set = std::getenv(name);
  return set && value == set;
}

// $XDG_<kind>_HOME/<bundle id>, falling back to $HOME/<fallback>/<bundle id>. Read from the
// environment on each call (GLib caches its own answer for the life of the process).
std::filesystem::path user_folder(const char* variable, const char* fallback) {
  const char* xdg = std::getenv(variable);
  std::filesystem::path base;
  // Only an absolute value counts; a relative or empty one falls back. Example: XDG_DATA_HOME
  // unset and HOME=/home/u gives /home/u/.local/share/<bundle id>.
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home == '/' ? home : g_get_home_dir()) / fallback;
  }
  return base / app_config().bundle_identifier;
}

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// One call's way back to the page. Replies may come from any thread; the WebKit reply
// object is touched on the main thread only.
struct ReplyState {
  // Holds its own references to the reply and context until a Delivery takes them over.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // Shared by every copy of the Reply, so only the first answer is sent.
  std::atomic<bool> used{false};

  ReplyState(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  // Runs wherever the last copy of the Reply is dropped, possibly a worker thread, so the release
  // is posted rather than done here.
  ~ReplyState() {
    if (!reply) return;
    // Never answered (restart_app): let go of the reply on the main thread.
    post(reply, context, std::string());
  }

  struct Delivery {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::string text;  // empty: release without answering
  };

  // The heap Delivery belongs to the idle callback, which frees it. Only queuing the idle source
  // happens on the calling thread; WebKit and JSC are touched in the callback on the main loop.
  static void post(WebKitScriptMessageReply* reply, JSCContext* context, std::string text) {
    auto* delivery = new Delivery{reply, context, std::move(text)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* d = static_cast<Delivery*>(data);
          // Empty text means release the references without answering.
          if (!d->text.empty()) {
            JSCValue* value = jsc_value_new_string(d->context, d->text.c_str());
            webkit_script_message_reply_return_value(d->reply, value);
            g_object_unref(value);
          }
          webkit_script_message_reply_unref(d->reply);
          g_object_unref(d->context);
          delete d;
          return G_SOURCE_REMOVE;
        },
        delivery, nullptr);
  }
};

Reply make_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  // Every copy of the returned Reply shares this state, so a command may copy its Reply freely.
  auto state = std::make_shared<ReplyState>(reply, context);
  return [state](Result<Json> result) {
    // A second answer, or one after an exception already answered, is dropped.
    if (state->used.exchange(true)) return;
    std::string text = reply_text(std::move(result), true);
    ReplyState::post(state->reply, state->context, std::move(text));
    // The Delivery now owns the references; clearing them keeps the destructor from releasing them
    // a second time.
    state->reply = nullptr;
    state->context = nullptr;
  };
}

bool on_own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  // Null while nothing is loaded, which counts as not our page.
  return uri && std::string_view(uri).starts_with(PAGE_ORIGIN);
}

}  // namespace

struct DesktopWindow::Callbacks {
  static void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    // Only host "app" is served, by path from the asset table; an unparsable URI, another host or
    // an unknown path finishes with NOT_FOUND, which a fetch sees as a failure rather than a 404.
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
    const char* host = uri ? g_uri_get_host(uri) : nullptr;
    const Asset* asset = nullptr;
    if (host && std::string_view(host) == "app") asset = find_asset(g_uri_get_path(uri));
    if (uri) g_uri_unref(uri);
    if (!asset) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found.");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // Wraps the asset's bytes without copying and with no destroy function, so they must stay
    // valid while WebKit reads the stream.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    std::string type(asset->content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // Every asset carries the policy and nosniff, so the page runs under the policy and each file
    // is taken only as its declared type.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::string policy(content_security_policy());
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  static gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer data) {
    auto* self = static_cast<DesktopWindow*>(data);
    // Made first so every path below, rejections included, answers the page; returning TRUE tells
    // WebKit the reply will come.
    Reply respond = make_reply(reply, jsc_value_get_context(value));
    if (!self->view_ || !on_own_page(self->view_)) {
      respond(fail("Only Tolvane's own page may call its commands."));
      return TRUE;
    }
    // Marks the page ready on its first accepted call; the report is printed once per window, only
    // when the variable is "1".
    if (!self->reported_ready_) {
      self->reported_ready_ = true;
      if (env_is("TOLVANE_REPORT_READY", "1")) {
        std::fputs("tolvane: page ready\n", stderr);
        std::fflush(stderr);
      }
    }
    // The page posts each call as JSON text, which crosses as one string; an object
    // posted as it is (older pages, tests) is turned into text here.
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    // A null text gives a parse failure with an empty message, which ends in the generic "cmd"
    // error below.
    auto parsed = text ? platform::parse_json(text) : Result<Json>(fail(""));
    g_free(text);
    // Only the nesting-depth error is passed to the page; any other parse failure becomes null and
    // gets the generic error. Example: the string 'get_privacy' is not JSON text, so it fails to
    // parse and gets the "cmd" error.
    if (!parsed && parsed.error() == platform::kNestedTooDeep) {
      respond(fail(parsed.error()));
      return TRUE;
    }
    Json message = parsed ? std::move(*parsed) : Json();
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
      respond(fail("The call must be an object with a command name in \"cmd\"."));
      return TRUE;
    }
    // A missing or null "args" becomes an empty object; an array, number or string is refused.
    Json args = message.value("args", Json::object());
    if (args.is_null()) args = Json::object();
    if (!args.is_object()) {
      respond(fail("The call's \"args\" must be an object."));
      return TRUE;
    }
    // An exception thrown while dispatching becomes an error reply unless the command already
    // answered.
    try {
      self->handler_.invoke(message["cmd"].get<std::string>(), args, respond);
    } catch (const std::exception& e) {
      respond(fail(e.what()));
    }
    return TRUE;
  }

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Returning FALSE lets WebKit go ahead; every other address is ignored and starts no load.
        if (uri && std::string_view(uri).starts_with(PAGE_ORIGIN)) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        // Responses WebKit cannot show would become downloads, so they are dropped.
        if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
          webkit_policy_decision_ignore(decision);  // nothing is ever downloaded
          return TRUE;
        }
        return FALSE;
    }
    // Other decision types get WebKit's default handling.
    return FALSE;
  }

  static gboolean deny_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
  }

  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document: the previous page's shortcuts die with it.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<DesktopWindow*>(data)->shortcuts_.unregister_all();
  }

  static void cancel_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
    // Covers any download the context starts, including ones not stopped by the response policy.
    webkit_download_cancel(download);
  }

  static gboolean web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    std::fprintf(stderr, "tolvane: the page's web process ended (%s)\n",
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory or terminated");
    // Only logged; FALSE leaves the default handling to WebKit, and nothing reloads the page here.
    return FALSE;
  }
};

DesktopWindow::DesktopWindow(CommandHandler& handler)
    : handler_(handler),
      shortcuts_([this](const Json& payload, std::uint32_t time) { on_shortcut(payload, time); }) {
  const AppConfig& config = app_config();
  // WebKit paints with the GPU on a pool of worker threads, half the cores by default,
  // each holding its own GL context and Skia caches (with software GL, as under Xvfb or
  // in a virtual machine, each costs about 12 MB of the web process). One page of plain
  // controls gains nothing from parallel painting, so it paints on the compositor
  // thread. Set before the web process starts, which inherits it; a value the user set
  // wins.
  g_setenv("WEBKIT_SKIA_GPU_PAINTING_THREADS", "0", FALSE);
  // Both folders are read from the environment now, before the data manager is made.
  std::string data_dir = user_folder("XDG_DATA_HOME", ".local/share").string();
  std::string cache_dir = user_folder("XDG_CACHE_HOME", ".cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // The context keeps its own reference to the manager, so ours is dropped.
  g_object_unref(data);
  // The smallest cache model, which is enough for one local page.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "tolvane", Callbacks::serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure, so the page is a secure context, and CORS-enabled, so its fetch calls work under this
  // scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, "tolvane");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tolvane");
  g_signal_connect(context, "download-started", G_CALLBACK(Callbacks::cancel_download), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The detail limits the handler to messages posted to this name; the with-reply registration
  // makes the page's postMessage return a promise.
  g_signal_connect(content, "script-message-with-reply-received::tolvane", G_CALLBACK(Callbacks::message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tolvane", nullptr);

  WebKitSettings* settings = webkit_settings_new();
  // Developer tools and console output to stdout are on only when the variable is "1".
  bool devtools = env_is("TOLVANE_DEVTOOLS", "1");
  webkit_settings_set_enable_developer_extras(settings, devtools);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, devtools);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content, "settings", settings, nullptr));
  // The view holds its own references to the settings, content manager and context.
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Callbacks::decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(Callbacks::deny_permission), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Callbacks::load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Callbacks::web_process_gone), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  std::string title(config.window_title);
  gtk_window_set_title(window_, title.c_str());
  set_program_icon(window_);
  gtk_window_set_default_size(window_, config.window_width, config.window_height);
  GdkGeometry limits{};
  limits.min_width = config.window_min_width;
  limits.min_height = config.window_min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // GTK clears window_ and view_ when it destroys the widgets, as when the user closes the window;
  // window(), emit and the commands given &window_ rely on that null.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

DesktopWindow::~DesktopWindow() {
  shortcuts_.unregister_all();
  // WebKit's network process writes the page's local storage to disk on its own time, the
  // last changes as late as after the view has gone, just before it ends. Until then they
  // are in no file: the next start could miss them, and a session that ends all its
  // processes at once could lose them.
  std::vector<pid_t> storage_writers = child_processes_running("WebKitNetworkProcess");
  if (view_) {
    // Disconnected first so no callback reaches this object while the widgets are being destroyed.
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
  }
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  // Waits at most kStorageWriteLimit; a timeout is only reported, and the destructor returns
  // anyway.
  if (!wait_for_exit(storage_writers, kStorageWriteLimit)) {
    std::fputs("tolvane: WebKit's network process did not end in time after the window closed; the page's last "
               "changes to its storage may not be on disk yet.\n",
               stderr);
  }
}

void DesktopWindow::start() {
  // Registered before the page loads so its first calls find them; &window_ lets the commands see
  // the window vanish.
  register_window_commands(handler_, &window_);
  register_dialog_commands(handler_, &window_);
  register_shortcut_commands();
  color_scheme_ = std::make_unique<DesktopColorScheme>();
  std::string url(PAGE_URL);
  webkit_web_view_load_uri(view_, url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
}

void DesktopWindow::emit(std::string_view channel, const Json& payload) {
  if (!view_) return;
  // The guard makes the script a no-op on a page that has not set its hook; the result is never
  // read.
  std::string script = "window.__tolvane_event && window.__tolvane_event(" +
                       to_json_text(Json{{"channel", channel}, {"payload", payload}}) + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void DesktopWindow::on_shortcut(const Json& payload, std::uint32_t event_time) {
  // The key press is the user's own action: it lets the page bring the window forward
  // past focus-stealing prevention.
  if (window_ && payload["state"] == "Pressed" && event_time != GDK_CURRENT_TIME) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) gdk_x11_window_set_user_time(gdk_window, event_time);
  }
  emit("global-shortcut", payload);
}

void DesktopWindow::register_shortcut_commands() {
  // A missing list or any item that is not a string refuses the whole call; for example ["Ctrl+K",
  // 3] registers nothing.
  auto accelerators = [](const Json& args) -> Result<std::vector<std::string>> {
    auto it = args.find("shortcuts");
    if (it == args.end() || !it->is_array()) return fail("The shortcuts must be given as a list of texts.");
    std::vector<std::string> list;
    for (const Json& item : *it) {
      if (!item.is_string()) return fail("The shortcuts must be given as a list of texts.");
      list.push_back(item.get<std::string>());
    }
    return list;
  };
  handler_.add_plugin("plugin:global-shortcut|register",
                      PluginCommand{CommandKind::sync, [this, accelerators](const Json& args, Reply reply) {
                        auto list = accelerators(args);
                        if (!list) return reply(std::move(list).take_error());
                        // Errors from the shortcuts are passed to the page as they are; success
                        // answers null.
                        Status done = shortcuts_.register_all(*list);
                        if (!done) return reply(std::move(done).take_error());
                        reply(Json(nullptr));
                      }});
  handler_.add_plugin("plugin:global-shortcut|unregister",
                      PluginCommand{CommandKind::sync, [this, accelerators](const Json& args, Reply reply) {
                        auto list = accelerators(args);
                        if (!list) return reply(std::move(list).take_error());
                        Status done = shortcuts_.unregister(*list);
                        if (!done) return reply(std::move(done).take_error());
                        reply(Json(nullptr));
                      }});
  handler_.add_plugin("plugin:global-shortcut|unregister_all",
                      PluginCommand{CommandKind::sync, [this](const Json&, Reply reply) {
                        shortcuts_.unregister_all();
                        reply(Json(nullptr));
                      }});
  handler_.add_plugin("plugin:global-shortcut|is_registered",
                      PluginCommand{CommandKind::sync, [this](const Json& args, Reply reply) {
                        // Takes a single shortcut text, unlike register and unregister, which take
                        // a list.
                        auto it = args.find("shortcut");
                        if (it == args.end() || !it->is_string()) {
                          return reply(fail("The shortcut must be given as a text."));
                        }
                        Result<bool> registered = shortcuts_.is_registered(it->get<std::string>());
                        if (!registered) return reply(std::move(registered).take_error());
                        reply(Json(*registered));
                      }});
}

}  // namespace tolvane::host
