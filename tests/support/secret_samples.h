// The secret samples of a public scanner's rule set, for the tests of every place that masks
// credentials: secret_samples.tsv (one made-up secret per gitleaks rule, see
// make_secret_samples.py for where it comes from) placed in gitleaks' own sample lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvane::testing {

struct SecretSample {
  std::string rule;    // the gitleaks rule id
  std::string shape;   // which sample line
  std::string line;    // the line with the secret in place
  std::string secret;  // what must not be seen
};

// gitleaks' GenerateSampleSecrets (cmd/generate/config/utils/generate.go): {i} the vendor
// word, {s} the secret.
inline constexpr std::string_view SAMPLE_SHAPES[][2] = {
    {"ini - quoted1", "{i}Token=\"{s}\""},
    {"ini - quoted2", "{i}Token = \"{s}\""},
    {"ini - unquoted1", "{i}Token={s}"},
    {"ini - unquoted2", "{i}Token = {s}"},
    {"json - string", "{\n    \"{i}_token\": \"{s}\"\n}"},
    {"json - escaped string", "\\{\n    \\\"{i}_token\\\": \\\"{s}\\\"\n\\}"},
    {"xml - element", "<{i}Token>{s}</{i}Token>"},
    {"xml - element multiline", "<{i}Token>\n    {s}\n</{i}Token>"},
    {"yaml - singleline - unquoted", "{i}_token: {s}"},
    {"yaml - singleline - single quote", "{i}_token: '{s}'"},
    {"yaml - singleline - double quote", "{i}_token: \"{s}\""},
    {"yaml - multiline - literal", "{i}_token: |\n  {s}"},
    {"yaml - multiline - folding", "{i}_token: >\n  {s}"},
    {"C#", "string {i}Token = \"{s}\";"},
    {"go - normal", "var {i}Token string = \"{s}\""},
    {"go - short", "{i}Token := \"{s}\""},
    {"go - backticks", "{i}Token := `{s}`"},
    {"java", "String {i}Token = \"{s}\";"},
    {"kotlin - notype", "var {i}Token = \"{s}\""},
    {"php - string concat", "${i}Token .= \"{s}\""},
    {"python - single quote", "{i}Token = '{s}'"},
    {"python - double quote", "{i}Token = \"{s}\""},
    {"csv - unquoted", "{i}Token,{s},"},
    {"logstash", "  \"{i}Token\" => \"{s}\""},
    {"make - recursive assignment", "{i}_TOKEN = \"{s}\""},
    {"make - simple assignment", "{i}_TOKEN := \"{s}\""},
    {"make - shell assignment", "{i}_TOKEN ::= \"{s}\""},
    {"make - evaluated shell assignment", "{i}_TOKEN :::= \"{s}\""},
    {"make - conditional assignment", "{i}_TOKEN ?= \"{s}\""},
    {"make - append", "{i}_TOKEN += \"{s}\""},
};

// For the secrets that are recognisable alone: the secret in a sentence of a tool's output.
inline constexpr std::string_view BARE_SHAPE = "the deploy log printed {s} before it failed";

// Every rule's secret in every sample line (and, where it is recognisable alone, in a sentence);
// empty when secret_samples.tsv cannot be read.
std::vector<SecretSample> secret_samples();

}  // namespace tolvane::testing
