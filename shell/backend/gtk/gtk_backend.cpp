// The WebKitGTK 4.1 backend: GTK windows with a web view each, the application's own scheme serving the
// embedded page (and, on further hosts, the frame pages), the shell's own drop handler, the page's message
// channel with replies, the frames' navigation rule, no downloads, no script dialogs, sign-in prompts,
// choosers or printing, every permission denied, a context menu of editing items only, and the main loop.
#include <gtk/gtk.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context_menu.h"
#include "gtk_bridge.h"
#include "shell/backend.h"
#include "shell/fault.h"
#include "shell/navigation.h"
#ifdef SKARVELION_TEST_TRUSTED_CERT
#include "test_trusted_cert.h"
#endif

namespace shell {
namespace {

// The web process sandbox needs user namespaces; without them WebKit aborts, so probe in a child first.
bool user_namespaces_available() {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string user_dir(const char* variable, const char* fallback, const std::string& identifier) {
  if (const char* v = g_getenv(variable); v && *v == '/') return std::string(v) + "/" + identifier;
  return std::string(g_get_home_dir()) + "/" + fallback + "/" + identifier;
}

// WebKit's own drop handling opens a dropped file or link in place of the page. The shell takes every
// drop instead: the view stops being a drop site, and the window accepts and finishes each drop without
// asking for its data, so nothing that the item names is read or loaded.
void take_drops(GtkWidget* window, GtkWidget* view) {
  gtk_drag_dest_unset(view);
  gtk_drag_dest_set(window, GtkDestDefaults(0), nullptr, 0,
                    GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  g_signal_connect(window, "drag-motion",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, guint time) -> gboolean {
                     GdkDragAction action = gdk_drag_context_get_suggested_action(context);
                     gdk_drag_status(context, action ? action : GDK_ACTION_COPY, time);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(window, "drag-drop",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, guint time) -> gboolean {
                     gtk_drag_finish(context, TRUE, FALSE, time);
                     return TRUE;
                   }),
                   nullptr);
}

class GtkBackend;

struct GtkWindowEntry {
  GtkBackend* backend;
  std::string label;
  WindowHost* host;
  std::vector<FramePage> frame_pages;
  std::string start_url;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Whether the top frame's committed document is of our origin; the active address can already name
  // a navigation that has not been decided yet.
  bool own_page = false;
};

// A policy decision asks about a navigation without saying which frame it is for; only the answer says
// whether it is the top frame's. So each address is judged for either frame first and for its own frame
// at the answer. No answer becomes a download.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* entry = static_cast<GtkWindowEntry*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && may_navigate(Frame::unknown, uri, entry->frame_pages))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(answer));
    Frame frame = webkit_response_policy_decision_is_main_frame_main_resource(answer) ? Frame::top : Frame::sub;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(answer));
    char* disposition = nullptr;
    bool attachment = headers && soup_message_headers_get_content_disposition(headers, &disposition, nullptr) &&
                      g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    if (uri && may_navigate(frame, uri, entry->frame_pages) && !attachment &&
        webkit_response_policy_decision_is_mime_type_supported(answer))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The top frame's document changes only here. A document of another origin that got past the policy
// (an empty page has no answer to judge) gives way to the window's page at once.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* entry = static_cast<GtkWindowEntry*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  entry->own_page = uri && is_own_origin(uri);
  if (!entry->own_page) webkit_web_view_load_uri(view, entry->start_url.c_str());
}

// WebKit's error page would take the top frame's place; a refused or failed navigation leaves our page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer) {
  return !(uri && is_own_origin(uri));
}

// WebKitGTK does not say which frame raised a dialog, and our page raises none: every one is dismissed
// unseen. A before-unload one lets the page go, so that no frame can hold the window's page.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:
      break;  // an alert just returns; a prompt left without text answers null
  }
  return TRUE;
}

// Nothing of ours uses HTTP authentication (the page sends bearer tokens): every challenge, a request for a
// client certificate included, is cancelled before WebKit can draw its sign-in dialog over the page.
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  webkit_authentication_request_cancel(request);
  return TRUE;
}

// Our page needs no web chooser (its folder dialog is the bridge's own): a frame gets none either.
gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

gboolean on_color_chooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
  webkit_color_chooser_request_cancel(request);
  return TRUE;
}

// Nothing of ours prints; handled here, the request shows no dialog and prints nothing.
gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

// Every permission request is denied: WebKit's own default would grant a pointer lock. The bridge's
// notification group answers our page for itself.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// The menu keeps the editing items only (shell/backend/gtk/context_menu.h); with none left it is not shown.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return !gtk::trim_context_menu(menu);
}

class GtkBackend final : public Backend {
public:
  std::expected<void, std::string> init(const Config& config) override {
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("failed to initialize GTK: cannot open display");
    identifier_ = config.identifier;
    return {};
  }

  std::expected<void, std::string> create_window(const Config& config, const WindowConfig& wc,
                                                 WindowHost& host) override {
    WebKitWebContext* context = ensure_context(host);
    std::string url = std::string(kAppOrigin) + "/" + wc.url;
    auto entry = std::make_unique<GtkWindowEntry>(GtkWindowEntry{this, wc.label, &host, config.frame_pages, url});

    // The message channel exists only in the bridge's own script world, where nothing but the bridge script
    // runs: no frame's script, and no script of the page's world, sees it.
    const std::string world(kBridgeWorld);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::skarvelion", G_CALLBACK(on_script_message),
                     entry.get());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "skarvelion",
                                                                                 world.c_str())) {
      g_object_unref(content);
      return std::unexpected("failed to register the page's message channel");
    }
    std::string origin_pattern = std::string(kAppOrigin) + "/*";
    const char* allow[] = {origin_pattern.c_str(), nullptr};
    PageScripts scripts = host.page_scripts(wc.label);
    for (WebKitUserScript* script :
         {webkit_user_script_new_for_world(scripts.bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow, nullptr),
          webkit_user_script_new(scripts.page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr)}) {
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }

#ifdef SKARVELION_WEBDRIVER_AUTOMATION
    const gboolean automated = TRUE;
#else
    const gboolean automated = FALSE;
#endif
    entry->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                               content, "is-controlled-by-automation", automated, nullptr));
    g_object_unref(content);
    g_signal_connect(entry->view, "decide-policy", G_CALLBACK(decide_policy), entry.get());
    g_signal_connect(entry->view, "load-changed", G_CALLBACK(on_load_changed), entry.get());
    g_signal_connect(entry->view, "load-failed", G_CALLBACK(on_load_failed), entry.get());
    g_signal_connect(entry->view, "script-dialog", G_CALLBACK(on_script_dialog), entry.get());
    g_signal_connect(entry->view, "authenticate", G_CALLBACK(on_authenticate), nullptr);
    g_signal_connect(entry->view, "run-file-chooser", G_CALLBACK(on_file_chooser), nullptr);
    g_signal_connect(entry->view, "run-color-chooser", G_CALLBACK(on_color_chooser), nullptr);
    g_signal_connect(entry->view, "print", G_CALLBACK(on_print), nullptr);
    g_signal_connect(entry->view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(entry->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
#ifdef SKARVELION_WEBDRIVER_AUTOMATION
    // A script's window.close() asks for this, and any frame may call top.close(), so a window closes by its
    // close box and the bridge alone. WebDriver ends its session through the same request, so a build that
    // allows automation honours it.
    g_signal_connect(entry->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                       gtk_widget_destroy(static_cast<GtkWindowEntry*>(data)->window);
                     }),
                     entry.get());
#endif

    entry->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(entry->window);
    take_drops(entry->window, GTK_WIDGET(entry->view));
    gtk_window_set_title(window, wc.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(wc.width), static_cast<int>(wc.height));
    gtk_window_set_resizable(window, wc.resizable);
    gtk_window_set_decorated(window, wc.decorations);
    if (wc.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (!wc.icon_rgba.empty() && wc.icon_size > 0 &&
        wc.icon_rgba.size() == static_cast<std::size_t>(wc.icon_size) * wc.icon_size * 4) {
      GBytes* bytes = g_bytes_new_static(wc.icon_rgba.data(), wc.icon_rgba.size());
      GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, wc.icon_size, wc.icon_size,
                                                  wc.icon_size * 4);
      gtk_window_set_icon(window, icon);
      g_object_unref(icon);
      g_bytes_unref(bytes);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view));
    g_signal_connect(entry->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* e = static_cast<GtkWindowEntry*>(data);
                       std::string label = e->label;
                       WindowHost* host = e->host;
                       e->backend->forget(label);
                       host->on_closed(label);
                     }),
                     entry.get());

    webkit_web_view_load_uri(entry->view, url.c_str());
    if (wc.visible) gtk_widget_show_all(entry->window);
    if (wc.focus) gtk_window_present(window);
    windows_.emplace(wc.label, std::move(entry));
    return {};
  }

  void run() override {
    if (!windows_.empty()) gtk_main();
  }
  void quit() override { gtk_main_quit(); }

  void post(std::function<void()> fn) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)), +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void eval(const std::string& label, const std::string& script) override {
    if (auto* e = find(label); e && e->own_page)
      webkit_web_view_evaluate_javascript(e->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void close_window(const std::string& label) override {
    if (auto* e = find(label)) gtk_window_close(GTK_WINDOW(e->window));
  }

  void add_bridge_groups(BridgeGroups& groups, const AppHandle& app) override {
    gtk::add_bridge_groups(groups, app, [this](const std::string& label) -> GtkWindow* {
      auto* e = find(label);
      return e ? GTK_WINDOW(e->window) : nullptr;
    });
  }

  void forget(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // The entry is the signal handlers' data; free it once GTK is done with this emission.
    GtkWindowEntry* entry = it->second.release();
    windows_.erase(it);
    g_idle_add(+[](gpointer data) -> gboolean {
      delete static_cast<GtkWindowEntry*>(data);
      return G_SOURCE_REMOVE;
    }, entry);
  }

private:
  GtkWindowEntry* find(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  WebKitWebContext* ensure_context(WindowHost& host) {
    if (context_) return context_;
    std::string data = user_dir("XDG_DATA_HOME", ".local/share", identifier_);
    std::string cache = user_dir("XDG_CACHE_HOME", ".cache", identifier_);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_sandbox_enabled(context_, user_namespaces_available());
    webkit_web_context_register_uri_scheme(context_, std::string(kAppScheme).c_str(), on_scheme_request, &host,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
    // Nothing a page starts is saved; the cancel comes before the download has a destination.
    g_signal_connect(context_, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                       webkit_download_cancel(download);
                     }),
                     nullptr);
#ifdef SKARVELION_TEST_TRUSTED_CERT
    GError* pem_error = nullptr;
    GTlsCertificate* trusted = g_tls_certificate_new_from_pem(kTestTrustedCert, -1, &pem_error);
    if (!trusted) throw Fault(std::string("the built-in test certificate does not parse: ") + pem_error->message);
    webkit_web_context_allow_tls_certificate_for_host(context_, trusted, "127.0.0.1");
    g_object_unref(trusted);
#endif
#ifdef SKARVELION_WEBDRIVER_AUTOMATION
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
#endif
    return context_;
  }

#ifdef SKARVELION_WEBDRIVER_AUTOMATION
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Skarvelion Launcher");
    webkit_application_info_set_version(info, 0, 8, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                       auto* self = static_cast<GtkBackend*>(d);
                       return self->windows_.empty() ? nullptr : self->windows_.begin()->second->view;
                     }),
                     data);
  }
#endif

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::string scheme_prefix = std::string(kAppScheme) + "://";
    std::optional<AssetResponse> asset;
    if (uri.starts_with(scheme_prefix)) {
      // The application's own origin serves the page; any other host of the scheme only its frame page.
      std::string_view rest = uri.substr(scheme_prefix.size());
      std::string_view name = rest.substr(0, rest.find_first_of("/?#"));
      if (std::string(scheme_prefix).append(name) == kAppOrigin)
        asset = host->serve(rest.substr(name.size()));
      else
        asset = host->serve_frame(name);
    }
    if (!asset) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto* body = new std::string(std::move(asset->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               +[](gpointer d) { delete static_cast<std::string*>(d); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // A string part of a posted message, its length read inside the message's own script context so that
  // nothing is copied out before the core asks.
  static std::optional<PostedText> posted_text(JSCValue* message, const char* name) {
    JSCValue* part = jsc_value_object_get_property(message, name);
    if (!jsc_value_is_string(part)) {
      g_object_unref(part);
      return std::nullopt;
    }
    JSCValue* length_of = jsc_context_evaluate(jsc_value_get_context(part), "(text) => text.length", -1);
    JSCValue* length = jsc_value_function_call(length_of, JSC_TYPE_VALUE, part, G_TYPE_NONE);
    PostedText text{static_cast<std::size_t>(jsc_value_to_double(length)), nullptr};
    g_object_unref(length);
    g_object_unref(length_of);
    auto held = std::shared_ptr<JSCValue>(part, g_object_unref);
    text.copy = [held] {
      char* utf8 = jsc_value_to_string(held.get());
      std::string copy = utf8 ? utf8 : "";
      g_free(utf8);
      return copy;
    };
    return text;
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* entry = static_cast<GtkWindowEntry*>(data);
    // Only the bridge script, in its own world of our top frame, can post here; WebKitGTK does not say who
    // did, so the per-run token that only it holds is checked all the same. It posts {token, body}; the core
    // compares the token and bounds the body's length before any of the body is copied or parsed.
    if (!entry->own_page) {
      webkit_script_message_reply_return_error_message(reply, "message refused");
      return TRUE;
    }
#ifdef SKARVELION_TRACE_STARTUP
    static bool first = true;
    if (first) {
      first = false;
      std::fprintf(stderr, "first-page-message-epoch-ns %lld\n", static_cast<long long>(g_get_real_time()) * 1000);
    }
#endif
    PageMessage message;
    if (jsc_value_is_object(value)) {
      message.token = posted_text(value, "token");
      message.body = posted_text(value, "body");
    }
    auto context = std::shared_ptr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), g_object_unref);
    auto held = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply),
                                                          webkit_script_message_reply_unref);
    entry->host->on_message(entry->label, message, [context, held](std::string answer) {
      JSCValue* result = jsc_value_new_string(context.get(), answer.c_str());
      webkit_script_message_reply_return_value(held.get(), result);
      g_object_unref(result);
    });
    return TRUE;
  }

  std::string identifier_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<GtkWindowEntry>, std::less<>> windows_;
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace shell
