#include <string>

#include "gtk_app.h"

namespace webshell {
namespace {

GdkPixbuf* decode_png(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                               png.size(), nullptr) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
  GdkPixbuf* image = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (image != nullptr) g_object_ref(image);
  g_object_unref(loader);
  return image;
}

}  // namespace

void set_default_window_icon(const WindowIcon& icon) {
  // The toolkit prefers a default image list to a default icon name, so only one is set: the
  // theme's where the app is installed (it brings the scalable image too), else the built-in
  // images.
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (!icon.theme_name.empty() && theme != nullptr &&
      gtk_icon_theme_has_icon(theme, icon.theme_name.c_str()) != FALSE) {
    gtk_window_set_default_icon_name(icon.theme_name.c_str());
    return;
  }
  GList* icons = nullptr;
  for (const std::string& png : icon.png_images) {
    if (GdkPixbuf* image = decode_png(png)) icons = g_list_append(icons, image);
  }
  if (icons == nullptr) return;
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace webshell
