import { ModalDialog, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "../kit/modal_dialog";
import { Button } from "../kit/button";

export interface AddProjectDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onCreated: () => void;
}

// The dialog's frame; the folder picker and the detections are added with project intake.
export function AddProjectDialog({ open, onOpenChange }: AddProjectDialogProps) {
  return (
    <ModalDialog open={open} onOpenChange={onOpenChange}>
      <DialogHeader>
        <DialogTitle>Add Project</DialogTitle>
        <DialogDescription>Pick a folder to track saved files, Git activity and your next steps. No API key needed.</DialogDescription>
      </DialogHeader>
      <DialogFooter>
        <Button variant="ghost" onClick={() => onOpenChange(false)}>
          Cancel
        </Button>
      </DialogFooter>
    </ModalDialog>
  );
}
