// Windows as the kit's programs see it, on a POSIX host.
//
// Every path handed in or out is a Windows path ("C:\Prog\a.txt", "\\srv\share\x").
// Texts are UTF-8 std::strings; file contents are raw bytes (std::string used as a
// byte buffer) and are converted with the codecs below where they are text.
//
// The machine's Windows personality lives in one folder, the prefix, named by the
// environment variable WINHOST_PREFIX (default: $XDG_DATA_HOME/winhost or
// ~/.local/share/winhost), created on first use:
//
//   drives.txt      one drive a line: "<letter>: <type> <cluster size or 0> <host folder>"
//                   type is one of unknown, noroot, removable, fixed, remote, cdrom, ramdisk;
//                   a cluster size of 0 means "as the host file system reports it".
//                   Default: "C: fixed 0 <prefix>/drive_c" and "Z: remote 0 /" (the
//                   host's root as a network drive: never offered as a fixed drive).
//   drive_c/        Windows\System32 (the system folder) and Program Files.
//   registry.txt    HKEY_LOCAL_MACHINE, see the registry functions.
//   eventlog.txt    the event log, one record a line.
//   session.txt     name=value lines: ComputerName, RemoteSession (0/1), ClientName,
//                   OemCodePage (default: the host locale's character set, or 850),
//                   AnsiCodePage (1252), ProcessorCount (default: the host's).
//   settings.txt    the settings of the system (passwords, mail), see SystemSetting.
//
// A malformed line in any prefix file raises WinError naming the file and the line.
// Writes to prefix files go to a new file that is then renamed over the old one (through
// a link, over the link's target); a killed writer leaves no copy of the bytes behind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace winhost {

// Windows system error codes the layer reports.
enum : std::uint32_t {
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorAccessDenied = 5,
  kErrorNotSameDevice = 17,
  kErrorModNotFound = 126,
  kErrorResourceTypeNotFound = 1813,
  kErrorInvalidData = 13,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorBrokenPipe = 109,
  kErrorOperationAborted = 995,
  kErrorDirNotEmpty = 145,
  kErrorAlreadyExists = 183,
  kErrorBadPathName = 161,
  kErrorDiskFull = 112,
  kErrorBadExeFormat = 193,
  kErrorDirectory = 267,
  kErrorIoDevice = 1117,
};

// A failure of the layer itself (bad prefix file, a path no drive maps, ...).
class WinError : public std::runtime_error {
 public:
  WinError(std::uint32_t code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  std::uint32_t code() const { return code_; }

 private:
  std::uint32_t code_;
};

// A file of the machine that is there but cannot be read (no right to it, a folder in its
// place, an I/O error): "cannot read <file>: <cause>". A file that does not exist is
// read as empty instead, and a write never replaces a file it could not read.
class FileReadError : public WinError {
 public:
  FileReadError(std::uint32_t code, std::string file, std::string cause)
      : WinError(code, "cannot read " + file + ": " + cause), file_(std::move(file)), cause_(std::move(cause)) {}
  const std::string& file() const { return file_; }
  const std::string& cause() const { return cause_; }  // the system's text (strerror)

 private:
  std::string file_;
  std::string cause_;
};

// The system error of the last failed call of this layer on this thread (GetLastError).
std::uint32_t LastError();

// ---------------------------------------------------------------- prefix
std::string PrefixDir();  // host path of the prefix, created on first use
// Forgets everything cached about the prefix (drive map, program file, title), so that
// the next call reads WINHOST_PREFIX again. For tests that switch prefixes.
void ResetForTests();
// How many folder listings path resolution has done in this process (a case-exact
// path costs none). For tests and benchmarks.
std::uint64_t DirectoryScans();

// ---------------------------------------------------------------- drives
enum DriveType : int {
  kDriveUnknown = 0,
  kDriveNoRootDir = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdrom = 5,
  kDriveRamdisk = 6,
};

struct Drive {
  char letter = 'C';        // upper case
  int type = kDriveFixed;
  std::uint32_t clusterSize = 0;  // 0: from the host file system
  std::string hostRoot;     // host folder the drive root maps to
};

std::vector<Drive> Drives();  // in letter order
void SetDrive(const Drive& drive);  // adds or replaces
void RemoveDrive(char letter);

std::uint32_t LogicalDrives();                   // GetLogicalDrives: bit 0 = A
int GetDriveType(const std::string& root);       // "C:\"; kDriveNoRootDir when unmapped
// GetDiskFreeSpace: false when the root is not a mapped drive root.
bool GetDiskGeometry(const std::string& root, std::uint32_t& sectorsPerCluster,
                     std::uint32_t& bytesPerSector);

// ---------------------------------------------------------------- paths
// Windows path to host path. Each existing component is matched without regard to
// letter case: the entry of exactly that name when there is one (which costs no
// directory scan), else of the names equal to it but for case the first FindFiles lists;
// components that do not exist keep the case given. The answer is the disk's as it is
// at the call, whatever changed before it and however. Throws
// WinError(kErrorPathNotFound) when no drive maps the path (a UNC path, an unmapped
// letter, a relative path that cannot be expanded).
std::string ToHostPath(const std::string& winPath);
// open(2) of a Windows path, with open's flags and mode, resolved as ToHostPath resolves
// it at the call (the current folder, the drive map and the disk as they are then).
// Where the path exists in the case given, the open itself finds it (without O_EXCL).
// -1 with errno set when the open fails; WinError when no drive maps the path.
int OpenWinFile(const std::string& winPath, int flags, unsigned mode);
// For tests and benchmarks: ToHostPath's answer found on the disk now, with nothing
// remembered used; and how many resolutions are remembered.
std::string ToHostPathOnDisk(const std::string& winPath);
std::size_t RememberedPaths();
// Host path to Windows path: the longest drive root that holds it wins. A root is taken as
// written and as it lies on the machine (links and "." resolved), so a path under a prefix
// reached through a link still has its drive name; between equals the spelling decides.
// Throws WinError when no drive holds it.
std::string ToWinPath(const std::string& hostPath);
// GetFullPathName: against the current folder, "." and ".." resolved, "/" read as "\".
std::string FullPath(const std::string& winPath);

std::string CurrentDir();                      // Windows path, no trailing "\" (but "C:\")
bool SetCurrentDir(const std::string& winPath);
// The running program's file as a Windows path (GetModuleFileName(0)).
// Defaults to /proc/self/exe; the environment variable WINHOST_PROGRAM (a Windows
// path) or SetProgramFile overrides it, for tests that run in-process.
std::string ProgramFile();
void SetProgramFile(const std::string& winPath);
// The application object's title. Default: the program file's name without its
// extension, every letter after the first in lower case ("Velkarin.exe" -> "Velkarin").
std::string ApplicationTitle();
void SetApplicationTitle(const std::string& title);
std::string SystemDir();   // "C:\Windows\System32"
// The machine's folder for what programs share between all users and all copies of
// themselves (CSIDL_COMMON_APPDATA): "C:\ProgramData", made when missing.
std::string CommonAppDataDir();
std::string WindowsDir();  // "C:\Windows"

// ---------------------------------------------------------------- identity
// What two paths name on the machine, whatever drive letter, link (a junction), letter
// case, "/" or doubled "\" they are written with. A path on no mapped drive names nothing.
// The same file or folder: the same device and inode, links followed; for a path that
// does not exist (yet), the same deepest existing folder and the same names below it,
// letter case ignored as the resolver ignores it.
bool SameFile(const std::string& a, const std::string& b);
// Whether path is folder itself or lies anywhere below it: folder (by device and inode)
// is path's entry or one of the real folders above it, walking up from where path leads
// and, for a link, from where the link itself lies. A path that does not exist lies where
// its deepest existing folder lies; a folder that does not exist holds nothing.
bool LiesInside(const std::string& path, const std::string& folder);
// Whether the entry itself is a symbolic link (a junction or another reparse point) or a
// mount point (a mounted folder: it lies on another file system, or another mount of the
// same one, than the folder that holds it). What lies behind it is not the folder's own.
bool IsLink(const std::string& winPath);
// Whether the entry is a mount point (the second case of IsLink).
bool IsMountPoint(const std::string& winPath);
// What GetFileInformationByHandle tells of a file, links followed: the volume and the
// file's index on it, its creation time (a file made later under an index used again
// does not share it), its size and its last-write time. Times are FILETIMEs: 100-ns
// units since 1 January 1601, UTC. nullopt when the path names no file.
struct FileInformation {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::int64_t creationTime = 0;  // 0 when the file system keeps none
  std::uint64_t size = 0;
  std::int64_t lastWriteTime = 0;
};
std::optional<FileInformation> GetFileInformation(const std::string& winPath);

// ---------------------------------------------------------------- files
bool FileExists(const std::string& winPath);       // a file (not a folder)
bool DirectoryExists(const std::string& winPath);  // a folder
bool CreateDir(const std::string& winPath);        // one level; false when it exists or the parent is missing
// RemoveDirectory: an empty folder only; a link or a file is never removed by it.
bool RemoveDir(const std::string& winPath);
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists);  // keeps the run bit
bool MoveFile(const std::string& from, const std::string& to);  // never replaces an existing target
bool DeleteFile(const std::string& winPath);
// The shell's silent delete (SHFileOperation FO_DELETE with FOF_SILENT|FOF_NOCONFIRMATION):
// every file and folder tree that the path (a file, a folder or a pattern) names. A link
// is deleted, never followed; a mount point (IsLink) is neither entered nor deleted, as
// nothing behind it belongs to the folder: it stays, with the folders above it, and the
// deletion reports failure. False when nothing exists under that name or something could
// not be deleted.
bool ShellDelete(const std::string& winPathOrPattern);

struct FindEntry {
  std::string name;  // as stored on disk
  bool directory = false;
  bool hidden = false;    // host name starting with "."
  bool system = false;
  bool readOnly = false;  // no write permission
};
// FindFirstFile/FindNextFile over "folder\pattern" with Windows matching rules
// (letter case ignored, "*.*" matches names without a dot, "." and ".." listed for
// "*" patterns inside a folder, like Windows). Entries in the order Windows lists them:
// by their names upper-cased, compared as UTF-16 code units one by one; names equal but
// for case by their bytes.
std::vector<FindEntry> FindFiles(const std::string& winPattern);
bool MatchesMask(const std::string& name, const std::string& mask);

// Whole-file reads and writes of raw bytes. Read/Write throw WinError on failure;
// WriteFile replaces atomically (new file, then rename; through a link, the link's
// target), and no copy of the bytes outlives it, even when its writer is killed.
std::string ReadFile(const std::string& winPath);
// The first count bytes of a file (all of it when it is shorter; none of a pipe or a
// device); throws WinError.
std::string ReadFileStart(const std::string& winPath, std::size_t count);
void WriteFile(const std::string& winPath, const std::string& bytes);
// What a database file holds, as a SHA-256 digest (64 hexadecimal digits) of its pages in
// file order, each page's bytes but for the pages whose contents are the server's own
// bookkeeping of transactions and attachments, which a client changes by merely reading:
// the header page (type 1, the page's first byte) and the transaction inventory pages
// (type 3), of which only the type counts. The page size is the header's 16-bit
// little-endian number at offset 16. Throws WinError when the file cannot be read, or
// (kErrorInvalidData) when it does not begin with a header page of a valid page size.
std::string DatabasePageDigest(const std::string& winPath);
void AppendFile(const std::string& winPath, const std::string& bytes);

// ---------------------------------------------------------------- file locks
// An exclusive hold on a file, as a file opened without sharing gives one on Windows.
// The file is created when missing; what it holds is written only by its holder
// (Write). The hold lasts as long as the object, or until the process ends, however it
// ends (a crash or a kill ends it too). The programs the process starts do not inherit it, unless a start hands
// it over (Process::Options::heldLock, an inherited handle): that program, and those it
// starts in turn, then hold it too until they end, whatever becomes of the process.
class FileLock {
 public:
  // The hold, or nullptr when another holder has it (another process, or another
  // FileLock of this one). WinError when the file cannot be opened or created (a link
  // is not followed).
  static std::unique_ptr<FileLock> TryLock(const std::string& winPath);
  // Replaces what the held file holds by bytes, flushed to the disk before it returns, so
  // that others can read who holds it (ReadFile). WinError on failure.
  void Write(const std::string& bytes) const;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  friend class Process;
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

// ---------------------------------------------------------------- codecs
std::string AnsiToUtf8(const std::string& bytes);  // Windows-1252, every byte round-trips
std::string Utf8ToAnsi(const std::string& text);   // unmappable characters become '?'
// A text file that a person may have saved with a text editor: read as UTF-8 when it
// begins with the UTF-8 byte-order mark (dropped; a byte there that is no UTF-8 is taken
// in the ANSI code page), or when its bytes are well-formed UTF-8 holding a byte above
// 0x7F; any other file in the ANSI code page (AnsiToUtf8).
std::string AnsiOrUtf8ToUtf8(const std::string& bytes);
// The same, and a file that begins with a UTF-16 byte-order mark (FF FE little-endian,
// FE FF big-endian; dropped) is read as UTF-16, as Windows' profile functions read it: a
// surrogate without its other half, or an odd last byte, becomes U+FFFD.
std::string EditorTextToUtf8(const std::string& bytes);
// Utf8ToAnsi(text) added to out, without a text made for it (a log line is converted
// into the bytes being written).
void AppendAnsi(std::string& out, std::string_view text);
std::string OemToUtf8(const std::string& bytes);   // the session's OEM code page
std::string Utf8ToOem(const std::string& text);
std::string AnsiUpper(const std::string& text);    // 8-bit upper case of a UTF-8 text (CharUpper)

// The OEM bytes of a stream that arrives in pieces (a console's output), in the session's
// OEM code page of the moment the decoder is made (WinError when the host lacks it). A
// character cut at the end of one piece waits for the next, so the text does not depend
// on where the pieces are cut. In UTF-8 (code page 65001) each ill-formed sequence
// becomes one U+FFFD: a byte that cannot start a character, or the longest start of a
// character that is not followed as it must be (the "maximal subpart" of Unicode); in
// the other code pages a byte that stands for no character becomes '?'.
// OemToUtf8 is one piece and its end.
class OemStreamDecoder {
 public:
  OemStreamDecoder();
  ~OemStreamDecoder();
  OemStreamDecoder(const OemStreamDecoder&) = delete;
  OemStreamDecoder& operator=(const OemStreamDecoder&) = delete;

  void Decode(std::string_view bytes, std::string& text);  // appends the complete characters
  void Finish(std::string& text);  // the end: appends what is left of a cut character

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------- processes
// Splits a command line by the Microsoft C run-time rules (argv of a C program).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// The file that CreateProcess would run for the first word of a command line:
// the program's folder, the current folder, the system folder, the Windows folder,
// then PATH (host folders); ".exe" tried when the name has no extension.
std::optional<std::string> FindProgram(const std::string& name);

class Process {
 public:
  struct Options {
    std::string workingDir;      // Windows path; empty: the caller's current folder
    bool captureOutput = false;  // output and errors mixed into one pipe, read by ReadOutput
    bool closedInput = false;    // standard input at its end at once
    // A hold that the program inherits (FileLock): it keeps it while it runs.
    const FileLock* heldLock = nullptr;
  };
  // CreateProcess. Returns nullopt and sets LastError (kErrorFileNotFound when the
  // program is not found) on failure. "cmd /c <command>" is run by the layer itself
  // as the command interpreter would: the program looked for in the working folder
  // first, and cmd's "is not recognized" sentence, exit code 1, when not found.
  static std::optional<Process> Start(const std::string& commandLine, const Options& options);

  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // The reader's end of the output pipe is closed: a program still writing to it then
  // finds the pipe broken (SIGPIPE, or EPIPE when it ignores that signal), as a Windows
  // writer does once its reader has closed its handle. A program not waited for is let
  // go: reaped as soon as it ends, by a thread that only waits for that, so that none is
  // left as a zombie.
  ~Process();

  // ReadFile on the output pipe: up to max bytes; an empty result with
  // LastError() == kErrorBrokenPipe is the end of the output.
  std::string ReadOutput(std::size_t max);
  // The same into the caller's buffer: the count of bytes read, 0 at the end or on error.
  std::size_t ReadOutput(char* buffer, std::size_t max);
  // CancelSynchronousIo for the reads of the output, from any thread: a read waiting in
  // another thread ends at once, and so does every later one, with kErrorOperationAborted.
  void CancelRead();
  // Waits for the end: the exit code (0..255, or 128+signal), or kWaitFailed when the end
  // cannot be waited for (LastError says why), a code no program ends with.
  std::uint32_t Wait();
  static constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;  // WAIT_FAILED
  int pid() const;

 private:
  Process() = default;
  struct Impl;
  Impl* impl_ = nullptr;
};

// ---------------------------------------------------------------- system
std::string ComputerName();  // GetComputerName
bool IsRemoteSession();      // GetSystemMetrics(SM_REMOTESESSION) != 0
// WTSQuerySessionInformation for the caller's session: nullopt when not answered.
std::optional<std::string> SessionInfo(int infoClass);
unsigned ProcessorCount();   // GetSystemInfo
void Sleep(unsigned milliseconds);
// GetEnvironmentVariable / SetEnvironmentVariable of the caller's own environment, which
// the programs it starts afterwards inherit; nullopt: the variable is absent (removed).
std::optional<std::string> GetEnvironmentVariable(const std::string& name);
bool SetEnvironmentVariable(const std::string& name, const std::optional<std::string>& value);
// Sets a session setting of the prefix (ComputerName, RemoteSession, ClientName, ...).
void SetSessionSetting(const std::string& name, const std::string& value);

// ---------------------------------------------------------------- settings of the system
// settings.txt in the prefix, beside the registry: one "<NAME>=<value>" a line, UTF-8;
// a UTF-8 byte-order mark at its start is skipped, and CR LF, LF or CR alone ends a line.
// Empty lines and lines beginning with '#' or ';' are comments. Names compare without
// regard to letter case; the value is the whole rest of the line, nothing trimmed; when
// a name stands on several lines the last one counts. The file belongs to the machine,
// never to a kit folder, and nothing of it is ever logged or put in an error.
std::string SystemSettingsFile();  // host path of settings.txt

// A line of settings.txt that is neither a comment nor "<NAME>=<value>" (no "=", or "="
// first). Its text names the file, the line number and, when the line begins with one
// of the names the reader knows, that setting: never anything else of the line, which
// may hold a password.
class SettingsLineError : public WinError {
 public:
  SettingsLineError(std::string file, std::size_t line, std::string setting);
  const std::string& file() const { return file_; }
  std::size_t line() const { return line_; }
  const std::string& setting() const { return setting_; }  // "" when no known name begins it

 private:
  std::string file_;
  std::size_t line_;
  std::string setting_;
};

// nullopt when the file or the name is absent; a malformed line anywhere in the file
// raises SettingsLineError. knownNames: the settings the caller knows, for that error.
std::optional<std::string> SystemSetting(const std::string& name,
                                         const std::vector<std::string>& knownNames = {});
// Replaces (or adds) the line of that name; WinError for a name with "=", ";", "#", a
// line break or a leading blank or byte-order mark, or a value with a line break. The
// other lines are kept as they are.
void SetSystemSetting(const std::string& name, const std::string& value);

// ---------------------------------------------------------------- registry (HKLM)
// registry.txt holds one value a line, "<key>\t<value name>\t<type>\t<data>", and a key
// without values as a line "<key>" alone. Keys and value names compare without regard to
// letter case; key paths have no leading "\". In the value name and in a text written as
// text, '%', tab, CR and LF stand as %25, %09, %0D and %0A. The type word and its data:
//   sz         the text                               ProgramFilesDir  sz  C:\Program Files
//   dword      the number in decimal                  Count  dword  2
//   qword      its 8 bytes, lowest first, in hexadecimal (two digits a byte)
//   expand_sz  the text's bytes (UTF-8) in hexadecimal
//   multi_sz   the texts' bytes, each text ended by a 00 byte, in hexadecimal; a list of
//              exactly one text that holds no 00 byte is written as that text, unless the
//              text itself reads as that hexadecimal form ("6100")
//   binary     the bytes in hexadecimal
//   none       the bytes in hexadecimal (mostly none)
// Hexadecimal is written in capitals and read in either case. A line that none of these
// describes makes every read of the file fail with WinError (ERROR_INVALID_DATA), whose
// text names the file and the line number but never the line's text.
enum RegType : std::uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
  kRegQword = 11,
};
// A value as RegQueryValueEx gives it: sz and expand_sz the text (UTF-8, no closing 00),
// multi_sz the texts each ended by a 00 byte, dword and qword their 4 and 8 bytes lowest
// first, binary and none the bytes.
struct RegValue {
  RegType type = kRegNone;
  std::string data;
  bool operator==(const RegValue&) const = default;
};
bool RegKeyExists(const std::string& key);
bool RegCreateKey(const std::string& key);
bool RegValueExists(const std::string& key, const std::string& name);
// Any type; nullopt (ERROR_FILE_NOT_FOUND) when there is no such value.
std::optional<RegValue> RegReadValue(const std::string& key, const std::string& name);
// WinError (ERROR_INVALID_PARAMETER) for an unknown type, a dword or qword of another
// size, or a multi_sz whose data does not end with a 00 byte.
void RegWriteValue(const std::string& key, const std::string& name, const RegValue& value);
// Text from sz and expand_sz only (expand_sz is not expanded), a number from dword only;
// a value of another type is nullopt with ERROR_INVALID_DATA, a missing one nullopt with
// ERROR_FILE_NOT_FOUND.
std::optional<std::string> RegReadString(const std::string& key, const std::string& name);
std::optional<std::uint32_t> RegReadDword(const std::string& key, const std::string& name);
void RegWriteString(const std::string& key, const std::string& name, const std::string& value);  // sz
void RegWriteDword(const std::string& key, const std::string& name, std::uint32_t value);
// The data of the number types and of a list of texts, and back.
std::string RegDwordData(std::uint32_t value);
std::string RegQwordData(std::uint64_t value);
std::optional<std::uint32_t> RegDwordOf(const RegValue& value);  // nullopt: not a dword
std::optional<std::uint64_t> RegQwordOf(const RegValue& value);  // nullopt: not a qword
std::string RegMultiSzData(const std::vector<std::string>& texts);  // WinError: a text with a 00 byte
std::vector<std::string> RegMultiSzTexts(const RegValue& value);
// Holds the registry's lock across a read-modify-write done by the caller, so that two
// programs changing one value at once both count. Reentrant within one process.
class RegistryLock {
 public:
  RegistryLock();
  ~RegistryLock();
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
};

// ---------------------------------------------------------------- event log
enum EventType : std::uint16_t { kEventError = 1, kEventWarning = 2, kEventInformation = 4 };
struct EventRecord {
  std::string time;    // "yyyy-mm-dd hh:nn:ss"
  std::string source;
  std::uint16_t type = kEventInformation;
  std::uint16_t category = 0;
  std::uint32_t eventId = 0;
  std::string text;
};
// RegisterEventSource + ReportEvent with one string; false when the log cannot be written.
bool ReportEvent(const std::string& source, std::uint16_t type, std::uint16_t category,
                 std::uint32_t eventId, const std::string& text);
std::vector<EventRecord> ReadEventLog();

// ---------------------------------------------------------------- version resources
// GetFileVersionInfo: the whole VS_VERSIONINFO block of a PE file (PE32 or PE32+);
// nullopt for a missing file, a file that is no PE, or one without a version resource.
std::optional<std::string> ReadVersionResource(const std::string& winPath);
// The same for a PE image already in memory (the whole file's bytes).
std::optional<std::string> VersionResourceFromImage(const std::string& image);
// VerQueryValue(block, "\"): offset of the VS_FIXEDFILEINFO record in the block, or
// nullopt when the block has none. Like the system's query it compares neither the
// block's key nor the record's signature; the record is there when the block holds it
// at least up to the end of its two file-version words (its first 16 bytes).
std::optional<std::size_t> FindFixedFileInfo(const std::string& block);

// ---------------------------------------------------------------- libraries
// The file a LoadLibrary of a bare name would find (program folder, system folder,
// Windows folder, current folder, PATH), as a Windows path. Nothing is loaded.
std::optional<std::string> SearchLibrary(const std::string& name);

}  // namespace winhost
