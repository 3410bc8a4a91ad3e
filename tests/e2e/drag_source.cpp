// drag-source TITLE URI: a drag source for the drop scenario. It opens a small window of its own and, with
// XTest moving the pointer and holding its first button, drags URI (as text/uri-list and as text) from there
// onto the middle of the top-level window titled TITLE, the way a player drags a file or a link from
// another program. It prints "drop accepted" or "drop refused" once GTK reports the drag's end and exits 0;
// it exits 2 when no such window exists and 3 when the drag does not end within 20 s.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Drag {
  std::string title;
  std::string uri;
  Display* display = nullptr;
  int from_x = 0, from_y = 0;  // the middle of our own window
  int to_x = 0, to_y = 0;      // the middle of the target window
  int step = 0;
  bool failed = false;
};

constexpr int kSteps = 40;

bool find_window(Display* d, Window w, const char* title, int& x, int& y, int& width, int& height) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    bool match = std::strcmp(name, title) == 0;
    XFree(name);
    XWindowAttributes a;
    if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
      Window child;
      XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
      width = a.width;
      height = a.height;
      return true;
    }
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) found = find_window(d, children[i], title, x, y, width, height);
  if (children) XFree(children);
  return found;
}

void move_to(Drag& drag, int x, int y) {
  XTestFakeMotionEvent(drag.display, -1, x, y, CurrentTime);
  XFlush(drag.display);
}

// One pointer step per tick: press on our window, glide to the target, rest there a moment, release.
gboolean tick(gpointer data) {
  auto& drag = *static_cast<Drag*>(data);
  int s = drag.step++;
  if (s == 0) {
    move_to(drag, drag.from_x, drag.from_y);
  } else if (s == 1) {
    XTestFakeButtonEvent(drag.display, 1, True, CurrentTime);
    XFlush(drag.display);
  } else if (s < 2 + kSteps) {
    double f = double(s - 1) / kSteps;
    move_to(drag, drag.from_x + int((drag.to_x - drag.from_x) * f), drag.from_y + int((drag.to_y - drag.from_y) * f));
  } else if (s < 2 + kSteps + 10) {
    // Small moves over the target, so that it answers the drag's position before the drop.
    move_to(drag, drag.to_x + (s % 2), drag.to_y);
  } else {
    XTestFakeButtonEvent(drag.display, 1, False, CurrentTime);
    XFlush(drag.display);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void give_data(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer d) {
  auto& drag = *static_cast<Drag*>(d);
  if (info == 0) {
    gchar* uris[] = {const_cast<gchar*>(drag.uri.c_str()), nullptr};
    gtk_selection_data_set_uris(data, uris);
  } else {
    gtk_selection_data_set_text(data, drag.uri.c_str(), -1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: drag-source TITLE URI\n");
    return 64;
  }
  gtk_init(&argc, &argv);
  Drag drag{argv[1], argv[2]};
  drag.display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());

  int x = 0, y = 0, width = 0, height = 0;
  if (!find_window(drag.display, DefaultRootWindow(drag.display), drag.title.c_str(), x, y, width, height)) {
    std::fprintf(stderr, "drag-source: no window titled %s\n", drag.title.c_str());
    return 2;
  }
  drag.to_x = x + width / 2;
  drag.to_y = y + height / 2;

  // Our window sits beside the target's bottom-right corner, outside it.
  const int size = 100;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), size, size);
  gtk_window_move(GTK_WINDOW(window), x + width + 5, y + height + 5);
  drag.from_x = x + width + 5 + size / 2;
  drag.from_y = y + height + 5 + size / 2;
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);

  GtkTargetEntry targets[] = {{const_cast<char*>("text/uri-list"), 0, 0},
                              {const_cast<char*>("text/plain;charset=utf-8"), 0, 1},
                              {const_cast<char*>("UTF8_STRING"), 0, 1}};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets, G_N_ELEMENTS(targets),
                      GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE));
  g_signal_connect(area, "drag-data-get", G_CALLBACK(give_data), &drag);
  g_signal_connect(area, "drag-failed",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult, gpointer d) -> gboolean {
                     static_cast<Drag*>(d)->failed = true;
                     return TRUE;  // no animation of the item flying back
                   }),
                   &drag);
  g_signal_connect(area, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer d) {
                     std::puts(static_cast<Drag*>(d)->failed ? "drop refused" : "drop accepted");
                     std::fflush(stdout);
                     gtk_main_quit();
                   }),
                   &drag);

  gtk_widget_show_all(window);
  g_timeout_add(800, +[](gpointer d) -> gboolean {
    g_timeout_add(30, tick, d);
    return G_SOURCE_REMOVE;
  }, &drag);
  g_timeout_add_seconds(20, +[](gpointer) -> gboolean {
    std::fprintf(stderr, "drag-source: the drag did not end\n");
    std::exit(3);
  }, nullptr);
  gtk_main();
  return 0;
}
