// The open and save dialogs for PDF files and the message box. They run their own loops on the UI
// thread, in which posted tasks still run and tasks waiting for the top level wait.
#include "paths.h"
#include "textfmt.h"
#include "win/gtk/backend.h"
#include "win/gtk/parts.h"

namespace dorvo::win::gtk {
namespace {

// GTK's own texts, in the desktop's language as the dialogs' own.
std::string gtkText(const char* english, const std::string& value = "") {
  std::string text = g_dgettext("gtk30", english);
  if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

void setDirection(GtkWidget* widget, GtkTextDirection direction) {
  gtk_widget_set_direction(widget, direction);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer d) { setDirection(child, GtkTextDirection(GPOINTER_TO_INT(d))); },
        GINT_TO_POINTER(direction));
  }
}

// While the loop has not started, the box's window goes away only once its events are handled.
void settle() {
  if (gtk_main_level() != 0) return;
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// The same question the dialog asks when the chosen name exists, for a name that got ".pdf" after it.
bool confirmReplace(GtkWidget* owner, const std::string& path) {
  std::string name = baseName(path);
  gchar* folderName = g_filename_display_basename(dirName(path).c_str());
  GtkWidget* box = gtk_message_dialog_new(
      owner ? GTK_WINDOW(owner) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
      gtkText("A file named “%s” already exists.  Do you want to replace it?", name).c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(box), "%s",
      gtkText("The file already exists in “%s”.  Replacing it will overwrite its contents.", folderName).c_str());
  g_free(folderName);
  gtk_dialog_add_button(GTK_DIALOG(box), gtkText("_Cancel").c_str(), GTK_RESPONSE_CANCEL);
  GtkWidget* replace = gtk_dialog_add_button(GTK_DIALOG(box), gtkText("_Replace").c_str(), GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(replace), "destructive-action");
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
  int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return response == GTK_RESPONSE_ACCEPT;
}

bool endsWithPdf(const std::string& path) { return toLower(baseName(path)).ends_with(".pdf"); }

}  // namespace

std::string Shell::FileDialog(const FileDialogOptions& o) {
  GtkWidget* owner = toplevelOf(o.owner);
  std::string folder = o.folder, name = o.fileName;
  for (;;) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        o.title.empty() ? nullptr : o.title.c_str(), owner ? GTK_WINDOW(owner) : nullptr,
        o.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, (o.filterName + " (*.pdf)").c_str());
    gtk_file_filter_add_pattern(filter, "*.[Pp][Dd][Ff]");
    gtk_file_chooser_add_filter(chooser, filter);
    gtk_file_chooser_set_filter(chooser, filter);
    // A folder that is not there leaves the dialog in its own place.
    if (!folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    }
    if (o.save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
    gchar* chosen = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(chooser) : nullptr;
    g_object_unref(dialog);
    if (!chosen) return "";
    std::string path = chosen;
    g_free(chosen);
    if (!o.save || endsWithPdf(path)) return path;
    path += ".pdf";
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS) || confirmReplace(owner, path)) return path;
    // Not to be replaced: the dialog again, where it was left.
    folder = dirName(path);
    name = baseName(path);
  }
}

bool MessageBox(const std::string& title, const std::string& text, bool yesNo, bool rightToLeft) {
  if (!startGtk()) return false;
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, yesNo ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
                                          yesNo ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  if (rightToLeft) setDirection(box, GTK_TEXT_DIR_RTL);
  int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  settle();
  return response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
}

}  // namespace dorvo::win::gtk
