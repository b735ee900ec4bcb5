// SPDX-License-Identifier: GPL-3.0-or-later
// GDK keys to the core's key codes.  The core was written for a keyboard
// whose command key is Control here; what each key means is the core's
// table, this only says which character a GDK key stands for.
#include <gdk/gdkkeysyms.h>

#include "shell/gtk/gtk_shell.h"
#include "windows/ch_event.h"
#include "windows/ch_keys.h"

namespace {

constexpr uint32_t KEY_RETURN = 13;
constexpr uint32_t KEY_BACKSPACE = 8;
constexpr uint32_t KEY_DELETE = 127;
constexpr uint32_t KEY_ESCAPE = 27;
constexpr uint32_t KEY_TAB = 9;

// Keys without a character of their own; the same with and without the
// command key unless the second value says otherwise.  0: not such a key.
uint32_t FunctionKey(guint keyval, int command) {
  switch (keyval) {
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return command ? KV_CMD_COMMAND_UP : KV_CMD_UP;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return command ? KV_CMD_COMMAND_DOWN : KV_CMD_DOWN;
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return command ? KV_CMD_HOME : KV_CMD_LEFT;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return command ? KV_CMD_END : KV_CMD_RIGHT;
    // Home and End stay on the line; with Control they go to the ends of
    // the text, as in every text view of this desktop.
    case GDK_KEY_Home: case GDK_KEY_KP_Home: return command ? KV_CMD_COMMAND_UP : KV_CMD_HOME;
    case GDK_KEY_End: case GDK_KEY_KP_End: return command ? KV_CMD_COMMAND_DOWN : KV_CMD_END;
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: return KV_CMD_PAGE_UP;
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: return KV_CMD_PAGE_DOWN;
    case GDK_KEY_Delete: case GDK_KEY_KP_Delete: return KEY_DELETE;
    case GDK_KEY_BackSpace: return KEY_BACKSPACE;
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: return KEY_RETURN;
    // Tab is the core's (indenting, moving between fields), never focus.
    case GDK_KEY_Tab: case GDK_KEY_KP_Tab: case GDK_KEY_ISO_Left_Tab: return KEY_TAB;
    case GDK_KEY_Escape: return KEY_ESCAPE;
    case GDK_KEY_Print: return KV_CMD_PRINT;
    case GDK_KEY_Undo: case GDK_KEY_Redo: return KV_CMD_UNDO;
    case GDK_KEY_Find: return KV_CMD_FIND;
    case GDK_KEY_Help: return KV_CMD_HELP;
    default: return 0;
  }
}

// The command key with a character: the core's command table.
uint32_t CommandCode(uint32_t c, int shift) {
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  if ((c >= 'a' && c <= 'z') || c == '\'' || c == '[' || c == ']') return KELetterCommand(c, shift);
  if (c >= '0' && c <= '4') return KV_CMD_TONE_0 + (c - '0');
  switch (c) {
    case '-': return KV_CMD_TEXT_SMALLER;
    case '=': return KV_CMD_TEXT_BIGGER;
    case '.': return KEY_ESCAPE;
    case '/': return KV_CMD_HELP;
    case '`': return shift ? KV_CMD_PREVIOUS_VINDO : KV_CMD_NEXT_VINDO;
    default: return c;
  }
}

}  // namespace

uint32_t GtkKeyCode(guint keyval, guint baseKeyval, int shift, int control) {
  if (uint32_t f = FunctionKey(keyval, control)) return f;
  if (control) {
    uint32_t c = gdk_keyval_to_unicode(baseKeyval ? baseKeyval : keyval);
    return c ? CommandCode(c, shift) : 0;
  }
  uint32_t c = gdk_keyval_to_unicode(keyval);
  // Other control characters (from odd layouts) are no typing.
  if (c < 32 && c != KEY_TAB && c != KEY_RETURN && c != KEY_BACKSPACE && c != KEY_ESCAPE) return 0;
  return c == KEY_DELETE ? KEY_BACKSPACE : c;
}

std::vector<uint32_t> GtkTextCodePoints(const char *utf8, size_t length) {
  std::vector<uint32_t> out;
  if (!utf8 || length == 0) return out;
  gchar *valid = g_utf8_make_valid(utf8, static_cast<gssize>(length));
  for (const gchar *p = valid; *p; p = g_utf8_next_char(p)) out.push_back(g_utf8_get_char(p));
  g_free(valid);
  return out;
}
