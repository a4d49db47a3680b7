// A request as the routes read it and the answer they fill in, apart from
// the HTTP server that carries them (HttpServer.h).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace reportlib {

struct HttpRequest {
  std::string method;
  std::string target;  // the request target exactly as received
  std::string path;    // its path, percent-decoded
  // Its query's parameters ('&'-separated, split at the first '='),
  // percent-decoded with '+' read as a space.
  std::multimap<std::string, std::string> params;
  // Header lines in their order; names as received.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string remote_addr;
  int remote_port = 0;
  std::string body;  // a POST's form, as received (HttpLimits::form_paths only)

  // The first header line of that name (ASCII case ignored), or "".
  std::string get_header_value(const std::string& name) const;
  bool has_header(const std::string& name) const;
  // Every header line of that name, in their order.
  std::vector<std::string> header_values(const std::string& name) const;
  // The first parameter of that name, or "".
  std::string get_param_value(const std::string& name) const;
  bool has_param(const std::string& name) const { return params.count(name) != 0; }
  size_t get_param_value_count(const std::string& name) const { return params.count(name); }
};

// Where a streamed answer writes its chunks.
class DataSink {
 public:
  virtual ~DataSink() = default;
  // False once the client has gone.
  virtual bool write(const char* data, size_t size) = 0;
  // The answer is whole.
  virtual void done() = 0;
};

// Called again and again for the next chunk, until it calls sink.done();
// false abandons the answer (the connection is closed).
using ContentProvider = std::function<bool(DataSink& sink)>;

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  ContentProvider provider;  // set: the body is streamed, chunk by chunk
  // Close the connection without any answer.
  bool drop = false;

  void set_header(const std::string& name, const std::string& value);
  void set_content(std::string content, const std::string& content_type);
  void set_chunked_content_provider(const std::string& content_type, ContentProvider next);
};

// Percent-decodes a path or, with plus_as_space, a parameter; an escape
// without two hexadecimal digits stays as it is.
std::string DecodeUrlPart(const std::string& text, bool plus_as_space);

// Fills path and params from target (the query runs from the first '?').
void ReadTarget(HttpRequest& request);

// A query or a form body ('&'-separated "name=value", percent-decoded with
// '+' as a space) as parameters.
std::multimap<std::string, std::string> ReadQueryParams(const std::string& query);

// A POST's form fields (application/x-www-form-urlencoded); none otherwise.
std::multimap<std::string, std::string> FormFields(const HttpRequest& request);

}  // namespace reportlib
