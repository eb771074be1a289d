#include "gtk/application.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <sys/mman.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dorvane/core/permissions.hpp"
#include "gtk/bridge.hpp"
#include "gtk/display_platform.hpp"
#include "gtk/icon_pixbuf.hpp"
#include "gtk/main_queue.hpp"
#include "gtk/scheme.hpp"
#include "gtk/tray_icon.hpp"
#include "gtk/window.hpp"

namespace dorvane::shell::gtk {
namespace {

core::Monitor describe(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  // GDK reports logical geometry; the monitor description is in physical pixels.
  return core::Monitor{area.x * scale, area.y * scale,
                       static_cast<std::uint32_t>(area.width * scale),
                       static_cast<std::uint32_t>(area.height * scale), static_cast<double>(scale)};
}

void set_default_icon(const Icon& icon) {
  if (const auto pixbuf = icon_pixbuf(icon)) gtk_window_set_default_icon(pixbuf.get());
}

// Hardware acceleration is left to the environment (webkit_environment.hpp), which turns
// compositing off unless the user turned it on, for every web process alike. The view shows one
// page and never navigates, so there is nothing for the back-forward cache to keep.
Ptr<WebKitSettings> make_settings() {
  auto settings = Ptr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_enable_page_cache(settings.get(), FALSE);
  return settings;
}

// One page from memory: no disk cache, no dead-resource or page cache.
Ptr<WebKitWebContext> make_web_context() {
  auto context = Ptr<WebKitWebContext>::adopt(webkit_web_context_new());
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

// The pages of the program's files that it alone maps and has not changed (the code and read-only
// data of WebKit, its JavaScript engine and the software GL driver, most of which only the page
// used) go back to the system: an idle tray program needs none of them until the next showing,
// which reads back what it uses. The kernel leaves pages that other processes map too.
void page_out_clean_files() {
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return;
  char line[4096];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    unsigned long offset = 0, inode = 0;
    char device[16] = {};
    if (std::sscanf(line, "%lx-%lx %4s %lx %15s %lu", &start, &end, perms, &offset, device,
                    &inode) != 6)
      continue;
    // Files only, and only what cannot have been written: a writable private mapping holds the
    // program's own copies of what it changed.
    if (inode == 0 || perms[1] == 'w') continue;
    madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT);
  }
  std::fclose(maps);
}

// Logging out, `kill` and Ctrl+C in a terminal end the program the way Quit does: through the
// event loop, so that the plug-ins give up what they hold (the bus name) and the tray icon's
// folder is removed, with status 0.
void leave_on_signals(App& app) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer app_ptr) -> gboolean {
          static_cast<App*>(app_ptr)->exit(0);
          return G_SOURCE_CONTINUE;
        },
        &app);
  }
}

}  // namespace

GtkApp::GtkApp(AppParts parts)
    : parts_(std::move(parts)),
      permissions_(core::build_permission_table(parts_.context.capabilities,
                                                parts_.context.permission_sets)) {
  set_main_thread();
  web_settings_ = make_settings();
  set_default_icon(parts_.context.default_icon);

  for (const auto& plugin : parts_.plugins)
    for (auto& script : plugin->page_scripts()) page_scripts_.push_back(std::move(script));
  for (const auto& make : parts_.context.page_scripts) page_scripts_.push_back(make());
  for (const auto& plugin : parts_.plugins) plugin->attach(*this);
}

GtkApp::~GtkApp() {
  tray_.reset();
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    windows.swap(windows_);
  }
  for (auto& [label, window] : windows) window->destroy();
}

WebKitWebContext* GtkApp::web_context() {
  if (!web_context_) {
    web_context_ = make_web_context();
    register_page_scheme(web_context_.get(), parts_.context.assets);
  }
  return web_context_.get();
}

void GtkApp::rest_window(const std::string& label) {
  std::shared_ptr<WebWindow> window;
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return;
    window = std::move(it->second);
    windows_.erase(it);
    last = windows_.empty();
  }
  window->destroy();
  // Every web view holds the context; with the last one gone, this reference is the last too.
  if (last) web_context_.reset();
  // What the page's processes left behind in ours is handed back to the system, once WebKit's
  // own clean-up after them has run, unless a showing has built a window again meanwhile.
  g_timeout_add_seconds(
      1,
      [](gpointer self_ptr) -> gboolean {
        auto* self = static_cast<GtkApp*>(self_ptr);
        {
          std::lock_guard lock(self->windows_mutex_);
          if (!self->windows_.empty()) return G_SOURCE_REMOVE;
        }
        malloc_trim(0);
        page_out_clean_files();
        return G_SOURCE_REMOVE;
      },
      this);
}

std::shared_ptr<WebWindow> GtkApp::find(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) { return find(label); }

Result<std::optional<core::Monitor>> GtkApp::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return Result<std::optional<core::Monitor>>::failure("no display");
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return std::optional<core::Monitor>{};
  return std::optional<core::Monitor>{describe(monitor)};
}

Result<std::vector<core::Monitor>> GtkApp::available_monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return Result<std::vector<core::Monitor>>::failure("no display");
  std::vector<core::Monitor> monitors;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    monitors.push_back(describe(gdk_display_get_monitor(display, i)));
  return monitors;
}

Result<std::shared_ptr<Window>> GtkApp::build_window(const WindowSettings& settings) {
  using R = Result<std::shared_ptr<Window>>;
  if (!is_main_thread()) return R::failure("windows are built on the event-loop thread");
  if (find(settings.label)) return R::failure("a window labelled " + settings.label + " exists");
  auto window = WebWindow::create(*this, settings);
  if (!window) return R::failure(window.error());
  {
    std::lock_guard lock(windows_mutex_);
    windows_.emplace(settings.label, window.value());
  }
  return std::shared_ptr<Window>(window.value());
}

Status GtkApp::emit(std::string_view event, const nlohmann::json& payload) {
  if (!is_valid_event_name(event))
    return Status::failure("invalid event name " + std::string(event));
  on_main([this, event = std::string(event), script = event_script(event, payload)] {
    std::vector<std::shared_ptr<WebWindow>> targets;
    {
      std::lock_guard lock(windows_mutex_);
      for (auto& [label, window] : windows_)
        if (window->listens(event)) targets.push_back(window);
    }
    for (auto& window : targets) window->eval(script);
  });
  return {};
}

Status GtkApp::make_tray(TrayIconSpec spec) {
  auto tray = TrayIcon::create(*this, std::move(spec));
  if (!tray) return Status::failure(tray.error());
  tray_ = std::move(tray.value());
  return {};
}

Status GtkApp::update_tray(Menu menu, std::string tooltip, std::string icon_name) {
  if (!tray_) return Status::failure("no tray icon");
  tray_->update(std::move(menu), std::move(tooltip), std::move(icon_name));
  return {};
}

void GtkApp::post(std::function<void()> work) { on_main(std::move(work)); }

App::TimerId GtkApp::start_timer(std::chrono::milliseconds delay, std::function<void()> work) {
  return g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer work_ptr) -> gboolean {
        (*static_cast<std::function<void()>*>(work_ptr))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer work_ptr) { delete static_cast<std::function<void()>*>(work_ptr); });
}

void GtkApp::stop_timer(TimerId id) { g_source_remove(id); }

void GtkApp::window_destroyed(const std::string& label) {
  bool last = false;
  {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(label);
    last = windows_.empty();
  }
  // The program never vetoes an exit: with its last window gone the application ends.
  if (last) exit(0);
}

void GtkApp::exit(int code) {
  on_main([this, code] {
    exit_code_ = code;
    if (running_)
      gtk_main_quit();
    else
      finish(code);
  });
}

void GtkApp::finish(int code) {
  if (parts_.exit_hook) parts_.exit_hook(*this);
  for (auto& plugin : parts_.plugins) plugin->on_exit();
  tray_.reset();
  std::fflush(nullptr);
  std::_Exit(code);
}

void GtkApp::run() {
  leave_on_signals(*this);
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer self_ptr) -> gboolean {
        auto* self = static_cast<GtkApp*>(self_ptr);
        if (self->parts_.setup) {
          if (const auto status = self->parts_.setup(*self); !status.ok()) {
            std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
            self->finish(EXIT_FAILURE);
          }
        }
        for (auto& plugin : self->parts_.plugins) plugin->ready(*self);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  running_ = true;
  gtk_main();
  running_ = false;
  finish(exit_code_);
}

}  // namespace dorvane::shell::gtk

extern "C" dorvane::shell::App* dorvane_shell_make_app(dorvane::shell::AppParts* parts,
                                                       char** error) {
  dorvane::shell::gtk::prepare_display();
  if (!gtk_init_check(nullptr, nullptr)) {
    if (error) *error = g_strdup("cannot open the display");
    return nullptr;
  }
  dorvane::shell::gtk::settle_display();
  try {
    return new dorvane::shell::gtk::GtkApp(std::move(*parts));
  } catch (const std::exception& e) {
    if (error) *error = g_strdup(e.what());
    return nullptr;
  }
}
