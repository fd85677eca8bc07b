import { NavLink, Link } from "react-router";
import { LayoutGrid, ListChecks, Plus, Search, Settings } from "lucide-react";
import type { ComponentType } from "react";
import { BrandLogo } from "../kit/brand";
import { join_class_names } from "../kit/class_names";
import { MACHINE_WORD, shortcut_cap, shortcut_hint } from "../bridge/platform";

export interface SidebarProps {
  onOpenSwitcher: () => void;
  onAddProject: () => void;
}

function KeyCap({ children }: { children: string }) {
  return (
    <kbd className="ml-auto rounded-sm border border-border bg-muted px-1.5 py-0.5 font-mono text-[10px] text-muted-foreground">
      {children}
    </kbd>
  );
}

const NAV_ITEMS: { to: string; label: string; icon: ComponentType<{ className?: string }>; end: boolean }[] = [
  { to: "/", label: "Projects", icon: LayoutGrid, end: true },
  { to: "/tasks", label: "All tasks", icon: ListChecks, end: false },
  { to: "/settings", label: "Settings", icon: Settings, end: false },
];

export function Sidebar({ onOpenSwitcher, onAddProject }: SidebarProps) {
  const add_hint = shortcut_hint("N");
  return (
    <aside className="flex items-center gap-1 border-b border-border bg-card px-3 py-2 lg:fixed lg:inset-y-0 lg:left-0 lg:w-52 lg:flex-col lg:items-stretch lg:gap-3 lg:border-b-0 lg:border-r lg:px-3 lg:py-4">
      <Link to="/" aria-label="Tolvane home" className="hidden rounded-md px-2 py-1 lg:flex">
        <BrandLogo />
      </Link>
      <button
        type="button"
        onClick={onOpenSwitcher}
        className="hidden cursor-pointer items-center gap-2 rounded-md border border-border px-2.5 py-1.5 text-sm text-muted-foreground transition-colors hover:bg-accent hover:text-accent-foreground lg:flex"
      >
        <Search className="h-4 w-4" aria-hidden="true" />
        <span>Jump to… </span>
        <KeyCap>{shortcut_cap("K")}</KeyCap>
      </button>
      <nav aria-label="Main navigation" className="flex flex-1 items-center gap-1 lg:flex-none lg:flex-col lg:items-stretch">
        {NAV_ITEMS.map(({ to, label, icon: Icon, end }) => (
          <NavLink
            key={to}
            to={to}
            end={end}
            className={({ isActive }) =>
              join_class_names(
                "flex items-center gap-2 rounded-md px-2.5 py-1.5 text-sm transition-colors",
                isActive ? "bg-accent font-medium text-accent-foreground" : "text-muted-foreground hover:bg-accent hover:text-accent-foreground",
              )
            }
          >
            <Icon className="h-4 w-4" />
            <span>{label}</span>
          </NavLink>
        ))}
        <button
          type="button"
          aria-label="Search projects and tasks"
          onClick={onOpenSwitcher}
          className="ml-auto inline-flex h-8 w-8 cursor-pointer items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-accent-foreground lg:hidden"
        >
          <Search className="h-4 w-4" aria-hidden="true" />
        </button>
      </nav>
      <div className="mt-auto hidden flex-col gap-2 border-t border-border pt-3 lg:flex">
        <button
          type="button"
          onClick={onAddProject}
          className="flex cursor-pointer items-center gap-2 whitespace-nowrap rounded-md px-2.5 py-1.5 text-sm text-foreground transition-colors hover:bg-accent hover:text-accent-foreground"
        >
          <Plus className="h-4 w-4 shrink-0" aria-hidden="true" />
          <span>Add project </span>
          {add_hint ? <KeyCap>{add_hint}</KeyCap> : null}
        </button>
        <p className="px-2.5 text-[11px] text-muted-foreground">Your projects, on your {MACHINE_WORD}.</p>
      </div>
    </aside>
  );
}
