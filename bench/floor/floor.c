/* The floor the program is measured against: the page in a bare WebKitGTK window.
 *
 * The window has the overlay's settings (undecorated, transparent, above the others, out of the
 * taskbar, fixed to the primary monitor's size), the web view keeps WebKit's default settings
 * (accelerated compositing on), and the four page files are read once at start and served as
 * plain bytes from memory through a custom scheme. The page is the one as designed, its glass
 * frosted by backdrop filters (the build applies bench/floor/page.patch to the files of src), so
 * that the program's look is compared with the look it imitates without them. Esc hides the
 * window and SIGUSR1 shows it again, so that showing again from hidden can be timed as a later
 * launch of the program is; nothing else is added.
 *
 * With --recycle, five seconds after a hide the floor also ends the web process and loads the
 * page again, unseen, into a new one (a showing in those five seconds cancels it): what that
 * technique reaches on the bare window, measured in the same run as a reference.
 *
 * With --bus, the floor also takes the name com.halvik.dorvane_pc.Floor on the session bus, and
 * its method Show on /com/halvik/dorvane_pc/Floor shows it again as SIGUSR1 does: a later launch
 * that reaches the floor over the bus as the program's does, the least one can be (`gdbus call`).
 *
 *   dorvane-floor [--recycle | --bus] [PAGE_DIR]
 */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <string.h>
#include <webkit2/webkit2.h>

#ifndef FLOOR_PAGE_DIR
#define FLOOR_PAGE_DIR "src"
#endif

static const struct {
  const char* name;
  const char* type;
} page_files[] = {
    {"overlay.html", "text/html"},
    {"glass.css", "text/css"},
    {"overlay.js", "text/javascript"},
    {"avatar-round.png", "image/png"},
};
enum { n_page_files = sizeof page_files / sizeof page_files[0] };
static GBytes* page_bytes[n_page_files];
static const char* page_uri = "dorvane://localhost/overlay.html";
static gboolean recycle = FALSE;
static guint recycle_timer = 0;
static gboolean loaded_unseen = FALSE;

static void serve(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  const char* path = webkit_uri_scheme_request_get_path(request);
  while (path && *path == '/') ++path;
  for (int i = 0; i < n_page_files; ++i) {
    if (!path || strcmp(path, page_files[i].name) != 0) continue;
    GInputStream* stream = g_memory_input_stream_new_from_bytes(page_bytes[i]);
    webkit_uri_scheme_request_finish(request, stream, (gint64)g_bytes_get_size(page_bytes[i]),
                                     page_files[i].type);
    g_object_unref(stream);
    return;
  }
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

static gboolean end_web_process(gpointer view) {
  recycle_timer = 0;
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view));
  return G_SOURCE_REMOVE;
}

static void load_again(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                       gpointer unused) {
  (void)reason;
  (void)unused;
  webkit_web_view_load_uri(view, page_uri);
  loaded_unseen = TRUE;
}

/* The page waits to be told to count, as the program's host tells it once the page is ready. */
static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer unused) {
  (void)unused;
  if (event != WEBKIT_LOAD_FINISHED || loaded_unseen) return;
  webkit_web_view_evaluate_javascript(view, "startCountdown('shutdown')", -1, NULL, NULL, NULL,
                                      NULL, NULL);
}

static gboolean hide_window(gpointer window) {
  gtk_widget_hide(GTK_WIDGET(window));
  if (recycle && !recycle_timer)
    recycle_timer = g_timeout_add(5000, end_web_process, gtk_bin_get_child(GTK_BIN(window)));
  return G_SOURCE_REMOVE;
}

/* The key still reaches the page, which stops its countdown; the window goes once it has. */
static gboolean on_key(GtkWidget* window, GdkEventKey* event, gpointer unused) {
  (void)unused;
  if (event->keyval == GDK_KEY_Escape) g_idle_add(hide_window, window);
  return FALSE;
}

static gboolean show_again(gpointer window) {
  if (recycle_timer) {
    g_source_remove(recycle_timer);
    recycle_timer = 0;
  }
  /* A page loaded unseen waits to be told to count, as the program's does. */
  if (loaded_unseen) {
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))),
                                        "startCountdown('shutdown')", -1, NULL, NULL, NULL, NULL,
                                        NULL);
    loaded_unseen = FALSE;
  }
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(gtk_bin_get_child(GTK_BIN(window)));
  return G_SOURCE_CONTINUE;
}

static const char floor_interface[] =
    "<node><interface name='com.halvik.dorvane_pc.Floor'><method name='Show'/></interface></node>";

static void on_show_call(GDBusConnection* bus, const gchar* sender, const gchar* path,
                         const gchar* interface, const gchar* method, GVariant* parameters,
                         GDBusMethodInvocation* invocation, gpointer window) {
  (void)bus, (void)sender, (void)path, (void)interface, (void)method, (void)parameters;
  show_again(window);
  g_dbus_method_invocation_return_value(invocation, NULL);
}

static void on_bus(GDBusConnection* bus, const gchar* name, gpointer window) {
  (void)name;
  static const GDBusInterfaceVTable vtable = {on_show_call, NULL, NULL, {0}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(floor_interface, NULL);
  g_dbus_connection_register_object(bus, "/com/halvik/dorvane_pc/Floor", node->interfaces[0],
                                    &vtable, window, NULL, NULL);
  g_dbus_node_info_unref(node);
}

int main(int argc, char** argv) {
  int first = 1;
  gboolean on_the_bus = FALSE;
  if (argc > 1 && strcmp(argv[1], "--recycle") == 0) {
    recycle = TRUE;
    first = 2;
  } else if (argc > 1 && strcmp(argv[1], "--bus") == 0) {
    on_the_bus = TRUE;
    first = 2;
  }
  const char* dir = argc > first ? argv[first] : FLOOR_PAGE_DIR;
  for (int i = 0; i < n_page_files; ++i) {
    char* file = g_build_filename(dir, page_files[i].name, NULL);
    char* data = NULL;
    gsize size = 0;
    GError* error = NULL;
    if (!g_file_get_contents(file, &data, &size, &error)) {
      g_printerr("dorvane-floor: %s\n", error->message);
      return 1;
    }
    page_bytes[i] = g_bytes_new_take(data, size);
    g_free(file);
  }

  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "dorvane", serve, NULL, NULL);

  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  if (!monitor) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gwindow = GTK_WINDOW(window);
  gtk_window_set_title(gwindow, "Shutdown");
  gtk_window_set_decorated(gwindow, FALSE);
  gtk_window_set_resizable(gwindow, FALSE);
  gtk_window_set_keep_above(gwindow, TRUE);
  gtk_window_set_skip_taskbar_hint(gwindow, TRUE);
  gtk_window_set_default_size(gwindow, area.width, area.height);
  gtk_widget_set_size_request(window, area.width, area.height);
  gtk_window_move(gwindow, area.x, area.y);
  gtk_widget_set_app_paintable(window, TRUE);
  GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_window_get_screen(gwindow));
  if (visual) gtk_widget_set_visual(window, visual);

  GtkWidget* view = webkit_web_view_new();
  const GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  if (recycle) g_signal_connect(view, "web-process-terminated", G_CALLBACK(load_again), NULL);
  g_unix_signal_add(SIGUSR1, show_again, window);
  if (on_the_bus)
    g_bus_own_name(G_BUS_TYPE_SESSION, "com.halvik.dorvane_pc.Floor", G_BUS_NAME_OWNER_FLAGS_NONE,
                   on_bus, NULL, NULL, window, NULL);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page_uri);
  gtk_widget_show_all(window);
  gtk_window_present(gwindow);
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}
