/*
 * Starts programs for tests, exchanges raw HTTP with a server on the loopback address, and builds
 * or checks the text that passes between them. LibraryProcess holds back its caller until the
 * child has announced its port, so a request can follow at once. RawGet wraps a target such as the
 * one from StoreTarget into a request and leaves the exchange to RawSend. Failed setup throws
 * std::runtime_error, while a refused connection or a timeout is reported inside the RawAnswer.
 */
#include "TestSupport.h"

#include <arpa/inet.h>
#include <iconv.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace reportlib::testing {

TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/report_library.XXXXXX";
  // mkdtemp replaces the six trailing X characters in place, so the pattern must be writable and
  // holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() { std::filesystem::remove_all(path_); }

RawAnswer RawGet(int port, const std::string& target, std::chrono::milliseconds limit) {
  return RawSend(port,
                 "GET " + target +
                     " HTTP/1.0\r\nAccept: */*\r\n"
                     "User-Agent: Mozilla/3.0 (compatible)\r\nHost: 127.0.0.1:" +
                     std::to_string(port) + "\r\n\r\n",
                 limit);
}

RawAnswer RawSend(int port, const std::string& request, std::chrono::milliseconds limit) {
  RawAnswer answer;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return answer;
  }
  answer.connected = true;
  // Without MSG_NOSIGNAL, a peer that has already closed would raise SIGPIPE and end the whole
  // test program.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);

  // One deadline covers the whole answer, so a peer that trickles bytes cannot extend it: with a
  // limit of 500 ms, data arriving after 300 ms leaves 200 ms for the next wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait{fd, POLLIN, 0};
    // The remaining time is tested before poll because poll takes a negative timeout as "wait
    // forever".
    if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) == 0) {
      answer.timed_out = true;
      break;
    }
    char buffer[4096];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;  // closed, or reset by the peer
    answer.raw.append(buffer, static_cast<size_t>(got));
  }
  close(fd);

  int status = 0;
  // %*d skips the minor version and is not counted, so "HTTP/1.0 404 Not Found" yields 1
  // conversion and status 404. Whatever arrived before a timeout is parsed too.
  if (std::sscanf(answer.raw.c_str(), "HTTP/1.%*d %d", &status) == 1) answer.status = status;
  const size_t body = answer.raw.find("\r\n\r\n");
  if (body != std::string::npos) answer.body = answer.raw.substr(body + 4);
  return answer;
}

void MakeTestCertificates(const std::string& folder) {
  // A throw-away authority and a server certificate for 127.0.0.1 and
  // localhost signed by it; the openssl program does the work.
  const std::string script = folder + "/make-certificates.sh";
  std::FILE* file = std::fopen(script.c_str(), "w");
  if (file == nullptr) throw std::runtime_error("cannot write " + script);
  // With set -e the script stops at the first failing openssl call, which gives the nonzero status
  // tested below. The cd makes the relative file names land in the given folder.
  std::fputs(
      "set -e\n"
      "cd \"$(dirname \"$0\")\"\n"
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Library Test Authority' "
      "-keyout ca.key -out ca.pem 2>/dev/null\n"
      "openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout server.key "
      "-out server.csr 2>/dev/null\n"
      "echo 'subjectAltName=IP:127.0.0.1,DNS:localhost' > san.ext\n"
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
      "-extfile san.ext -out server.pem 2>/dev/null\n",
      file);
  std::fclose(file);
  if (std::system(("bash '" + script + "'").c_str()) != 0) {
    throw std::runtime_error("openssl could not make the test certificates");
  }
}

std::string GatewayEncode(const std::string& text) {
  std::string out;
  // The bytes must be unsigned: isalnum is undefined for other negative values, and a
  // sign-extended byte would not print as two hex digits. A space becomes %20, and the UTF-8 bytes
  // of é become %c3%a9.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '=') {
      out += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02x", c);
      out += escape;
    }
  }
  return out;
}

std::string StoreQueryText(const std::string& guid, const std::string& last,
                           const std::string& first, const std::string& email,
                           const std::string& report) {
  return "VerifyKey=" + guid + "&vLastName=" + last + "&vFirstName=" + first +
         "&vEmailAddress=" + email + "&" + report;
}

std::string StoreTarget(const std::string& report) {
  return std::string(kPage) + "?" + StoreQueryText(kGuid, "Doe", "Jane", "jane@example.org", report);
}

// Reads the second tab-separated field as UTC and returns whole seconds since 1970, or -1 if it is
// absent or malformed. "a\t1970-01-01T00:01:05.250Z\tb" gives 65; the fraction is required but
// dropped.
long long ReceivedSeconds(const std::string& line) {
  const size_t start = line.find('\t');
  if (start == std::string::npos) return -1;
  const std::string time = line.substr(start + 1, line.find('\t', start + 1) - start - 1);
  static const std::regex kForm(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  tm parts{};
  // Both checks are needed: the pattern fixes the digit counts and the ending, which strptime does
  // not examine, while strptime refuses a month such as 13.
  if (!std::regex_match(time, kForm) || !strptime(time.c_str(), "%Y-%m-%dT%H:%M:%S", &parts)) {
    return -1;
  }
  return static_cast<long long>(timegm(&parts));
}

std::string WithoutReceivedTimes(const std::string& listing) {
  std::string out;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find('\t');
    if (ReceivedSeconds(line) < 0) {
      // A bad line is kept and marked, so a comparison with the expected listing fails and shows
      // it.
      out += "BAD TIME: " + line + "\n";
    } else {
      // The second part starts at its own tab, so "a\t<time>\tb" becomes "a\tb".
      out += line.substr(0, first) + line.substr(line.find('\t', first + 1)) + "\n";
    }
  }
  return out;
}

bool IsValidUtf8(const std::string& text) {
  iconv_t check = iconv_open("UTF-8", "UTF-8");
  std::string copy = text;
  char* in = copy.data();
  size_t in_left = copy.size();
  std::string buffer(copy.size() * 4 + 4, '\0');
  char* out = buffer.data();
  size_t out_left = buffer.size();
  // Converting UTF-8 to itself makes iconv decode every sequence, and it fails on an invalid or
  // cut-off one. The buffer is larger than the input, so lack of room cannot be the cause.
  const bool valid = iconv(check, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1);
  iconv_close(check);
  return valid && in_left == 0;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& input) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    // The child must drop its copy of in[1], or the program would never see the end of its own
    // input.
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    std::vector<std::string> all = argv;
    std::vector<char*> pointers;
    for (std::string& argument : all) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  close(in[0]);
  // The read loop below ends only when no write end is left open, this one included.
  close(out[1]);
  // The inputs are short: the pipe holds them while the program starts.
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    throw std::runtime_error("cannot write the program's input");
  }
  close(in[1]);
  ProgramResult result;
  char buffer[4096];
  // Output is drained before waitpid; otherwise a program that fills the pipe would block and
  // never exit.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

LibraryProcess::LibraryProcess(Program program, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& launcher) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<std::string> all = launcher;
    const char* exe =
        program == Program::kWithFaults ? REPORT_LIBRARY_FAULTS_EXE : REPORT_LIBRARY_EXE;
    for (const char* argument : {exe, "--port", "0"}) all.push_back(argument);
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  // Reads single bytes so that nothing beyond the newline is consumed. End of file also ends the
  // line, so a child that dies early fails the prefix check instead of hanging the test.
  const auto read_line = [&out] {
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    return line;
  };
  // The first line names the port: "listening on 127.0.0.1:<port>"; with the
  // fault control, the second its token: "fault token <token>".
  const std::string line = read_line();
  const size_t colon = line.rfind(':');
  const bool faults =
      std::find(arguments.begin(), arguments.end(), "--enable-faults") != arguments.end();
  // The second line is awaited only after a good first line and when faults were requested, since
  // otherwise this read could block.
  const std::string token_line = line.rfind("listening on ", 0) == 0 && faults ? read_line() : "";
  close(out[0]);
  if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos ||
      (faults && token_line.rfind("fault token ", 0) != 0)) {
    // The destructor does not run when a constructor throws, so the child is stopped and reaped
    // here.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("report_library did not start: \"" + line + "\"");
  }
  port_ = std::atoi(line.c_str() + colon + 1);
  if (faults) fault_token_ = token_line.substr(std::strlen("fault token "));
}

LibraryProcess::~LibraryProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void LibraryProcess::Signal(int signal_number) { kill(pid_, signal_number); }

int LibraryProcess::Wait() {
  int status = 0;
  waitpid(pid_, &status, 0);
  // Marks the child as reaped, so the destructor leaves alone a process number that may be reused.
  // Signal must therefore come before Wait.
  pid_ = -1;
  return status;
}

}  // namespace reportlib::testing
