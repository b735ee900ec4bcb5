#include "core/ch_time.h"

#include <ctime>

char *TimeZuluNow(char *buffer, size_t size) {
  if (!buffer || size == 0) return nullptr;
  buffer[0] = 0;
  time_t now = time(nullptr);
  struct tm tmv;
  if (now == (time_t)-1 || !gmtime_r(&now, &tmv)) return nullptr;
  if (strftime(buffer, size, "%Y-%m-%dT%H:%M:%SZ", &tmv) == 0) {
    buffer[0] = 0;
    return nullptr;
  }
  return buffer;
}
