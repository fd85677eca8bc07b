/** A count and its noun, singular for exactly one: "1 entry", "3 entries", "0 files". The
 * plural is the noun with an "s" unless another is given. */
export function count_of(count: number, one: string, many: string = `${one}s`): string {
  return `${count} ${plural(count, one, many)}`;
}

/** The noun alone for a count: `one` for exactly one, else `many` (the noun with an "s"). */
export function plural(count: number, one: string, many: string = `${one}s`): string {
  return count === 1 ? one : many;
}

/** Sentences joined with one space, each ending in exactly one full stop (or its own "?",
 * "!" or "…"): a sentence from the core that already ends with its stop gets no second one.
 * Empty pieces are left out. */
export function join_sentences(...sentences: (string | null | undefined)[]): string {
  return sentences
    .map((sentence) => (sentence ?? "").trim())
    .filter((sentence) => sentence !== "")
    .map(end_sentence)
    .join(" ");
}

/** The sentence with a full stop at its end unless it already ends a sentence. */
export function end_sentence(sentence: string): string {
  const text = sentence.trimEnd();
  return /[.?!…]["'”’)]*$/.test(text) ? text : `${text}.`;
}
