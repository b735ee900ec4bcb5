// The kivaro desktop program.
#include "core/ch_err.h"
#include "shell/gtk/gtk_shell.h"

int main(int argc, char **argv) {
  ErrEndOnOutOfMemory();
  return KivaroGtkMain(argc, argv);
}
