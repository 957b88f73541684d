// Step 1 of the migration driver (not built yet).
#include "migration/AjustementFIB_Migration.h"

#include "rtl/SysUtils.h"

void TFormVelkarin::DeconnexionUsers() { throw Exception("Étape non construite : DeconnexionUsers"); }

void TFormVelkarin::DemandeFermeture(const std::string&, bool) {
  throw Exception("Étape non construite : DemandeFermeture");
}

