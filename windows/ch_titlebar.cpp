#include "windows/ch_titlebar.h"

#include "windows/ch_vindo.h"

int TitlebarHasClose(Vindo *v) { return VVExists(v) ? 1 : 0; }
KVStatus VVRedrawIfCloseChanged(Vindo *v, int hadClose) {
  return TitlebarHasClose(v) != hadClose ? KV_OK : KV_NOT_OK;
}
void MouseDownVVTitlebar(KivaroEvent *, Vindo *, Disco *, int, double, double) {}
