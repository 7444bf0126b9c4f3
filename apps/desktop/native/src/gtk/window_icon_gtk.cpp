/*
 * Decodes PNG images held in memory with a GdkPixbuf loader and installs the ones that decode as
 * the default icon list for every GTK window of the process.
 */
#include "window_icon_gtk.h"

#include <gtk/gtk.h>

namespace cuelark::app {
namespace {

GdkPixbuf* decode_png(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                               png.size(), nullptr) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
  GdkPixbuf* image = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The pixbuf belongs to the loader, so it takes its own reference before the loader is released.
  if (image != nullptr) g_object_ref(image);
  g_object_unref(loader);
  return image;
}

}  // namespace

void set_default_window_icon(const std::vector<std::string>& png_images) {
  GList* icons = nullptr;
  for (const std::string& png : png_images) {
    if (GdkPixbuf* image = decode_png(png)) icons = g_list_append(icons, image);
  }
  if (icons == nullptr) return;
  gtk_window_set_default_icon_list(icons);
  // GTK keeps its own references to the icons, so the list and this code's references are freed
  // here.
  g_list_free_full(icons, g_object_unref);
}

}  // namespace cuelark::app
