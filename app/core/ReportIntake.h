// What the COM intake lets into the report queue. A report that could not be
// sent with the settings of this moment, or one more report in a queue that
// has grown past its cap, is refused at once with a clear error, so a faulty
// client cannot fill the disk or the memory and learns at once that its
// report was not queued; a report that is taken can be sent.
// Portable; GUI thread only, like the queue.
#pragma once

#include <cstddef>
#include <string>

class TMessageQueue;
struct PlaytesterSettings;

// The queue file stops growing at this size. Each upload tick rewrites the
// whole file when it changes the front, so the cap bounds that cost (a few
// milliseconds for 4 MiB); it still holds hundreds of the longest reports and
// tens of thousands of ordinary ones, days of play while the library is away.
inline constexpr std::size_t kQueueCapBytes = 4 * 1024 * 1024;

// Appends "POST:" + report to the queue (the queue's AddMessage), or throws
// Exception without queueing when the report's store query, as the upload
// would build it now from settings (library URL, names, address), would not
// fit one request (StoreRequestLength.h), or when the queue has reached
// kQueueCapBytes.
void QueueReport(TMessageQueue& queue, const std::string& report,
                 const PlaytesterSettings& settings);
