// Step 3 of the migration driver (not built yet).
#include "migration/AjustementFIB_Migration.h"

#include "rtl/SysUtils.h"

void TFormVelkarin::InstallationFB25() { throw Exception("Étape non construite : InstallationFB25"); }

