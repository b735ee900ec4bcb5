// SPDX-License-Identifier: GPL-3.0-or-later
// The markup tag scanner: every tag found in the input matched, measured and
// its attributes read; outside text escaped for an argument and for shown
// text, and the argument's escape undone again.
#include <cstring>
#include <string>
#include <vector>

#include "core/ch_tag.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzDir();
  std::string text(reinterpret_cast<const char *>(data), size);
  static const char *const kNames[] = {"", "a", "qov", "img", "cdl", "hide1", "!", "/", "big", "skdig"};
  static const char *const kAttrs[] = {"href", "cmd", "value", "src", "row", "gloss", "zi", "help"};
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    const char *tag = text.c_str() + at;
    for (const char *name : kNames) {
      size_t length = TagMatch(tag, name);
      if (length > strlen(tag)) abort();
    }
    size_t length = TagLength(tag);
    if (length > strlen(tag)) abort();
    TagIsEmptyElement(tag, length);
    for (const char *attr : kAttrs) {
      size_t valueLength = 0;
      const char *value = TagAttrValue(tag, attr, &valueLength);
      if (value && (value < tag || value + valueLength > tag + strlen(tag))) abort();
      char buffer[64];
      TagAttrCopy(tag, attr, buffer, sizeof buffer);
      TagFindAttr(tag, attr);
    }
  }
  // The escapes: an argument comes back as it was; shown text opens no tag.
  std::string escaped = TagEscapeArgument(text.c_str());
  std::vector<char> back(escaped.begin(), escaped.end());
  back.push_back(0);
  TagUnescapeArgument(back.data());
  if (strcmp(back.data(), text.c_str()) != 0) abort();
  std::string shown = TagEscapeText(text.c_str());
  for (size_t at = shown.find('<'); at != std::string::npos; at = shown.find('<', at + 1))
    if (TagMatch(shown.c_str() + at, "")) abort();
  FuzzForgetReports();
  return 0;
}
