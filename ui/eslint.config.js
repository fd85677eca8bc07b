import js from "@eslint/js";
import globals from "globals";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";

// The front end's layers, lowest first: a folder imports only from its own layer and the
// ones below it (the features import each other). Tests may reach further up to build
// what they check.
const LAYERS = [["kit"], ["bridge"], ["data"], ["ai", "intake", "review", "history"], ["pages"], ["app"]];

// A module names another in a static import or export, in a dynamic import() (with a
// string, or a template without substitutions), in a type's import("…"), and in
// TypeScript's `import x = require("…")`: each of them is held to the layers.
const layer_rules = LAYERS.slice(0, -1).map((folders, level) => {
  const above = LAYERS.slice(level + 1).flat();
  const higher = `^(\\.\\./)+(${above.join("|")})(/|$)`;
  const message = `${folders.join(", ")} sits below ${above.join(", ")}: import only from the same layer or a lower one (kit < bridge < data < features < pages < app).`;
  // The selectors' regular expressions sit between slashes: the path's own are written as a class.
  const pattern = `/${higher.replaceAll("/", "[/]")}/`;
  const selectors = [
    `ImportExpression > Literal[value=${pattern}]`,
    `ImportExpression > TemplateLiteral[expressions.length=0] > TemplateElement[value.cooked=${pattern}]`,
    `TSImportType > Literal.source[value=${pattern}]`,
    `TSExternalModuleReference > Literal[value=${pattern}]`,
  ];
  return {
    files: folders.map((folder) => `${folder}/**/*.{ts,tsx}`),
    ignores: ["**/*.test.{ts,tsx}"],
    rules: {
      "no-restricted-imports": ["error", { patterns: [{ regex: higher, message }] }],
      "no-restricted-syntax": ["error", ...selectors.map((selector) => ({ selector, message }))],
    },
  };
});

export default tseslint.config(
  { ignores: ["dist", "node_modules"] },
  {
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    files: ["**/*.{ts,tsx}"],
    languageOptions: { ecmaVersion: 2022, globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  ...layer_rules,
);
