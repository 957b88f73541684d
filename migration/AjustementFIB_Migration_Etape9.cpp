// Step 9 of the migration driver (not built yet).
#include "migration/AjustementFIB_Migration.h"

#include "rtl/SysUtils.h"

void TFormVelkarin::RepartirServices() { throw Exception("Étape non construite : RepartirServices"); }

bool TFormVelkarin::VersionFBClientOK(std::string*) {
  throw Exception("Étape non construite : VersionFBClientOK");
}

void TFormVelkarin::bVerifierDLLClick() { throw Exception("Étape non construite : bVerifierDLLClick"); }

