/*
 * Shows a modal GTK message dialog with one OK button and blocks in gtk_dialog_run until it
 * closes, by whatever route, so the result is IDOK whenever a window thread could be had.
 */
#include "platform/kit/message_box.h"

#include <gtk/gtk.h>

#include "platform/kit/message_loop.h"
#include "platform/kit/native_host_gtk.h"
#include "platform/kit/text.h"

namespace jrn::kit {

int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
               UINT type) {
  // Start-up refusals come before any window exists.
  if (!IsWindowThread() && !InitWindowThread()) return 0;
  GtkWindow* parent = nullptr;
  if (GtkWidget* canvas = GetWindowCanvas(owner))
    parent = GTK_WINDOW(gtk_widget_get_toplevel(canvas));
  // Any |type| without MB_ICONERROR gets a dialog with no icon; other bits of |type| are not read.
  GtkMessageType kind = (type & MB_ICONERROR) ? GTK_MESSAGE_ERROR : GTK_MESSAGE_OTHER;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_OK,
                                             "%s", ToUtf8(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), ToUtf8(caption).c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return IDOK;
}

}  // namespace jrn::kit
