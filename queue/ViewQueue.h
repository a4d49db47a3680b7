// TfrmViewQueue: the queue viewer (window class "TfrmViewQueue"). Lists every
// entry of the report queue, front first, brought up to date once a second
// while the window is visible. It only reads the queue, and never the whole
// of it at once: each look copies what changed since the last one under the
// queue's lock (TShownEntries) and edits just those lines, outside the lock,
// so a long queue costs the GUI thread (which takes the COM calls) next to
// nothing per second. A long queue first shown is listed a chunk per look,
// the looks following each other between the thread's other messages. GUI
// thread only.
#pragma once

#include <functional>

#include "queue/core/ShownEntries.h"
#include "win/gui/Controls.h"
#include "win/gui/Form.h"
#include "win/gui/PostedCalls.h"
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

 private:
  // One look at the queue and the list's edits; asks for the next look at
  // once while the list is behind.
  void CatchUp();

  TShownEntries shown_;
  bool listed_ = false;                  // the list shows shownQueue_ (or the no-queue line)
  const TMessageQueue* shownQueue_ = nullptr;
  TPostedCalls nextLook_;
  bool lookPosted_ = false;
};

extern TfrmViewQueue* frmViewQueue;
