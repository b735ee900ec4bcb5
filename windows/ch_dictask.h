// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogs of the dictionary settings: the prefix of new serial numbers
// and the Hanzi filter.
#pragma once

// Asks for the serial-number prefix in an edit-field dialog holding the
// current one; the answer goes to DictSerialPrefixSet (dict/ch_dict.h).
// Callers that already have a serial never need it.
void DictAskSerialPrefix();
// Options > Hanzi Filter...: a pop-up choice between the filter and none
// (dict/ch_hzfilter.h).
void HanziFilterAsk();
