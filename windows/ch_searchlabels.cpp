// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/ch_searchlabels.h"

#include "core/ch_opt.h"
#include "core/ch_path.h"
#include "textmodel/ch_w.h"

// Supplies the search option labels and appends a line with a regular-expression toggle button and
// help link, reading the option at each call, so text already appended keeps the state it was
// built with.
const char *RegexOptionLabel() { return "Regular expression"; }

const char *SearchFoldLabel() {
  return OptSearchIsRegex(OPT_QUERY) ? "Capital=small (ABC=abc)"
                                     : "Full=simple (\xE8\xA6\x8B=\xE8\xA7\x81), Capital=small (ABC=abc)";
}

void AppendRegexToggleLine(Wenjian *text) {
  if (!text) return;
  char help[1024] = "";
  // The path is printed directly before "html/", so it has to end in its own separator.
  GetKivaroPath(help, sizeof help, PATH_HELP);
  // The button's value is the option's state, as a check box shows it.
  WjPrintF('a', text, "<qov value='%s' cmd='search re'/> ",
           OptSearchIsRegex(OPT_QUERY) ? "\xE2\x98\x91" : "\xE2\x98\x90");
  WjPrintF('a', text,
           "%s (toggle the <a href='file://%shtml/searching.html#Regular_Expressions' "
           "gloss='click for regex help'/>Regular Expression Search feature ON/OFF)",
           RegexOptionLabel(), help);
  WjEndLine(text);
}
