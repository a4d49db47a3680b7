// Where the four windows meet. Each window knows only its own links (a queue
// provider, a settings source, the diagnostics window's controls); this unit
// points them at the program-wide window globals, read at every call, so a
// link finds whichever window exists at that moment, and nothing once the
// window is gone. GUI thread only.
#pragma once

class TMessageQueue;

// The diagnostics window's report queue: it exists from that window's first
// showing until it closes; nullptr otherwise (and once the window is gone).
TMessageQueue* DiagnosticsWindowQueue();

// Links frmConfig, HttpTestForm and frmViewQueue to each other and to the
// About box. Call once the windows are created.
void LinkWindows();
