// The peer of the start-up benchmark: the least a GTK window with a web view can do — a one-line page from a
// custom scheme that posts one message — printing the time of that message like the traced launcher does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

// The page's script posts one message to the "bench" handler. main registers the bench scheme on a
// fresh context, connects and registers that handler with replies, then builds the view and loads
// the page. on_request answers with kPage, and on_message stamps the time on stderr and replies
// null.
const char kPage[] =
    "<!doctype html><script>window.webkit.messageHandlers.bench.postMessage('hello')</script>";

// Every request of the scheme gets kPage, whatever its path; the stream reads the static array in
// place, with no free function.
void on_request(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* in = g_memory_input_stream_new_from_data(kPage, std::strlen(kPage), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(in, std::strlen(kPage));
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(in);
}

gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply* reply, gpointer) {
  // g_get_real_time counts microseconds since the epoch, so times 1000 gives nanoseconds: 5 µs
  // prints as 5000.
  std::fprintf(stderr, "first-page-message-epoch-ns %lld\n", static_cast<long long>(g_get_real_time()) * 1000);
  JSCValue* v = jsc_value_new_null(jsc_context_get_current());
  if (v) {
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }
  // TRUE tells WebKit the reply is handled here, so the page's promise is settled by the reply
  // above.
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", on_request, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The "::bench" detail must match the handler name registered on the next line, or no message
  // reaches on_message.
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  // The context and content manager are passed at construction because a view's web context cannot
  // be changed afterwards.
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Skarvelion Launcher");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 768);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_main();
  return 0;
}
