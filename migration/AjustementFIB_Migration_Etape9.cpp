// Step 9 of the migration driver: the client library that the server machine loads by
// name is brought up to the kit's version through the client installer, then the
// operator confirms that the site's services were restarted by hand.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "migration/AjustementFIB_Migration.h"
#include "rtl/SysUtils.h"
#include "shared/FileInfo.h"
#include "shared/Global_File.h"
#include "shared/uApplicationLogger.h"
#include "vcl/Dialogs.h"
#include "winhost/winhost.h"

namespace {

const char kLibraryName[] = "fbclient.dll";
const char kKitLibrary[] = ".\\WinUtil\\firebird\\fbclient.dll";
const char kInstallFailed[] =
    "Librairie fbclient n'a pas pu être installée.  Il faudra manuellement placer fbclient.dll "
    "dans SysWOW64 ou System32";

std::string ErrorClassName(const std::exception& error) {
  if (const auto* e = dynamic_cast<const Exception*>(&error)) return e->ClassName();
  if (dynamic_cast<const winhost::WinError*>(&error) != nullptr) return "EOSError";
  return "Exception";
}

// Whether the library lies directly in one of the system's own library folders
// (System32, or SysWOW64 where 32-bit programs find theirs), the same folder on the
// machine, whatever the path's spelling; a folder that merely has "system" in its name
// (D:\SystemTools\Kit) is not one.
bool InSystemFolder(const std::string& path) {
  if (path.empty()) return false;
  const std::string folder = ExtractFileDir(path);
  for (const std::string& system : {winhost::SystemDir(), winhost::WindowsDir() + "\\SysWOW64"})
    if (winhost::DirectoryExists(system) && winhost::SameFile(folder, system)) return true;
  return false;
}

// Recent enough: the pair (MS, LS) at least the kit's, MS first.
bool AtLeast(std::uint32_t ms, std::uint32_t ls, std::uint32_t kitMs, std::uint32_t kitLs) {
  return ms > kitMs || (ms == kitMs && ls >= kitLs);
}

}  // namespace

bool TFormVelkarin::VersionFBClientOK(std::string* ModulePath) {
  bool result = false;
  Journal("Avant Loadlibrary(fbclient.dll)", 250);
  try {
    // The file a load by the bare name finds; nothing is loaded on this host, so there
    // is nothing to unload either.
    const std::optional<std::string> found = winhost::SearchLibrary(kLibraryName);
    if (!found) {
      AjouteLog("fbclient.dll inexistant localement", true);
      return result;
    }
    Journal("Avant getmodulefilename(fbclient.dll)", 250);
    const std::string path = *found;
    if (ModulePath != nullptr) *ModulePath = path;
    Journal("ModuleFileName(fbclient.dll)=" + path, 250);

    std::uint32_t ms = 0, ls = 0;
    if (!GetFileVersion(path, ms, ls)) {
      AjouteLog("GetFileVersion(..\\util\\firebird\\fbclient.dll) ne marche pas", true);
      return result;
    }
    std::uint32_t kitMs = 0, kitLs = 0;
    if (!GetFileVersion(kKitLibrary, kitMs, kitLs)) return result;

    const std::string version = FormatFileVersion(ms, ls, false);
    if (AtLeast(ms, ls, kitMs, kitLs)) {
      result = true;
      AjouteLog("Version OK (" + version + ")", false);
    } else {
      AjouteLog(">> Version client inférieure (" + version + "<" + FormatFileVersion(kitMs, kitLs, false) +
                    ")",
                true);
    }
  } catch (const std::exception& error) {
    Journal("LoadLibrary(fbclient.dll) a échoué : " + ErrorClassName(error) + ":" + error.what(), 50);
  }
  return result;
}

void TFormVelkarin::RepartirServices() {
  std::string firstFolder;
  for (int i = 0; i < FolderCount(); ++i) {
    if (FolderChecked(i)) {
      firstFolder = FolderItem(i);
      break;
    }
  }

  std::string modulePath;
  if (VersionFBClientOK(&modulePath)) {
    AjouteLog("fbclient.dll était déjà à jour (" + modulePath + ")", false);
  } else {
    if (InSystemFolder(modulePath)) {
      AjouteLog("fbclient.dll est déjà dans le répertoire système mais pas de la bonne version", false);
      if (!winhost::MoveFile(modulePath, modulePath + ".del"))
        throw Exception("Le fichier fbclient.dll dans \"" + modulePath +
                        "\" n'a pas pu être renommé.  Il ne sert à rien d'exécuter Orsabel");
      AjouteLog(modulePath + " a été renommé à *.del", false);
    }
    AjouteLog("Appel de Orsabel pour installer les librairies client (system32)", false);
    const std::uint32_t exitCode = RunProgram(firstFolder + "\\util\\Orsabel.exe", "Client", SW_SHOWNORMAL, true);
    if (exitCode != 0 || !VersionFBClientOK(nullptr)) throw Exception(kInstallFailed);
  }

  AjouteLog(">>> Redémarrage (manuel) des services", false);
  if (!AskYesNo("Avez-vous reconfiguré le path du gbak dans Ferrosk et redémarré tous les services ?"))
    throw Exception("Interruption ... utilisateur n'a pas redémarré tous les services");
}

void TFormVelkarin::bVerifierDLLClick() {
  const bool ok = VersionFBClientOK(nullptr);
  AjouteLog(std::string("Version_FBClient_OK=") + (ok ? "True" : "False"), false);
}
