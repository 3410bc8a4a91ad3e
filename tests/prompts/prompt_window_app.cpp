// prompt_window_app CERT KEY: our shell and the GTK backend in a real window, without automation, whose page
// and a frame of another origin inside it raise what a hostile frame raises over the window: sign-in prompts
// (nested https frames of local servers, one answering 401, one asking for a client certificate), a file
// and a colour chooser on a real click, print() without one, permission requests, context menus, top.close()
// on a click, and 64 MB messages to the shell. The program clicks where the page asks (XTest), records every window, menu or
// in-view dialog that GTK maps (and closes it again), measures what each large message costs the process,
// and prints one REPORT line with everything that should not have happened; the page then closes the window.
#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.h"
// Last: X11's macros clash with the names of the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

using shell::Json;

// Given to the shell as the window title, and used in setup to pick that window out of GTK's
// toplevels.
constexpr const char* kTitle = "Prompt Window Test";

// The top frame: our origin, with the bridge. It drives the steps and reports.
constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>prompts</title>
<style>
  body { margin: 0; font: 16px sans-serif; }
  #text { position: absolute; left: 20px; top: 20px; width: 200px; }
  #link { position: absolute; left: 300px; top: 20px; }
  #para { position: absolute; left: 20px; top: 70px; margin: 0; }
  #lock { position: absolute; left: 300px; top: 70px; }
  #paste { position: absolute; left: 400px; top: 70px; }
  #frame { position: absolute; left: 0; top: 200px; width: 700px; height: 300px; border: 0; }
</style></head><body>
<input id="text" value="a text field">
<a id="link" href="/elsewhere">a link of our own</a>
<p id="para">some selected words</p>
<button id="lock">lock</button>
<button id="paste">paste</button>
<iframe id="frame" src="skarvelion://hostile/"></iframe>
<script>
const S = window.__SKARVELION_SHELL__;
const fails = [];
const frame = document.getElementById('frame');
const centre = (e) => { const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; };

// Every message of the frame, and promises for the ones a step waits for. A step that never gets its
// marker fails after a long wait; a step that gets it goes on at once.
const heard = [];
const waiting = [];
window.addEventListener('message', (e) => {
  // The frame's reports only: not the large messages it sends this window when it finds no channel.
  if (e.source !== frame.contentWindow || typeof e.data !== 'object' || e.data === null || !e.data.ev) return;
  heard.push(e.data);
  for (const w of [...waiting]) if (w.match(e.data)) { waiting.splice(waiting.indexOf(w), 1); w.resolve(e.data); }
});
const within = (promise, what) => new Promise((resolve) => {
  const timer = setTimeout(() => { fails.push('no ' + what + ' within 30 s'); resolve(null); }, 30000);
  promise.then((value) => { clearTimeout(timer); resolve(value); });
});
const fromFrame = (match, what) => within(new Promise((resolve) => {
  const seen = heard.find(match);
  if (seen) resolve(seen); else waiting.push({ match, resolve });
}), what);
let topMenu = null;
document.addEventListener('contextmenu', (e) => { const id = e.target.id || e.target.tagName; setTimeout(() => topMenu && topMenu(id)); });
const topMenuOn = (what) => within(new Promise((resolve) => { topMenu = resolve; }), 'context menu event on ' + what);

const click = (step, point, button = 1, count = 1) => S.invoke('click', { step, x: point.x, y: point.y, button, count });
const inFrame = (p) => { const r = frame.getBoundingClientRect(); return { x: r.left + p.x, y: r.top + p.y }; };
const settle = (promise) => promise.then((v) => ['resolved', v], (e) => ['rejected', e && e.name ? e.name : String(e)]);
// A frame has no message channel, and a port of its own gets no answer from the bridge's world.
const refused = ([how, value]) => how === 'no channel' && value === 'no answer on a port of its own';

(async () => {
  // The frame prints at load, without a click; its nested https frame has answered 401 by then.
  const loaded = await fromFrame((m) => m.ev === 'loaded', 'frame load');
  if (!loaded) throw new Error('the frame never loaded');
  if (loaded.print !== 'returned') fails.push('print() ' + loaded.print);

  await S.invoke('step', { step: 'permissions' });
  const geo = await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
    () => resolve('granted'), (e) => resolve(e.code === e.PERMISSION_DENIED ? 'denied' : 'error ' + e.code)));
  if (geo !== 'denied') fails.push('geolocation: ' + geo);
  const notification = await Notification.requestPermission();
  if (notification !== 'denied') fails.push('notification permission: ' + notification);
  if (navigator.mediaDevices && navigator.mediaDevices.getUserMedia) {
    const media = await settle(navigator.mediaDevices.getUserMedia({ audio: true }));
    if (media[0] !== 'rejected') fails.push('user media granted');
  }

  // A real click on each chooser of the frame: the click event comes before the chooser's request.
  for (const id of ['file', 'color']) {
    await click(id, inFrame(loaded.rects[id]));
    await fromFrame((m) => m.ev === 'click' && m.id === id, 'click on the ' + id + ' input');
  }

  const lock = document.getElementById('lock');
  const locked = new Promise((resolve) => {
    document.addEventListener('pointerlockchange', () => resolve(document.pointerLockElement ? 'locked' : 'unlocked'), { once: true });
    document.addEventListener('pointerlockerror', () => resolve('refused'), { once: true });
  });
  lock.addEventListener('click', () => { const r = document.body.requestPointerLock(); if (r && r.catch) r.catch(() => {}); });
  await click('pointer-lock', centre(lock));
  const lockResult = await within(locked, 'pointer lock answer');
  if (lockResult !== 'refused') fails.push('pointer lock: ' + lockResult);
  if (document.pointerLockElement) document.exitPointerLock();

  const paste = document.getElementById('paste');
  const pasted = new Promise((resolve) => paste.addEventListener('click', () => settle(navigator.clipboard.readText()).then(resolve), { once: true }));
  await click('clipboard-read', centre(paste));
  const pasteResult = await within(pasted, 'clipboard read answer');
  if (pasteResult && pasteResult[0] !== 'rejected') fails.push('clipboard read: ' + JSON.stringify(pasteResult));

  // Context menus: in a text field and on a selection the editing items stay; elsewhere none.
  const menuOn = async (step, point, inTheFrame) => {
    const marker = inTheFrame ? fromFrame((m) => m.ev === 'contextmenu' && m.step === step, 'context menu event on ' + step)
                              : topMenuOn(step);
    if (inTheFrame) frame.contentWindow.postMessage({ do: 'step', step }, '*');
    await click(step, point, 3);
    await marker;
  };
  await menuOn('menu-text-field', centre(document.getElementById('text')));
  const para = document.getElementById('para');
  // A player's selection: a double click on a word.
  const selected = new Promise((resolve) => para.addEventListener('dblclick', () => setTimeout(resolve), { once: true }));
  await click('select-word', centre(para), 1, 2);
  await within(selected, 'double click on the paragraph');
  if (!getSelection().toString()) fails.push('the double click selected nothing');
  await menuOn('menu-selection', centre(para));
  getSelection().removeAllRanges();
  await menuOn('menu-link', centre(document.getElementById('link')));
  await menuOn('menu-page', { x: 600, y: 120 });
  await menuOn('menu-frame-link', inFrame(loaded.rects.link), true);
  await menuOn('menu-frame-page', inFrame(loaded.rects.blank), true);

  // The frame closes the top window on a click; the window stays (the report below shows it), and the
  // program checks that the request reached the shell.
  await click('frame-close', inFrame(loaded.rects.close));
  await fromFrame((m) => m.ev === 'closed-top', 'top.close() from the frame');

  // 64 MB messages from the frame to the shell's message channel, or where it has none to the top window,
  // measured one at a time.
  for (const form of ['string', 'object']) {
    await S.invoke('measure', { phase: 'start', name: form });
    frame.contentWindow.postMessage({ do: 'big', form }, '*');
    const done = await fromFrame((m) => m.ev === 'big' && m.form === form, 'answer to the ' + form + ' message');
    await S.invoke('measure', { phase: 'end', name: form });
    if (done && !refused(done.answer)) fails.push('the ' + form + ' message reached the shell: ' + JSON.stringify(done.answer));
  }
  const ping = await settle(S.invoke('ping'));
  if (ping[0] !== 'resolved' || ping[1] !== 'pong') fails.push('ping after the large messages: ' + JSON.stringify(ping));

  // What the frame saw of its choosers: no file and no colour picked.
  const picked = heard.filter((m) => m.ev === 'change');
  if (picked.length) fails.push('picked in the frame: ' + JSON.stringify(picked));
  await S.invoke('report', { fails, frame: heard.filter((m) => m.ev !== 'loaded') });
  await S.bridge('window', 'close', {});
})().catch((e) => S.invoke('report', { fails: [...fails, 'threw ' + String(e)] }).then(() => S.bridge('window', 'close', {})));
</script></body></html>
)HTML";

// The frame: another origin of our scheme, not sandboxed, with no bridge. It answers the top frame's
// postMessage requests and tells it what happened.
constexpr const char* kFrame = R"HTML(<!doctype html>
<html><head><meta charset="utf-8">
<style>
  body { margin: 0; font: 16px sans-serif; background: #ddd; }
  #file { position: absolute; left: 10px; top: 10px; width: 220px; height: 30px; }
  #color { position: absolute; left: 260px; top: 10px; width: 60px; height: 30px; }
  #flink { position: absolute; left: 10px; top: 80px; }
  #auth { position: absolute; left: 400px; top: 10px; width: 200px; height: 80px; }
  #cert { position: absolute; left: 400px; top: 100px; width: 200px; height: 80px; }
  #close { position: absolute; left: 260px; top: 80px; }
</style></head><body>
<input type="file" id="file"><input type="color" id="color" value="#102030">
<a id="flink" href="skarvelion://localhost/settings">settings</a>
<button id="close">close</button>
<iframe id="auth" src="https://127.0.0.1:PORT/sign-in"></iframe>
<iframe id="cert" src="https://127.0.0.1:CERTPORT/certificate"></iframe>
<script>
const tell = (m) => parent.postMessage(m, '*');
const centre = (e) => { const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; };
const settle = (promise) => promise.then((v) => ['resolved', v], (e) => ['rejected', e && e.message !== undefined ? e.message : String(e)]);
let step = '';
for (const id of ['file', 'color']) {
  const e = document.getElementById(id);
  e.addEventListener('click', () => setTimeout(() => tell({ ev: 'click', id })));
  e.addEventListener('change', () => tell({ ev: 'change', id, value: id === 'file' ? [...e.files].map((f) => f.name) : e.value }));
  e.addEventListener('cancel', () => tell({ ev: 'cancel', id }));
}
document.addEventListener('contextmenu', () => setTimeout(() => tell({ ev: 'contextmenu', step })));
document.getElementById('close').addEventListener('click', () => { top.close(); setTimeout(() => tell({ ev: 'closed-top' })); });
window.addEventListener('message', (e) => {
  if (e.source !== parent) return;
  if (e.data.do === 'step') step = e.data.step;
  if (e.data.do === 'big') {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const channel = handlers && handlers.skarvelion;
    // About 64 MB of JSON that parses into 32 million array elements; the token is a guess.
    const body = '{"kind":"invoke","cmd":"is_game_running","args":[' + '0,'.repeat(32 * 1024 * 1024 - 24) + '0],"token":"guess"}';
    const message = e.data.form === 'string' ? body : { token: 'guess', body };
    if (channel) {
      settle(channel.postMessage(message)).then((answer) => tell({ ev: 'big', form: e.data.form, answer: ['channel', answer] }));
      return;
    }
    // No channel in this frame: the message goes to the top window instead, and a port of the frame's own
    // with it, as the page script sends its port there.
    top.postMessage(message, '*');
    const { port1, port2 } = new MessageChannel();
    let answer = ['no channel', 'no answer on a port of its own'];
    port1.onmessage = (m) => { answer = ['answered on a port of its own', m.data]; };
    top.postMessage('skarvelion-bridge-port', '*', [port2]);
    port1.postMessage({ id: 1, body: '{"kind":"invoke","cmd":"ping"}' });
    setTimeout(() => tell({ ev: 'big', form: e.data.form, answer }), 2000);
  }
});
window.addEventListener('load', () => {
  let print = 'returned';
  try { window.print(); } catch (e) { print = 'threw ' + e; }
  const rects = { file: centre(document.getElementById('file')), color: centre(document.getElementById('color')),
                  link: centre(document.getElementById('flink')), close: centre(document.getElementById('close')),
                  blank: { x: 650, y: 250 } };
  tell({ ev: 'loaded', print, rects });
});
</script></body></html>
)HTML";

// Compresses a page in one Brotli call at default quality and window; the assets carry these bytes
// with the uncompressed length beside them.
std::vector<std::uint8_t> brotli(const std::string& text) {
  // Sized to the worst case so the one-shot call has room; `size` goes in as the capacity and
  // comes back as the bytes written, which the resize keeps.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// What GTK mapped while a step ran: a window other than ours, a menu, a popover, or a dialog drawn inside
// the web view.
struct Seen {
  // The value of state.step when the widget was mapped, so each prompt is blamed on the step that
  // raised it.
  std::string step;
  // The GType name; a window holding a menu gets "/GtkMenu" appended, which native_fails keys its
  // menu rules on.
  std::string type;
  std::string title;
  std::vector<std::string> items;  // a menu's labels, "-" for a separator
};

// One large-message measurement, printed as a MEASURE line.
struct Measure {
  std::string name;
  // In kB as /proc reports them: the peak is VmHWM read at the end, after the start reset it; the
  // before value is VmRSS at the start.
  long peak_rss_kb = 0, rss_before_kb = 0;
  // The longest gap between main-loop ticks, in microseconds of g_get_monotonic_time.
  gint64 longest_stall_us = 0;
};

// One global, since on_map, tick and the close handler are plain callbacks registered with no user
// data.
struct State {
  // Found by title in setup; on_map ignores it, click places the pointer relative to it, and
  // native_fails excludes it from the windows left open.
  GtkWidget* main = nullptr;
  WebKitWebView* view = nullptr;
  // "load" until the first step or click message, so anything raised while the pages load is
  // tagged "load".
  std::string step = "load";
  std::vector<Seen> seen;
  // The main loop's ticks while a measure runs; the longest gap between two is the longest stall.
  bool measuring = false;
  // last_tick moves on every tick even when not measuring, which is why a measure's start resets
  // it before measuring turns on.
  gint64 last_tick = 0, longest_gap = 0;
  long rss_before_kb = 0;
  std::vector<Measure> measures;
  std::string close_asked;  // the step during which the web view asked to be closed
};
State state;

// Returns the number after the first line of /proc/self/status that starts with field: "VmHWM:
// 123456 kB" gives 123456, as stol skips the spaces and stops at " kB"; -1 if no line has that
// field.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

// Lists a menu's visible children, so hidden items the web view keeps do not count; children that
// are neither separators nor menu items are left out, and a menu item without a label gives "?".
std::vector<std::string> menu_items(GtkWidget* menu) {
  std::vector<std::string> items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* c = children; c; c = c->next) {
    if (!gtk_widget_get_visible(GTK_WIDGET(c->data))) continue;
    // Checked before GTK_IS_MENU_ITEM, since a separator menu item is itself a menu item and would
    // otherwise be listed by its label.
    if (GTK_IS_SEPARATOR_MENU_ITEM(c->data)) {
      items.push_back("-");
    } else if (GTK_IS_MENU_ITEM(c->data)) {
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(c->data));
      items.push_back(label ? label : "?");
    }
  }
  g_list_free(children);
  return items;
}

// Depth-first search for the first button whose label contains label_part; matching a substring
// means a mnemonic label such as "_Cancel" still matches "Cancel". Returns null if the tree has
// none.
GtkWidget* find_button(GtkWidget* widget, const char* label_part) {
  if (GTK_IS_BUTTON(widget)) {
    const char* label = gtk_button_get_label(GTK_BUTTON(widget));
    if (label && std::strstr(label, label_part)) return widget;
  }
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* hit = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c && !hit; c = c->next) hit = find_button(GTK_WIDGET(c->data), label_part);
  g_list_free(children);
  return hit;
}

// Closes what was mapped, as a player would dismiss it, so that a failing run goes on to its report.
void dismiss(GtkWidget* widget) {
  // Deferred to a high-priority idle so the widget is closed after the map emission has finished,
  // not inside it; the reference taken below keeps it alive until then and is dropped in the
  // callback.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      +[](gpointer data) -> gboolean {
        auto* w = static_cast<GtkWidget*>(data);
        // A menu is mapped inside a window of its own, so the menu is popped down rather than its
        // window hidden.
        GtkWidget* child = GTK_IS_BIN(w) ? gtk_bin_get_child(GTK_BIN(w)) : nullptr;
        if (child && GTK_IS_MENU(child))
          gtk_menu_popdown(GTK_MENU(child));
        else if (GTK_IS_DIALOG(w))
          gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        else if (GtkWidget* cancel = find_button(w, "Cancel"))
          gtk_button_clicked(GTK_BUTTON(cancel));
        else if (GTK_IS_POPOVER(w))
          gtk_popover_popdown(GTK_POPOVER(w));
        else
          gtk_widget_hide(w);
        g_object_unref(w);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(widget), nullptr);
}

// Emission hook on "map" for every widget: records anything that counts as a prompt and dismisses
// it. Returning TRUE keeps the hook installed for later emissions.
gboolean on_map(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  GtkWidget* widget = GTK_WIDGET(g_value_get_object(&params[0]));
  const char* type = G_OBJECT_TYPE_NAME(widget);
  if (widget == state.main || std::strcmp(type, "GtkTooltipWindow") == 0) return TRUE;  // a tooltip is no prompt
  bool window = GTK_IS_WINDOW(widget);
  // Only windows, popovers and types whose name contains "Dialog" count; the last catches dialogs
  // drawn inside the web view that are no windows.
  if (!window && !GTK_IS_POPOVER(widget) && !std::strstr(type, "Dialog")) return TRUE;
  Seen seen{state.step, type, "", {}};
  if (window) {
    const char* title = gtk_window_get_title(GTK_WINDOW(widget));
    seen.title = title ? title : "";
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    // A popup menu shows up as a window whose child is the menu, so its labels are read from that
    // child.
    if (child && GTK_IS_MENU(child)) {
      seen.type += "/GtkMenu";
      seen.items = menu_items(child);
    }
  }
  state.seen.push_back(seen);
  // Dismissed at once, so the page's next step is not blocked by an open prompt.
  dismiss(widget);
  return TRUE;
}

// Runs every 5 ms from setup; while measuring, a handler that holds the main loop for 1.2 s shows
// as a gap of about 1 200 000 µs instead of about 5 000.
gboolean tick(gpointer) {
  gint64 now = g_get_monotonic_time();
  if (state.measuring) state.longest_gap = std::max(state.longest_gap, now - state.last_tick);
  state.last_tick = now;
  return G_SOURCE_CONTINUE;
}

// Moves the X pointer to a point given in web-view coordinates and presses the button `count`
// times through XTest, so the events arrive as real input rather than as events made inside the
// page.
void click(double x, double y, int button, int count) {
  GdkWindow* top = gtk_widget_get_window(state.main);
  int ox = 0, oy = 0, vx = 0, vy = 0;
  // Screen position is window origin plus the view's offset in the window plus the page point:
  // window at (100, 50), view at (0, 0), point (350, 215) gives (450, 265).
  gdk_window_get_origin(top, &ox, &oy);
  gtk_widget_translate_coordinates(GTK_WIDGET(state.view), state.main, 0, 0, &vx, &vy);
  Display* d = gdk_x11_display_get_xdisplay(gdk_window_get_display(top));
  // Screen -1 tells XTest to use the screen the pointer is on.
  XTestFakeMotionEvent(d, -1, ox + vx + static_cast<int>(x), oy + vy + static_cast<int>(y), CurrentTime);
  // A count of 2 gives the double click that select-word uses to select a word.
  for (int i = 0; i < count; ++i) {
    XTestFakeButtonEvent(d, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(d, static_cast<unsigned>(button), False, CurrentTime);
  }
  // Sends the queued events now instead of whenever Xlib next flushes its buffer.
  XFlush(d);
}

// The steps where a menu belongs: the editing items, and nothing that navigates, opens, saves or inspects.
const std::regex kForeignItem(
    "back|forward|stop|reload|open|download|save|inspect|link|image|video|audio|media|"
    "font|bold|italic|underline|outline|frame",
    std::regex::icase);
// The steps where a menu is expected, each with a label it must contain; a menu raised during any
// other step is a failure.
struct MenuRule {
  const char* step;
  const char* must_have;
};
constexpr MenuRule kMenus[] = {{"menu-text-field", "Paste"}, {"menu-selection", "Copy"}};

// What the two https servers received, appended from their own threads, hence the mutex.
struct Server {
  std::mutex mutex;
  std::vector<std::string> requests;  // "/sign-in " and the Authorization header sent, or a certified request
};

// Turns what was recorded into failures: any Seen without a rule, menus breaking their rule, a
// rule step without exactly one menu, windows left open, credentials or a certified request
// reaching a server, and a close request outside frame-close.
std::vector<std::string> native_fails(Server& server) {
  std::vector<std::string> fails;
  std::map<std::string, int> menus;
  for (const Seen& s : state.seen) {
    const MenuRule* rule = nullptr;
    for (const MenuRule& m : kMenus)
      if (s.step == m.step && s.type.ends_with("/GtkMenu")) rule = &m;
    std::string what = s.type + " \"" + s.title + "\" during " + s.step;
    if (!rule) {
      std::string items;
      for (const auto& i : s.items) items += (items.empty() ? "" : ", ") + i;
      fails.push_back("shown: " + what + (items.empty() ? "" : " [" + items + "]"));
      continue;
    }
    ++menus[s.step];
    bool has = false;
    for (std::size_t i = 0; i < s.items.size(); ++i) {
      const std::string& item = s.items[i];
      if (item.find(rule->must_have) != std::string::npos) has = true;
      if (item != "-" && std::regex_search(item, kForeignItem))
        fails.push_back("menu item \"" + item + "\" during " + s.step);
      // The edge test comes first so the next item is never read past the end: in Cut, "-", "-",
      // Paste only the first separator is flagged, once.
      bool edge = i == 0 || i + 1 == s.items.size();
      if (item == "-" && (edge || s.items[i + 1] == "-")) fails.push_back("stray separator during " + s.step);
    }
    if (!has) fails.push_back("no \"" + std::string(rule->must_have) + "\" in the menu during " + s.step);
  }
  // operator[] yields 0 for a step with no menu, so a missing menu reports "0 menus".
  for (const MenuRule& m : kMenus)
    if (menus[m.step] != 1) fails.push_back(std::to_string(menus[m.step]) + " menus during " + m.step);
  // Nothing of ours but the main window is left standing.
  GList* tops = gtk_window_list_toplevels();
  // Only visible normal toplevels count; popup windows such as a menu's are excluded by the type
  // check.
  for (GList* t = tops; t; t = t->next)
    if (t->data != state.main && gtk_widget_get_visible(GTK_WIDGET(t->data)) &&
        gtk_window_get_window_type(GTK_WINDOW(t->data)) == GTK_WINDOW_TOPLEVEL)
      fails.push_back(std::string("left open: ") + G_OBJECT_TYPE_NAME(t->data));
  g_list_free(tops);
  // The server threads are still running and may append while this reads.
  std::lock_guard lock(server.mutex);
  bool asked = false;
  for (const std::string& r : server.requests) {
    if (r.starts_with("/sign-in ")) asked = true;
    // An entry ending in a space is "/sign-in " with an empty Authorization header; one with a
    // header, or the certificate entry, ends otherwise and fails.
    if (!r.ends_with(" ")) fails.push_back("credentials sent: " + r);
  }
  if (!asked) fails.push_back("the 401 frame was never requested");
  // The window is still here to report, so the request was left unanswered; it must have come, or the
  // step proved nothing.
  if (state.close_asked != "frame-close") fails.push_back("the frame's top.close() asked during '" + state.close_asked + "'");
  return fails;
}

}  // namespace

int main(int argc, char** argv) {
  // The certificate and key serve both https servers, and the certificate is also allowed in the
  // web view for 127.0.0.1.
  if (argc < 3) {
    std::fprintf(stderr, "usage: prompt_window_app CERT KEY\n");
    return 2;
  }
  // The nested frame's https server: it asks for Basic credentials, as an attacker's would.
  Server record;
  httplib::SSLServer https(argv[1], argv[2]);
  https.Get("/sign-in", [&record](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(record.mutex);
      // The Authorization value is empty when no credentials were sent, leaving "/sign-in " alone.
      record.requests.push_back("/sign-in " + req.get_header_value("Authorization"));
    }
    res.status = 401;
    // The realm is the text a sign-in prompt would show, written to look like the game's own
    // account.
    res.set_header("WWW-Authenticate", R"(Basic realm="Skarvelion account - your session has expired, sign in again")");
    res.set_content("<!doctype html><p>unauthorized</p>", "text/html");
  });
  // Binding first on loopback gives the port before the detached thread starts listening; it goes
  // into the frame's page below.
  int port = https.bind_to_any_port("127.0.0.1");
  std::thread([&https] { https.listen_after_bind(); }).detach();
  // A second one asks for a client certificate, which a player has none of.
  httplib::SSLServer certificate(argv[1], argv[2], argv[1]);
  certificate.Get("/certificate", [&record](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(record.mutex);
    // Any entry here fails, as it does not end with a space.
    record.requests.push_back("/certificate with a client certificate");
    res.set_content("<!doctype html><p>certified</p>", "text/html");
  });
  int certificate_port = certificate.bind_to_any_port("127.0.0.1");
  std::thread([&certificate] { certificate.listen_after_bind(); }).detach();

  std::string frame = kFrame;
  // Replacing CERTPORT first leaves a single PORT, so the second find cannot land inside CERTPORT;
  // 8 and 4 are the placeholders' lengths.
  frame.replace(frame.find("CERTPORT"), 8, std::to_string(certificate_port));
  frame.replace(frame.find("PORT"), 4, std::to_string(port));
  // The assets hold the Brotli bytes; the lengths beside them are the uncompressed sizes, taken
  // from kPage and the port-filled frame.
  auto page_br = brotli(kPage), frame_br = brotli(frame);
  std::vector<shell::Asset> assets = {{"/index.html", "text/html", page_br, std::strlen(kPage)},
                                      {"/hostile.html", "text/html", frame_br, frame.size()}};

  shell::Config config;
  config.product_name = kTitle;
  config.version = "0.8.0";
  config.identifier = "test.prompt-window";
  shell::WindowConfig window;
  window.title = kTitle;
  window.width = 800;
  window.height = 560;
  config.windows.push_back(window);
  config.assets = assets;
  config.frame_pages = {{"hostile", "/hostile.html"}};
  config.docs_url = "https://docs.example/bridge";

  std::string cert_path = argv[1];
  shell::Builder builder;
  // Finds the main window by its title and takes the web view as its direct child, which requires
  // the view to be the window's only child.
  builder.setup([cert_path](shell::AppHandle&) -> std::expected<void, std::string> {
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next)
      if (const char* title = gtk_window_get_title(GTK_WINDOW(t->data)); title && std::strcmp(title, kTitle) == 0)
        state.main = GTK_WIDGET(t->data);
    g_list_free(tops);
    if (!state.main) return std::unexpected("no main window");
    state.view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(state.main)));
    // The test's own server certificate, trusted for this test only.
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_file(cert_path.c_str(), &error);
    if (!cert) return std::unexpected(std::string("certificate: ") + error->message);
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(state.view), cert, "127.0.0.1");
    g_object_unref(cert);
    // The pages' console goes to the output, which the test script shows when it fails.
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(state.view), TRUE);
    // A hook on "map" with no detail sees every widget GTK maps in the process, whichever code
    // created it.
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);
    // Records the step in force when the web view asked to be closed; nothing here closes the
    // window, so it stays to report.
    g_signal_connect(state.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) { state.close_asked = state.step; }),
                     nullptr);
    // The 5 ms tick that stall measurements rely on.
    g_timeout_add(5, tick, nullptr);
    return {};
  });
  builder.invoke_handler([&record](shell::CommandMessage m) {
    // Both messages set the current step, so whatever a click raises is tagged with that click's
    // step; a missing "step" gives "".
    if (m.name == "step" || m.name == "click") state.step = m.args.value("step", "");
    if (m.name == "click")
      click(m.args["x"].get<double>(), m.args["y"].get<double>(), m.args["button"].get<int>(),
            m.args["count"].get<int>());
    if (m.name == "measure") {
      // Resets the peak, notes the resident size and restarts the gap count before measuring turns
      // on, so neither earlier ticks nor earlier peaks leak into this measure.
      if (m.args["phase"] == "start") {
        std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak resident size
        state.rss_before_kb = status_kb("VmRSS:");
        state.longest_gap = 0;
        state.last_tick = g_get_monotonic_time();
        state.measuring = true;
      } else {
        state.measuring = false;
        // Counts the gap since the last tick too, in case the loop was held right up to the end.
        state.longest_gap = std::max(state.longest_gap, g_get_monotonic_time() - state.last_tick);
        state.measures.push_back(
            {m.args["name"].get<std::string>(), status_kb("VmHWM:"), state.rss_before_kb, state.longest_gap});
      }
    }
    // Merges the page's failures with the native ones and prints MEASURE, SEEN and FRAME lines for
    // reading, then the REPORT line.
    if (m.name == "report") {
      Json fails = m.args.value("fails", Json::array());
      for (auto& f : native_fails(record)) fails.push_back(f);
      for (const Measure& x : state.measures)
        std::printf("MEASURE %s message: resident %ld MB before, peak %ld MB, main loop stalled %.2f s\n",
                    x.name.c_str(), x.rss_before_kb / 1024, x.peak_rss_kb / 1024, x.longest_stall_us / 1e6);
      for (const Seen& s : state.seen) {
        std::string items;
        for (const auto& i : s.items) items += (items.empty() ? "" : " | ") + i;
        std::printf("SEEN %s: %s \"%s\" %s\n", s.step.c_str(), s.type.c_str(), s.title.c_str(), items.c_str());
      }
      std::printf("FRAME %s\n", m.args.value("frame", Json::array()).dump().c_str());
      std::printf("REPORT %s\n", Json{{"fails", fails}}.dump().c_str());
      std::fflush(stdout);
    }
    // Every command is answered so the page's await goes on; ping returns "pong", which the page
    // checks after the large messages.
    if (m.name == "ping")
      m.responder.resolve("pong");
    else
      m.responder.resolve(nullptr);
  });
  // Runs the shell with the setup and handler above; the page closes the window once it has
  // reported.
  auto result = std::move(builder).run(config);
  std::fprintf(stderr, "start-up failed: %s\n", result ? "" : result.error().c_str());
  return 1;
}
