#include <string>

#include "lib/command.h"

namespace tolvane {

namespace {

// How the JSON reader names an unexpected value.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string check_whole(const Json& value, std::uint64_t max, std::string_view name) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= max) return {};
    return "invalid value: " + describe(value) + ", expected " + std::string(name);
  }
  if (value.is_number_integer()) {
    return "invalid value: " + describe(value) + ", expected " + std::string(name);
  }
  return invalid_type(value, name);
}

std::string check_messages(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  for (const Json& message : value) {
    if (!message.is_object()) return invalid_type(message, "struct ClaudeMessage");
    for (const char* field : {"role", "content"}) {
      auto it = message.find(field);
      if (it == message.end()) return std::string("missing field `") + field + "`";
      if (!it->is_string()) return invalid_type(*it, "a string");
    }
  }
  return {};
}

}  // namespace

std::string check_arg_type(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::text:
      return value.is_string() ? std::string() : invalid_type(value, "a string");
    case ArgType::boolean:
      return value.is_boolean() ? std::string() : invalid_type(value, "a boolean");
    case ArgType::whole_u32:
      return check_whole(value, 0xFFFFFFFFull, "u32");
    case ArgType::whole_u64:
      return check_whole(value, ~0ull, "usize");
    case ArgType::messages:
      return check_messages(value);
    case ArgType::record:
      return {};  // the spec's own check_record decides
  }
  return {};
}

const Json& Args::raw(std::string_view key) const {
  static const Json null_value;
  if (!object_.is_object()) return null_value;
  auto it = object_.find(key);
  return it == object_.end() ? null_value : *it;
}

const std::string& Args::text(std::string_view key) const { return raw(key).get_ref<const std::string&>(); }

std::optional<std::string> Args::optional_text(std::string_view key) const {
  const Json& value = raw(key);
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<bool> Args::optional_bool(std::string_view key) const {
  const Json& value = raw(key);
  if (value.is_null()) return std::nullopt;
  return value.get<bool>();
}

std::optional<std::uint64_t> Args::optional_whole(std::string_view key) const {
  const Json& value = raw(key);
  if (value.is_null()) return std::nullopt;
  return value.get<std::uint64_t>();
}

}  // namespace tolvane
