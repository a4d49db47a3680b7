// How a GET to the library is addressed: the composed request URL with its
// fixed 10240-byte composition limit, and the name of the document file, in
// a folder of its own under the program's folder, that receives the answer's
// body. Pure functions on text.
#pragma once

#include <cstddef>
#include <string>

// Size of the composition buffer, NUL included: a URL of at most 10239 characters is sent.
inline constexpr size_t kRequestUrlBufferSize = 10240;

// True when url + "?" + query would not fit the composition buffer.
bool RequestUrlTooLong(const std::string& url, const std::string& query);

// The query with every byte that the HTTP layer would take for a delimiter
// of the request target as "%XX": '#' (a fragment starts there, and clients
// and servers drop the rest) and '?' (a second one makes servers refuse the
// target). Every other byte stays, so a report's own '&', '=' and "%XX"
// separate and encode its fields as before, and the library reads the query
// as it was made.
std::string EscapeQueryDelimiters(const std::string& query);

// url + "?" + EscapeQueryDelimiters(query); an empty url gives the empty URL
// (the query is not sent). The url stays as given. The composition limit
// (RequestUrlTooLong) counts the bytes before this escape and the HTTP
// client's, so the URL on the wire may be longer than 10239 bytes.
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

// The folder, inside the program's folder, that holds the document file. The
// file is named after the URL's last segment, so beside the program it could
// take the name of one of the gateway's own files (a library URL ending in
// "/Zarnic_PRJ.qfi" would overwrite the queue with the answer); in a folder
// of its own no name reaches them.
inline constexpr char kDocumentFolderName[] = "LastAnswer";

// program_folder + kDocumentFolderName + a separator: the one program_folder
// ends in, or '\\' when it is empty or ends in none.
std::string DocumentFolderIn(const std::string& program_folder);

// DocumentFilePath(DocumentFolderIn(program_folder), url).
std::string DocumentFilePathIn(const std::string& program_folder, const std::string& url);
