// Start-up of Dunmoral: the window, its message loop, exit code 0 in every case.
#include <string>
#include <vector>

#include "grant/Dunmorala.h"

int main(int argc, char** argv) {
  Application->Initialize();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  FormGrantRoleToUser = Application->CreateForm<TFormGrantRoleToUser>(arguments);
  Application->Run();
  Application->DestroyForms();
  return 0;
}
