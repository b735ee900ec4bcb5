// SPDX-License-Identifier: GPL-3.0-or-later
// The library's small text files (bopomofo.kivaro, s0.kivaro,
// radforms.kivaro, bushou.kivaro) read whole as UTF-8: a UTF-16 file is
// recognised by its byte-order mark and converted, a UTF-8 mark dropped.
#pragma once

#include <string>

#include "core/ch_err.h"

// The file `name` of the folder kind (core/ch_path.h) into *text.
// KV_ERR_FNF when it does not open, KV_ERR_READ for a read failure,
// KV_ERR_PARAM for UTF-16 that does not decode (an odd length or a lone
// surrogate).
KVStatus TextFileRead(int folderKind, const char *name, std::string *text);
// The file's bytes as they stand, with the same statuses.
KVStatus TextFileReadBytes(int folderKind, const char *name, std::string *bytes);
// The same for bytes already read.
KVStatus TextFileDecode(const std::string &bytes, std::string *text);
