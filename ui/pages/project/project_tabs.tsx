import { useRef, type ComponentType, type KeyboardEvent } from "react";
import { Button } from "../../kit/button";
import { roving_key_target } from "../../kit/roving_keys";

export interface ProjectTabEntry<Key extends string> {
  key: Key;
  label: string;
  icon: ComponentType<{ className?: string; "aria-hidden"?: boolean | "true" }>;
}

/** The id of a tab's button, which labels its panel; the panel's id is "project-" + the key. */
export const project_tab_id = (key: string) => `project-tab-${key}`;


export interface ProjectTabListProps<Key extends string> {
  tabs: readonly ProjectTabEntry<Key>[];
  current: Key;
  onSelect: (key: Key) => void;
}

/** The project page's sections as a tab list: one stop for Tab (the current tab), the
 * arrow keys, Home and End move to another tab and show its panel at once. */
export function ProjectTabList<Key extends string>({ tabs, current, onSelect }: ProjectTabListProps<Key>) {
  const list_ref = useRef<HTMLDivElement>(null);

  const on_key_down = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = tabs.findIndex((tab) => tab.key === current);
    const target = roving_key_target(event.key, index, tabs.length, "row");
    if (target === null) return;
    event.preventDefault();
    const next = tabs[target];
    onSelect(next.key);
    list_ref.current?.querySelector<HTMLElement>(`#${project_tab_id(next.key)}`)?.focus();
  };

  return (
    <div ref={list_ref} role="tablist" aria-label="Project sections" onKeyDown={on_key_down} className="flex flex-wrap gap-2">
      {tabs.map(({ key, label, icon: Icon }) => (
        <Button
          key={key}
          id={project_tab_id(key)}
          role="tab"
          size="sm"
          variant={current === key ? "default" : "outline"}
          aria-selected={current === key}
          aria-controls={`project-${key}`}
          tabIndex={current === key ? 0 : -1}
          onClick={() => onSelect(key)}
        >
          <Icon className="h-4 w-4" aria-hidden="true" />
          {label}
        </Button>
      ))}
    </div>
  );
}
