// Flashcard files as the document formats need to recognise them: classic
// flashcard files (".kivarofc", older ".kvf", whose header chunk tag "LING"
// stands at offset 4) and flexible stacks (".kivarofx").
#pragma once

#include <cstdio>

// 1 when the path's extension (any ASCII case) is ".kivarofc" or ".kvf".
int FlashHasExtension(const char *path);
// 1 when FlashHasExtension holds and the four bytes at offset 4 are "LING".
// The stream's position is kept.
int FlashIsFlashcardFile(FILE *stream, const char *path);
// 1 when the path's extension (any ASCII case) is ".kivarofx".
int FlaspIsStackFile(FILE *stream, const char *path);
