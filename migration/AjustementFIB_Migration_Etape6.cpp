// Step 6 of the migration driver (not built yet).
#include "migration/AjustementFIB_Migration.h"

#include "rtl/SysUtils.h"

void TFormVelkarin::BackupBD() { throw Exception("Étape non construite : BackupBD"); }

