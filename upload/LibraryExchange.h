// TLibraryExchange: the HTTP exchange with the central report library. It
// owns the HTTP client HttpCli1 and runs the one GET operation, plus the
// manual POST and HEAD of the diagnostics window. A request runs on the
// calling thread: the report service's upload worker (Get, from the tick),
// or the worker that RunRequest hands the GUI's requests to (HttpGet, Post,
// Head). Every step is recorded for a traffic view (the diagnostics window):
// the request's fields, then, from the client's answer once the request has
// ended, the lines sent, the document, the status and headers, in the order
// they happened. A record is a call on View handed to Show, which runs it
// where the view lives (the GUI thread); the view only shows. Without a view
// the exchange works the same and shows nothing. The body is kept in memory
// and read from there; the document file is written as a record of the last
// answer. One request at a time (a second one fails as the client's
// refusal); Abort from any thread.
#pragma once

#include <functional>
#include <string>

#include "win/net/HttpClient.h"

// Where the traffic is shown. Every call only displays.
class HttpTrafficView {
 public:
  virtual ~HttpTrafficView() = default;
  // The arguments of the GET now starting, in the request fields.
  virtual void ShowGetArguments(const std::string& url, const std::string& proxy_host,
                                const std::string& proxy_port, const std::string& query,
                                const std::string& modified_since) = 0;
  virtual void ShowUrlSent(const std::string& url) = 0;
  // Clears both the traffic lines and the document.
  virtual void ClearTraffic() = 0;
  virtual void AddTrafficLine(const std::string& line) = 0;
  virtual void ShowDocument(const std::string& text) = 0;
  // Get, Post and Head enabled when enable is true, Abort when it is false.
  virtual void EnableRequestButtons(bool enable) = 0;
};

// The folder of the running program file, with its trailing separator.
std::string ProgramFolder();

class TLibraryExchange {
 public:
  // How a GET ended: the status (a failure is 400 or above) and the body's
  // lines joined without breaks (empty on a failure).
  struct TAnswerText {
    int status = 0;
    std::string response;
  };
  using TAnswer = std::function<void(const TAnswerText& answer)>;
  using TCall = std::function<void()>;

  TLibraryExchange() = default;
  TLibraryExchange(const TLibraryExchange&) = delete;
  TLibraryExchange& operator=(const TLibraryExchange&) = delete;

  // A GET of url + "?" + query (an empty url sends the empty URL) on the
  // calling thread; returns when it has ended, also when it failed or was
  // aborted (status 400 or above, empty response). Throws Exception
  // "Appended string to send is too long." when url and query together need
  // 10240 bytes or more, and for an invalid modified-since text; nothing is
  // recorded then.
  TAnswerText Get(const std::string& url, const std::string& proxy_host,
                  const std::string& proxy_port, const std::string& query,
                  const std::string& modified_since);
  // The GUI's requests: checked here (the same errors as Get, thrown to the
  // caller), then run through RunRequest; answer runs through Show.
  void HttpGet(const char* url, const char* proxy_host, const char* proxy_port, const char* query,
               const char* modified_since, TAnswer answer);
  // The manual requests: a POST of data to url, a HEAD of url.
  void Post(const std::string& url, const std::string& data, const std::string& proxy_host,
            const std::string& proxy_port);
  void Head(const std::string& url, const std::string& proxy_host, const std::string& proxy_port,
            const std::string& modified_since);
  // Ends the running request at once; any thread.
  void Abort() { HttpCli1.Abort(); }
  bool Busy() const { return HttpCli1.Busy(); }

  // Where a GUI request runs, and where a record runs (the view's thread).
  // Unset: at once, on the calling thread.
  std::function<void(TCall)> RunRequest;
  std::function<void(TCall)> Show;

  THttpClient HttpCli1;
  HttpTrafficView* View = nullptr;  // not owned; read where records run
  // Where the document file is written, with its trailing separator: the
  // program's own folder, beside the queue and settings files (the current
  // directory of a program started by COM is often a system folder).
  std::string DocumentFolder = ProgramFolder();

 private:
  enum class Method { kGet, kPost, kHead };
  void Prepare(const std::string& url, const std::string& proxy_host,
               const std::string& proxy_port);
  // Runs the request; the GET's answer, or for POST and HEAD the empty one.
  TAnswerText Run(Method method);
  // Buttons back on, then the three lines of a failed request.
  void LogFailure(Method method, int status, const std::string& reason);
  void Record(TCall record);
  void Line(const std::string& line);
  void EnableRequestButtons(bool enable);
  // Records the body's start and writes the document file, a record of the
  // last answer (the answer itself is read from memory).
  void KeepDocument(const THttpResponse& answer);
  // Shows the document and gives its lines joined without breaks.
  std::string LoadDocument(const std::string& body);
  void Request(TCall request);

  // The document of the running request: its name and full path.
  std::string document_name_;
  std::string document_path_;
};

// Reads a modified-since text with the user's locale (as the date-time
// conversion of the framework does) and gives it as an HTTP-date. Throws
// Exception "'<text>' is not a valid date and time" otherwise.
std::string HttpDateFromLocalText(const std::string& text);
