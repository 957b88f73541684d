// What the backup and restore steps share: the database path of an item, the files
// that the backup tool writes into the program folder, and its command line.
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

// The verbose output file of database n: program folder + prefix + n + ".txt".
inline std::string FichierSortie(const std::string& prefix, int n) {
  return RepertoireProgramme() + prefix + IntToStr(n) + ".txt";
}

// An earlier verbose output file of database n takes the name prefix + time stamp +
// ".txt", or, when that name is taken (two databases archived in the same second), the
// first free name of the same form in the following minute; it never replaces a file
// and is never deleted. The gbak tool will not write into an existing verbose file, so
// while an earlier one stands this run cannot be judged: the result is then the error
// line that names it, else "".
std::string ArchiveSortie(const std::string& prefix, int n);

// Whether the tool's verbose output file holds its closing phrase (letter case
// ignored); the read error of a missing or unreadable file passes out.
inline bool SortieTerminee(const std::string& sortie, const std::string& phrase) {
  TStringList lignes;
  lignes.LoadFromFile(sortie);
  return TFormVelkarin::HasPhrase(lignes.Text(), phrase);
}

// When an error line is given, the database's backup or restore cannot go on: the line
// is logged as an error and the step fails with the failure text.
void EchecSi(TFormVelkarin& form, const std::string& ligne, const std::string& echec);

// The backup tool's command line for the command interpreter ("cmd /c"), built value by
// value so that each value reaches the tool as exactly one argument. Inside double
// quotes the interpreter still expands "%NAME%", ends the command at a line break and
// takes a double quote as the end of the quoted text; a value holding one of these
// (or any other control character) cannot be passed safely and is refused: Refus()
// then holds the error line that says which character of which value, and the tool
// must not be run.
class LigneGbak {
 public:
  // Words of the tool's own, put as they are ("-b", "-user sysdba -pas").
  LigneGbak& Mots(const std::string& words);
  // A path, always between double quotes; label names it in the error line.
  LigneGbak& Chemin(const std::string& label, const std::string& path);
  // The site password: between double quotes when it holds a blank or a character that
  // the interpreter acts on outside quotes; the error line never shows it.
  LigneGbak& MotDePasse(const std::string& password);
  // The folder the tool runs in: not on the line, but handed to the interpreter with it.
  LigneGbak& Dossier(const std::string& folder);

  const std::string& Texte() const { return texte_; }
  const std::string& Refus() const { return refus_; }

 private:
  void Ajoute(const std::string& argument);
  std::string texte_;
  std::string refus_;  // the first refusal only
};

}  // namespace sauvegardebd
