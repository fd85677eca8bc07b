/*
 * Turns the page's dialog commands into GTK 3 file choosers and message dialogs, and answers each
 * call through its Reply once the user responds. A file request is parsed into FileOptions and
 * routed by action to one of three kept Chooser objects. The chooser is then reconfigured with
 * title, parent, filters, starting folder and suggested name, and the FileDialog is parked on it
 * until its "response" signal turns the selection into JSON paths. Each message dialog is made
 * fresh and owns a heap MessageDialog that its response handler frees. Each chooser holds at most
 * one pending request, and a second call for it is refused with an error.
 */
#include "host/desktop/dialogs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "lib/app_config.h"

namespace tolvane::host {

namespace {

// One entry of the "filters" option; extensions are bare, such as "sqlite", and become GTK
// patterns through extension_pattern.
struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

// The parsed "options" object; a key that is missing or null leaves the default shown here.
struct FileOptions {
  std::optional<std::string> title;
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> default_path;
  std::vector<Filter> filters;
};

// A missing or null key gives an empty optional; any other non-string value is an error naming
// `what` and the key, such as: The message option "okLabel" must be a text.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key,
                                                 const char* what = "dialog option") {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(fmt::format("The {} \"{}\" must be a text.", what, key));
  return std::optional<std::string>(it->get<std::string>());
}

// Same rule as optional_text: missing or null reads as false, and any non-boolean value is an
// error.
Result<bool> optional_flag(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return false;
  if (!it->is_boolean()) return fail(fmt::format("The dialog option \"{}\" must be true or false.", key));
  return it->get<bool>();
}

// A missing or null "options" is read as an empty object, so every field takes its default; each
// field's first error is returned as it stands. A filter needs a string "name" and an array of
// string "extensions" (an empty array is accepted), and any other shape gives the one shape error.
Result<FileOptions> read_file_options(const Json& args) {
  // Static so the `options` reference below binds to an object that outlives the expression.
  static const Json none = Json::object();
  auto found = args.find("options");
  const Json& options = found == args.end() || found->is_null() ? none : *found;
  if (!options.is_object()) return fail("The dialog options must be an object.");
  FileOptions out;
  auto title = optional_text(options, "title");
  if (!title) return std::move(title).take_error();
  out.title = std::move(*title);
  auto path = optional_text(options, "defaultPath");
  if (!path) return std::move(path).take_error();
  out.default_path = std::move(*path);
  auto multiple = optional_flag(options, "multiple");
  if (!multiple) return std::move(multiple).take_error();
  out.multiple = *multiple;
  auto directory = optional_flag(options, "directory");
  if (!directory) return std::move(directory).take_error();
  out.directory = *directory;
  // A null "filters" counts as no filters, the same as a missing key.
  if (auto filters = options.find("filters"); filters != options.end() && !filters->is_null()) {
    const char* shape = "The dialog filters must be a list of {name, extensions} objects.";
    if (!filters->is_array()) return fail(shape);
    for (const Json& item : *filters) {
      if (!item.is_object() || !item.contains("name") || !item["name"].is_string()) return fail(shape);
      Filter filter{item["name"].get<std::string>(), {}};
      auto extensions = item.find("extensions");
      if (extensions == item.end() || !extensions->is_array()) return fail(shape);
      for (const Json& extension : *extensions) {
        if (!extension.is_string()) return fail(shape);
        filter.extensions.push_back(extension.get<std::string>());
      }
      out.filters.push_back(std::move(filter));
    }
  }
  return out;
}

// "*.[sS][qQ][lL][iI][tT][eE]": GTK 3 matches patterns case-sensitively. Characters with a
// meaning in patterns are taken literally.
std::string extension_pattern(const std::string& extension) {
  // "*" or an empty extension matches every file. For example, "db" gives "*.[dD][bB]", "a?" gives
  // "*.[aA][?]", and digits and dots pass unchanged.
  if (extension == "*" || extension.empty()) return "*";
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

// Only extensions that can be appended as plain text qualify: empty, "*", and anything holding a
// slash or a pattern character are skipped, so with_default_extension with {"*", "db"} picks "db".
bool usable_extension(const std::string& extension) {
  return !extension.empty() && extension != "*" && extension.find_first_of("/*?[]\\") == std::string::npos;
}

// GTK hands back on-disk names, which need not be UTF-8; such a name cannot be sent as a JSON
// string, so the call fails instead.
Result<Json> path_json(const char* filename) {
  if (!g_utf8_validate(filename, -1, nullptr)) {
    return fail("The chosen path cannot be used because its name is not valid UTF-8.");
  }
  return Json(filename);
}

// The window pointer is read at call time, so a window made or cleared after registration is seen;
// null gives an unparented, non-modal dialog.
GtkWindow* parent_of(GtkWindow* const* window) { return window ? *window : nullptr; }

// The request a chooser answers now.
struct FileDialog {
  // Called exactly once, from Chooser::answered, with the answer or an error.
  Reply reply;
  FileOptions options;
  std::vector<GtkFileFilter*> filters;  // in option order, owned by the chooser
  bool saving;

  // Any response but accept, including cancel and a window-manager close, answers null.
  Result<Json> answer(GtkFileChooser* chooser, gint response) const {
    if (response != GTK_RESPONSE_ACCEPT) return Json(nullptr);
    if (saving) return saved_path(chooser);
    // Every name is converted and the list is always freed; the first name that fails is returned
    // as the error in place of the whole list.
    if (options.multiple) {
      Json list = Json::array();
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      std::optional<Error> problem;
      for (GSList* item = names; item; item = item->next) {
        Result<Json> path = path_json(static_cast<const char*>(item->data));
        if (!path && !problem) problem = std::move(path).take_error();
        if (path) list.push_back(std::move(*path));
      }
      g_slist_free_full(names, g_free);
      return problem ? Result<Json>(std::move(*problem)) : Result<Json>(std::move(list));
    }
    // No file chosen on accept also answers null.
    gchar* name = gtk_file_chooser_get_filename(chooser);
    Result<Json> out = name ? path_json(name) : Result<Json>(Json(nullptr));
    g_free(name);
    return out;
  }

  // An index i in `filters` maps to options.filters[i] because show_file_dialog pushes them in the
  // same order. For example, with the filter "sqlite" and the name "backup" typed in /d, the
  // answer is "/d/backup.sqlite".
  Result<Json> saved_path(GtkFileChooser* chooser) const {
    gchar* name = gtk_file_chooser_get_filename(chooser);
    if (!name) return Json(nullptr);
    std::string chosen = name;
    g_free(name);
    // The chosen filter's extensions, else the first filter's.
    const std::vector<std::string>* extensions = nullptr;
    GtkFileFilter* selected = gtk_file_chooser_get_filter(chooser);
    for (std::size_t i = 0; i < filters.size(); ++i) {
      if (filters[i] == selected) extensions = &options.filters[i].extensions;
    }
    // Covers a filter selection that is none of this request's filters.
    if (!extensions && !options.filters.empty()) extensions = &options.filters.front().extensions;
    if (extensions) chosen = with_default_extension(std::move(chosen), *extensions);
    return path_json(chosen.c_str());
  }
};

// One chooser per action, made on first use and then kept, hidden between requests, for the
// rest of the process. A destroyed chooser's widgets leave accessibles behind in the
// accessibility bridge (a screen reader reading the window then makes ATK and GObject
// complain, and touches freed memory); a chooser never destroyed leaves none.
struct Chooser {
  GtkWidget* dialog = nullptr;
  std::unique_ptr<FileDialog> request;  // while it is open
  std::string last_folder;              // where it was left; GTK forgets it once hidden

  // The folder is read before hiding. The request is moved out before replying, so a reply that
  // opens the same chooser again finds it free. A response with no pending request is ignored.
  static void answered(GtkDialog* dialog, gint response, gpointer data) {
    auto* self = static_cast<Chooser*>(data);
    if (gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog))) {
      self->last_folder = folder;
      g_free(folder);
    }
    gtk_widget_hide(GTK_WIDGET(dialog));
    std::unique_ptr<FileDialog> request = std::move(self->request);
    if (request) request->reply(request->answer(GTK_FILE_CHOOSER(dialog), response));
  }
};

Chooser& chooser_for(GtkFileChooserAction action) {
  // Static choosers live for the process, so the &chooser passed to the signal below stays valid;
  // any action other than save or select-folder uses `open`.
  static Chooser open, folder, save;
  Chooser& chooser = action == GTK_FILE_CHOOSER_ACTION_SAVE            ? save
                     : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? folder
                                                                       : open;
  if (!chooser.dialog) {
    chooser.dialog = gtk_file_chooser_dialog_new(nullptr, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                 action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open",
                                                 GTK_RESPONSE_ACCEPT, nullptr);
    // Sinks the floating reference so this code holds one of its own and the widget is never
    // finalized.
    g_object_ref_sink(chooser.dialog);
    // Enter accepts, and local_only keeps the choice to paths with a local filename.
    gtk_dialog_set_default_response(GTK_DIALOG(chooser.dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser.dialog), TRUE);
    // Closing it from the window manager answers "cancel" (GtkDialog's own handler, which
    // runs first) and only hides it.
    g_signal_connect(chooser.dialog, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    g_signal_connect(chooser.dialog, "response", G_CALLBACK(Chooser::answered), &chooser);
  }
  return chooser;
}

// The deepest existing folder that holds `path` or is it, else none.
std::optional<std::filesystem::path> existing_folder(std::filesystem::path path) {
  std::error_code error;
  for (; !path.empty(); path = path.parent_path()) {
    if (std::filesystem::is_directory(path, error)) return path;
    if (path == path.parent_path()) break;
  }
  return std::nullopt;
}

// Bad options or a busy chooser reply with an error at once and show nothing; otherwise the reply
// comes later from Chooser::answered.
void show_file_dialog(GtkWindow* parent, const Json& args, Reply reply, bool saving) {
  Result<FileOptions> options = read_file_options(args);
  if (!options) return reply(std::move(options).take_error());
  GtkFileChooserAction action = saving               ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : options->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                     : GTK_FILE_CHOOSER_ACTION_OPEN;
  Chooser& kept = chooser_for(action);
  // Open, folder and save choosers are separate, so one request of each action can be pending
  // together.
  if (kept.request) return reply(fail("A file chooser is already open; answer it first."));
  std::string title = options->title.value_or(saving              ? "Save File"
                                              : options->directory ? "Select Folder"
                                                                   : "Open File");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(kept.dialog);
  gtk_window_set_title(GTK_WINDOW(kept.dialog), title.c_str());
  gtk_window_set_transient_for(GTK_WINDOW(kept.dialog), parent);
  gtk_window_set_modal(GTK_WINDOW(kept.dialog), parent != nullptr);
  // Multiple selection applies only to opening.
  gtk_file_chooser_set_select_multiple(chooser, !saving && options->multiple);
  // Tolvane never writes over an existing file (a backup or an export refuses one in its
  // own words), so the chooser offers no "Replace".
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);

  // The request is built before the filters so that its filters vector fills in option order.
  auto request = std::make_unique<FileDialog>(FileDialog{std::move(reply), std::move(*options), {}, saving});
  // The previous request's filters are removed; GTK gives a fresh list whose filters the chooser
  // owns, so only the list itself is freed here.
  GSList* previous = gtk_file_chooser_list_filters(chooser);
  for (GSList* item = previous; item; item = item->next) {
    gtk_file_chooser_remove_filter(chooser, GTK_FILE_FILTER(item->data));
  }
  g_slist_free(previous);
  for (const Filter& filter : request->options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    request->filters.push_back(gtk_filter);
  }

  // Where it opens: at the given folder, or the given file's (its nearest existing parent if
  // it is not there yet, else the home folder); without one, where it was last left, the
  // first time at the home folder rather than GTK's Recent list.
  std::error_code error;
  // The last folder is reused only while it is still a directory; a failing check falls back to
  // home.
  bool left_there = !kept.last_folder.empty() && std::filesystem::is_directory(kept.last_folder, error);
  gtk_file_chooser_set_current_folder(chooser, left_there ? kept.last_folder.c_str() : g_get_home_dir());
  // Clears the name left behind by the previous save.
  if (saving) gtk_file_chooser_set_current_name(chooser, "");
  if (const auto& path = request->options.default_path; path && !path->empty()) {
    std::filesystem::path given(*path);
    // "~" and "~/x" expand under home: substr(min(size, 2)) gives "" for "~" and "x" for "~/x".
    if (*path == "~" || path->starts_with("~/")) {
      given = std::filesystem::path(g_get_home_dir()) / path->substr(std::min<std::size_t>(path->size(), 2));
    }
    if (given.is_absolute() && std::filesystem::is_directory(given, error)) {
      gtk_file_chooser_set_current_folder(chooser, given.c_str());
    } else if (given.is_absolute()) {
      std::filesystem::path folder = existing_folder(given.parent_path()).value_or(g_get_home_dir());
      gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      if (saving) {
        gtk_file_chooser_set_current_name(chooser, given.filename().c_str());
      } else if (std::filesystem::exists(given, error)) {
        gtk_file_chooser_set_filename(chooser, given.c_str());
      }
    } else if (saving) {
      gtk_file_chooser_set_current_name(chooser, path->c_str());  // a bare file name
    }
  }

  // Stored last, after all setup, so Chooser::answered finds it only once the chooser is ready.
  kept.request = std::move(request);
  gtk_window_present(GTK_WINDOW(kept.dialog));
}

// GTK reads "_" in button labels as a mnemonic marker; the page's labels are plain text.
std::string plain_label(const std::string& label) {
  // Doubling each underscore makes GTK show it literally: "Keep_it" becomes "Keep__it" and shows
  // as "Keep_it".
  std::string out;
  for (char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

struct MessageDialog {
  Reply reply;
  std::string ok_label;
  std::optional<std::string> cancel_label;

  // Takes ownership of the MessageDialog allocated in show_message_dialog and frees it on return.
  static void answered(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<MessageDialog> self(static_cast<MessageDialog*>(data));
    // With a cancel label, only the OK button gives the OK label. Without one, every response, a
    // close included, ends in the OK label, because value_or falls back to it.
    bool ok = response == GTK_RESPONSE_OK || (!self->cancel_label && response != GTK_RESPONSE_NONE);
    self->reply(Json(ok ? self->ok_label : self->cancel_label.value_or(self->ok_label)));
    // As a chooser: hidden now, destroyed once its signal is over.
    gtk_widget_hide(GTK_WIDGET(dialog));
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer widget) {
          gtk_widget_destroy(GTK_WIDGET(widget));
          return G_SOURCE_REMOVE;
        },
        dialog, nullptr);
  }
};

// The message must be a string, and all options are checked before anything is shown.
void show_message_dialog(GtkWindow* parent, const Json& args, Reply reply) {
  auto message = args.find("message");
  if (message == args.end() || !message->is_string()) return reply(fail("The message must be a text."));
  auto title = optional_text(args, "title", "message option");
  auto kind = optional_text(args, "kind", "message option");
  auto ok_label = optional_text(args, "okLabel", "message option");
  auto cancel_label = optional_text(args, "cancelLabel", "message option");
  // The first failing option, in the order title, kind, okLabel, cancelLabel, is the one replied.
  for (auto* field : {&title, &kind, &ok_label, &cancel_label}) {
    if (!*field) return reply(Error{field->error()});
  }
  GtkMessageType type = GTK_MESSAGE_INFO;
  // A missing kind or "info" stays an info dialog; any other text is refused.
  if (*kind && **kind == "warning") {
    type = GTK_MESSAGE_WARNING;
  } else if (*kind && **kind == "error") {
    type = GTK_MESSAGE_ERROR;
  } else if (*kind && **kind != "info") {
    return reply(fail("The message kind must be \"info\", \"warning\" or \"error\"."));
  }

  std::string text = message->get<std::string>();
  // With a title, the title is the primary text and the message is secondary; without one, the
  // message is primary. The "%s" format shows percent signs and markup literally.
  GtkWidget* widget = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_MODAL : GtkDialogFlags{}, type,
                                             GTK_BUTTONS_NONE, "%s", (*title ? **title : text).c_str());
  if (*title) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", text.c_str());
  // The window title falls back to the configured product name.
  std::string window_title(title->value_or(std::string(app_config().product_name)));
  gtk_window_set_title(GTK_WINDOW(widget), window_title.c_str());

  // The OK label defaults to "Ok"; `dialog` is freed by MessageDialog::answered.
  auto* dialog = new MessageDialog{std::move(reply), ok_label->value_or("Ok"), std::move(*cancel_label)};
  // Added before OK so the buttons read cancel, then OK.
  if (dialog->cancel_label) {
    gtk_dialog_add_button(GTK_DIALOG(widget), plain_label(*dialog->cancel_label).c_str(), GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(widget), plain_label(dialog->ok_label).c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  g_signal_connect(widget, "response", G_CALLBACK(MessageDialog::answered), dialog);
  gtk_widget_show(widget);
}

}  // namespace

// The file name has an extension when its last dot is neither its first nor its last character.
// ".hidden" gets one, giving ".hidden.sqlite"; "backup." loses the trailing dot and gives
// "backup.sqlite"; only the file name is checked, so "my.folder/backup" still gets one.
std::string with_default_extension(std::string chosen, const std::vector<std::string>& extensions) {
  std::string name = std::filesystem::path(chosen).filename().string();
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) return chosen;
  for (const std::string& extension : extensions) {
    if (!usable_extension(extension)) continue;
    if (!chosen.empty() && chosen.back() == '.') chosen.pop_back();
    return chosen + "." + extension;
  }
  return chosen;
}

// Each handler returns as soon as its dialog is shown or refused; the reply is sent later from the
// dialog's response signal.
void register_dialog_commands(CommandHandler& handler, GtkWindow* const* window) {
  handler.add_plugin("plugin:dialog|open", PluginCommand{CommandKind::sync, [window](const Json& args, Reply reply) {
                       show_file_dialog(parent_of(window), args, std::move(reply), false);
                     }});
  handler.add_plugin("plugin:dialog|save", PluginCommand{CommandKind::sync, [window](const Json& args, Reply reply) {
                       show_file_dialog(parent_of(window), args, std::move(reply), true);
                     }});
  handler.add_plugin("plugin:dialog|message",
                     PluginCommand{CommandKind::sync, [window](const Json& args, Reply reply) {
                       show_message_dialog(parent_of(window), args, std::move(reply));
                     }});
}

}  // namespace tolvane::host
