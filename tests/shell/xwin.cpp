// xwin TITLE SECONDS [close]: waits for a top-level window with the title, prints its inner size as
// "WIDTHxHEIGHT", and with "close" asks it to close the way a window manager's close box does.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

Window find(Display* d, Window w, const char* title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    bool match = std::strcmp(name, title) == 0;
    XFree(name);
    XWindowAttributes a;
    if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window hit = 0;
  for (unsigned i = 0; i < n && !hit; ++i) hit = find(d, children[i], title);
  if (children) XFree(children);
  return hit;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 3;
  // Other programs' windows can go while we walk the tree; an error about one of them is no reason to stop.
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[2]));
  Window w = 0;
  while (!(w = find(d, DefaultRootWindow(d), argv[1])) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!w) return 1;
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  std::printf("%dx%d\n", a.width, a.height);
  if (argc > 3 && std::string(argv[3]) == "close") {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
  }
  XCloseDisplay(d);
  return 0;
}
