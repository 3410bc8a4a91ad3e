// What the portable core asks of a platform backend (window, web view, main loop), and what the
// backend may call back. One implementation per platform; tests use a fake.
#pragma once
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/command.h"
#include "shell/config.h"

namespace shell {

// The application's own origin. WebKitGTK serves a custom scheme, not an https origin of its own.
inline constexpr std::string_view kAppScheme = "skarvelion";
inline constexpr std::string_view kAppOrigin = "skarvelion://localhost";
// The script world of the page's message channel: only the bridge script runs in it.
inline constexpr std::string_view kBridgeWorld = "skarvelion-bridge";

using BridgeHandler = std::function<void(BridgeRequest)>;
// Script-bridge groups by name; a handler is called on the main thread and answers through the request's
// responder (moving slow work onto the runtime).
using BridgeGroups = std::map<std::string, BridgeHandler, std::less<>>;

struct AssetResponse {
  std::string mime;
  std::string body;
};

// The longest message body that the core reads, in UTF-16 code units (the length of the page's string). Our
// page's largest messages are a few thousand characters: an accounts request through the HTTP group (the
// enlistment form with the captcha's token), a settings value such as the game folder's path (at most 32,767
// characters on Windows) or the launch arguments, the game credentials, the access token in the
// "eula-accepted" event. A bound of 1 Mi leaves them room many times over; a larger body, which none of ours is,
// is refused before it is copied or parsed.
inline constexpr std::size_t kMaxMessageLength = std::size_t{1} << 20;

// A text that a page posted, still held by the web view: its length is known before it is copied out.
struct PostedText {
  std::size_t length = 0;             // in UTF-16 code units
  std::function<std::string()> copy;  // the text as UTF-8; only during on_message()
};

// One message of the bridge script: the per-run token apart from the body, so that the core compares the
// token before it copies or parses the body. A part that is missing or not a text is nullopt.
struct PageMessage {
  std::optional<PostedText> token;
  std::optional<PostedText> body;
};

// The scripts to inject at document start into the top frame of the application's own origin.
struct PageScripts {
  std::string page;    // into the page's own world: the bridge's API, window.__SKARVELION_SHELL__
  std::string bridge;  // into kBridgeWorld: holds the message channel and the per-run token, relays the page's
                       // messages from a port that only the page script has
};

// Implemented by the core; the backend calls it on the main thread.
class WindowHost {
public:
  virtual ~WindowHost() = default;
  virtual PageScripts page_scripts(const std::string& label) const = 0;
  // A message posted to the window's message channel; reply (main thread only) sends the answer's text, at
  // most once. Whatever posted it: the core refuses a message without the bridge script's token.
  virtual void on_message(const std::string& label, const PageMessage& message,
                          std::function<void(std::string)> reply) = 0;
  // A request of the web view to the application's own origin, from the path on (query included).
  virtual std::optional<AssetResponse> serve(std::string_view path) = 0;
  // A request to another host of the application's scheme: that host's frame page, if it has one.
  virtual std::optional<AssetResponse> serve_frame(std::string_view host) = 0;
  virtual void on_closed(const std::string& label) = 0;
};

// What every backend must do, whatever its web view, so that the window keeps our page. Every frame or
// page that is not of the application's own origin is someone else's and is treated as hostile.
// - Navigation: a frame loads an address only where may_navigate() allows it (shell/navigation.h), and
//   the top frame never shows anything but the application's own origin. That holds whatever starts the
//   navigation: a script, a link, a form, a redirect, the back and forward list, the context menu or
//   automation. A backend that cannot tell the frame when a navigation starts asks with Frame::unknown
//   there, asks again with the frame at the answer, and loads the window's page anew should the top
//   frame still commit a document of another origin. A refused or failed navigation of the top frame
//   leaves the page as it was: no error page of the web view takes its place.
// - Windows: the page opens none; links that should reach the system browser go through the bridge's
//   shell-open rule and nowhere else.
// - Downloads: the web view saves nothing. No answer is turned into a download, and every download is
//   cancelled before it writes a byte.
// - Script dialogs (alert, confirm, prompt, before-unload) of a frame of another origin are not shown
//   and answer as dismissed; our page uses the bridge's dialog group instead. A backend that cannot tell
//   which frame raised one dismisses them all (a before-unload one lets the page go, so that no frame can
//   hold the window's page).
// - Sign-in prompts: every HTTP authentication challenge, a request for a client certificate included, is
//   cancelled without a dialog. Nothing of ours uses HTTP authentication (the page sends bearer tokens).
// - Choosers: every file chooser and colour chooser of the web view is refused without a dialog. Our page
//   needs none: its folder dialog is the bridge's own.
// - Printing: every print request is refused; no dialog shows and nothing prints.
// - Permissions: every permission request of the web view (location, notifications, camera and microphone,
//   pointer lock, clipboard reading, storage access and the like) is denied, whatever the web view's own
//   default. The bridge's notification group answers our page for itself.
// - Context menu: only the editing items stay (cut, copy, paste, paste as plain text, delete, select all),
//   with the input-method, unicode and emoji items, the spelling items and copying a selection; every item
//   that navigates, reloads, opens a window, downloads, saves, inspects or acts on media goes, and so does
//   any custom one. Separators collapse (none leading, trailing or doubled); with nothing left no menu shows.
// - Kept as the web view has them: a form's select menu, and full screen (our page's video frame may go full
//   screen).
// - Messages: the web view's message channel is offered only to the bridge script, in a script world of its
//   own (kBridgeWorld) in the top frame of the application's own origin, so that no frame's script, and no
//   script of the page's own world, can post to it: a frame's message, however large, never reaches the
//   backend. The page's world talks to the bridge script over a port. A web view that cannot keep the
//   channel from other frames still has the per-run token, which only the bridge script holds, to refuse
//   the others. Only while the top frame shows a document of the application's own origin does a message
//   reach on_message(), and then as the token and the body apart, each with its length, copied out only
//   when the core asks (a part that is missing or not a text arrives as none). The core compares the token
//   first and refuses a body longer than kMaxMessageLength without copying it.
// - Closing: a window closes by its close box and the bridge's close operation; a script's window.close(),
//   which any frame can call on the top frame, leaves it open. A build that allows automation honours it,
//   because WebDriver ends its session that way.
// - eval(): only while the top frame shows a document of the application's own origin.
class Backend {
public:
  virtual ~Backend() = default;
  virtual std::expected<void, std::string> init(const Config& config) = 0;
  virtual std::expected<void, std::string> create_window(const Config& config, const WindowConfig& window,
                                                         WindowHost& host) = 0;
  // The main loop, until quit().
  virtual void run() = 0;
  virtual void quit() = 0;
  // Any thread: runs fn on the main loop.
  virtual void post(std::function<void()> fn) = 0;
  // Main thread: evaluates script in the window's page without waiting for it, and only while that
  // page is of the application's own origin.
  virtual void eval(const std::string& label, const std::string& script) = 0;
  virtual void close_window(const std::string& label) = 0;
  // The backend's own script-bridge groups (dialogs, window state and the like).
  virtual void add_bridge_groups(BridgeGroups& groups, const AppHandle& app) = 0;
};

// This platform's backend.
std::unique_ptr<Backend> make_platform_backend();

}  // namespace shell
