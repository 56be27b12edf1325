// Printing on WebKitGTK: the page's window.print() raises the web view's print request, answered
// here with GTK's print dialog for the window. The page is told how it ended ("printed",
// "cancelled", "failed"), since only then may it let go of the pictures it printed. A development
// build given DORVO_PRINT_TO prints without the dialog into that PDF file, through GTK's
// print-to-file printer, so that tests can look at the paper.
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "version.h"
#include "win/gtk/parts.h"
#include "win/trace.h"

namespace dorvo::win::gtk {
namespace {

constexpr const char* kWatchKey = "dorvo-print-watch";

struct Watch {
  std::function<void()> started;
  PrintEnded ended;
};

// One print from the dialog's answer to its end.
struct Job {
  PrintEnded ended;
  bool failed = false;
};

const char* printFile() {
  const char* file = devBuild ? std::getenv("DORVO_PRINT_TO") : nullptr;
  return file && *file ? file : nullptr;
}

// GTK's print-to-file printer, named in the desktop's language as GTK names it.
void printToFile(WebKitPrintOperation* op, const char* file) {
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
  gchar* uri = g_filename_to_uri(file, nullptr, nullptr);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  g_free(uri);
  webkit_print_operation_set_print_settings(op, settings);
  g_object_unref(settings);
  webkit_print_operation_print(op);
}

void onFailed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto* job = static_cast<Job*>(data);
  job->failed = true;
  layerLog("print: {}", error ? error->message : "failed");
}

void onFinished(WebKitPrintOperation* op, gpointer data) {
  auto* job = static_cast<Job*>(data);
  g_signal_handlers_disconnect_by_data(op, job);
  job->ended(job->failed ? "failed" : "printed");
  delete job;
  g_object_unref(op);
}

gboolean onPrint(WebKitWebView* view, WebKitPrintOperation* op, gpointer) {
  auto* watch = static_cast<Watch*>(g_object_get_data(G_OBJECT(view), kWatchKey));
  if (!watch) return FALSE;
  Layer* layer = layerOrNull();
  if (!layer) return FALSE;
  auto nested = layer->tasks().nested();
  watch->started();
  // The operation is held until it ends; the engine lets go of its own reference when we return.
  auto* job = new Job{watch->ended};
  g_object_ref(op);
  g_signal_connect(op, "failed", G_CALLBACK(onFailed), job);
  g_signal_connect(op, "finished", G_CALLBACK(onFinished), job);
  if (const char* file = printFile()) {
    tracef("print: to {}", file);
    printToFile(op, file);
    return TRUE;
  }
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  WebKitPrintOperationResponse response =
      webkit_print_operation_run_dialog(op, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
  if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    g_signal_handlers_disconnect_by_data(op, job);
    job->ended("cancelled");
    delete job;
    g_object_unref(op);
  }
  return TRUE;
}

}  // namespace

void watchPrinting(GtkWidget* view, std::function<void()> started, PrintEnded ended) {
  g_object_set_data_full(G_OBJECT(view), kWatchKey, new Watch{std::move(started), std::move(ended)},
                         [](gpointer p) { delete static_cast<Watch*>(p); });
  g_signal_connect(view, "print", G_CALLBACK(onPrint), nullptr);
}

}  // namespace dorvo::win::gtk
