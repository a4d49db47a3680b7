// A Half-Life "installation" for launcher tests: a temporary directory (with
// a space in its name) holding the stand-in HL.EXE and a tarvex folder,
// registered as InstallPath in the 32-bit registry view, where the game's
// installer writes it. Reads the stand-in's HL.log and tells it to end.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Processes.h"
#include "support/Wait.h"

namespace launch_test {

namespace fs = std::filesystem;

constexpr char kInstallKey[] = "Software\\Valve\\Half-Life";

// One start of the stand-in game as its log records it.
struct GameStart {
  std::string pid;
  std::string cmdline;
  std::string args;
  std::string cwd;
  std::string goto_hex;  // "none" when there was no goto.cfg
};

inline std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 20000) {
  return e2e::WaitUntil(done, static_cast<DWORD>(timeout_ms), 10);
}

// Writes (or, with value nullptr, deletes) InstallPath in the given view.
inline void SetInstallPath(const char* value, REGSAM view = KEY_WOW64_32KEY, DWORD type = REG_SZ) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kInstallKey, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot create the Half-Life key");
  }
  if (value == nullptr) {
    RegDeleteValueA(key, "InstallPath");
  } else if (type == REG_DWORD) {
    DWORD number = 7;
    RegSetValueExA(key, "InstallPath", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number),
                   sizeof(number));
  } else {
    RegSetValueExA(key, "InstallPath", 0, type, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>(strlen(value) + 1));
  }
  RegCloseKey(key);
}

// InstallPath as a wide string, every letter kept.
inline void SetInstallPathW(const std::wstring& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Valve\\Half-Life", 0, nullptr, 0,
                      KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot create the Half-Life key");
  }
  RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

inline fs::path ProgramDir() {
  char path[MAX_PATH * 4] = {};
  GetModuleFileNameA(nullptr, path, sizeof(path));
  return fs::path(path).parent_path();
}

// While it exists, closes every dialog box that this process opens (the
// shell's own "file not found" box, for one) and counts them.
class DialogCloser {
 public:
  DialogCloser()
      : thread_([this] {
          while (!stop_) {
            EnumWindows(&DialogCloser::CloseIfOurDialog, reinterpret_cast<LPARAM>(this));
            Sleep(20);
          }
        }) {}
  ~DialogCloser() {
    stop_ = true;
    thread_.join();
  }
  int closed() const { return closed_; }

 private:
  static BOOL CALLBACK CloseIfOurDialog(HWND window, LPARAM self) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char class_name[64] = {};
    GetClassNameA(window, class_name, sizeof(class_name));
    if (pid == GetCurrentProcessId() && IsWindowVisible(window) &&
        strcmp(class_name, "#32770") == 0) {
      PostMessageA(window, WM_COMMAND, IDOK, 0);
      ++reinterpret_cast<DialogCloser*>(self)->closed_;
    }
    return TRUE;
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

class GameInstall {
 public:
  // name: the start of the installation folder's name (blanks and letters
  // outside the ANSI code page allowed).
  explicit GameInstall(const std::wstring& name = L"Half Life") {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    dir_ = fs::path(temp) / (name + L" " + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tarvex");
    fs::copy_file(ProgramDir() / "HL.EXE", dir_ / "HL.EXE");
    SetInstallPathW(dir_.wstring());
  }
  ~GameInstall() {
    EndAllGames();
    SetInstallPath(nullptr);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The folder as the gateway holds a path: UTF-8.
  std::string dir() const { return dir_.u8string(); }
  fs::path goto_cfg() const { return dir_ / "tarvex" / "goto.cfg"; }
  bool goto_exists() const { return fs::exists(goto_cfg()); }
  std::string goto_bytes() const { return ReadFile(goto_cfg()); }
  void WriteGoto(const std::string& bytes) const {
    std::ofstream(goto_cfg(), std::ios::binary) << bytes;
  }

  std::vector<GameStart> Starts() const {
    std::vector<GameStart> starts;
    std::istringstream log(ReadFile(dir_ / "HL.log"));
    std::string line;
    while (std::getline(log, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t space = line.find(' ');
      const std::string key = line.substr(0, space);
      const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
      if (key == "start") {
        starts.emplace_back();
        starts.back().pid = value;
      }
      if (starts.empty()) continue;
      if (key == "cmdline") starts.back().cmdline = value;
      if (key == "args") starts.back().args = value;
      if (key == "cwd") starts.back().cwd = value;
      if (key == "goto") starts.back().goto_hex = value;
    }
    return starts;
  }
  int Ends() const {
    std::istringstream log(ReadFile(dir_ / "HL.log"));
    std::string line;
    int ends = 0;
    while (std::getline(log, line)) ends += line.rfind("end ", 0) == 0;
    return ends;
  }
  // Waits until the log holds `count` complete start records.
  bool WaitForStarts(std::size_t count) const {
    return WaitUntil([&] {
      auto starts = Starts();
      return starts.size() >= count && !starts[count - 1].goto_hex.empty();
    });
  }

  // Tells the running stand-in(s) to end and waits until each has logged it.
  void EndGame() const {
    const int running = static_cast<int>(Starts().size()) - Ends();
    if (running <= 0) return;
    std::ofstream(dir_ / "HL.end") << "end";
    WaitUntil([&] { return static_cast<int>(Starts().size()) - Ends() < running; });
  }
  // Waits until no process holds an ended stand-in any more: the launcher
  // lets go of its game's handle once it has turned idle (after removing
  // goto.cfg), and the system forgets an ended process with its last handle.
  bool WaitForEndedGamesReleased() const {
    return WaitUntil([&] {
      for (const GameStart& start : Starts()) {
        if (Held(std::stoul(start.pid))) return false;
      }
      return true;
    });
  }

  // Whether the stand-in of this start (in log order) still runs.
  bool Running(std::size_t start) const {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, std::stoul(Starts().at(start).pid));
    if (process == nullptr) return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
  }

  // Running stand-ins of this installation that the log does not show yet: a
  // start is a process at once, its log record follows a moment later.
  std::size_t UnloggedGames() const {
    const std::vector<GameStart> starts = Starts();
    std::size_t unlogged = 0;
    for (DWORD id : e2e::ProcessesOfProgram((dir_ / "HL.EXE").wstring())) {
      bool logged = false;
      for (const GameStart& start : starts) logged |= start.pid == std::to_string(id);
      unlogged += logged ? 0 : 1;
    }
    return unlogged;
  }

  void EndAllGames() const {
    for (int i = 0; i < 8 && static_cast<int>(Starts().size()) > Ends(); ++i) EndGame();
  }

 private:
  // True while the process has ended but someone still holds it open (a
  // running process with this id is a later one: not held).
  static bool Held(DWORD process_id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
    if (process == nullptr) return false;
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
  }

  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static inline int counter_ = 0;
  fs::path dir_;
};

}  // namespace launch_test
