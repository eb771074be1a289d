#pragma once
// Shows one element of a window's page and paints the dim around it itself. The web view is
// sized to the element as the page lays it out, follows it as it grows or shrinks, sits where
// the page would have centred it, and is cut to the element's rounded corners. So the page can
// be opaque: nothing translucent is left for WebKit, which without compositing lays each update
// of a translucent page over what it drew before, so that a dim drawn by the page darkened from
// one showing to the next and kept the outlines of what had been drawn on it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "dorvane/core/content_fit.hpp"

namespace dorvane::shell::gtk {

class FittedView {
 public:
  // Before the view's page loads; `selector` names the element shown (the first it matches).
  FittedView(WebKitWebView* view, WebKitUserContentManager* content, const std::string& selector);
  ~FittedView();
  FittedView(const FittedView&) = delete;
  FittedView& operator=(const FittedView&) = delete;

  // What goes into the window in the view's place: the dim, with the view over it.
  GtkWidget* widget() const { return overlay_; }
  // The dim, where a click outside the element lands.
  GtkWidget* backdrop() const { return backdrop_; }

 private:
  static gboolean on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* placed,
                                    gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
  static gboolean on_draw_dim(GtkWidget*, cairo_t* cr, gpointer);
  static gboolean on_draw_view(GtkWidget* view, cairo_t* cr, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEvent*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  // Tells the page the height it has room for, the window's, as `--room-height` on its root
  // element: the page is only as large as the element, and cannot see the window.
  void tell_room(int height);

  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  GtkWidget* overlay_;
  GtkWidget* backdrop_;
  std::optional<core::ContentSize> size_;  // as the page last reported it
  double room_told_ = 0;                   // to the page loaded now, in its CSS pixels
};

}  // namespace dorvane::shell::gtk
