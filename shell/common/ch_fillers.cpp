// SPDX-License-Identifier: GPL-3.0-or-later
// The program's whole set of content fillers and actions: each dictionary
// page, list, tool and game sets its own kinds, once the layers are joined.
#include "dict/ch_ciword.h"
#include "dict/ch_dict.h"
#include "dict/ch_dictfile.h"
#include "dict/ch_hzfilter.h"
#include "dict/ch_keys.h"
#include "dict/ch_zientry.h"
#include "documents/ch_open.h"
#include "documents/ch_search.h"
#include "extras/ch_about.h"
#include "extras/ch_cave.h"
#include "extras/ch_flash.h"
#include "lookup/ch_abbrev.h"
#include "lookup/ch_abcpage.h"
#include "lookup/ch_ciwordpage.h"
#include "lookup/ch_dictlist.h"
#include "lookup/ch_eng.h"
#include "lookup/ch_numbers.h"
#include "lookup/ch_pinyinpage.h"
#include "lookup/ch_recent.h"
#include "lookup/ch_zifillers.h"
#include "strokebox/ch_cdlcomp.h"
#include "strokebox/ch_recog.h"
#include "strokebox/ch_skbox.h"
#include "textmodel/ch_uses.h"
#include "textmodel/ch_w.h"
#include "windows/ch_disco.h"
#include "windows/ch_la.h"
#include "windows/ch_optpage.h"
#include "windows/ch_picture.h"
#include "windows/ch_qiang.h"
#include "windows/ch_rover.h"
#include "windows/ch_show.h"
#include "windows/ch_stack.h"
#include "windows/ch_uucmd.h"
#include "windows/ch_vindo.h"

// Connects page kinds to the functions that fill them, and commands to the functions that carry
// them out. A few entries are set here directly; the rest come from installers that the
// dictionary, search, picture, option and game modules supply. KivaroInitialize calls it after the
// dictionaries' identity check and before ShowInitialize.
void UUInstallFillers() {
  // The clear has to stay first: placed lower, it would drop the entries set above it.
  UUClearFillersForTest();
  UUSetFiller(UK_FILE, LoadFileIntoWindow);
  UUSetFiller(UK_NUMBERS, NumbersFill);
  // UK_NUMBERS is registered twice, with a plain filler above and here with a page filler and its
  // position function.
  UUSetPageFiller(UK_NUMBERS, NumbersPage, NumbersPosition);
  UUSetFiller(UK_CDL_WITH_COMP, DictFillCdlComponentList);
  UUSetAction(UU_CMD_SIMILAR, UUActionSimilar);
  UUSetAction(UU_CMD_STROKE, SkBoxStrokeAction);
  // Each dictionary module sets its own kinds here.
  CiInstallFillers();
  EngInstallFillers();
  DictAbcPageInstallFillers();
  PSInstallFillers();
  DictListInstallFillers();
  UUInstallDictionaryChoice();
  ZiInstallFillers();
  // At start-up this binding has already run once, in BindOptionOwners.
  RecentWordsBindOption();
  HanziFilterBindOptions();
  HelpInstallActions();
  CaveInstallActions();
  SearchInstallActions();
  PictureInstallActions();
  OptionPagesInstallActions();
  FlashInstallActions();
}
