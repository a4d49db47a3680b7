// How a GET to the library is addressed: the composed request URL with its
// fixed 10240-byte composition limit, and the name of the document file, in
// the program's folder, that receives the answer's body. Pure functions on text.
#pragma once

#include <cstddef>
#include <string>

// Size of the composition buffer, NUL included: a URL of at most 10239 characters is sent.
inline constexpr size_t kRequestUrlBufferSize = 10240;

// True when url + "?" + query would not fit the composition buffer.
bool RequestUrlTooLong(const std::string& url, const std::string& query);

// url + "?" + query; an empty url gives the empty URL (the query is not sent).
// Nothing is encoded here.
std::string ComposeRequestUrl(const std::string& url, const std::string& query);

// The last segment of the URL's path, from the part before the first '?'
// (a trailing '/' ignored), or "document.htm" when the path is empty or "/",
// or when the segment could name anything but a plain file in the folder it
// is put in: a path separator, a drive colon, the Windows-reserved characters,
// a control byte, "." and "..", a trailing dot or space, or a device name
// (nul, con, prn, aux, com0-com9, lpt0-lpt9, conin$, conout$; any case, with
// or without an extension).
std::string DocumentNameFromUrl(const std::string& url);

// folder (ending in its separator, or empty) + DocumentNameFromUrl(url).
std::string DocumentFilePath(const std::string& folder, const std::string& url);
