#include "privacy/privacy.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "platform/files.h"
#include "platform/json_text.h"
#include "privacy/commands.h"

namespace tolvane::privacy {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kFile = "privacy.json";
constexpr std::string_view kPending = "privacy.pending.json";
// The written form is under 80 bytes; anything far larger is not a preferences file.
constexpr std::size_t kReadLimit = 64 * 1024;

constexpr const char* kFields[] = {"assistant_history", "ai_requests", "welcome_seen"};

bool* field(Privacy& p, std::size_t index) {
  bool* fields[] = {&p.assistant_history, &p.ai_requests, &p.welcome_seen};
  return fields[index];
}

}  // namespace

Result<Privacy> from_json(const Json& value) {
  Privacy p;
  if (value.is_array()) {
    if (value.size() > 3) return fail("invalid length 4, expected struct Privacy with 3 elements");
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!value[i].is_boolean()) return fail("invalid type: expected a boolean");
      *field(p, i) = value[i].get<bool>();
    }
    return p;
  }
  if (!value.is_object()) return fail("invalid type: expected struct Privacy");
  for (std::size_t i = 0; i < 3; ++i) {
    auto it = value.find(kFields[i]);
    if (it == value.end()) continue;
    if (!it->is_boolean()) return fail("invalid type: expected a boolean");
    *field(p, i) = it->get<bool>();
  }
  return p;
}

Result<Privacy> parse(std::string_view text) {
  if (platform::nested_deeper_than(text)) return fail(std::string(platform::kNestedTooDeep));
  // The callback sees every key of the top-level object, so a key given twice is refused
  // (the reader itself would keep the last one).
  std::set<std::string> seen;
  bool duplicate = false;
  Json::parser_callback_t on_event = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second) {
      duplicate = true;
    }
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), on_event, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return fail("invalid privacy document");
  return from_json(value);
}

Json to_json(const Privacy& p) {
  return Json{{"assistant_history", p.assistant_history}, {"ai_requests", p.ai_requests},
              {"welcome_seen", p.welcome_seen}};
}

std::string serialise(const Privacy& p) {
  auto b = [](bool v) { return v ? "true" : "false"; };
  return std::string("{\"assistant_history\":") + b(p.assistant_history) + ",\"ai_requests\":" +
         b(p.ai_requests) + ",\"welcome_seen\":" + b(p.welcome_seen) + "}";
}

Result<Privacy> read(const std::filesystem::path& config_dir) {
  auto file = platform::read_file_head(config_dir / kFile, kReadLimit);
  if (!file) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(config_dir / kFile, ec))) {
      return Privacy{};
    }
    return std::move(file).take_error();
  }
  if (file->truncated) return fail(std::string(kUnreadable));
  auto parsed = parse(file->bytes);
  if (!parsed) return fail(std::string(kUnreadable));
  return parsed;
}

Status write(const std::filesystem::path& config_dir, const Privacy& privacy) {
  const std::filesystem::path pending = config_dir / kPending;
  // A pending file left by a failed write is replaced by a fresh one, owner-only (the
  // switches are the user's own), written whole and flushed before it is renamed over the
  // preferences: after a crash the file holds the old record or the new one, never a part.
  if (::unlink(pending.c_str()) != 0 && errno != ENOENT) return fail(platform::system_error_text(errno));
  auto file = platform::NewFile::create(pending);
  if (!file) return std::move(file).take_error();
  TOLVANE_TRY(file->write(serialise(privacy)));
  TOLVANE_TRY(file->finish());
  if (std::rename(pending.c_str(), (config_dir / kFile).c_str()) != 0) {
    int error = errno;
    ::unlink(pending.c_str());
    return fail(platform::system_error_text(error));
  }
  return platform::sync_folder(config_dir);
}

std::string check_preferences(const Json& value) {
  auto parsed = from_json(value);
  return parsed ? std::string() : parsed.error();
}

Result<Json> get_privacy(const Args&, App& app) {
  auto p = read(app.config_dir);
  if (!p) return std::move(p).take_error();
  return to_json(*p);
}

Result<Json> set_privacy(const Args& args, App& app) {
  auto p = from_json(args.raw("preferences"));
  if (!p) return std::move(p).take_error();
  TOLVANE_TRY(write(app.config_dir, *p));
  return Json(nullptr);
}

}  // namespace tolvane::privacy
