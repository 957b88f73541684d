#include "client-installer/Orsabelb.h"

TFormProgress* FormProgress = nullptr;

TFormProgress::TFormProgress() {
  SetName("FormProgress");
  SetCaption("Copie des fichiers");
  SetClientWidth(408);
  SetClientHeight(33);
  // A single border fixes the window's size: the size is set before it.
  SetBorderStyle(bsSingle);
  SetBorderIcons(TBorderIcons{});
  SetPosition(poScreenCenter);

  Panel1.SetName("Panel1");
  Panel1.SetAlign(alClient);

  ProgressBar.SetName("ProgressBar");
  ProgressBar.SetBounds(8, 8, 393, 17);
  ProgressBar.SetMin(0);
  ProgressBar.SetMax(100);
  ProgressBar.SetStep(1);
}
