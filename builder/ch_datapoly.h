// SPDX-License-Identifier: GPL-3.0-or-later
// The polyphone model of the dictionary folder ("polymodel.kivarobin",
// read by dict/ch_polymodel.h), made from the released g2pM model kept in
// the project's tree (data/dict/g2pm: the tensors as float32 with their
// index weights.json, the model's characters, readings and each
// character's readings as tables).
#pragma once

#include <string>

#include "core/ch_err.h"

// The model file's bytes from the folder; KV_OK or an error with *error set.
KVStatus DataPolyModelBytes(const std::string &folder, std::string *bytes, std::string *error);
