// SPDX-License-Identifier: GPL-3.0-or-later
// Make Transformed Copy: the table of transformations, the command with its
// pop-up list, the dispatcher that runs one by kind, and the job record with
// the callbacks every long transformation runs under.
#pragma once

#include <cstdint>

#include <cstddef>
#include <string>

#include "core/ch_err.h"

struct KivaroEvent;
struct Wenjian;

// One run of a transformation: read source[start, end) into output.  current
// is kept up to date by the body so that progress and re-seating work.
struct MtcJob {
  Wenjian *source;
  Wenjian *output;
  uint32_t start;
  uint32_t end;
  uint32_t current;
  uint32_t shift;     // the shift key was down as the transformation was chosen
  int threaded;       // long work on the worker thread behind a progress box
  uint32_t kind;
  void *state;        // the transformation's own record, owned by its runner
  int cancelled;      // the user cancelled one of the transformation's questions
};

typedef void (*MtcJobBody)(struct WorkJob *job);

// Runs body with the job as user data on the worker (job->threaded) behind a
// box with the message, with the standard callbacks: progress from current,
// "--Interrupted!" on a stop, the source re-seated at current after a yield.
void MtcRunJob(MtcJob *job, const char *message, MtcJobBody body);
// The MtcJob a body runs for.
MtcJob *MtcJobOf(struct WorkJob *job);

// The menu command "Make Transformed Copy...".
void MakeTransformedCopy();
// The pop-up list's OK: index among the shown rows.
void MtcRunChosen(uint16_t index, KivaroEvent *event, int *checkOut);
// A new window a transformation filled is the user's work, in no file yet:
// marked modified (when it holds text), so that Close and Quit ask about it
// as about typed text, and redrawn with its title.
void MtcCopyIsUnsaved(Wenjian *copy);
// Runs the current transformation from source into output.
void DoTransformation(Wenjian *source, Wenjian *output, MtcJob *job);

// The table.
int MtcCount();
const char *MtcLabel(int n);
// op 0 shows row n, 1 hides it, 2 only asks: 1 when the row is hidden after.
int MtcHidden(int n, int op);
const char *MtcCurrentLabel();
int MtcCurrentRow();
// The first row whose configuration name or label is the text; unknown text
// changes nothing.
void MtcSetCurrentName(const char *text);
// The preference text of the rows shown or hidden against their defaults
// ("+PINYIN_HTML-SHUFFLE_LINES"); empty when none differs.
void MtcEnabledConfigText(char *buffer, size_t size);
void MtcSetEnabledFromConfig(const char *text);
// Binds editTransform and transformCustom in the preferences.
void MtcBindPreferences();
void MtcResetForTest();

// The stack notation "{hanzi|pinyin}".  With the cursor just past a "{": 1
// when a "}" comes before end, a newline, another "{" or the end of the text,
// with a "|" before it.  The cursor is left where reading stopped.
int MtcIsStackAhead(Wenjian *text, uint32_t end);
// 1 when a stack begins within the first 201 characters from start.
int MtcHasStack(Wenjian *text, uint32_t start, uint32_t end);
// With the cursor just past a "<": a comment "!--...--" up to a ">" before
// end and the next newline is written as before + content + after (content
// escaped for markup when before begins with "<"); KV_NOT_OK with the cursor
// back otherwise.
KVStatus MtcCopyComment(Wenjian *source, Wenjian *output, uint32_t end, const char *before,
                        const char *after);
// The same from the job's current (just past a "<") to its end: on KV_OK
// current moves past the comment.
KVStatus MtcCopyCommentAtCurrent(MtcJob *job, Wenjian *output, const char *before, const char *after);

// The exporters' reading of the job's range: the character at current (-1
// at the range's end), current moved past it.
int MtcNextChar(MtcJob *job);
// With current just past a "{": whether it opens a stack (MtcIsStackAhead);
// the source's cursor is put back at current.
int MtcStackAtCurrent(MtcJob *job);
// With current just past a "<": "<" and the rest of its line (at most 1223
// bytes more, not past end), for matching a tag against; the source's
// cursor is put back at current.
std::string MtcTagText(MtcJob *job);
// With current just past a "{" that opens a stack (MtcStackAtCurrent): its
// characters up to the first "|" and its pinyin after it, appended as UTF-8;
// current moves past its "}".
void MtcReadStack(MtcJob *job, std::string *hanzi, std::string *pinyin);

// A new off-screen text holding the pinyin transcription of the current
// window's selection (its whole text when nothing is selected), made in the
// add-pinyin mode, for the add-pinyin editing command; NULL when there is no
// current window or no memory.  The caller frees it.  A test may put its own
// transcriber in place of the copy (NULL from it: no transcription).
Wenjian *MtcPinyinOfCurrent();
typedef const char *(*MtcPinyinTranscriber)(const char *selection);
void MtcSetPinyinTranscriberForTest(MtcPinyinTranscriber transcriber);
