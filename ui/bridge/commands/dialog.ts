// The file and message dialogs of the host (GTK dialogs in the desktop window).
import { invoke } from "../bridge";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface OpenDialogOptions extends SaveDialogOptions {
  multiple?: boolean;
  directory?: boolean;
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string;
}

/** The chosen path, or null when the user cancelled. */
export const save_dialog = (options: SaveDialogOptions) => invoke<string | null>("plugin:dialog|save", { options });

/** The chosen path (a list with `multiple`), or null when the user cancelled. */
export const open_dialog = (options: OpenDialogOptions) =>
  invoke<string | string[] | null>("plugin:dialog|open", { options });

/** The label of the pressed button; closing the dialog counts as the cancel label. */
export const message_dialog = (message: string, options: MessageDialogOptions = {}) =>
  invoke<string>("plugin:dialog|message", { message, ...options });
