#pragma once
// The keys that close the overlay, wherever they are pressed in it.

#include <gtk/gtk.h>

namespace dorvane::shell::gtk {

// Esc, and Alt+F4. On X11 the overlay holds the keyboard while it is shown, so the window
// manager never sees Alt+F4 and cannot turn it into a close: the overlay takes it as that close.
inline bool closes(const GdkEventKey* event) {
  if (event->keyval == GDK_KEY_Escape) return true;
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  return event->keyval == GDK_KEY_F4 && modifiers == GDK_MOD1_MASK;
}

}  // namespace dorvane::shell::gtk
