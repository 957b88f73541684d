// What a power cut cannot take back. A file written whole, a file moved, copied, created
// or deleted, a folder made or removed: when the layer's call returns, the bytes are on
// the disk (the file flushed) and so is the change of name (the folder that holds it
// flushed, and for a move both folders), as Windows does with FlushFileBuffers and
// MoveFileEx(MOVEFILE_WRITE_THROUGH). Every such change of the layer goes through here;
// nothing above the layer flushes. A flush that fails is a failure of the call.
// Not for the layer's users.
#pragma once

#include <string>

namespace winhost::detail {

// fsync of an open file: 0, or the errno of the failure.
int FlushFile(int fd);
// fsync of a folder, for the entries created, renamed or removed in it: 0 or errno.
int FlushFolder(const std::string& hostDir);
// FlushFolder of the folder that holds hostPath.
int FlushFolderOf(const std::string& hostPath);

// A new name for an entry, never over an existing one (EEXIST), then the folders of both
// names flushed: 0 or errno (an EXDEV move is the caller's to copy).
int DurableRename(const std::string& from, const std::string& to);
// unlink, mkdir and rmdir, each followed by the flush of the folder that held the entry:
// 0 or errno.
int DurableUnlink(const std::string& hostPath);
int DurableMkdir(const std::string& hostPath, int mode);
int DurableRmdir(const std::string& hostPath);

// Writes a host file through a new file in the same folder renamed over it: a link is
// written through (its last target gets the bytes, the link stays). The new file has no
// name until just before the rename where the file system allows, and the temporary
// files of the same file that writers killed part-way left are removed, so that no copy
// of the bytes outlives the write. The bytes are flushed before the rename and the folder
// after it. With noReplace an existing file is left alone (returns false). Throws
// WinError on failure.
bool WriteHostFileAtomic(const std::string& hostPath, const std::string& bytes,
                         bool noReplace = false, int mode = 0644);

}  // namespace winhost::detail
