import { PROJECT_PHASES, type ProjectPhase } from "../kit/vocabulary";

// The four project fields that a .projectbase.md carries under level-two headings.

export interface ProjectbaseFields {
  one_liner: string | null;
  phase: ProjectPhase | null;
  north_star: string | null;
  current_focus: string | null;
}

type Field = keyof ProjectbaseFields;

/** Heading keys (lower case, no underscores, hyphens or white space) and their fields. */
export const PROJECTBASE_HEADINGS: Record<string, Field> = {
  oneliner: "one_liner",
  phase: "phase",
  northstar: "north_star",
  currentfocus: "current_focus",
};

const HEADING = /^##\s(.+)$/;

function heading_key(text: string): string {
  return text.trim().toLowerCase().replace(/[_\-\s]/g, "");
}

/** The fields found in a .projectbase.md text; a field never found is null. Never fails. */
export function parse_projectbase(text: string): ProjectbaseFields {
  const fields: ProjectbaseFields = { one_liner: null, phase: null, north_star: null, current_focus: null };
  let current: Field | null = null;
  let body: string[] = [];

  const close = () => {
    if (current === null) return;
    const value = body.join("\n").trim();
    if (value !== "") {
      if (current === "phase") {
        const word = value.toLowerCase().split(/\s+/)[0];
        if ((PROJECT_PHASES as readonly string[]).includes(word)) fields.phase = word as ProjectPhase;
      } else {
        fields[current] = value;
      }
    }
  };

  for (const raw of String(text ?? "").split("\n")) {
    const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
    const heading = HEADING.exec(line);
    if (heading) {
      close();
      const key = heading_key(heading[1]);
      current = Object.hasOwn(PROJECTBASE_HEADINGS, key) ? PROJECTBASE_HEADINGS[key] : null;
      body = [];
    } else if (current !== null) {
      body.push(line);
    }
  }
  close();
  return fields;
}
