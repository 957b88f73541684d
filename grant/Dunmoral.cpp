// Start-up of Dunmoral: the window, its message loop, exit code 0 in every case. An
// error that leaves the start-up is shown in the standard error box, as the window's
// own errors are, and the program still ends with 0.
#include <exception>
#include <string>
#include <vector>

#include "grant/Dunmorala.h"

int main(int argc, char** argv) {
  Application->Initialize();
  try {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    FormGrantRoleToUser = Application->CreateForm<TFormGrantRoleToUser>(arguments);
    Application->Run();
  } catch (...) {
    Application->HandleException(std::current_exception());
  }
  Application->DestroyForms();
  return 0;
}
