// The baseline of the desktop benchmark: a bare WebKitGTK window of the same size as
// Tolvane's, showing a minimal page from its own URI scheme. The page posts one script
// message when it has run, and the program then prints "bare: page ready" on stderr,
// as Tolvane prints "tolvane: page ready" on the page's first call.
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char PAGE[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Bare</title></head>"
    "<body><p>A minimal page.</p>"
    "<script>window.webkit.messageHandlers.ready.postMessage(\"ready\");</script>"
    "</body></html>";

static void serve(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  GInputStream* stream = g_memory_input_stream_new_from_data(PAGE, (gssize)strlen(PAGE), NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(PAGE), "text/html");
  g_object_unref(stream);
}

static void ready(WebKitUserContentManager* manager, JSCValue* value, gpointer unused) {
  (void)manager;
  (void)value;
  (void)unused;
  static gboolean said = FALSE;
  if (said) return;
  said = TRUE;
  fputs("bare: page ready\n", stderr);
  fflush(stderr);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(ready), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "ready");

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, NULL));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
