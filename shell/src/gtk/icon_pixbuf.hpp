#pragma once
// An icon as GDK draws it.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "dorvane/shell/icon.hpp"
#include "gobject_ptr.hpp"

namespace dorvane::shell::gtk {

// A pixbuf with its own copy of the icon's pixels; null when the image is not RGBA of its size.
Ptr<GdkPixbuf> icon_pixbuf(const Icon& icon);

}  // namespace dorvane::shell::gtk
