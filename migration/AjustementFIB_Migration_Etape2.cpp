// Step 2 of the migration driver (not built yet).
#include "migration/AjustementFIB_Migration.h"

#include "rtl/SysUtils.h"

void TFormVelkarin::DesinstallationFB15() { throw Exception("Étape non construite : DesinstallationFB15"); }

