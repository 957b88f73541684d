// Step 7 of the migration driver (not built yet).
#include "migration/AjustementFIB_Migration.h"

#include "rtl/SysUtils.h"

void TFormVelkarin::RestoreBD() { throw Exception("Étape non construite : RestoreBD"); }

