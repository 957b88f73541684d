// What the backup and restore steps share: the database path of an item, the files
// that the backup tool writes into the program folder, and its command-line paths.
#pragma once

#include <string>

#include "migration/AjustementFIB_Migration.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "winhost/winhost.h"

namespace sauvegardebd {

// The path of a database item on the server: everything after the first colon (an
// item without a colon is a path as a whole).
inline std::string CheminBase(const std::string& item) {
  const std::size_t colon = item.find(':');
  return colon == std::string::npos ? item : item.substr(colon + 1);
}

// The folder of the driver's program file, with its trailing backslash.
inline std::string RepertoireProgramme() { return ExtractFilePath(winhost::ProgramFile()); }

// A path handed to the backup tool: one argument whatever characters it holds.
inline std::string Guillemets(const std::string& path) { return "\"" + path + "\""; }

// The verbose output file of database n: program folder + prefix + n + ".txt".
inline std::string FichierSortie(const std::string& prefix, int n) {
  return RepertoireProgramme() + prefix + IntToStr(n) + ".txt";
}

// An earlier verbose output file of database n takes the name prefix + time stamp +
// ".txt". A failed rename is not reported, but the earlier file is then removed: it may
// hold the closing phrase, and only the output of this run may judge this run.
inline void ArchiveSortie(const std::string& prefix, int n) {
  const std::string sortie = FichierSortie(prefix, n);
  if (!FileExists(sortie)) return;
  if (!RenameFile(sortie, RepertoireProgramme() + prefix + FormatDateTime("yyyymmddhhnnss", Now()) + ".txt"))
    DeleteFile(sortie);
}

// Whether the tool's verbose output file holds its closing phrase (letter case
// ignored); the read error of a missing or unreadable file passes out.
inline bool SortieTerminee(const std::string& sortie, const std::string& phrase) {
  TStringList lignes;
  lignes.LoadFromFile(sortie);
  return TFormVelkarin::HasPhrase(lignes.Text(), phrase);
}

}  // namespace sauvegardebd
