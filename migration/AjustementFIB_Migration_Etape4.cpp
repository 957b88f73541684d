// Step 4 of the migration driver (not built yet).
#include "migration/AjustementFIB_Migration.h"

#include "rtl/SysUtils.h"

void TFormVelkarin::UpdateConfig() { throw Exception("Étape non construite : UpdateConfig"); }

std::int32_t TFormVelkarin::CalculCpuAffinityMask() {
  throw Exception("Étape non construite : CalculCpuAffinityMask");
}

