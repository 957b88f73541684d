// What the migration has done to the site that later presses and restarts of the driver
// must know, whatever the lists and ticks say by then. It lies in ".\Velkarin_Etat.ini",
// beside the settings file, and outlives the program; every change is written at once,
// the whole file in one replace.
//
//  [Bases renommées]  one key per database file that step 2 renamed to ".bkp15" (its path
//                     on this machine, as step 2 renamed it), value "1". The site is whole
//                     again only once each of them is back under its own name.
//  [Étape 2]          "Racine": the old server's root that step 2 works on, saved before
//                     the step changes anything on the machine.
//  [Étape 4]          "Racine": the new server's root that step 4 works on, saved before
//                     it changes the server's files; empty again once the step has
//                     started the service. While it is there, the step may have stopped
//                     the service itself: a resumed step does not ask the server.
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

}  // namespace etat
