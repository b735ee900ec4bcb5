// The kivaro desktop program.
#include "shell/gtk/gtk_shell.h"

int main(int argc, char **argv) { return KivaroGtkMain(argc, argv); }
