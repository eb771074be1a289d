#include "gtk/fitted_view.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "gobject_ptr.hpp"
#include "gtk/bridge.hpp"
#include "gtk/dim.hpp"

#define FIT_HANDLER "dorvane-fit"

namespace dorvane::shell::gtk {
namespace {

// Reports the element's size and the rounding of its corners at its first layout and at every
// change of its size. The resize observer reports at the page's next rendering update, which on a
// busy machine was seen not to come for a change of the element's content (the view kept the
// element's old size); such a change is measured at once as well, each size told once.
constexpr const char* fit_script = R"js(
(() => {
  const selector = %SELECTOR%;
  const channel = window.webkit.messageHandlers[')js" FIT_HANDLER R"js('];
  const watch = () => {
    const element = document.querySelector(selector);
    if (!element) return;
    let told = '';
    const tell = () => {
      const box = element.getBoundingClientRect();
      const radius = parseFloat(getComputedStyle(element).borderTopLeftRadius) || 0;
      const size = JSON.stringify({ width: box.width, height: box.height, radius });
      if (size === told) return;
      told = size;
      channel.postMessage(size);
    };
    new ResizeObserver(tell).observe(element);
    new MutationObserver(tell).observe(element, {
      childList: true, subtree: true, characterData: true, attributeFilter: ['hidden', 'class'],
    });
  };
  if (document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', watch, { once: true });
  else
    watch();
})();
)js";

// A click outside the element took the focus off the page's controls, when the page lay under
// it; it still does.
constexpr const char* drop_focus_script =
    "document.activeElement && document.activeElement !== document.body && "
    "document.activeElement.blur()";

void rounded_rectangle(cairo_t* cr, double width, double height, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, width - radius, radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, width - radius, height - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, radius, height - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, radius, radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

FittedView::FittedView(WebKitWebView* view, WebKitUserContentManager* content,
                       const std::string& selector)
    : view_(view), content_(content), overlay_(gtk_overlay_new()), backdrop_(gtk_event_box_new()) {
  std::string script = fit_script;
  const std::string placeholder = "%SELECTOR%";
  script.replace(script.find(placeholder), placeholder.size(),
                 nlohmann::json(selector).dump(-1, ' ', true));
  webkit_user_content_manager_register_script_message_handler(content, FIT_HANDLER);
  add_start_script(content, script);
  g_signal_connect(content, "script-message-received::" FIT_HANDLER, G_CALLBACK(on_message), this);

  // The dim is painted on the window's own surface, under the view; the backdrop only takes
  // the clicks outside the element.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(backdrop_), FALSE);
  g_signal_connect(overlay_, "draw", G_CALLBACK(on_draw_dim), nullptr);
  g_signal_connect(backdrop_, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view, "draw", G_CALLBACK(on_draw_view), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  gtk_container_add(GTK_CONTAINER(overlay_), backdrop_);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), GTK_WIDGET(view));
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(on_child_position), this);
  gtk_widget_show_all(overlay_);
}

FittedView::~FittedView() {
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(overlay_, this);
  g_signal_handlers_disconnect_by_data(backdrop_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  webkit_user_content_manager_unregister_script_message_handler(content_, FIT_HANDLER);
}

// Until the page has said how large the element is, the view is as large as the window, so
// that the page is laid out as usual, and draws nothing.
gboolean FittedView::on_child_position(GtkOverlay* overlay, GtkWidget*, GdkRectangle* placed,
                                       gpointer self_ptr) {
  auto* self = static_cast<FittedView*>(self_ptr);
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(overlay));
  self->tell_room(height);
  const core::PixelRect rect =
      core::place_content(self->size_, gtk_widget_get_allocated_width(GTK_WIDGET(overlay)), height);
  *placed = {rect.x, rect.y, rect.width, rect.height};
  return TRUE;
}

void FittedView::on_message(WebKitUserContentManager*, WebKitJavascriptResult* message,
                            gpointer self_ptr) {
  auto* self = static_cast<FittedView*>(self_ptr);
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_string(value)) return;
  const GCharPtr text(jsc_value_to_string(value));
  const auto size = core::parse_content_size(text.get());
  // The first report of a page loaded afresh: it has not been told its room yet.
  self->tell_room(gtk_widget_get_allocated_height(self->overlay_));
  if (!size || size == self->size_) return;
  self->size_ = size;
  gtk_widget_queue_resize(self->overlay_);
  // The dim comes back where the view no longer is.
  gtk_widget_queue_draw(self->overlay_);
}

void FittedView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<FittedView*>(self_ptr)->room_told_ = 0;
}

void FittedView::tell_room(int height) {
  if (height <= 1) return;     // not laid out yet
  const double room = height;  // the page's CSS pixels are the window's logical units
  if (room == room_told_) return;
  room_told_ = room;
  const std::string script = "document.documentElement.style.setProperty('--room-height', '" +
                             std::to_string(static_cast<int>(room)) + "px')";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

gboolean FittedView::on_draw_dim(GtkWidget*, cairo_t* cr, gpointer) {
  paint_dim(cr);
  return FALSE;  // the view next
}

// WebKit replaces what lies under its view with the page's pixels and takes no cut from the
// drawing it is given, so it draws into a layer of its own that is laid on the window cut to
// the element's rounded corners, leaving the dim around them. The page itself stays opaque,
// with nothing translucent for WebKit to lay over what it drew before.
gboolean FittedView::on_draw_view(GtkWidget* view, cairo_t* cr, gpointer self_ptr) {
  auto* self = static_cast<FittedView*>(self_ptr);
  if (!self->size_) return TRUE;
  const int width = gtk_widget_get_allocated_width(view);
  const int height = gtk_widget_get_allocated_height(view);
  const double radius = self->size_->radius;
  // Most drawing (the ring, every second) is clear of the corners and needs no layer.
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  const bool in_a_corner =
      (x1 < radius || x2 > width - radius) && (y1 < radius || y2 > height - radius);
  if (!in_a_corner) return FALSE;
  cairo_push_group(cr);
  GTK_WIDGET_GET_CLASS(view)->draw(view, cr);
  cairo_pop_group_to_source(cr);
  rounded_rectangle(cr, width, height, radius);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_fill(cr);
  return TRUE;
}

gboolean FittedView::on_press(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<FittedView*>(self_ptr);
  webkit_web_view_evaluate_javascript(self->view_, drop_focus_script, -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return FALSE;
}

}  // namespace dorvane::shell::gtk
