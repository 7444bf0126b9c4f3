// The shell with its real window under Xvfb: the native dialogs open and close, and the
// window icon is set.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cuelark/testing/temp_dir.h"

#include "window_test_support.h"

namespace shell_window {
namespace {

// Returns the first visible toplevel that match accepts, or null; windows that are not showing are
// never matched. Only the list is freed: the windows in it are not referenced, so the returned
// pointer is not owned.
GtkWindow* find_toplevel(const std::function<bool(GtkWindow*)>& match) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* w = all; w != nullptr && found == nullptr; w = w->next) {
    auto* window = GTK_WINDOW(w->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && match(window)) found = window;
  }
  g_list_free(all);
  return found;
}

// Searches again on each round of pump_until until a file chooser with exactly this title shows,
// and returns it.
GtkWindow* wait_for_chooser(const char* title) {
  GtkWindow* chooser = nullptr;
  pump_until([&] {
    chooser = find_toplevel([&](GtkWindow* w) {
      return GTK_IS_FILE_CHOOSER_DIALOG(w) && g_strcmp0(gtk_window_get_title(w), title) == 0;
    });
    return chooser != nullptr;
  });
  return chooser;
}

// Cancelling must answer nullopt and accepting must answer the chosen folder; each answer must
// come on the main thread, even when the folder was asked for from another thread.
TEST(ShellWindow, TheFolderPickerAnswersNothingOrTheChosenFolder) {
  cuelark::testing::TempDir temp;
  const auto folder = temp / "Show";
  std::filesystem::create_directories(folder);
  webshell::Builder builder;
  builder.plugin_dialog().invoke_handler(test_commands);
  auto app = build(builder);
  ASSERT_TRUE(app);
  run_with_page(*app, [&] {
    std::vector<std::optional<std::filesystem::path>> answers;
    // Stays false once any answer comes on another thread.
    bool on_main_thread = true;
    const auto main_thread = std::this_thread::get_id();
    auto record = [&](std::optional<std::filesystem::path> chosen) {
      on_main_thread = on_main_thread && std::this_thread::get_id() == main_thread;
      answers.push_back(std::move(chosen));
    };

    // Asked from a worker thread, as an asynchronous command does.
    std::thread([&] { app->pick_folder("Choose MP3/WAV folder", record); }).join();
    // The chooser must show even though it was asked for from the worker thread.
    GtkWindow* chooser = wait_for_chooser("Choose MP3/WAV folder");
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)),
              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    // The answer may come after the response, so the test waits for it before going on.
    pump_until([&] { return answers.size() == 1; });

    app->pick_folder("Choose MP3/WAV folder", record);
    chooser = wait_for_chooser("Choose MP3/WAV folder");
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
    // The current folder is polled until the chooser reports it, so ACCEPT is given only once the
    // new folder is in place.
    pump_until([&] {
      char* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
      const bool there = current != nullptr && folder == current;
      g_free(current);
      return there;
    });
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    pump_until([&] { return answers.size() == 2; });

    EXPECT_EQ(answers[0], std::nullopt);
    EXPECT_EQ(answers[1], folder);
    EXPECT_TRUE(on_main_thread);
  });
}

// The text holds markup and a format directive; it must reach the dialog as it stands, neither
// parsed as markup nor formatted, and once OK is given the page's promise settles to null.
TEST(ShellWindow, ThePageCanShowAMessageThroughTheDialogAddOn) {
  webshell::Builder builder;
  builder.plugin_dialog().invoke_handler(test_commands);
  auto app = build(builder);
  ASSERT_TRUE(app);
  run_with_page(*app, [&] {
    page(*app, R"JS(
      window.messageDone = window.__WEBSHELL__.core.invoke('plugin:dialog|message',
          { message: '<b>%s</b> literal', title: 'Notice' });
      return 0;
    )JS");
    GtkWindow* dialog = nullptr;
    pump_until([&] {
      dialog = find_toplevel([](GtkWindow* w) {
        return GTK_IS_MESSAGE_DIALOG(w) && g_strcmp0(gtk_window_get_title(w), "Notice") == 0;
      });
      return dialog != nullptr;
    });
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    EXPECT_STREQ(text, "<b>%s</b> literal");
    g_free(text);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    EXPECT_EQ(page(*app, "return await window.messageDone;"), nullptr);
  });
}

// A square PNG of `size` pixels, as an application would carry it.
std::string png_of_size(int size) {
  // An 8-bit RGB image with alpha, filled with one colour; if saving fails the result is empty.
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  gdk_pixbuf_fill(image, 0x3366ccff);
  gchar* bytes = nullptr;
  gsize length = 0;
  const bool saved = gdk_pixbuf_save_to_buffer(image, &bytes, &length, "png", nullptr, nullptr);
  g_object_unref(image);
  std::string png = saved ? std::string(bytes, length) : std::string();
  g_free(bytes);
  return png;
}

// Widths of the default icon list, which are their sizes since png_of_size makes square images;
// only the list is freed, not its images.
std::set<int> default_icon_sizes() {
  std::set<int> sizes;
  GList* icons = gtk_window_get_default_icon_list();
  for (GList* item = icons; item != nullptr; item = item->next) {
    sizes.insert(gdk_pixbuf_get_width(GDK_PIXBUF(item->data)));
  }
  g_list_free(icons);
  return sizes;
}

// The theme's icon where the theme has the name (an installed application); else the images,
// the ones that decode.
TEST(ShellWindow, TheWindowIconIsTheThemesWhereItHasItElseTheImages) {
  const cuelark::testing::TempDir themes;
  // A 48-pixel icon under hicolor/48x48/apps in a fresh directory that is not yet on the theme's
  // search path.
  cuelark::testing::write_file(themes / "hicolor/48x48/apps/webshell-test-icon.png",
                               png_of_size(48));
  webshell::Builder themed;
  themed.window_icon({.theme_name = "webshell-test-icon", .png_images = {png_of_size(16)}});
  auto first = build(themed);
  ASSERT_TRUE(first);
  // The name is not in the theme yet, so no icon name is set.
  EXPECT_STREQ(gtk_window_get_default_icon_name(), nullptr);
  // With the directory searched, the next build finds the name and sets it.
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), themes.path().c_str());
  auto second = build(themed);
  ASSERT_TRUE(second);
  EXPECT_STREQ(gtk_window_get_default_icon_name(), "webshell-test-icon");

  webshell::Builder unthemed;
  // The theme lacks this name, so the images are used; the one that does not decode is skipped,
  // leaving sizes 16 and 32.
  unthemed.window_icon({.theme_name = "webshell-no-such-icon",
                        .png_images = {png_of_size(16), "not a PNG", png_of_size(32)}});
  auto third = build(unthemed);
  ASSERT_TRUE(third);
  EXPECT_EQ(default_icon_sizes(), (std::set<int>{16, 32}));
}

}  // namespace
}  // namespace shell_window
