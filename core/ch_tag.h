// SPDX-License-Identifier: GPL-3.0-or-later
// The tag scanner of the system's markup.
//
// A tag is "<", an optional "/" or "!", a name of letters, digits, "-" and
// ".", then attributes (a name, "=" and a value in single quotes, in double
// quotes, or bare) up to ">".  A comment runs from "<!--" to "-->".  Names
// are compared without regard to the case of the text; the name asked for
// is given in lower case.  A ">" inside a quoted value does not end a tag.
#pragma once

#include <cstddef>
#include <string>

// The length of the tag that starts the text, through its closing ">", when
// it is a tag of that name; else 0.  The name "" matches any tag, "/" any
// closing tag, "!" any "<!" construct; "/a" matches the closing tag of a and
// "!--" a comment.  A "<" outside quotes, or the end of the text before the
// ">", gives 0.
size_t TagMatch(const char *text, const char *name);
// A pointer just after the attribute's name inside the tag, or NULL.  The
// walk stops at the tag's ">".
const char *TagFindAttr(const char *tag, const char *name);
// A pointer to the attribute's value (after its opening quote) and its
// length in bytes, or NULL when the attribute, its "=" or its value is
// missing.
const char *TagAttrValue(const char *tag, const char *name, size_t *length);
// Copies the value, cut to size - 1 bytes, with a NUL (the empty text when
// absent).  Answers the full value length, 0 when the attribute is absent.
size_t TagAttrCopy(const char *tag, const char *name, char *buffer, size_t size);
// The length of the text through the first ">" outside quoted runs; the
// length up to the NUL when there is none.
size_t TagLength(const char *text);
// 1 when length > 1 and the tag ends with "/>".
int TagIsEmptyElement(const char *tag, size_t length);

// Outside text (a path, a search text, an entry's serial) as the argument of a
// markup command inside an attribute: '%', both quotes, brackets, angle
// brackets, '&' and bytes below 32 become "%XX", so that no such text can end
// the attribute or the bracketed argument.
std::string TagEscapeArgument(const char *text);
// Outside text (a looked-up word, a search text, a file name) as text shown
// in markup: each "<" is followed by a zero-width space, so that no tag can
// begin in it and it reads as typed, and the triangle-button mark U+EFFF
// becomes U+FFFD.  Arguments of commands use TagEscapeArgument.
std::string TagEscapeText(const char *text);
// Undoes TagEscapeArgument in place (for the command that reads it).
void TagUnescapeArgument(char *text);
