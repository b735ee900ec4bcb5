// SPDX-License-Identifier: GPL-3.0-or-later
// A transformation run on a job over the whole of a text, outside the
// menus: for the transformations' tests and benchmarks (no test framework
// needed).
#pragma once

#include <string>

#include "documents/ch_xform.h"
#include "textmodel/ch_w.h"

// `run(&job)` on a job whose source holds `text` whole and whose output is
// a fresh text; the output's text.
template <class Run>
std::string TextThroughJob(const std::string &text, Run run) {
  Wenjian *source = WjNew(), *out = WjNew();
  WjAppendStr(source, text.c_str());
  MtcJob job{};
  job.source = source;
  job.output = out;
  job.end = WjLength(source);
  run(&job);
  std::string result;
  WjRewind(out);
  for (int c; (c = WjGetc(out)) >= 0;) result += char(c);
  WjFree(source);
  WjFree(out);
  return result;
}
