// The desktop's file manager over the session bus (GIO), with xdg-open on the containing folder
// for desktops whose file manager does not offer the freedesktop interface.

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include "cuelark/app/file_manager.h"
#include "cuelark/base/env.h"

namespace cuelark::app {
namespace {

bool show_items_over_dbus(const std::filesystem::path& path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    g_object_unref(bus);
    return false;
  }
  const gchar* uris[] = {uri, nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_free(uri);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

// Started without a shell (the path is one argument whatever it holds), with the standard
// streams inherited, and waited for.
bool open_containing_folder(const std::filesystem::path& path) {
  const std::string folder = path.parent_path().string();
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(folder.c_str()), nullptr};
  pid_t child = 0;
  int spawned = -1;
  base::with_environment([&](char* const* environment) {
    spawned = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environment);
  });
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool reveal_in_file_manager(const std::filesystem::path& path) {
  return show_items_over_dbus(path) || open_containing_folder(path);
}

}  // namespace cuelark::app
