import { ModalDialog, DialogHeader, DialogTitle } from "../kit/modal_dialog";

// The dialog's frame; the search over projects and open tasks is added with the switcher.
export function QuickSwitcherDialog({ onClose }: { onClose: () => void }) {
  return (
    <ModalDialog open onOpenChange={(open) => (open ? undefined : onClose())}>
      <DialogHeader>
        <DialogTitle>Jump back in</DialogTitle>
      </DialogHeader>
    </ModalDialog>
  );
}
