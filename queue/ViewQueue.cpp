#include "queue/ViewQueue.h"

#include "forms/Layouts.h"
#include "queue/core/Messagequeue.h"

TfrmViewQueue* frmViewQueue = nullptr;

namespace {

// Shown instead of entries while there is no queue to read (its file cannot
// be read). No entry can look like it: every entry starts with "POST:" or
// "PREPPED:".
const char kNoQueue[] = "(the report queue is not open)";

}  // namespace

TfrmViewQueue::TfrmViewQueue() : TForm(ViewQueueLayout()) {
  lstQueueMessages = Find<TListBox>("lstQueueMessages");
  Timer1 = FindTimer("Timer1");
  Timer1->OnTimer = [this](TObject* sender) { Timer1Timer(sender); };
}

void TfrmViewQueue::Timer1Timer(TObject* /*Sender*/) {
  if (!Visible()) return;
  lstQueueMessages->Items.Clear();
  TMessageQueue* queue = QueueProvider ? QueueProvider() : nullptr;
  if (queue == nullptr) {
    lstQueueMessages->Items.Add(kNoQueue);
    return;
  }
  for (const std::string& entry : queue->Messages()) lstQueueMessages->Items.Add(entry);
}
