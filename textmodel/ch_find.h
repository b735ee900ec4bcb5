// Find and replace.
#pragma once

// Shows the collected regular-expression errors in their own window.
void RegexErrorShow();
