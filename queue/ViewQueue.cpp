#include "queue/ViewQueue.h"

#include "forms/Layouts.h"
#include "queue/core/Messagequeue.h"

TfrmViewQueue* frmViewQueue = nullptr;

namespace {

// Shown instead of entries while there is no queue to read (its file cannot
// be read). No entry can look like it: every entry starts with "POST:" or
// "PREPPED:".
const char kNoQueue[] = "(the report queue is not open)";

// Lines added per look: a few milliseconds of the list's work, so a COM call
// that arrives while a long queue is first listed waits no longer than that.
constexpr std::size_t kLinesPerLook = 250;

}  // namespace

TfrmViewQueue::TfrmViewQueue() : TForm(ViewQueueLayout()) {
  lstQueueMessages = Find<TListBox>("lstQueueMessages");
  Timer1 = FindTimer("Timer1");
  Timer1->OnTimer = [this](TObject* sender) { Timer1Timer(sender); };
}

void TfrmViewQueue::Timer1Timer(TObject* /*Sender*/) {
  if (!Visible()) return;
  CatchUp();
}

void TfrmViewQueue::CatchUp() {
  TListBoxItems& lines = lstQueueMessages->Items;
  TMessageQueue* queue = QueueProvider ? QueueProvider() : nullptr;
  if (!listed_ || queue != shownQueue_) {
    lines.Clear();
    shown_.Clear();
    shownQueue_ = queue;
    listed_ = true;
    if (queue == nullptr) lines.Add(kNoQueue);
  }
  if (queue == nullptr) return;

  const TListEdits edits = shown_.CatchUp(*queue, kLinesPerLook);
  // Drawn once after all of the look's edits: each edit of a drawn list
  // redraws it and its scroll bar.
  const bool edited = edits.removeAtTop > 0 || edits.replaceTop || !edits.addAtBottom.empty();
  if (edited) lines.BeginUpdate();
  for (std::size_t i = 0; i < edits.removeAtTop; ++i) lines.Delete(0);
  if (edits.replaceTop) {
    lines.Delete(0);
    lines.Insert(0, edits.newTop);
  }
  for (const std::string& entry : edits.addAtBottom) lines.Add(entry);
  if (edited) lines.EndUpdate();

  if (edits.more && !lookPosted_) {
    lookPosted_ = true;
    nextLook_.Post([this] {
      lookPosted_ = false;
      if (Visible()) CatchUp();
    });
  }
}
