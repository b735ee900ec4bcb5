// SPDX-License-Identifier: GPL-3.0-or-later
// "Run a Perl/Python script on this text": the user's own "kivaro-mtc.pl"
// (else ".py"), from the preferences folder or the data library folder, is
// run by perl or python3 with the selection (or the whole text) as its
// standard input; its standard output becomes the new window's text.
//
// No shell is involved: the interpreter is spawned with the argument vector
// {interpreter, script}, in a process group of its own, inheriting none of
// our descriptors; its input, output and error are private temporary files,
// removed afterwards.  Escape or the time limit ends the whole group.
#pragma once

#include <cstdint>

struct MtcJob;

// Kind 21.
void RunScriptCommand(MtcJob *job);
// Tests: the time limit in milliseconds (0: the standard five minutes).
void ScriptSetTimeLimitForTest(uint32_t milliseconds);
