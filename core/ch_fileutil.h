// File probes, paths, backups and byte order.
#pragma once

// A pointer just after the last "/" (the whole path when there is none;
// NULL for NULL).
const char *KVPathLastComponent(const char *path);
// 1 when the path names something that exists and is not a folder.
int KVIsFile(const char *path);
// 1 when the path names an existing folder.
int KVIsFolder(const char *path);
