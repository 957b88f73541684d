// What the migration has done to the site that later presses and restarts of the driver
// must know, whatever the lists and ticks say by then. It lies in ".\Velkarin_Etat.ini",
// beside the settings file, and outlives the program; every change is written at once,
// the whole file in one replace.
//
//  [Site]             "Poste": the station the record was made on (the machine's name).
//  [Étape 2]          "Racine": the old server's root that step 2 works on, saved before
//                     the step changes anything on the machine.
//  [Bases renommées]  "Base1", "Base2", ...: each database file that step 2 renamed to
//                     ".bkp15" (its path on this machine, as step 2 renamed it). The site
//                     is whole again only once each of them is back under its own name.
//  [Étape 4]          "Racine": the new server's root that step 4 works on, saved before
//                     it changes the server's files; empty again once the step has
//                     started the service. While it is there, the step may have stopped
//                     the service itself: a resumed step whose server does not answer
//                     starts the service at that root first. It is where to look, never
//                     proof of what is done; step 3 forgets it when it installs a server.
//
// Paths are values between double quotes, so that any path comes back letter for letter
// ("=", ";" or "[" anywhere, blanks at its ends). The file is in Windows-1252: a path that
// it cannot hold (a character that code page lacks, a line break) is refused with an
// error, before anything is written. A record of the earlier layout (each database path a
// key of [Bases renommées], no station) is read as it was written, and the next change
// writes it in this layout.
#pragma once

#include <string>
#include <vector>

namespace etat {

// The file's path, relative to the working folder.
extern const char* const kFichierEtat;

// The database files that step 2 renamed, in the order they were recorded.
std::vector<std::string> BasesRenommees();
// Records path (letter case ignored: recorded once).
void AjouteBaseRenommee(const std::string& path);
// Forgets the whole record: every database of it is back.
void OublieBasesRenommees();

// The root that step 2 works on ("" when none was saved), and its change.
std::string RacineEtape2();
void SetRacineEtape2(const std::string& root);

// The root that step 4 works on ("" when none is saved), and its change ("" forgets it).
std::string RacineEtape4();
void SetRacineEtape4(const std::string& root);

// Why the record cannot hold path letter for letter, or "" when it can.
std::string CheminRefuse(const std::string& path);

// The station the record was made on; "" for a record of the earlier layout (or none).
std::string Poste();
// Whether there is a record at all.
bool Existe();
// Moves the record aside in the working folder, under the first free name of
// ".\Velkarin_Etat_autre_site.ini", "..._2.ini", ...: never over a file, never deleted.
// The name it took; throws when it could not be moved.
std::string MetDeCote();

}  // namespace etat
