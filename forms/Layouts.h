// The layouts of the program's four windows: what each window shows, where,
// with which captions (the form resources of the program).
#pragma once

#include "win/gui/Events.h"
#include "win/gui/Layout.h"

// Menu command ids: fixed, like resource ids, so tools and tests outside the
// process can pick a menu item by posting WM_COMMAND.
enum : WORD {
  kCommandExit = 201,
  kCommandAbout = 202,
  kCommandUnsentReportCount = 203,
  kCommandViewMessageQueue = 301,
};

const TFormLayout& ConfigLayout();
const TFormLayout& HttpTestLayout();
const TFormLayout& AboutLayout();
const TFormLayout& ViewQueueLayout();
