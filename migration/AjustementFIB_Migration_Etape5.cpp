// Step 5 of the migration driver (not built yet).
#include "migration/AjustementFIB_Migration.h"

#include "rtl/SysUtils.h"

void TFormVelkarin::CopieDLL() { throw Exception("Étape non construite : CopieDLL"); }

