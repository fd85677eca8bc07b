import js from "@eslint/js";
import globals from "globals";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";

// The front end's layers, lowest first: a folder imports only from its own layer and the
// ones below it (the features import each other). Tests may reach further up to build
// what they check.
const LAYERS = [["kit"], ["bridge"], ["data"], ["ai", "intake", "review", "history"], ["pages"], ["app"]];

const layer_rules = LAYERS.slice(0, -1).map((folders, level) => {
  const above = LAYERS.slice(level + 1).flat();
  return {
    files: folders.map((folder) => `${folder}/**/*.{ts,tsx}`),
    ignores: ["**/*.test.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: `^(\\.\\./)+(${above.join("|")})(/|$)`,
              message: `${folders.join(", ")} sits below ${above.join(", ")}: import only from the same layer or a lower one (kit < bridge < data < features < pages < app).`,
            },
          ],
        },
      ],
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
