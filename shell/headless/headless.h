// Control of the headless platform backend, for tests and tools: what the
// core asked of the platform, and scripted answers to give it.
#pragma once

#include <string>
#include <vector>

struct HeadlessMessage {
  std::string line1, line2;
  bool withStop;
};

// Forgets everything recorded and scripted.
void HeadlessReset();

int HeadlessBeepCount();
const std::vector<HeadlessMessage> &HeadlessMessages();
// The check-box answer the next message boxes give (default 0).
void HeadlessSetStopAnswer(int checked);
// Fatal alerts shown, as "message|file|line".
const std::vector<std::string> &HeadlessFatalAlerts();
// The library folder OsFindTushuguan answers (empty: the normal search).
void HeadlessSetTushuguan(const std::string &path);
// The folder OsGetTempDir answers (empty: the normal rule).
void HeadlessSetTempDir(const std::string &path);
