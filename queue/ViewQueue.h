// TfrmViewQueue: the queue viewer (window class "TfrmViewQueue"). Lists every
// entry of the report queue, front first, rebuilt once a second while the
// window is visible. It only reads the queue, through a copy taken under the
// queue's lock (the upload worker changes the front meanwhile). GUI thread
// only.
#pragma once

#include <functional>

#include "win/gui/Controls.h"
#include "win/gui/Form.h"
#include "win/gui/Timer.h"

class TMessageQueue;

class TfrmViewQueue : public TForm {
 public:
  TfrmViewQueue();

  TListBox* lstQueueMessages;
  TTimer* Timer1;

  void Timer1Timer(TObject* Sender);

  // The report queue at the moment of asking, or nullptr while its file
  // cannot be read; the entry point links it to the report service's queue.
  std::function<TMessageQueue*()> QueueProvider;
};

extern TfrmViewQueue* frmViewQueue;
