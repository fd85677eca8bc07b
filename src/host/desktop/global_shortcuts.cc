/*
 * Grabs accelerators the page asks for across the whole X server with keybinder, and hands each
 * press and release to the sink. register_all turns each accelerator into a GTK accelerator
 * string, refuses one whose string is already bound, and binds it with its Binding as keybinder's
 * callback data. Presses arrive through Callbacks::pressed, which marks the binding down. Releases
 * arrive through a GDK filter on the root window, which matches the released keycode against each
 * down binding. keybinder is set up once per process and the filter once per instance; the
 * destructor releases every grab before it removes the filter.
 */
#include "host/desktop/global_shortcuts.h"

#include <algorithm>

#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>
#include <X11/Xlib.h>
#undef Status  // Xlib's macro; ours is the result type

#include "host/desktop/accelerator.h"

namespace tolvane::host {

// One grab. bindings_ holds it through a unique_ptr, so the address given to keybinder as callback
// data stays put while the vector grows, until release unbinds it.
struct GlobalShortcuts::Binding {
  GlobalShortcuts* owner;
  std::string accelerator;  // as the page wrote it; echoed in every event
  std::string keystring;    // the GTK accelerator keybinder grabbed
  // Taken from next_id_, so a shortcut registered again after being released reports a new id.
  std::uint32_t id;
  // Filled by keycodes_of from the accelerator's key alone, without its modifiers: for Ctrl+Alt+J,
  // letting go of J ends the press, while letting go of Ctrl or Alt does not.
  std::vector<unsigned> keycodes;  // the keys whose release ends a press
  // Set by a press and cleared by the first matching release, so each press reports one release
  // and a stray release reports nothing.
  bool down = false;
};

struct GlobalShortcuts::Callbacks {
  // The first argument is the keystring keybinder matched; the binding itself comes through
  // `data`.
  static void pressed(const char*, void* data) {
    auto* binding = static_cast<Binding*>(data);
    binding->down = true;
    // The event time comes from keybinder, and the press's payload has the same shortcut and id
    // that the release will echo.
    binding->owner->sink_(
        Json{{"shortcut", binding->accelerator}, {"id", binding->id}, {"state", "Pressed"}},
        keybinder_get_current_event_time());
  }

  // keybinder reports presses only. While a grabbed key is down the X server sends the
  // keyboard's events to the root window, so its release arrives here.
  static GdkFilterReturn root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<GlobalShortcuts*>(data);
    const XEvent* event = static_cast<const XEvent*>(xevent);
    // Only releases matter here; presses are already reported through keybinder.
    if (event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    for (auto& binding : self->bindings_) {
      if (!binding->down) continue;
      auto& codes = binding->keycodes;
      // Skips bindings whose key is not the one released; more than one down binding may share a
      // key, and each of them gets its own Released.
      if (std::find(codes.begin(), codes.end(), event->xkey.keycode) == codes.end()) continue;
      binding->down = false;
      self->sink_(
          Json{{"shortcut", binding->accelerator}, {"id", binding->id}, {"state", "Released"}},
          static_cast<std::uint32_t>(event->xkey.time));
    }
    // Always lets GDK go on handling the event, so the filter never swallows anyone's input.
    return GDK_FILTER_CONTINUE;
  }
};

namespace {

// keybinder's setup is process-wide, so one flag guards it for every instance. It is set only
// after both calls, on the main thread alone.
void ensure_keybinder() {
  static bool initialised = false;
  if (initialised) return;
  keybinder_init();
  keybinder_set_use_cooked_accelerators(FALSE);
  initialised = true;
}

// Lists every keycode of the current keymap that can produce the accelerator's key. When the key
// cannot be parsed or no keycode yields it, the list is empty, and that binding is then never
// reported as released.
std::vector<unsigned> keycodes_of(const std::string& keystring) {
  guint keyval = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(keystring.c_str(), &keyval, &modifiers);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  std::vector<unsigned> codes;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &count)) {
    for (gint i = 0; i < count; ++i) codes.push_back(keys[i].keycode);
    g_free(keys);
  }
  return codes;
}

}  // namespace

GlobalShortcuts::GlobalShortcuts(Sink sink) : sink_(std::move(sink)) {}

// Releases the grabs first; only then can the filter go, since it reads bindings_.
GlobalShortcuts::~GlobalShortcuts() {
  unregister_all();
  if (filter_installed_) {
    // Removed with the same function and data it was added with, so only this instance's filter
    // goes.
    gdk_window_remove_filter(gdk_get_default_root_window(), Callbacks::root_event, this);
  }
}

bool GlobalShortcuts::supported() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}

// Installed lazily by the first register_all, so an instance that never registers touches no root
// window.
void GlobalShortcuts::ensure_release_watch() {
  if (filter_installed_) return;
  gdk_window_add_filter(gdk_get_default_root_window(), Callbacks::root_event, this);
  filter_installed_ = true;
}

// Only unbinds; the caller must drop the Binding afterwards, because keybinder held its address
// until now.
void GlobalShortcuts::release(Binding& binding) {
  keybinder_unbind(binding.keystring.c_str(), Callbacks::pressed);
}

Status GlobalShortcuts::register_all(const std::vector<std::string>& accelerators) {
  if (!supported()) {
    return fail("Global shortcuts are not available in this desktop session.");
  }
  ensure_keybinder();
  ensure_release_watch();

  // The count before this call. roll_back pops from the back down to it, so a failure undoes only
  // this call's grabs and keeps earlier registrations.
  const std::size_t before = bindings_.size();
  auto roll_back = [&] {
    while (bindings_.size() > before) {
      release(*bindings_.back());
      bindings_.pop_back();
    }
  };
  for (const std::string& accelerator : accelerators) {
    Result<std::string> keystring = to_gtk_accelerator(accelerator);
    if (!keystring) {
      roll_back();
      return std::move(keystring).take_error();
    }
    // Compares translated strings, so two spellings of the same keys collide, including one added
    // earlier in this same call.
    bool taken = std::any_of(bindings_.begin(), bindings_.end(),
                             [&](const auto& b) { return b->keystring == *keystring; });
    if (taken) {
      roll_back();
      return fail(fmt::format("The shortcut \"{}\" is already registered.", accelerator));
    }
    auto binding = std::make_unique<Binding>(
        Binding{this, accelerator, *keystring, next_id_, keycodes_of(*keystring)});
    // On failure nothing else refers to the new Binding, and it is freed when `binding` goes out
    // of scope.
    if (!keybinder_bind_full(keystring->c_str(), Callbacks::pressed, binding.get(), nullptr)) {
      roll_back();
      return fail(fmt::format(
          "The shortcut \"{}\" could not be registered; another application may be using it.",
          accelerator));
    }
    // The id is used up only by a success, so a failed attempt leaves next_id_ unchanged.
    ++next_id_;
    bindings_.push_back(std::move(binding));
  }
  return {};
}

// Every accelerator is translated before any is released, so an unreadable one fails the call with
// nothing changed.
Status GlobalShortcuts::unregister(const std::vector<std::string>& accelerators) {
  std::vector<std::string> keystrings;
  for (const std::string& accelerator : accelerators) {
    Result<std::string> keystring = to_gtk_accelerator(accelerator);
    if (!keystring) return std::move(keystring).take_error();
    keystrings.push_back(std::move(*keystring));
  }
  for (const std::string& keystring : keystrings) {
    auto it = std::find_if(bindings_.begin(), bindings_.end(),
                           [&](const auto& b) { return b->keystring == keystring; });
    // Not registered: skipped without error.
    if (it == bindings_.end()) continue;
    release(**it);
    bindings_.erase(it);
  }
  return {};
}

void GlobalShortcuts::unregister_all() {
  for (auto& binding : bindings_) release(*binding);
  bindings_.clear();
}

// Matches after translation, so "ctrl+alt+j" finds "CommandOrControl+Alt+J" when both translate
// alike.
Result<bool> GlobalShortcuts::is_registered(std::string_view accelerator) const {
  Result<std::string> keystring = to_gtk_accelerator(accelerator);
  if (!keystring) return std::move(keystring).take_error();
  return std::any_of(bindings_.begin(), bindings_.end(),
                     [&](const auto& b) { return b->keystring == *keystring; });
}

}  // namespace tolvane::host
