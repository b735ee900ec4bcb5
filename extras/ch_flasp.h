// SPDX-License-Identifier: GPL-3.0-or-later
// The window of a flexible flashcard stack (content kind 34, command word
// "kvx"): it asks the stack's cards one at a time, takes the student's
// answers from links and keys, offers a footer of commands, and holds the
// card forms.  After every command the stack is saved quietly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/ch_err.h"

struct Wenjian;
struct FlashStack;

// Opens a stack file into the window (the format code 12 branch of the file
// opener).
KVStatus FlaspOpenFile(Wenjian *window, const char *path, FILE *stream);
// One command ("kvx" and its blank may lead).  KV_NOT_OK for a window of
// another kind or an unknown command.
KVStatus ExtendedFlashomatic(Wenjian *window, const char *command);
KVStatus FlaspSaveFile(Wenjian *window, int ask, int quiet);
// The stack's path for a kind-34 window, else NULL.
const char *FlaspStackPath(Wenjian *window);
void FlaspCardGetQuestion(FlashStack *stack);
// A key in a stack window: KV_OK when it chose and ran a link.
KVStatus FlaspHandleKey(Wenjian *window, uint32_t key);
KVStatus FlaspFindKeyLink(Wenjian *window, uint32_t key);
// Keys while a card form is shown: KV_OK when the key may act.
KVStatus FlaspFormKeyFilter(Wenjian *window, uint32_t key);
// Tab in a form: selects the next field's content.
void FlaspNextField(Wenjian *window);
// The next field from the cursor: its content's start and end and label.
KVStatus FlaspNextFormField(Wenjian *window, uint32_t *start, uint32_t *end, std::string *label);
// What the tests look at: the stack text and counts of a stack window.
const std::string *FlaspStackText(Wenjian *window);
long FlaspCardCount(Wenjian *window);
// Sets the "kvx" command.
void FlaspInstallActions();
void FlaspResetForTest();
