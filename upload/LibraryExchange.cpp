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

// The body of the answer, kept in memory as it arrives (the exchange reads it
// from there) and written into the document file as a record of the last
// answer while the file can be written.
class DocumentFile : public THttpReceiveStream {
 public:
  DocumentFile(const std::string& path, std::string& body)
      : body_(body),
        file_(CreateFileW(Utf16(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)),
        create_error_(file_ ? 0 : GetLastError()) {}
  // Why the file could not be created (0 when it was).
  DWORD CreateError() const { return create_error_; }
  void Write(const char* data, size_t size) override {
    body_.append(data, size);
    if (!file_) return;
    DWORD written = 0;
    if (!WriteFile(file_.get(), data, static_cast<DWORD>(size), &written, nullptr) ||
        written != size) {
      file_.reset();  // a record only: the answer in memory stands
    }
  }

 private:
  std::string& body_;
  ScopedFileHandle file_;
  DWORD create_error_;
};

// The lines of a text as a memo loads them: broken at CR LF, lone CR or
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

std::string ProgramFolder() { return FolderOf(ProgramFilePath()); }

TLibraryExchange::TLibraryExchange() {
  HttpCli1.OnCommand = [this](const std::string& line) { HttpCli1Command(line); };
  HttpCli1.OnDocBegin = [this] { HttpCli1DocBegin(); };
  HttpCli1.OnDocEnd = [this] { HttpCli1DocEnd(); };
  HttpCli1.OnRequestDone = [this](THttpRequest, unsigned error) { HttpCli1RequestDone(error); };
}

TLibraryExchange::TAnswerText TLibraryExchange::Get(const std::string& url,
                                                    const std::string& proxy_host,
                                                    const std::string& proxy_port,
                                                    const std::string& query,
                                                    const std::string& modified_since) {
  if (RequestUrlTooLong(url, query)) throw Exception("Appended string to send is too long.");
  const std::string since = modified_since.empty() ? "" : HttpDateFromLocalText(modified_since);
  Record([=] { View->ShowGetArguments(url, proxy_host, proxy_port, query, modified_since); });
  const std::string composed = ComposeRequestUrl(url, query);
  Prepare(composed, proxy_host, proxy_port);
  Record([=] { View->ShowUrlSent(composed); });
  HttpCli1.ModifiedSince = since;
  return Run(Method::kGet);
}

void TLibraryExchange::HttpGet(const char* url, const char* proxy_host, const char* proxy_port,
                               const char* query, const char* modified_since, TAnswer answer) {
  if (RequestUrlTooLong(url, query)) throw Exception("Appended string to send is too long.");
  if (*modified_since != '\0') HttpDateFromLocalText(modified_since);  // its error is the caller's
  Request([=, url = std::string(url), proxy_host = std::string(proxy_host),
           proxy_port = std::string(proxy_port), query = std::string(query),
           modified_since = std::string(modified_since)] {
    const TAnswerText result = Get(url, proxy_host, proxy_port, query, modified_since);
    if (!answer) return;
    if (Show) {
      Show([answer, result] { answer(result); });
    } else {
      answer(result);
    }
  });
}

void TLibraryExchange::Post(const std::string& url, const std::string& data,
                            const std::string& proxy_host, const std::string& proxy_port) {
  Request([=] {
    Prepare(url, proxy_host, proxy_port);
    HttpCli1.SendData = data;
    HttpCli1.ModifiedSince.clear();
    Run(Method::kPost);
  });
}

void TLibraryExchange::Head(const std::string& url, const std::string& proxy_host,
                            const std::string& proxy_port, const std::string& modified_since) {
  const std::string since = modified_since.empty() ? "" : HttpDateFromLocalText(modified_since);
  Request([=] {
    Prepare(url, proxy_host, proxy_port);
    HttpCli1.ModifiedSince = since;
    Run(Method::kHead);
  });
}

void TLibraryExchange::Request(TCall request) {
  if (RunRequest) {
    RunRequest(std::move(request));
  } else {
    request();
  }
}

void TLibraryExchange::Prepare(const std::string& url, const std::string& proxy_host,
                               const std::string& proxy_port) {
  Record([this] { View->ClearTraffic(); });
  EnableRequestButtons(false);
  HttpCli1.URL = url;
  HttpCli1.Proxy = proxy_host;
  HttpCli1.ProxyPort = proxy_port;
  HttpCli1.RcvdStream.reset();
  document_name_ = DocumentNameFromUrl(url);
  // The URL is ANSI text; its last segment becomes part of a path (UTF-8).
  document_path_ = PrepareDocumentFilePath(DocumentFolder, Utf8(Wide(url)));
  document_started_ = false;
  document_body_.clear();
}

TLibraryExchange::TAnswerText TLibraryExchange::Run(Method method) {
  static const THttpRequest kRequests[] = {httpGET, httpPOST, httpHEAD};
  try {
    HttpCli1.Run(kRequests[static_cast<int>(method)]);
  } catch (const THttpError& error) {
    // Refused (another request runs): a failed request like any other. The
    // running request's own results stay as they are.
    LogFailure(method, error.StatusCode, error.ReasonPhrase);
    return {error.StatusCode, std::string()};
  }
  HttpCli1.SendData.clear();
  const int status = HttpCli1.StatusCode;
  if (HttpCli1.Failed()) {
    LogFailure(method, status, HttpCli1.ReasonPhrase);
    HttpCli1DocEnd();
    return {status, std::string()};
  }
  Line("StatusCode = " + std::to_string(status));
  for (const std::string& line : HttpCli1.RcvdHeader) Line("hdr>" + line);
  TAnswerText result{status, std::string()};
  // Only this request's own body: one left by an earlier request is never read.
  if (method != Method::kHead && document_started_) result.response = LoadDocument();
  EnableRequestButtons(true);
  return result;
}

std::string TLibraryExchange::LoadDocument() {
  const std::vector<std::string> lines = SplitDocumentLines(document_body_);
  std::string text, joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
    joined += lines[i];
  }
  Record([this, text] { View->ShowDocument(text); });
  return joined;
}

void TLibraryExchange::LogFailure(Method method, int status, const std::string& reason) {
  static const char* const kHeadings[] = {"GET Failed !", "POST Failed !", "HEAD Failed !"};
  EnableRequestButtons(true);
  Line(kHeadings[static_cast<int>(method)]);
  Line("StatusCode   = " + std::to_string(status));
  Line("ReasonPhrase = " + reason);
}

void TLibraryExchange::Record(TCall record) {
  // The view is read where the record runs: a window gone by then shows nothing.
  TCall guarded = [this, record = std::move(record)] {
    if (View != nullptr) record();
  };
  if (Show) {
    Show(std::move(guarded));
  } else {
    guarded();
  }
}

void TLibraryExchange::Line(const std::string& line) {
  Record([this, line] { View->AddTrafficLine(line); });
}

void TLibraryExchange::EnableRequestButtons(bool enable) {
  Record([this, enable] { View->EnableRequestButtons(enable); });
}

void TLibraryExchange::HttpCli1Command(const std::string& line) { Line("cmd> " + line); }

void TLibraryExchange::HttpCli1DocBegin() {
  Line(HttpCli1.ContentType + " => " + document_name_);
  Line("Document = " + document_name_);
  document_started_ = true;
  auto stream = std::make_unique<DocumentFile>(document_path_, document_body_);
  if (stream->CreateError() != 0) {
    Line("Cannot create file \"" + document_path_ + "\". " +
         SystemErrorText(stream->CreateError()) + " (kept in memory)");
  }
  HttpCli1.RcvdStream = std::move(stream);
}

void TLibraryExchange::HttpCli1DocEnd() { HttpCli1.RcvdStream.reset(); }

void TLibraryExchange::HttpCli1RequestDone(unsigned error) {
  EnableRequestButtons(true);
  Line("RequestDone Error = " + std::to_string(error & 0xFFFF));
}
