/** Where a key moves the focus in a row (arrows left and right) or a column (arrows up and
 * down) of `count` items, from `index`: the arrows wrap, Home and End go to the ends; null
 * for other keys. */
export function roving_key_target(key: string, index: number, count: number, along: "row" | "column"): number | null {
  const [next, previous] = along === "row" ? ["ArrowRight", "ArrowLeft"] : ["ArrowDown", "ArrowUp"];
  switch (key) {
    case next:
      return (index + 1) % count;
    case previous:
      return (index - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}
