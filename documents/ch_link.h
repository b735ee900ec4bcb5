// SPDX-License-Identifier: GPL-3.0-or-later
// Links inside texts: the `a` tag's href naming a file, an anchor or a web
// address.
//
// What a document may hand to the desktop is limited: a link never starts a
// program.  Executable files, ".desktop" entries and "file:" addresses are
// never given to the desktop opener; a "file:" address that names a text is
// opened here as a document.
#pragma once

#include <string>

#include "core/ch_err.h"

struct KivaroEvent;
struct Wenjian;

constexpr size_t LINK_HREF_MAX = 611;  // longer href values are ignored

// A click on a link tag (`tag` the tag's text) in `document`; `placement`
// is passed on to the content request that opens a file.
void FollowLink(KivaroEvent *event, Wenjian *document, int placement, const char *tag);
// KV_OK when `text` was a web address and went to the browser (or, for
// "file:", was opened here or refused with a warning); KV_NOT_OK when it is
// no address; KV_ERR_PARAM for an empty text, one under 8 bytes or one that
// starts with a Chinese character.
KVStatus OpenUrlLink(KivaroEvent *event, Wenjian *document, const char *text);
// Opens the file a link names (relative to `document`'s file) into a
// window, or hands a folder or a page, picture or sound to the desktop.
// `known`: the path is known to exist and is not resolved.  The new or
// found window, else NULL.
Wenjian *OpenLinkedFile(KivaroEvent *event, const char *path, Wenjian *document, int placement,
                        const char *tag, int known);
// The folder (ending in "/") of the file a file window shows; "" for other
// windows.
std::string LinkDocumentFolder(Wenjian *document);
// Asks before a document reaches `path`, which lies outside the folder it
// may name files in.  1 when the user says to go on.
int LinkConfirmOutside(const char *path);
// Asks before `path`, which could run a program, goes to the desktop
// opener.  1 when the user says to go on.
int LinkConfirmProgram(const char *path);
// 1 when handing the file to the desktop could run it: an execute bit on a
// regular file, or a ".desktop" entry.
int LinkCouldRunProgram(const char *path);
