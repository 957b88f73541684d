// Step 8 of the migration driver (not built yet).
#include "migration/AjustementFIB_Migration.h"

#include "rtl/SysUtils.h"

void TFormVelkarin::AppelDunmoral() { throw Exception("Étape non construite : AppelDunmoral"); }

