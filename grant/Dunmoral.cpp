// Start-up of Dunmoral: the window, its message loop, then the window's exit code: 0,
// except after an unattended ("AUTO") run that did not go through. An error that
// leaves the start-up is shown in the standard error box, as the window's own errors
// are, and counts as such a run in automatic mode.
#include <exception>
#include <string>
#include <vector>

#include "grant/Dunmorala.h"

int main(int argc, char** argv) {
  Application->Initialize();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  int exitCode = !arguments.empty() && arguments[0] == "AUTO" ? 1 : 0;
  try {
    FormGrantRoleToUser = Application->CreateForm<TFormGrantRoleToUser>(arguments);
    Application->Run();
    if (FormGrantRoleToUser != nullptr) exitCode = FormGrantRoleToUser->ExitCode();
  } catch (...) {
    Application->HandleException(std::current_exception());
  }
  Application->DestroyForms();
  return exitCode;
}
