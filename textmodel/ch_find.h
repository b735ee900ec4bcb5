// Find and replace.
#pragma once

// Shows the collected regular-expression errors in their own window.
void RegexErrorShow();

// The recent search n (from 1), or NULL.  Until find and replace lands no
// list exists and every answer is NULL.
const char *RecentSearchGet(int n);
