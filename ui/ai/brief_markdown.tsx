import type { ReactNode } from "react";

// A small markdown reader for the free-text form of a weekly brief: headings, paragraphs,
// bullet lists, bold and code. It builds elements whose text is the reply's text, so
// nothing in a reply is ever read as markup.

export type BriefBlock =
  | { kind: "heading"; text: string }
  | { kind: "paragraph"; text: string }
  | { kind: "list"; items: string[] };

/** The blocks of a markdown text, in order. */
export function parse_brief_markdown(text: string): BriefBlock[] {
  const blocks: BriefBlock[] = [];
  let paragraph: string[] = [];
  let list: string[] | null = null;
  const end_paragraph = () => {
    if (paragraph.length > 0) blocks.push({ kind: "paragraph", text: paragraph.join(" ") });
    paragraph = [];
  };
  const close_list = () => {
    if (list) blocks.push({ kind: "list", items: list });
    list = null;
  };
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === "") {
      end_paragraph();
      close_list();
    } else if (line.startsWith("## ") || line.startsWith("# ")) {
      end_paragraph();
      close_list();
      blocks.push({ kind: "heading", text: line.slice(line.indexOf(" ") + 1) });
    } else if (line.startsWith("- ") || line.startsWith("* ")) {
      end_paragraph();
      if (!list) list = [];
      list.push(line.slice(2));
    } else {
      // Text after a list starts a paragraph below it, never inside it.
      close_list();
      paragraph.push(line);
    }
  }
  end_paragraph();
  close_list();
  return blocks;
}

const INLINE = /\*\*([^*]+)\*\*|`([^`]+)`/g;

/** Bold runs between double asterisks and code between backticks; the rest as text. */
export function render_inline_markdown(text: string): ReactNode[] {
  const nodes: ReactNode[] = [];
  let last = 0;
  for (const match of text.matchAll(INLINE)) {
    const start = match.index;
    if (start > last) nodes.push(text.slice(last, start));
    if (match[1] !== undefined) nodes.push(<strong key={start}>{match[1]}</strong>);
    else
      nodes.push(
        <code key={start} className="rounded bg-muted px-1 font-mono text-[0.85em]">
          {match[2]}
        </code>,
      );
    last = start + match[0].length;
  }
  if (last < text.length) nodes.push(text.slice(last));
  return nodes;
}

export function render_brief_markdown(text: string): ReactNode {
  return (
    <div className="space-y-2 text-sm">
      {parse_brief_markdown(text).map((block, index) =>
        block.kind === "heading" ? (
          <h3 key={index} className="pt-1 text-xs font-semibold uppercase tracking-wide text-muted-foreground">
            {render_inline_markdown(block.text)}
          </h3>
        ) : block.kind === "paragraph" ? (
          <p key={index}>{render_inline_markdown(block.text)}</p>
        ) : (
          <ul key={index} className="list-disc space-y-1 pl-5">
            {block.items.map((item, item_index) => (
              <li key={item_index}>{render_inline_markdown(item)}</li>
            ))}
          </ul>
        ),
      )}
    </div>
  );
}
