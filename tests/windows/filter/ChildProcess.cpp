/*
 * Runs child programs for tests, either driven line by line over pipes or simply run to their end.
 * Start makes the two pipes and the process, WriteLine and ReadLine then talk to it, and Finish
 * closes its input so that a program reading to end of file can leave by itself. Kill is the
 * fallback, and the destructor goes through both. RunProgram shares none of this state and uses no
 * pipes.
 */
#include "tests/windows/filter/ChildProcess.h"

#include <vector>

ChildProcess::~ChildProcess() {
  // The handles are closed last because Finish and Kill still need the process handle.
  if (process_.hProcess != nullptr && Finish(10000) == -1) Kill();
  if (process_.hProcess != nullptr) CloseHandle(process_.hProcess);
  if (process_.hThread != nullptr) CloseHandle(process_.hThread);
  if (output_ != nullptr) CloseHandle(output_);
}

bool ChildProcess::Start(const std::wstring& commandLine) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE childIn = nullptr;
  HANDLE childOut = nullptr;
  if (!CreatePipe(&childIn, &input_, &inherit, 0)) return false;
  if (!CreatePipe(&output_, &childOut, &inherit, 0)) return false;
  // Both pipes were made inheritable, so our ends are taken out again. If the child inherited the
  // write end of its own input, closing ours in Finish would never show it end of file.
  SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn;
  startup.hStdOutput = childOut;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // CreateProcessW may write into the command line, so it gets a mutable, null-terminated copy.
  std::vector<wchar_t> command(commandLine.begin(), commandLine.end());
  command.push_back(L'\0');
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &process_);
  // The child has its own copies by now. Keeping childOut open here would keep the output pipe
  // alive after the child exits, and ReadLine could not see that it ended.
  CloseHandle(childIn);
  CloseHandle(childOut);
  return started != FALSE;
}

// Polls, because a plain ReadFile on an empty pipe would block past the deadline. Bytes after the
// line stay in pending_ for the next call: "ab\r\ncd" gives "ab" and keeps "cd". An empty line
// from the child looks the same as a timeout.
std::string ChildProcess::ReadLine(DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    DWORD available = 0;
    if (!PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr)) return {};  // it ended
    if (available > 0) {
      char buffer[256];
      DWORD got = 0;
      // Asks for no more than is already there, so the read returns at once.
      if (!ReadFile(output_, buffer, available < sizeof(buffer) ? available : sizeof(buffer), &got, nullptr))
        return {};
      pending_.append(buffer, got);
      continue;
    }
    if (GetTickCount64() >= deadline) return {};
    Sleep(10);
  }
}

bool ChildProcess::WriteLine(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  return input_ != nullptr &&
         WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

int ChildProcess::Finish(DWORD ms) {
  if (input_ != nullptr) {
    CloseHandle(input_);
    input_ = nullptr;
  }
  if (process_.hProcess == nullptr || WaitForSingleObject(process_.hProcess, ms) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  // The handle stays open, so Finish can be called again, for instance after Kill, which makes the
  // code 9.
  GetExitCodeProcess(process_.hProcess, &code);
  return static_cast<int>(code);
}

void ChildProcess::Kill() {
  if (process_.hProcess == nullptr) return;
  TerminateProcess(process_.hProcess, 9);
  // TerminateProcess only starts the ending, so this waits until the process is really gone.
  WaitForSingleObject(process_.hProcess, 10000);
}

int RunProgram(const std::wstring& commandLine, DWORD ms) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  std::vector<wchar_t> command(commandLine.begin(), commandLine.end());
  command.push_back(L'\0');
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return -1;
  }
  // Stays -1 when the wait times out; the 1 passed to TerminateProcess is not read back.
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, ms) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
