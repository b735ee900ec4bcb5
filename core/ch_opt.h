// Option flags and the shared flag protocol.
//
// Every option is a 32-bit integer flag; its accessor takes an operation and
// returns the flag after it:
//   0 clear, 1 set, 3 toggle, 2 (or any other value) query.
#pragma once

enum { OPT_CLEAR = 0, OPT_SET = 1, OPT_QUERY = 2, OPT_TOGGLE = 3 };

// The protocol on any flag of any module; returns the raw value after the
// operation.  A NULL flag answers 0.
int OptFlagOp(int *flag, int op);

int OptQuiet(int op);         // optQuiet: no beeps (saved; default 0)
int OptAutoRecovery(int op);  // keep an auto-recovery file (memory only; default 1)
