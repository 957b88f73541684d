// Velkarin: the migration driver's start-up. No argument is read and no title is set.
#include "migration/AjustementFIB_Migration.h"
#include "vcl/Forms.h"

int main() {
  Application->Initialize();
  FormVelkarin = Application->CreateForm<TFormVelkarin>();
  Application->Run();
  const int code = Application->ExitCode();
  Application->DestroyForms();
  return code;
}
