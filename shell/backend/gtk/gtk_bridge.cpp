// The window group (state reads and closing the calling window; everything else refused) and the dialog
// group (open, save, message, ask, confirm) with GTK's native dialogs.
#include "gtk_bridge.h"

#include <set>

#include "allowlist.h"

namespace shell::gtk {
namespace {

// Builds the {"x","y"} object that every position answer in this file uses; the caller has already
// multiplied the values by the scale factor.
Json position(int x, int y) { return Json{{"x", x}, {"y", y}}; }
Json size(int w, int h) { return Json{{"width", w}, {"height", h}}; }

// Returns null for a missing monitor. Geometry arrives in logical units and is multiplied by the
// scale factor to give device pixels: a 1920x1080 area at scale 2 is reported as 3840x2160. A
// monitor with no model string gets a null name.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", size(area.width * scale, area.height * scale)},
              {"position", position(area.x * scale, area.y * scale)},
              {"scaleFactor", scale}};
}

// Windows that have no GdkWindow yet report an empty state, so every flag read from it is false.
GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

// Reports "dark" when the settings prefer a dark theme or the theme name ends in "-dark" or
// ":dark". For example "Adwaita-dark" gives dark, and "Adwaita" gives light unless the preference
// is set. With no default settings, the result is "light". The theme name string is owned by the
// caller of g_object_get, so it is freed here.
std::string theme() {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  if (settings) g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  bool dark = prefer_dark || (name && g_str_has_suffix(name, "-dark")) || (name && g_str_has_suffix(name, ":dark"));
  g_free(name);
  return dark ? "dark" : "light";
}

// Reads one piece of the window's state; nullopt for an operation that is not a state read.
std::optional<Json> read_state(const std::string& op, GtkWindow* window) {
  // All positions and sizes are scaled by the widget's scale factor so the page sees device
  // pixels, matching monitor_json.
  GtkWidget* widget = GTK_WIDGET(window);
  int scale = gtk_widget_get_scale_factor(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (op == "scaleFactor") return Json(scale);
  // If the window has no GdkWindow yet, the coordinates stay at 0 and the answer is (0,0).
  if (op == "innerPosition") {
    int x = 0, y = 0;
    if (gdk) gdk_window_get_origin(gdk, &x, &y);
    return position(x * scale, y * scale);
  }
  // Frame extents include the window decorations, which makes this differ from innerPosition; an
  // unrealized window gives a zero rectangle.
  if (op == "outerPosition") {
    GdkRectangle frame{};
    if (gdk) gdk_window_get_frame_extents(gdk, &frame);
    return position(frame.x * scale, frame.y * scale);
  }
  // gtk_window_get_size does not need the GdkWindow, so this size comes back even before the
  // window is realized.
  if (op == "innerSize") {
    int w = 0, h = 0;
    gtk_window_get_size(window, &w, &h);
    return size(w * scale, h * scale);
  }
  if (op == "outerSize") {
    GdkRectangle frame{};
    if (gdk) gdk_window_get_frame_extents(gdk, &frame);
    return size(frame.width * scale, frame.height * scale);
  }
  // The state is read only after the position and size operations have returned, because none of
  // them need it.
  GdkWindowState state = window_state(window);
  if (op == "isFullscreen") return Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (op == "isMinimized") return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (op == "isMaximized") return Json(gtk_window_is_maximized(window) != FALSE);
  if (op == "isFocused") return Json(gtk_window_is_active(window) != FALSE);
  if (op == "isDecorated") return Json(gtk_window_get_decorated(window) != FALSE);
  // Maximizable has no GTK flag of its own here and is reported as the resizable flag.
  if (op == "isResizable" || op == "isMaximizable") return Json(gtk_window_get_resizable(window) != FALSE);
  // Only a window with the normal type hint counts as minimizable; dialogs, utility windows and
  // others answer false.
  if (op == "isMinimizable") return Json(gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL);
  if (op == "isClosable") return Json(gtk_window_get_deletable(window) != FALSE);
  if (op == "isVisible") return Json(gtk_widget_get_visible(widget) != FALSE);
  // A window without a title answers an empty string, not null.
  if (op == "title") {
    const char* title = gtk_window_get_title(window);
    return Json(title ? title : "");
  }
  GdkDisplay* display = gtk_widget_get_display(widget);
  // Without a GdkWindow there is no monitor to look up, so the answer is null.
  if (op == "currentMonitor")
    return gdk ? monitor_json(gdk_display_get_monitor_at_window(display, gdk)) : Json(nullptr);
  if (op == "primaryMonitor") return monitor_json(gdk_display_get_primary_monitor(display));
  // Each monitor's entry is null if the display yields no monitor at that index.
  if (op == "availableMonitors") {
    Json all = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return all;
  }
  if (op == "theme") return Json(theme());
  // Unknown operations return nullopt. add_bridge_groups lets only names in its state_reads set
  // reach this function, so that case becomes a null answer.
  return std::nullopt;
}

// Falls back when the arguments are not an object, the key is missing or the value is not a
// string, so a number given as a title is ignored.
std::string text_arg(const Json& args, const char* key, const char* fallback = "") {
  if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return fallback;
}

// True only for a boolean true; a string such as "true" or the number 1 counts as false.
bool bool_arg(const Json& args, const char* key) {
  return args.is_object() && args.contains(key) && args[key].is_boolean() && args[key].get<bool>();
}

// Heap-allocated for each file dialog and handed to the response signal. The response callback
// owns it and deletes it after answering.
struct ChooserCall {
  Responder responder;
  bool multiple;
};

// Accept answers with an array of filenames when multiple is set, or one filename otherwise. Any
// other response, such as cancel or close, answers null. With multiple set and no files chosen,
// the answer is an empty array. The dialog reference taken by gtk_file_chooser_native_new is
// released here, after the answer.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<ChooserCall*>(data);
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (call->multiple) {
      answer = Json::array();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* f = files; f; f = f->next) answer.push_back(static_cast<char*>(f->data));
      g_slist_free_full(files, g_free);
    } else if (char* file = gtk_file_chooser_get_filename(chooser)) {
      answer = file;
      g_free(file);
    }
  }
  call->responder.resolve(answer);
  delete call;
  g_object_unref(dialog);
}

// Returns as soon as the dialog is shown; the page's answer arrives later through
// on_chooser_response. The parent comes from the window lookup and may be null.
void file_dialog(const BridgeRequest& request, GtkWindow* parent, bool save) {
  const Json& args = request.args;
  // Save dialogs ignore directory and multiple, so a save always picks exactly one file.
  bool directory = !save && bool_arg(args, "directory");
  bool multiple = !save && bool_arg(args, "multiple");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text_arg(args, "title", save ? "Save File" : directory ? "Select Folder" : "Open File");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent, action,
                                                             save ? "_Save" : directory ? "_Select" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // An existing directory becomes the start folder. For a save, any other path is split into
  // folder and suggested name: "/home/u/notes.txt" gives folder "/home/u" and name "notes.txt".
  // For an open, the path is preselected as a file.
  if (std::string start = text_arg(args, "defaultPath"); !start.empty()) {
    if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, start.c_str());
    } else if (save) {
      gchar* dir = g_path_get_dirname(start.c_str());
      gchar* base = g_path_get_basename(start.c_str());
      gtk_file_chooser_set_current_folder(chooser, dir);
      gtk_file_chooser_set_current_name(chooser, base);
      g_free(dir);
      g_free(base);
    } else {
      gtk_file_chooser_set_filename(chooser, start.c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // The responder is copied into the call so it outlives the request once this function returns.
  auto* call = new ChooserCall{request.responder, multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct MessageCall {
  Responder responder;
  bool question;
};

// message: OK, answers null; ask: Yes/No; confirm: OK/Cancel; those two answer true or false.
void message_dialog(const BridgeRequest& request, GtkWindow* parent) {
  const Json& args = request.args;
  std::string kind = text_arg(args, "kind", "info");
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR
                        : request.op == "message" ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION;
  GtkButtonsType buttons = request.op == "ask" ? GTK_BUTTONS_YES_NO
                           : request.op == "confirm" ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK;
  std::string message = text_arg(args, "message");
  // The text goes through "%s", so any % in the page's message is shown literally instead of being
  // read as a format directive.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type, buttons,
                                             "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), text_arg(args, "title", "Skarvelion Launcher").c_str());
  // question is true for ask and confirm, which answer a boolean; message answers null.
  auto* call = new MessageCall{request.responder, request.op != "message"};
  // The unary plus turns the captureless lambda into a plain function pointer, which G_CALLBACK
  // needs.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* call = static_cast<MessageCall*>(data);
                     // Only Yes or OK count as true. Closing the dialog any other way sends a
                     // different response code and answers false.
                     if (call->question)
                       call->responder.resolve(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
                     else
                       call->responder.resolve(nullptr);
                     // The call is freed before the widget is destroyed; the dialog's own pointer
                     // d is still used after that.
                     delete call;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   call);
  gtk_widget_show_all(dialog);
}

}  // namespace

// Adds the "window" and "dialog" groups. Both capture lookup by value and resolve the calling
// window by label on every request, so a window that has closed is simply not found.
void add_bridge_groups(BridgeGroups& groups, const AppHandle& app, WindowLookup lookup) {
  // Built once, on the first call, and shared by every copy of the window group. It must list
  // exactly the names that read_state answers; a name left out here is refused even though
  // read_state knows it.
  static const std::set<std::string, std::less<>> state_reads = {
      "scaleFactor",  "innerPosition", "outerPosition",  "innerSize",     "outerSize",      "isFullscreen",
      "isMinimized",  "isMaximized",   "isFocused",      "isDecorated",   "isResizable",    "isMaximizable",
      "isMinimizable", "isClosable",   "isVisible",      "title",         "currentMonitor", "primaryMonitor",
      "availableMonitors", "theme"};
  groups["window"] = [lookup, app](BridgeRequest request) {
    const Config& config = app.config();
    // The answer is resolved before the close is requested, so the reply is queued ahead of the
    // window going away.
    if (request.op == "close") {
      request.responder.resolve(nullptr);
      request.window.close();
    } else if (request.op == "create") {
      request.responder.reject(detail::api_not_in_allowlist(config));
    } else if (!state_reads.contains(request.op)) {
      request.responder.reject(detail::not_in_allowlist("window > " + request.op, config));
    } else if (GtkWindow* window = lookup(request.window.label())) {
      request.responder.resolve(read_state(request.op, window).value_or(nullptr));
    } else {
      request.responder.reject("window not found");
    }
  };
  groups["dialog"] = [lookup](BridgeRequest request) {
    // The parent is looked up before the operation is checked; a missing window leaves it null,
    // and the dialog is still shown.
    GtkWindow* parent = lookup(request.window.label());
    if (request.op == "open" || request.op == "save")
      file_dialog(request, parent, request.op == "save");
    else if (request.op == "message" || request.op == "ask" || request.op == "confirm")
      message_dialog(request, parent);
    else
      request.responder.reject("unknown dialog operation " + request.op);
  };
}

}  // namespace shell::gtk
