// A reply value whose JSON text is already written (a large result set written row by row
// into one buffer), carried through the Result<Json> reply path without being parsed into a
// tree. Hosts put its text into the reply envelope as it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolvane {

// Marks the carrier among JSON binary values (nothing else in the core makes those).
inline constexpr std::uint64_t kPrewrittenJsonSubtype = 0x746a736e;  // "tjsn"

// Wraps `text`, which must be one complete, valid JSON value in UTF-8.
inline nlohmann::ordered_json prewritten_json(std::vector<std::uint8_t> text) {
  return nlohmann::ordered_json::binary(std::move(text), kPrewrittenJsonSubtype);
}

// The text of a prewritten value, or null for any other value.
inline const std::vector<std::uint8_t>* prewritten_text(const nlohmann::ordered_json& value) {
  if (!value.is_binary()) return nullptr;
  const auto& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kPrewrittenJsonSubtype) return nullptr;
  return &bytes;
}

// Moves the text out of a prewritten value; nothing for any other value.
inline std::optional<std::vector<std::uint8_t>> take_prewritten_text(nlohmann::ordered_json& value) {
  if (!prewritten_text(value)) return std::nullopt;
  return std::move(static_cast<std::vector<std::uint8_t>&>(value.get_binary()));
}

}  // namespace tolvane
