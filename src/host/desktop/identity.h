// The program's identity on the desktop: the names by which the desktop matches its
// window to the installed desktop entry (dev.tolvane.app.desktop), and the icon the
// window shows. Main thread only.
#pragma once

typedef struct _GtkWindow GtkWindow;

namespace tolvane::host {

// Names the program after its bundle identifier and calls it "Tolvane". Before gtk_init:
// GTK takes the window class and, on Wayland, the application id from the name.
void name_program();

// After gtk_init, before any window is shown: the class part of the windows' WM_CLASS is
// the bundle identifier as well (GTK would capitalise its first letter).
void name_program_class();

// Gives `window` the program's icon by its name in the icon theme, so an installed or
// themed icon is used; when no theme has it (run from the build folder), the copies built
// into the program are found under the same name.
void set_program_icon(GtkWindow* window);

}  // namespace tolvane::host
