// SPDX-License-Identifier: GPL-3.0-or-later
// A watch on a folder for the files this process opens or reads in it.
//
// An inotify watch sees every process's opens: another program walking the
// folder (a find over /tmp, an indexer) would end a fuzz run as if the
// target had opened the file.  fanotify names the process of each event:
// only this process's count.  A listener without privileges (Linux 5.13 and
// later) is told only its own process's id, every other one reads 0, so the
// test is the same for both.  Where fanotify cannot be had the watch falls
// back to inotify (every process's opens) and says so.
#pragma once

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class OpenWatch {
 public:
  OpenWatch() = default;
  OpenWatch(const OpenWatch &) = delete;
  OpenWatch &operator=(const OpenWatch &) = delete;
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }

  // Watches the folder and the files in it; false when no watch could be made.
  bool Start(const std::string &folder) {
    fd_ = fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_NONBLOCK | FAN_CLOEXEC, O_RDONLY);
    if (fd_ >= 0 && fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN | FAN_ACCESS | FAN_EVENT_ON_CHILD | FAN_ONDIR,
                                  AT_FDCWD, folder.c_str()) == 0) {
      ownOnly_ = true;
      return true;
    }
    if (fd_ >= 0) close(fd_);
    fprintf(stderr, "fanotify is not available here: every process's opens in %s count\n", folder.c_str());
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ownOnly_ = false;
    return fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS) >= 0;
  }

  // Whether only this process's opens are seen.
  bool OwnOnly() const { return ownOnly_; }

  // The name of the first file this process opened or read in the folder
  // since the last call ("." for the folder itself); "" when there was none.
  // Every waiting event is taken.
  std::string Opened() {
    std::string first;
    alignas(8) char events[8192];
    for (;;) {
      ssize_t n = read(fd_, events, sizeof events);
      if (n <= 0) return first;
      if (ownOnly_) {
        for (auto *m = reinterpret_cast<fanotify_event_metadata *>(events); FAN_EVENT_OK(m, n);
             m = FAN_EVENT_NEXT(m, n)) {
          if (m->vers != FANOTIFY_METADATA_VERSION) return first.empty() ? "?" : first;
          if (m->pid == getpid() && first.empty()) first = NameOf(m);
          if (m->fd >= 0) close(m->fd);
        }
      } else {
        const auto *e = reinterpret_cast<const inotify_event *>(events);
        if (first.empty()) first = e->len ? e->name : ".";
      }
    }
  }

 private:
  // The name an event's record carries after the folder's file handle.
  static std::string NameOf(const fanotify_event_metadata *m) {
    const char *at = reinterpret_cast<const char *>(m) + m->metadata_len;
    const char *end = reinterpret_cast<const char *>(m) + m->event_len;
    while (at + sizeof(fanotify_event_info_header) <= end) {
      const auto *info = reinterpret_cast<const fanotify_event_info_fid *>(at);
      if (info->hdr.len == 0) break;
      if (info->hdr.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME) {
        const auto *handle = reinterpret_cast<const file_handle *>(info->handle);
        const char *name = reinterpret_cast<const char *>(handle->f_handle) + handle->handle_bytes;
        if (name < at + info->hdr.len && *name) return name;
      }
      at += info->hdr.len;
    }
    return ".";
  }

  int fd_ = -1;
  bool ownOnly_ = false;
};
