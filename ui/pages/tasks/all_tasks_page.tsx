import { BackButton } from "../../app/back_button";

// The all-tasks page's frame: header and the empty list. The open tasks across every
// project, with their sorting, fill the list.
export function AllTasksPage() {
  return (
    <div>
      <header className="sticky top-0 z-10 border-b border-border bg-background/80 backdrop-blur">
        <div className="mx-auto flex max-w-6xl items-center gap-3 px-6 py-4">
          <BackButton />
          <div>
            <h1 className="text-base font-semibold">All Tasks</h1>
            <p className="text-xs text-muted-foreground">Every open task across every project, in one list.</p>
          </div>
        </div>
      </header>
      <div className="mx-auto max-w-6xl px-6 py-6">
        <div className="rounded-lg border border-dashed border-border p-10 text-center">
          <h2 className="text-base font-semibold">Nothing open.</h2>
          <p className="mt-1 text-sm text-muted-foreground">
            Either you've cleared the queue or you haven't added any tasks yet.
          </p>
        </div>
      </div>
    </div>
  );
}
