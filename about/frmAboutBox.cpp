#include "about/frmAboutBox.h"

#include "about/Versioninformation.h"
#include "forms/Layouts.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox() : TForm(AboutLayout()) {
  Panel1 = Find<TPanel>("Panel1");
  ProgramIcon = Find<TImage>("ProgramIcon");
  ProductName = Find<TLabel>("ProductName");
  Version = Find<TLabel>("Version");
  Copyright = Find<TLabel>("Copyright");
  Comments = Find<TLabel>("Comments");
  OKButton = Find<TButton>("OKButton");

  // Every caption is set, also to an empty value, so the designed
  // placeholders never show.
  TVersionInformation version;
  ProductName->SetCaption(version.ProductName);
  Version->SetCaption(version.FileVersion);
  Copyright->SetCaption(version.LegalCopyright);
  Comments->SetCaption(version.Comments);
}
