/*
 * Turns a shortcut text from the page into a GTK accelerator string. The text is split on "+".
 * Every piece but the last must be a modifier alias, which sets one bit of a mask. The last piece
 * is resolved to an X key symbol name by key_symbol_name, through a single-character rule, an
 * alias table and the KeyA, DigitN, NumpadN and Fn patterns. The mask is written in one fixed
 * order ahead of the key, and GTK's own parser then confirms that the result names a key.
 */
#include "host/desktop/accelerator.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glib.h>
#include <gtk/gtk.h>

namespace tolvane::host {

namespace {

// These are bits of one mask, so naming a modifier twice or through two aliases ("Ctrl+Control+P")
// sets it only once.
enum Modifier : unsigned { kControl = 1, kAlt = 2, kShift = 4, kSuper = 8 };

// Lower-case aliases, compared against lowered pieces; "command" and "cmd" map to Super, while the
// CommandOrControl forms map to Control.
constexpr std::array<std::pair<std::string_view, Modifier>, 14> MODIFIER_NAMES{{
    {"commandorcontrol", kControl}, {"commandorctrl", kControl}, {"cmdorctrl", kControl},
    {"cmdorcontrol", kControl},     {"control", kControl},       {"ctrl", kControl},
    {"alt", kAlt},                  {"option", kAlt},            {"shift", kShift},
    {"super", kSuper},              {"command", kSuper},         {"cmd", kSuper},
    {"meta", kSuper},               {"win", kSuper},
}};

// Key names the page may send (the web view's key names and the usual accelerator
// names), lower-cased, with the X key symbol name they stand for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 37> KEY_NAMES{{
    {"space", "space"},           {"escape", "Escape"},         {"esc", "Escape"},
    {"enter", "Return"},          {"return", "Return"},         {"tab", "Tab"},
    {"backspace", "BackSpace"},   {"delete", "Delete"},         {"del", "Delete"},
    {"insert", "Insert"},         {"home", "Home"},             {"end", "End"},
    {"pageup", "Page_Up"},        {"pagedown", "Page_Down"},    {"up", "Up"},
    {"down", "Down"},             {"left", "Left"},             {"right", "Right"},
    {"arrowup", "Up"},            {"arrowdown", "Down"},        {"arrowleft", "Left"},
    {"arrowright", "Right"},      {"plus", "plus"},             {"minus", "minus"},
    {"equal", "equal"},           {"comma", "comma"},           {"period", "period"},
    {"slash", "slash"},           {"backslash", "backslash"},   {"semicolon", "semicolon"},
    {"quote", "apostrophe"},      {"backquote", "grave"},       {"bracketleft", "bracketleft"},
    {"bracketright", "bracketright"}, {"printscreen", "Print"}, {"pause", "Pause"},
    {"contextmenu", "Menu"},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps std::tolower defined for bytes of UTF-8 text, whose char value
  // may be negative.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The X key symbol name of one key, or empty when the key is unknown.
std::string key_symbol_name(std::string_view key) {
  // One character (one code point): the key that types it.
  const char* end = nullptr;
  // This check comes before the aliases, so "7" or "," take this path; the character is lowered
  // first, so "P" gives the name "p" and "," gives "comma", while invalid UTF-8 falls through to
  // the name rules.
  if (g_utf8_validate(key.data(), static_cast<gssize>(key.size()), &end) &&
      g_utf8_strlen(key.data(), static_cast<gssize>(key.size())) == 1) {
    gunichar c = g_utf8_get_char(key.data());
    guint keyval = gdk_unicode_to_keyval(g_unichar_tolower(c));
    const char* name = gdk_keyval_name(keyval);
    // A keyval without a name gives empty, which the caller reports as an unknown key.
    return name ? name : std::string();
  }
  std::string name = lower(key);
  for (const auto& [alias, symbol] : KEY_NAMES) {
    if (name == alias) return std::string(symbol);
  }
  // KeyA to KeyZ, told apart by their fixed length: "keya" gives "a".
  if (name.size() == 4 && name.starts_with("key") && name[3] >= 'a' && name[3] <= 'z') {
    return std::string(1, name[3]);
  }
  if (name.size() == 6 && name.starts_with("digit") && all_digits(name.substr(5))) {
    return std::string(1, name[5]);
  }
  if (name.size() == 7 && name.starts_with("numpad") && all_digits(name.substr(6))) {
    return "KP_" + name.substr(6);
  }
  if (name.size() >= 2 && name[0] == 'f' && all_digits(name.substr(1))) {
    // The number is rebuilt without leading zeros, so "F05" gives "F5"; F0, and F25 and above,
    // fall through to empty.
    int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 24) return fmt::format("F{}", number);
  }
  return {};
}

}  // namespace

Result<std::string> to_gtk_accelerator(std::string_view accelerator) {
  if (accelerator.empty()) return fail("The shortcut is empty.");
  // "+" itself may be the key: "Ctrl++" ends in an empty piece followed by another.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // The loop runs once past the last "+", so a text ending in "+" yields a trailing empty piece:
  // "Ctrl+Shift+" splits into "Ctrl", "Shift", "" and "Ctrl++" into "Ctrl", "", "".
  while (start <= accelerator.size()) {
    std::size_t plus = accelerator.find('+', start);
    if (plus == std::string_view::npos) plus = accelerator.size();
    pieces.push_back(accelerator.substr(start, plus - start));
    start = plus + 1;
  }
  // Two trailing empty pieces mean the key was "+", so "Ctrl++" becomes "Ctrl", "+". A lone "+"
  // splits into only two empty pieces, so it is refused for an empty part.
  if (pieces.size() >= 3 && pieces.back().empty() && pieces[pieces.size() - 2].empty()) {
    pieces.pop_back();
    pieces.back() = "+";
  }

  unsigned modifiers = 0;
  std::string key;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    if (piece.empty()) return fail(fmt::format("The shortcut \"{}\" has an empty part.", accelerator));
    // The last piece is always taken as the key, even when it is a modifier name: "Ctrl+Shift"
    // fails on the key "Shift".
    bool last = i + 1 == pieces.size();
    if (!last) {
      std::string name = lower(piece);
      bool known = false;
      for (const auto& [alias, modifier] : MODIFIER_NAMES) {
        if (name == alias) {
          modifiers |= modifier;
          known = true;
        }
      }
      if (!known) {
        return fail(fmt::format("The shortcut \"{}\" has an unknown modifier \"{}\".", accelerator, piece));
      }
      continue;
    }
    key = key_symbol_name(piece);
    if (key.empty()) {
      return fail(fmt::format("The shortcut \"{}\" has an unknown key \"{}\".", accelerator, piece));
    }
  }

  // The fixed order makes equivalent texts give equal strings: "Shift+Ctrl+K" and "ctrl+shift+k"
  // both give "<Control><Shift>k".
  std::string result;
  if (modifiers & kControl) result += "<Control>";
  if (modifiers & kAlt) result += "<Alt>";
  if (modifiers & kShift) result += "<Shift>";
  if (modifiers & kSuper) result += "<Super>";
  result += key;

  guint keyval = 0;
  GdkModifierType mods{};
  // GTK's parser is the final check that the built name is a key GTK knows; keyval stays 0 when it
  // is not.
  gtk_accelerator_parse(result.c_str(), &keyval, &mods);
  if (keyval == 0) {
    return fail(fmt::format("The shortcut \"{}\" has an unknown key \"{}\".", accelerator, pieces.back()));
  }
  return result;
}

}  // namespace tolvane::host
