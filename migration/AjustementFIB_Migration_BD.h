// What the backup and restore steps share: the files that the backup tool writes into
// the program folder, and its command line.
#pragma once

#include <optional>
#include <string>

#include "migration/AjustementFIB_Migration.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "winhost/winhost.h"

namespace sauvegardebd {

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

// The backup file of database n: the backup folder + "\Database" + n + ".fbk".
inline std::string FichierSauvegarde(const TFormVelkarin& form, int n) {
  return form.BackupFolder() + "\\Database" + IntToStr(n) + ".fbk";
}

// How the tool's run ended, judged from its exit code and its verbose output file: done
// only when the code is 0, one of the tool's own lines is the closing phrase (letter case
// ignored; a path that holds the phrase does not count) and no line of the tool says
// that the database is not online. The result is "" when done, else the error line that
// says why. The read error of a missing or unreadable file passes out when the code
// alone does not tell already.
std::string EchecGbak(const std::string& sortie, const std::string& phrase, int exitCode);
// The tool's own error lines ("ERROR:Backup incomplete"), from its console output and
// its verbose output file, each once and in order, quoted and joined by " / "; "" when
// it wrote none.
std::string ErreursDeGbak(const std::string& console, const std::string& sortie);

// The record of a backup file, beside it: the backup file's name with ".origine" for
// ".fbk". Step 6 deletes it before the tool runs and writes it once the backup is done:
// the database the backup was made from, and the digest of what its source file (the
// ".bkp15") held once the tool had ended (winhost::DatabasePageDigest: every page but the
// server's bookkeeping of transactions). Step 7 restores a backup file only into that
// database and only while its source still holds the same; before the restored file
// takes the database's name, step 7 adds that file's identity, by which a resumed step 7
// knows it.
std::string FichierOrigine(const std::string& fbk);
struct Origine {
  std::string base;          // the database path; "" when there is no record
  std::string empreinte;     // the source's digest; "" in an older record
  std::string restauration;  // IdentiteFichier of the restored file, or ""
};
Origine LitOrigine(const std::string& fbk);
// The database path recorded for a backup file; "" when there is no record.
inline std::string OrigineDe(const std::string& fbk) { return LitOrigine(fbk).base; }
// Records path as the database of the backup file, with the digest of its source file;
// "" once written, else the error line that says why it could not be.
std::string NoteOrigine(const std::string& fbk, const std::string& path, const std::string& empreinte);
// Adds the identity of the restored file to the backup file's record; "" once written,
// else the error line that says why it could not be.
std::string NoteRestauration(const std::string& fbk, const winhost::FileInformation& restored);
// A file as the record names it on the machine: its volume, its index there and its
// creation time, which a later file under the same name (a copy, even with the same
// index used again) does not share.
std::string IdentiteFichier(const winhost::FileInformation& info);
// Whether two database paths name the same file on the machine, whatever their spelling
// (letter case, "/" or doubled "\", "." and ".." components, a link on the way).
bool MemeBase(const std::string& a, const std::string& b);

// For the life of the object, the site's administrator user and password are in the
// program's environment (ISC_USER, ISC_PASSWORD), where the backup tool started meanwhile
// reads them: the password is then on no command line. The earlier values come back after.
class IdentiteGbak {
 public:
  explicit IdentiteGbak(const std::string& password);
  ~IdentiteGbak();
  IdentiteGbak(const IdentiteGbak&) = delete;
  IdentiteGbak& operator=(const IdentiteGbak&) = delete;

 private:
  std::optional<std::string> user_, password_;
};

// When an error line is given, the database's backup or restore cannot go on: the line
// is logged as an error and the step fails with the failure text.
void EchecSi(TFormVelkarin& form, const std::string& ligne, const std::string& echec);

// The backup tool's command line for the command interpreter ("cmd /c"), built value by
// value so that each value reaches the tool as exactly one argument. Inside double
// quotes the interpreter still expands "%NAME%", ends the command at a line break and
// takes a double quote as the end of the quoted text; a value holding one of these
// (or any other control character) cannot be passed safely and is refused: Refus()
// then holds the error line that says which character of which value, and the tool
// must not be run. The password never goes on the line (IdentiteGbak).
class LigneGbak {
 public:
  // Words of the tool's own, put as they are ("-b", "-V -Y").
  LigneGbak& Mots(const std::string& words);
  // A path, always between double quotes; label names it in the error line.
  LigneGbak& Chemin(const std::string& label, const std::string& path);
  // The folder the tool runs in: not on the line, but handed to the interpreter with it.
  LigneGbak& Dossier(const std::string& folder);

  const std::string& Texte() const { return texte_; }
  const std::string& Refus() const { return refus_; }

 private:
  void Ajoute(const std::string& argument);
  std::string texte_;
  std::string refus_;  // the first refusal only
};

// The command lines of steps 6 and 7 for database n with the server's root folder.
LigneGbak LigneBackup(const TFormVelkarin& form, int n, const std::string& root);
LigneGbak LigneRestore(const TFormVelkarin& form, int n, const std::string& root, std::int32_t pageSize,
                       std::int32_t buffers);

// Before a run that will do step 6 or 7 (backup, restore) does anything: a backup
// folder that is the working folder (the same folder on the machine) fails the run;
// every value that these steps will hand to the tool for each ticked database is
// checked; each refusal is logged as an error line and the run fails, or nothing happens.
void VerifieValeursGbak(TFormVelkarin& form, bool backup, bool restore);

// Runs the tool's command line in root + "bin" with the site's identity in its
// environment (IdentiteGbak), then judges the run by EchecGbak from its verbose file.
std::string LanceGbak(TFormVelkarin& form, const LigneGbak& gbak, const std::string& root,
                      const std::string& sortie, const std::string& phrase);

}  // namespace sauvegardebd
