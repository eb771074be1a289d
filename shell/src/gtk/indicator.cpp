#include "gtk/indicator.hpp"

#include <gdk/gdkx.h>

namespace dorvane::shell::gtk {
namespace {

struct Indicator {
  AppIndicator parent;
};

struct IndicatorClass {
  AppIndicatorClass parent;
};

G_DEFINE_TYPE(Indicator, dorvane_indicator, APP_INDICATOR_TYPE)

GtkStatusIcon* fall_back(AppIndicator* indicator) {
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return nullptr;
  return APP_INDICATOR_CLASS(dorvane_indicator_parent_class)->fallback(indicator);
}

void dorvane_indicator_class_init(IndicatorClass* klass) {
  APP_INDICATOR_CLASS(klass)->fallback = fall_back;
}

void dorvane_indicator_init(Indicator*) {}

}  // namespace

AppIndicator* make_indicator(const char* id, const char* icon_name, const char* icon_folder) {
  return APP_INDICATOR(g_object_new(dorvane_indicator_get_type(), "id", id, "category",
                                    "ApplicationStatus", "icon-name", icon_name, "icon-theme-path",
                                    icon_folder, nullptr));
}

}  // namespace dorvane::shell::gtk
