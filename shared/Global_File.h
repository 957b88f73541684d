// The shared file routines: absolute paths and file-name masks, folder copy and
// deletion, the process launcher and the command-line runner.
#pragma once

#include <cstdint>
#include <string>

class TStrings;
namespace winhost {
class FileLock;
}

class TGlobalFile {
 public:
  // Creating a second instance is not possible: use GlobalFile().
  ~TGlobalFile();

  std::string GetAbsoluteFileName(const std::string& fileName, const std::string& baseFolder);
  std::string ExpandFileMask(const std::string& mask, bool& dateInMask);
  std::string ExpandFileMask(const std::string& mask);

  static void Copie(const std::string& source, const std::string& destination, std::int32_t& count);
  static std::int32_t CopieFichiers(const std::string& source, const std::string& destination);

 private:
  TGlobalFile() = default;
  friend TGlobalFile& GlobalFile();
};

// The single instance, created on first use and freed at program end.
TGlobalFile& GlobalFile();
// Frees the single instance now (tests); the next GlobalFile() makes a new one.
void FreeGlobalFile();

// Shell file operations (SHFileOperation).
constexpr std::uint32_t FO_DELETE = 3;
constexpr std::uint16_t FOF_SILENT = 4;
constexpr std::uint16_t FOF_NOCONFIRMATION = 16;
bool ShellFileOperation(std::uint32_t operation, std::uint16_t flags, const std::string& source,
                        const std::string& destination);
bool DeleteFiles(const std::string& path);

// Process launcher and command-line runner.
constexpr std::uint16_t SW_HIDE = 0;
constexpr std::uint16_t SW_SHOWNORMAL = 1;
// The exit code when waiting, else 0. A wait that fails gives 0xFFFFFFFF, never 0.
std::uint32_t RunProgram(const std::string& program, const std::string& parameters,
                         std::uint16_t showWindow, bool wait);
// Returns at the end of the command's output. With exitCode, it then waits for the command
// and gives its exit code (-1 when none can be had: the interpreter did not start, or the
// wait failed). A command that goes on after its output has ended is reaped when it ends.
// With heldLock, the command inherits that hold and keeps it until it ends, even when the
// caller ends first.
std::string RunCmdLine(const std::string& command, const std::string& workingFolder,
                       TStrings* lines, int* exitCode = nullptr, const winhost::FileLock* heldLock = nullptr);
