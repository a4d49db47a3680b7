// TAboutBox: the About window (window class "TAboutBox"), shown modally from
// the main window's Help menu. Reads the program's version block once, when
// constructed, into its four labels. GUI thread only.
#pragma once

#include "win/gui/Controls.h"
#include "win/gui/Form.h"

class TAboutBox : public TForm {
 public:
  TAboutBox();

  TPanel* Panel1;
  TImage* ProgramIcon;
  TLabel* ProductName;
  TLabel* Version;
  TLabel* Copyright;
  TLabel* Comments;
  TButton* OKButton;
};

extern TAboutBox* AboutBox;
