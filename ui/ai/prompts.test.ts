import { describe, expect, it } from "vitest";
import { createHash } from "node:crypto";
import * as prompts from "./prompts";
import { COMMON_SYSTEM_PREAMBLE } from "./gateway";

// Each text is pinned by its SHA-256: an accidental edit anywhere in a prompt (a dash,
// a quote, a trailing space or line break) fails here.
const PINNED: Record<string, string> = {
  ONBOARDING_ANALYSIS_PROMPT: "73078e9f16d25aab69089ddb527c4449ae840201dd25a3040c52dcea9393f1f3",
  PROJECTBASE_WRITER_PROMPT: "05f961933af17fc85725c14cc3869815cbf0d78a7ce4c7e04901eaf135cc4418",
  BREAK_DOWN_PROMPT: "73a11f877641ec5bffd47600ffbfeeb25acfffe5ba3ef2a066d8808d7cc96cea",
  ESTIMATE_PROMPT: "e97eaa8894ec937692173a61d45c757c2834f9a1e190c36ae31fce5a4d3e1b6f",
  BRIEFING_PROMPT: "83308e20bb59fc4e3bed0b119e09db797ba851154cc01668f653309a010010ed",
  SESSION_PLAN_PROMPT: "f70666a23fbe3931ef8f7ecc80b70d73e6aeba479ea633aa40e0f3a61a352933",
  WEEKLY_BRIEF_PROMPT: "f6842f5fa4616fab2d1b751418f458b96d4d01acbfe4f8cf5164cb858aaa536d",
  COMMON_SYSTEM_PREAMBLE: "8ceee9be4882cbd4ed6c972c63c79c0ce1bf48b3cd592381b697f60658020287",
};

const texts: Record<string, string> = { ...prompts, COMMON_SYSTEM_PREAMBLE };

describe("prompt texts", () => {
  it("are exactly the pinned texts, and no prompt goes unpinned", () => {
    expect(Object.keys(texts).sort()).toEqual(Object.keys(PINNED).sort());
    for (const [name, text] of Object.entries(texts)) {
      expect(createHash("sha256").update(text, "utf8").digest("hex"), name).toBe(PINNED[name]);
    }
  });

  it.each(Object.keys(PINNED))("%s has no final line break and no carriage return", (name) => {
    expect(texts[name].endsWith("\n")).toBe(false);
    expect(texts[name]).not.toContain("\r");
  });

  it("keeps the dashes and inner quotes as written", () => {
    expect(prompts.BRIEFING_PROMPT.split("\n")[12]).toBe("6. What are the next 1–3 concrete moves?");
    expect(prompts.ONBOARDING_ANALYSIS_PROMPT.split("\n")[0]).toMatch(/Never invent strategic context — ask for it\.$/);
    expect(prompts.WEEKLY_BRIEF_PROMPT.split("\n")[35]).toBe(
      '- "note" fields: keep them short (1-2 sentences). They\'re rendered as captions next to project chips, not narrative paragraphs.',
    );
    expect(prompts.ESTIMATE_PROMPT.split("\n")[5]).toBe('  "estimated_minutes": <integer>,');
  });
});
