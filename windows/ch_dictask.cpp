// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_dictask.h"

#include "core/ch_opt.h"
#include "dict/ch_dict.h"
#include "dict/ch_hzfilter.h"
#include "windows/ch_dialog.h"
#include "windows/ch_rover.h"

// Opens the two settings dialogs, each answered through a callback: the typed prefix goes on to
// the dictionary's setter, and the chosen pop-up index becomes a set or clear of the filter flag.
void DictAskSerialPrefix() {
  Rover r;
  RoverClear(&r);
  r.prompt = "Prefix for new serial numbers (%=date):";
  r.initial = DictPrefix();
  r.callback = [](KVStatus status, const char *text, uint64_t) { DictSerialPrefixSet(status, text); };
  RoverEdit(&r);
}

namespace {

// Index 0 is the ON label, so this test and the order of kChoices must change together.
void FilterChosen(uint16_t index, KivaroEvent *, int *) { HanziFilterOn(index == 0 ? OPT_SET : OPT_CLEAR); }

}  // namespace

void HanziFilterAsk() {
  static const char *const kChoices[] = {HANZI_FILTER_ON_LABEL, HANZI_FILTER_OFF_LABEL};
  DialogChoosePopup("Hanzi filter for lists of characters:", 2, kChoices, HanziFilterOn(OPT_QUERY) ? 0 : 1,
                    FilterChosen);
}
