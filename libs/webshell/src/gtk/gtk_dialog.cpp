/*
 * Native file choosers and message boxes for the page's dialog built-ins and for the application's
 * folder picker. Each function builds a dialog from the invocation's arguments, shows it modally
 * and returns at once. The answer arrives later through a heap-held callback that the dialog's
 * response handler adopts and frees. run_chooser is the shared path for file choosers: it turns
 * accepted files into local paths and hands them to a per-dialog lambda that shapes the reply as
 * null, one path or a list.
 */
#include "gtk_app.h"

namespace webshell {

namespace {

// A missing key and a value that is not a string both read as absent, so a wrongly typed option is
// treated like an omitted one.
std::optional<std::string> optional_string(const Invocation& invocation, std::string_view key) {
  const auto it = invocation.args.find(key);
  if (it == invocation.args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool flag(const Invocation& invocation, std::string_view key) {
  const auto it = invocation.args.find(key);
  return it != invocation.args.end() && it->is_boolean() && it->get<bool>();
}

std::string path_of(GFile* file) {
  char* path = g_file_get_path(file);
  // g_file_get_path gives null for a file with no local path. That becomes an empty string, which
  // run_chooser drops.
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

// Shows a native chooser and hands its answer (the files chosen, empty when cancelled) to
// `done` on the main thread; the chooser frees itself.
void run_chooser(GtkFileChooserNative* chooser,
                 std::function<void(std::vector<std::string>)> done) {
  // The response handler below adopts this pointer into a unique_ptr and frees it when it runs.
  auto* callback = new std::function<void(std::vector<std::string>)>(std::move(done));
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<std::function<void(std::vector<std::string>)>> done(
                         static_cast<std::function<void(std::vector<std::string>)>*>(data));
                     std::vector<std::string> chosen;
                     // Cancelling, closing the chooser or any other response leaves chosen empty,
                     // which callers read as no answer.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
                       for (GSList* f = files; f != nullptr; f = f->next) {
                         auto path = path_of(G_FILE(f->data));
                         if (!path.empty()) chosen.push_back(std::move(path));
                       }
                       g_slist_free_full(files, g_object_unref);
                     }
                     // This drops the reference gtk_file_chooser_native_new gave. The paths are
                     // already copied out before done runs.
                     g_object_unref(dialog);
                     (*done)(std::move(chosen));
                   }),
                   callback);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void open_folder_picker(GtkWindow* parent, const std::string& title, FolderAnswer answer) {
  auto* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  run_chooser(chooser, [answer = std::move(answer)](std::vector<std::string> chosen) {
    if (chosen.empty()) {
      answer(std::nullopt);
    } else {
      // Only the first path is used, since a folder chooser without multiple selection gives at
      // most one.
      answer(std::filesystem::path(chosen.front()));
    }
  });
}

// open {title?, directory?, multiple?, defaultPath?} -> a path, a list of paths, or null.
void dialog_open(GtkWindow* parent, const Invocation& invocation) {
  const bool directory = flag(invocation, "directory");
  const bool multiple = flag(invocation, "multiple");
  const auto title = optional_string(invocation, "title").value_or("");
  auto* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple ? TRUE : FALSE);
  if (auto start = optional_string(invocation, "defaultPath")) {
    // Here defaultPath names the folder the chooser opens in, whereas dialog_save treats it as the
    // proposed file.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start->c_str());
  }
  // With multiple set, the reply is an array even when only one file was chosen.
  run_chooser(chooser, [responder = invocation.responder, multiple](std::vector<std::string> c) {
    if (c.empty()) {
      responder.resolve(nullptr);
    } else if (multiple) {
      responder.resolve(c);
    } else {
      responder.resolve(c.front());
    }
  });
}

// save {title?, defaultPath?} -> the path to save to, or null.
void dialog_save(GtkWindow* parent, const Invocation& invocation) {
  const auto title = optional_string(invocation, "title").value_or("");
  auto* chooser = gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                              nullptr, nullptr);
  // The chooser asks before replacing an existing file, so a returned path may already exist with
  // the user's consent.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  if (auto start = optional_string(invocation, "defaultPath")) {
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), start->c_str());
  }
  run_chooser(chooser, [responder = invocation.responder](std::vector<std::string> c) {
    if (c.empty()) {
      responder.resolve(nullptr);
    } else {
      responder.resolve(c.front());
    }
  });
}

// message {message, title?, kind?: "info" | "warning" | "error"} -> null once dismissed.
void dialog_message(GtkWindow* parent, const Invocation& invocation) {
  const auto text = string_arg(invocation, "message");
  if (!text) {
    invocation.responder.reject(text.error());
    return;
  }
  const auto kind = optional_string(invocation, "kind").value_or("info");
  // Any kind other than "error" or "warning", including an unknown string, gives an info box.
  const GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                              : kind == "warning" ? GTK_MESSAGE_WARNING
                                                  : GTK_MESSAGE_INFO;
  // "%s": the page's text is never a format string.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text->c_str());
  if (auto title = optional_string(invocation, "title")) {
    gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
  }
  // The invocation is gone by the time the box is dismissed, so the responder is copied to the
  // heap, and the response handler adopts and frees it.
  auto* responder = new Responder(invocation.responder);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                     std::unique_ptr<Responder> responder(static_cast<Responder*>(data));
                     // The box is destroyed before the reply goes out. Any response, including
                     // closing the window, resolves with null.
                     gtk_widget_destroy(GTK_WIDGET(d));
                     responder->resolve(nullptr);
                   }),
                   responder);
  gtk_widget_show_all(dialog);
}

}  // namespace webshell
