import { describe, expect, it } from "vitest";
import { useState } from "react";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Bot, LayoutDashboard, ListChecks, SlidersHorizontal } from "lucide-react";
import { ProjectTabList, project_tab_id, type ProjectTabEntry } from "./project_tabs";

type Key = "overview" | "tasks" | "assistant" | "details";
const TABS: ProjectTabEntry<Key>[] = [
  { key: "overview", label: "Overview", icon: LayoutDashboard },
  { key: "tasks", label: "Tasks (3)", icon: ListChecks },
  { key: "assistant", label: "Assistant activity", icon: Bot },
  { key: "details", label: "Project details", icon: SlidersHorizontal },
];

function Page() {
  const [tab, set_tab] = useState<Key>("overview");
  return (
    <>
      <ProjectTabList tabs={TABS} current={tab} onSelect={set_tab} />
      {TABS.map(({ key }) => (
        <div key={key} id={`project-${key}`} role="tabpanel" aria-labelledby={project_tab_id(key)} hidden={tab !== key}>
          <button type="button">Inside {key}</button>
        </div>
      ))}
    </>
  );
}

describe("ProjectTabList", () => {
  it("is one Tab stop whose arrows, Home and End select another tab, show its panel and move the focus", async () => {
    const user = userEvent.setup();
    render(<Page />);
    expect(screen.getByRole("tablist", { name: "Project sections" })).toBeInTheDocument();
    const selected = () => screen.getAllByRole("tab").filter((tab) => tab.getAttribute("aria-selected") === "true");
    const state = () => ({
      selected: selected().map((tab) => tab.textContent),
      focused: document.activeElement?.textContent,
      stops: screen.getAllByRole("tab").filter((tab) => tab.tabIndex === 0).map((tab) => tab.textContent),
      panel: screen.getByRole("tabpanel").id,
    });

    await user.tab();
    expect(state()).toEqual({ selected: ["Overview"], focused: "Overview", stops: ["Overview"], panel: "project-overview" });
    const steps: [string, string, string][] = [
      ["{ArrowRight}", "Tasks (3)", "project-tasks"],
      ["{End}", "Project details", "project-details"],
      ["{ArrowRight}", "Overview", "project-overview"],
      ["{ArrowLeft}", "Project details", "project-details"],
      ["{Home}", "Overview", "project-overview"],
      ["{ArrowLeft}", "Project details", "project-details"],
      ["{ArrowLeft}", "Assistant activity", "project-assistant"],
    ];
    for (const [key, label, panel] of steps) {
      await user.keyboard(key);
      expect(state()).toEqual({ selected: [label], focused: label, stops: [label], panel });
    }
    // The panel is labelled by its tab, and Tab leaves the list for the panel's content.
    expect(screen.getByRole("tabpanel")).toHaveAccessibleName("Assistant activity");
    await user.tab();
    expect(screen.getByRole("button", { name: "Inside assistant" })).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole("tab", { name: "Assistant activity" })).toHaveFocus();
  });
});
