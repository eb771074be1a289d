#include "gtk/icon_pixbuf.hpp"

namespace dorvane::shell::gtk {

Ptr<GdkPixbuf> icon_pixbuf(const Icon& icon) {
  if (icon.width == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) return {};
  // The pixbuf made over the icon's bytes only borrows them; the copy owns its pixels.
  const auto borrowed = Ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
  return Ptr<GdkPixbuf>::adopt(gdk_pixbuf_copy(borrowed.get()));
}

}  // namespace dorvane::shell::gtk
