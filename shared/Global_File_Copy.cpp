// Folder copy and deletion of Global_File.
#include <string>

#include "rtl/Messages.h"
#include "rtl/SysUtils.h"
#include "shared/Global_File.h"
#include "shared/uApplicationLogger.h"
#include "winhost/winhost.h"

namespace {

// The folder part of a path without its trailing "\" ("" when the path has no folder).
std::string FolderOf(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/:");
  if (cut == std::string::npos) return std::string();
  if (path[cut] == ':') return path.substr(0, cut + 1);  // "C:*.*": the drive's current folder
  if (cut == 0) return path.substr(0, 1);               // "\*.*": the root
  if (path[cut - 1] == ':') return path.substr(0, cut + 1);  // "C:\*.*": keep the root "C:\"
  return path.substr(0, cut);
}

// A name in a folder. A folder without a name part keeps the name relative, and a
// root ("C:\", "\") already ends with its separator.
std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  char last = folder.back();
  if (last == '\\' || last == '/' || last == ':') return folder + name;
  return folder + "\\" + name;
}

std::string LastNamePart(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

void TGlobalFile::Copie(const std::string& source, const std::string& destination,
                        std::int32_t& count) {
  const std::vector<winhost::FindEntry> entries = winhost::FindFiles(source);
  if (!entries.empty()) {
    const std::string sourceFolder = FolderOf(source);
    const std::string destinationFolder =
        LastNamePart(destination).find('*') != std::string::npos ? FolderOf(destination) : destination;
    int folderCount = 0;
    for (const winhost::FindEntry& entry : entries) {
      if (entry.name == "." || entry.name == "..") continue;
      if (entry.directory) {
        const std::string subfolder = InFolder(destinationFolder, entry.name);
        if (!winhost::DirectoryExists(subfolder)) winhost::CreateDir(subfolder);
        Copie(InFolder(InFolder(sourceFolder, entry.name), "*.*"), InFolder(subfolder, "*.*"), count);
        folderCount = 0;
        continue;
      }
      const std::string from = InFolder(sourceFolder, entry.name);
      const std::string to = InFolder(destinationFolder, entry.name);
      if (!winhost::CopyFile(from, to, false)) {
        AppLogger()->Log("TGlobalFile.Copie(" + from + "," + to + ") a échoué.", 5, 0);
        throw Exception("Le fichier \"" + from + "\" ne peut pas être copié vers \"" + to + "\"");
      }
      ++count;
      if (++folderCount % 10 == 0) LetMessagesThrough();
    }
  }
  LetMessagesThrough();
}

std::int32_t TGlobalFile::CopieFichiers(const std::string& source, const std::string& destination) {
  std::int32_t count = 0;
  try {
    Copie(source, destination, count);
  } catch (...) {
    // The failure line of Copie in the application log is the trace of the cause.
  }
  return count;
}

bool ShellFileOperation(std::uint32_t operation, std::uint16_t flags, const std::string& source,
                        const std::string& destination) {
  // The shell would ask before deleting without these flags; no one can answer here.
  const std::uint16_t unattended = FOF_SILENT | FOF_NOCONFIRMATION;
  if (source.empty()) return false;
  if (operation == FO_DELETE && (flags & unattended) == unattended && destination.empty()) {
    return winhost::ShellDelete(source);
  }
  return false;  // no other shell operation is used by the kit
}

bool DeleteFiles(const std::string& path) {
  return ShellFileOperation(FO_DELETE, FOF_SILENT | FOF_NOCONFIRMATION, path, std::string());
}
