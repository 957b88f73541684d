// Progress window of the client installer, shown while the files are copied.
#pragma once

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

class TFormProgress : public TForm {
 public:
  TFormProgress();

  TPanel Panel1{this};
  TProgressBar ProgressBar{&Panel1};
};

extern TFormProgress* FormProgress;
