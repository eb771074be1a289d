#pragma once
// The dim laid over every monitor while the overlay is shown: painted by the windows themselves,
// around the overlay's card and on the other monitors alike.

#include <gtk/gtk.h>

namespace dorvane::shell::gtk {

// As dark as the page's dim was (html and body, each rgba(10, 10, 14, 0.766) over the other:
// the same colour at 1 - (1 - 0.766)²), which lets about a twentieth of the desktop through.
inline void paint_dim(cairo_t* cr) {
  constexpr double alpha = 1 - (1 - 0.766) * (1 - 0.766);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 10 / 255.0, 10 / 255.0, 14 / 255.0, alpha);
  cairo_paint(cr);
}

}  // namespace dorvane::shell::gtk
