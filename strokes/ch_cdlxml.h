// SPDX-License-Identifier: GPL-3.0-or-later
// Character descriptions as CDL XML: a cdl element for the described
// character holding stroke and comp elements in writing order, several of
// them gathered in a cdl-list.  Reading fills a Miaomiao; the copier
// re-writes a list in checked, normalised form; the writer gives one
// description in that same normalised form, so that the copier leaves its
// output as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ch_err.h"

struct Miaomiao;
struct ResultLog;
struct Wenjian;

constexpr size_t CDL_XML_LINE_MAX = 3000;     // a line handed to the parser, newline included
constexpr size_t CDL_XML_ATTR_MAX = 99;       // longer attribute values count as absent
constexpr size_t CDL_XML_PATH_MAX = 1999;     // the same for a path stroke's path data
constexpr int CDL_RADICAL_MAX = 254;          // radical bytes of one description

// Parses one description from text holding "</cdl>": everything through the
// first "</cdl>" is one document.  KV_ERR_PARAM when there is none or the XML
// is malformed, KV_ERR_MEM_FULL when no parser can be made, else the status
// of the element rules.  Messages are dropped.  `description` is a fresh
// record (NewMiaomiao) that the caller frees.
KVStatus MiaomiaoFromCdlXml(const char *text, Miaomiao *description);
// The worker of MiaomiaoFromCdlXml; with `list` the text must hold
// "</cdl-list>" and is parsed through it.  `argument` is kept with the
// parse and not otherwise used.
KVStatus ParseCdlXml(const char *text, Miaomiao *description, int list, void *argument);
// The description held in a text window: its first line (the name of the
// window's content) is skipped, then line by line through the first
// "</cdl>".  Messages go to `log` (may be null).
KVStatus ParseCdlXmlFromText(Wenjian *text, Miaomiao *description, ResultLog *log);
// Re-writes the descriptions of `source` checked and normalised at the end of
// `output`; with `dated` each description gets a comment line with the UTC
// time before its end tag, unless one from the same ten minutes is there.
KVStatus CopyCdlListXml(Wenjian *source, Wenjian *output, ResultLog *log, int dated);
// "Expat library version <version>".
void AppendExpatVersion(Wenjian *text);

// One description as CDL XML in the copier's form, newline-terminated.
std::string MiaomiaoCdlXml(Miaomiao *description);
// The same appended to a text.
KVStatus WriteMiaomiaoCdlXml(Miaomiao *description, Wenjian *text);

// 1 for "comp" and "stroke".
int IsCdlChildElement(const char *name);
// Encodes a radical attribute ("D12 K0 M") into bytes (CDL_RADICAL_MAX
// room): their count, or -1 after a message to `log` (no bytes then).
int ParseCdlRadical(const char *value, uint8_t *bytes, ResultLog *log);
// The attribute text of radical bytes, in the form ParseCdlRadical reads.
std::string CdlRadicalText(const uint8_t *bytes, size_t count);
