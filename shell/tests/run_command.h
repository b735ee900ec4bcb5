// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a shell command line (its standard error joined to its output).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

// Answers the command's exit status (-1 when it did not exit) and, in
// *output, everything it wrote.
inline int RunCommand(const std::string &command, std::string *output) {
  output->clear();
  FILE *p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output->append(buffer, n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
