#include "upload/LibraryExchange.h"

#include <windows.h>
// (windows.h first)
#include <oleauto.h>
#include <winhttp.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DataPaths.h"
#include "core/Exception.h"
#include "upload/core/DocumentFolder.h"
#include "upload/core/RequestUrl.h"
#include "win/system/AnsiText.h"
#include "win/system/Handles.h"
#include "win/system/ProgramFile.h"
#include "win/system/SystemError.h"
#include "win/system/Utf8Text.h"

namespace {

// The body of the answer, kept in memory as it arrives and written into the
// document file while the file can be written. A file that cannot be created
// or written does not end the exchange: the memory copy stands in for it.
class DocumentFile : public THttpReceiveStream {
 public:
  DocumentFile(const std::string& path, std::string& body, bool& in_file)
      : body_(body),
        in_file_(in_file),
        file_(CreateFileW(Utf16(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)),
        create_error_(file_ ? 0 : GetLastError()) {
    in_file_ = static_cast<bool>(file_);
  }
  // Why the file could not be created (0 when it was).
  DWORD CreateError() const { return create_error_; }
  void Write(const char* data, size_t size) override {
    body_.append(data, size);
    if (!in_file_) return;
    DWORD written = 0;
    if (!WriteFile(file_.get(), data, static_cast<DWORD>(size), &written, nullptr) ||
        written != size) {
      in_file_ = false;
    }
  }

 private:
  std::string& body_;
  bool& in_file_;
  ScopedFileHandle file_;
  DWORD create_error_;
};

std::string ReadDocumentFile(const std::string& name) {
  ScopedFileHandle file(CreateFileW(Utf16(name).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file)
    throw Exception("Cannot open file \"" + name + "\". " + SystemErrorText(GetLastError()));
  std::string bytes;
  char chunk[65536];
  DWORD read = 0;
  while (ReadFile(file.get(), chunk, sizeof(chunk), &read, nullptr) && read > 0) {
    bytes.append(chunk, read);
  }
  return bytes;
}

// The lines of a text file as a memo loads them: broken at CR LF, lone CR or
// lone LF, a break at the very end adding no line.
std::vector<std::string> SplitDocumentLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::string HttpDateFromLocalText(const std::string& text) {
  std::wstring wide = Wide(text);
  DATE date = 0;
  SYSTEMTIME time = {};
  wchar_t http_date[WINHTTP_TIME_FORMAT_BUFSIZE / sizeof(wchar_t)] = L"";
  if (FAILED(VarDateFromStr(&wide[0], LOCALE_USER_DEFAULT, 0, &date)) ||
      !VariantTimeToSystemTime(date, &time) || !WinHttpTimeFromSystemTime(&time, http_date)) {
    throw Exception("'" + text + "' is not a valid date and time");
  }
  std::string narrow;
  for (const wchar_t* p = http_date; *p != L'\0'; ++p) narrow += static_cast<char>(*p);
  return narrow;
}

namespace {}  // namespace

std::string ProgramFolder() { return FolderOf(ProgramFilePath()); }

TLibraryExchange::TLibraryExchange() {
  HttpCli1.OnCommand = [this](const std::string& line) { HttpCli1Command(line); };
  HttpCli1.OnDocBegin = [this] { HttpCli1DocBegin(); };
  HttpCli1.OnDocEnd = [this] { HttpCli1DocEnd(); };
  HttpCli1.OnRequestDone = [this](THttpRequest, unsigned error) { HttpCli1RequestDone(error); };
}

void TLibraryExchange::HttpGet(const char* url, const char* proxy_host, const char* proxy_port,
                               const char* query, const char* modified_since, TAnswer answer) {
  if (RequestUrlTooLong(url, query)) throw Exception("Appended string to send is too long.");
  if (View != nullptr) {
    View->ShowGetArguments(url, proxy_host, proxy_port, query, modified_since);
  }
  const std::string composed = ComposeRequestUrl(url, query);
  Prepare(composed, proxy_host, proxy_port);
  if (View != nullptr) View->ShowUrlSent(composed);
  HttpCli1.ModifiedSince = *modified_since != '\0' ? HttpDateFromLocalText(modified_since) : "";
  Start(Method::kGet, std::move(answer));
}

void TLibraryExchange::Post(const std::string& url, const std::string& data,
                            const std::string& proxy_host, const std::string& proxy_port) {
  Prepare(url, proxy_host, proxy_port);
  HttpCli1.SendData = data;
  HttpCli1.ModifiedSince.clear();
  Start(Method::kPost, nullptr);
}

void TLibraryExchange::Head(const std::string& url, const std::string& proxy_host,
                            const std::string& proxy_port, const std::string& modified_since) {
  Prepare(url, proxy_host, proxy_port);
  HttpCli1.ModifiedSince = modified_since.empty() ? "" : HttpDateFromLocalText(modified_since);
  Start(Method::kHead, nullptr);
}

void TLibraryExchange::Prepare(const std::string& url, const std::string& proxy_host,
                               const std::string& proxy_port) {
  if (View != nullptr) {
    View->ClearTraffic();
    View->EnableRequestButtons(false);
  }
  HttpCli1.URL = url;
  HttpCli1.Proxy = proxy_host;
  HttpCli1.ProxyPort = proxy_port;
  HttpCli1.RcvdStream.reset();
  document_name_ = DocumentNameFromUrl(url);
  // The URL is ANSI text; its last segment becomes part of a path (UTF-8).
  document_path_ = PrepareDocumentFilePath(DocumentFolder, Utf8(Wide(url)));
  document_started_ = false;
  document_body_.clear();
  document_in_file_ = false;
}

void TLibraryExchange::Start(Method method, TAnswer answer) {
  auto finished = [this, method, answer] { Finished(method, answer); };
  try {
    switch (method) {
      case Method::kGet:
        HttpCli1.Get(finished);
        break;
      case Method::kPost:
        HttpCli1.Post(finished);
        break;
      case Method::kHead:
        HttpCli1.Head(finished);
        break;
    }
  } catch (const THttpError& error) {
    // Refused (another request runs): a failed request like any other. The
    // running request's own results stay as they are.
    LogFailure(method, error.StatusCode, error.ReasonPhrase);
    if (answer) answer({error.StatusCode, std::string(), std::string()});
  }
}

void TLibraryExchange::Finished(Method method, const TAnswer& answer) {
  HttpCli1.SendData.clear();
  const int status = HttpCli1.StatusCode;
  if (HttpCli1.Failed()) {
    LogFailure(method, status, HttpCli1.ReasonPhrase);
    HttpCli1DocEnd();
    if (answer) answer({status, std::string(), std::string()});
    return;
  }
  Line("StatusCode = " + std::to_string(status));
  for (const std::string& line : HttpCli1.RcvdHeader) Line("hdr>" + line);
  TAnswerText result{status, std::string(), std::string()};
  try {
    // Only this request's own body: a file left by an earlier one is never read.
    if (method != Method::kHead && document_started_) result.response = LoadDocument();
  } catch (const std::exception& error) {
    result.error = error.what();
  }
  if (View != nullptr) View->EnableRequestButtons(true);
  if (!answer) {
    if (!result.error.empty()) throw Exception(result.error);  // a manual request: shown
    return;
  }
  answer(result);
}

std::string TLibraryExchange::LoadDocument() {
  const std::vector<std::string> lines =
      SplitDocumentLines(document_in_file_ ? ReadDocumentFile(document_path_) : document_body_);
  std::string text, joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
    joined += lines[i];
  }
  if (View != nullptr) View->ShowDocument(text);
  return joined;
}

void TLibraryExchange::LogFailure(Method method, int status, const std::string& reason) {
  static const char* const kHeadings[] = {"GET Failed !", "POST Failed !", "HEAD Failed !"};
  if (View != nullptr) View->EnableRequestButtons(true);
  Line(kHeadings[static_cast<int>(method)]);
  Line("StatusCode   = " + std::to_string(status));
  Line("ReasonPhrase = " + reason);
}

void TLibraryExchange::Line(const std::string& line) {
  if (View != nullptr) View->AddTrafficLine(line);
}

void TLibraryExchange::HttpCli1Command(const std::string& line) { Line("cmd> " + line); }

void TLibraryExchange::HttpCli1DocBegin() {
  Line(HttpCli1.ContentType + " => " + document_name_);
  Line("Document = " + document_name_);
  document_started_ = true;
  auto stream = std::make_unique<DocumentFile>(document_path_, document_body_, document_in_file_);
  if (!document_in_file_) {
    Line("Cannot create file \"" + document_path_ + "\". " +
         SystemErrorText(stream->CreateError()) + " (kept in memory)");
  }
  HttpCli1.RcvdStream = std::move(stream);
}

void TLibraryExchange::HttpCli1DocEnd() { HttpCli1.RcvdStream.reset(); }

void TLibraryExchange::HttpCli1RequestDone(unsigned error) {
  if (View != nullptr) View->EnableRequestButtons(true);
  Line("RequestDone Error = " + std::to_string(error & 0xFFFF));
}
