#include "client-installer/Orsabel.h"

#include <iostream>

#include "client-installer/Orsabela.h"
#include "client-installer/Orsabelb.h"
#include "shared/Global_Utils.h"
#include "vcl/Forms.h"

namespace {

// The module values and windows of one run; a run in-process starts from nothing.
void ResetRun(const std::vector<std::string>& args) {
  SetProgramArguments(args);
  SetFirstParameter(args.empty() ? std::string() : args.front());
  BaseFolder.clear();
  SystemFolder.clear();
  IsFirebird25 = false;
  FirebirdFolderName.clear();
  Application->ResetTerminated();
  Application->SetExitCode(kExitNormal);
}

void EndRun() {
  Application->DestroyForms();
  FormMain = nullptr;
  FormProgress = nullptr;
}

}  // namespace

int RunOrsabel(const std::vector<std::string>& args) {
  ResetRun(args);
  int code = kExitNormal;
  try {
    Application->SetTitle("Gestion Firebird");
    Application->Initialize();
    InitClientPaths();
    if (FirstParameter().empty() || ClientInstallRequired()) {
      FormMain = Application->CreateForm<TFormMain>();
      if (!Application->Terminated()) {
        FormProgress = Application->CreateForm<TFormProgress>();
        Application->Run();
      }
    }
    code = Application->ExitCode();
  } catch (const EProgramExit& exit) {
    code = exit.Code();
  } catch (const std::exception& error) {
    // Nothing of the start-up expects this error (an unreadable bypass list, a failing
    // log configuration): it ends the run, shown to the operator when there is one.
    if (IsInteractiveRun())
      Application->ShowException(error);
    else
      std::cerr << error.what() << '\n';
    code = kExitUnexpectedError;
  }
  EndRun();
  return code;
}
