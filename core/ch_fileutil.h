// SPDX-License-Identifier: GPL-3.0-or-later
// File probes, paths, extensions, backups, temporary save files, the CRC of
// the system's own tables, random numbers and byte order.
//
// Byte order: every binary field of the system's own files is big-endian
// (most significant byte first).  The LE readers and writers serve the few
// foreign formats that store little-endian fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/ch_err.h"

// ---- paths and files -----------------------------------------------------------------
// The size from stat; 0 when stat fails.
long KVFileSize(const char *path);
// The size of an open file (the position is kept); 0 when it cannot be had.
long KVFileLength(FILE *file);
// 1 when the path names a regular file (symbolic links followed): never a
// folder, a FIFO, a socket or a device.
int KVIsFile(const char *path);
// Why KVOpenRegularFile gave no file.
enum KVOpenWhy { KV_OPEN_DONE = 0, KV_OPEN_MISSING, KV_OPEN_DENIED, KV_OPEN_NOT_REGULAR, KV_OPEN_FAILED };
// Opens a file that a user or a document names, for reading ("rb") or
// reading and writing ("r+b"), only when it is a regular file.  The open
// itself never waits: it is made without blocking, the file is checked with
// fstat, and only then is blocking restored, so a FIFO or a device is
// refused at once.  NULL on failure, with the reason in `why` when given.
FILE *KVOpenRegularFile(const char *path, const char *mode, KVOpenWhy *why = nullptr);
// Reports a failed KVOpenRegularFile through the reporters, naming the
// file: "File not found", a refusal of what is not a regular file, or
// "Permission denied".
void KVReportOpenFailure(const char *path, KVOpenWhy why);
// 1 when the path names an existing folder.
int KVIsFolder(const char *path);
// As KVIsFolder, a trailing "/" removed first; the empty path answers 0.
int KVIsDirectory(const char *path);
// mkdir with mode 0777 (less the umask); KV_OK or KV_NOT_OK.
KVStatus KVMakeDir(const char *path);
// A pointer just after the last "/" (the whole path when there is none;
// NULL for NULL).
const char *KVPathLastComponent(const char *path);
// 1 unless the path begins with "/".
int KVIsRelativePath(const char *path);
// Replaces the path (a buffer of `size` bytes) by the file system's own
// absolute path of what it names, when it exists and the result fits;
// otherwise the path is left alone.
void KVCanonicalPath(char *path, size_t size);
// Where a path a document names (`name`, relative to `folder`) may lead.
// KV_OK: `name` has no ".." component, and what it names (relative to the
// folder, or an absolute path) exists and, symbolic links followed, lies
// inside `folder` (itself resolved); `resolved` receives that path.
// KV_ERR_FNF: a relative name without ".." that names nothing (`resolved`
// gets the joined path).  KV_NOT_OK: a ".." component, or a path outside
// the folder (an absolute one elsewhere, or one that leaves through a
// symbolic link); `resolved` gets the resolved path (or the joined one).
KVStatus KVConfinePath(const char *folder, const char *name, char *resolved, size_t size);
// The login name; KV_NOT_OK after a warning when it cannot be had.
KVStatus KVUserName(char *buffer, size_t size);
// 0: no file of a file window is a stub.
int KVFileStub(const void *fileRecord);
// fopen(path, "wb").
FILE *KVFileCreate(const char *path);
// 0 when a file can be created in the folder, else 1.  NULL, empty, and
// folders inside the installed program are not writable.  The probe is an
// exclusively created file of a unique name, removed at once, so no file of
// the user's is ever touched.
int KVFolderNotWritable(const char *folder);

// ---- extensions ------------------------------------------------------------------------
// The extension of the last path component with its dot, as if its last
// `tail` bytes were absent; NULL when there is none (a component of 2 bytes
// or fewer, one ending in ".", or one whose only dot is its first byte).
const char *FileExtension(const char *path, size_t tail);
// Copies the extension with its dot; answers the buffer, or NULL when size
// is 0 or above FILE_EXTENSION_MAX, there is no extension, or it does not fit.
constexpr size_t FILE_EXTENSION_MAX = 16;
char *FileExtensionCopy(char *buffer, const char *path, size_t size);

// ---- saving --------------------------------------------------------------------------------
// Creates a new temporary file "tempXXXX.tmp" (XXXX four hexadecimal digits)
// beside `path`, exclusively: an existing file is never opened or
// truncated, another name is tried instead.  `tempPath` (KV_PATH_MAX bytes)
// receives its path.  NULL when no file could be made.
// The file is made 0600 (readable by nobody else while it is written) and
// noted in this process's journal of unfinished saves (KVSetTempJournal).
FILE *KVOpenTempFile(const char *path, char *tempPath);
// Ends the writing of a temporary file for `path`: flushed, given the mode
// of the file at `path` (for a new file 0666 less the umask), written
// through to the disk and closed.  KV_ERR_WRITE when any step failed; the
// file is closed in every case.  `mode` >= 0 is used in place of the file's.
KVStatus KVCloseTempFile(FILE *file, const char *path, int mode = -1);
// Renames the temporary file over `path`, then writes the folder's entry
// through to the disk.  KV_NOT_OK when the rename fails (the temporary file
// is left for KVRemoveTempFile).
KVStatus KVRenameTempFile(const char *tempPath, const char *path);
// Flushes the folder holding path, so that a name just given in it (a
// rename) reaches the disk with the folder.
void KVSyncFolderOf(const char *path);
// Removes a temporary file that is not put in place.
void KVRemoveTempFile(const char *tempPath);
// The file that lists this process's temporary files while they are
// written, so that the next start can remove those a killed save left
// (NULL: none is kept).
void KVSetTempJournal(const char *journalPath);
// Removes the temporary files another (ended) process's journal lists,
// then the journal.  Only names KVOpenTempFile makes are removed, and
// nothing while the process the journal names still runs: then false (true
// when nothing was left for it).
bool KVRemoveJournaledTempFiles(const char *journalPath);
// Whether process `pid` still runs: a process of that id exists and has not
// ended (one killed but not yet reaped by its parent has ended: it holds no
// file and writes nothing more).
bool KVProcessRuns(long pid);
// Tests: called just before each rename of KVRenameTempFile.
void KVSetBeforeRenameHookForTest(void (*hook)(const char *tempPath, const char *path));
// The path under which the current version of `path` is kept: the first
// backup of a name stays in "Backup1" beside the file, every later one
// replaces the copy in "Backup2" (the old copy there is removed now).  The
// folders are made when missing.  `backupPath` holds KV_PATH_MAX bytes.
KVStatus MakeBackupFileName(const char *path, char *backupPath);
// MakeBackupFileName, then moves the file there.  KV_NOT_OK after a warning.
KVStatus RenameBackup(const char *path, char *backupPath);

// ---- numbers ---------------------------------------------------------------------------------
// 1 for 0-9, a-f and A-F.
int IsHexDigit(int ch);
// A pseudo-random whole number in low..high (from rand()).
long RandomInRange(long low, long high);
// CRC-16 with polynomial 0x8005, most significant bit first, no reflection,
// no final xor (CRC-16/BUYPASS when started at 0; "123456789" gives 0xFEE8).
// Answers the register after the bytes; callers start it at 0.
uint16_t Crc16Update(const void *data, size_t length, uint16_t crc);

// ---- byte order on open files ------------------------------------------------------------------
// Readers: KV_OK, or KV_ERR_READ when the bytes are not all there (*value
// unchanged).  Writers: KV_OK, or KV_ERR_WRITE.
KVStatus KVReadU16BE(FILE *file, uint16_t *value);
KVStatus KVReadU32BE(FILE *file, uint32_t *value);
KVStatus KVReadU16LE(FILE *file, uint16_t *value);
KVStatus KVReadU32LE(FILE *file, uint32_t *value);
KVStatus KVWriteU16BE(FILE *file, uint16_t value);
KVStatus KVWriteU32BE(FILE *file, uint32_t value);
KVStatus KVWriteU32LE(FILE *file, uint32_t value);

// ---- byte order in memory ------------------------------------------------------------------------
inline uint16_t KVGetU16BE(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t KVGetU32BE(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void KVPutU16BE(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void KVPutU32BE(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline uint16_t KVGetU16LE(const uint8_t *p) {
  return static_cast<uint16_t>(p[1] << 8 | p[0]);
}
inline uint32_t KVGetU32LE(const uint8_t *p) {
  return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[1]) << 8 | p[0];
}
inline void KVPutU32LE(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Reverse the bytes of a value, or of each of `count` 16-bit values in place.
uint16_t Swap16(uint16_t value);
uint32_t Swap32(uint32_t value);
void Swap16Array(uint16_t *values, size_t count);
