#include "validate/ChildProcess.h"

#include <chrono>
#include <cstdio>

#include "host/ProgramPath.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts the child's output into lines as it arrives: the marked ones kept, the rest
// counted. A line longer than this is cut there.
constexpr size_t kLongestLine = 1 << 16;
constexpr size_t kOtherLinesKept = 3;

class Lines {
 public:
  Lines(ChildOutcome* outcome, const std::string& mark) : m_outcome(outcome), m_mark(mark) {}
  void Add(const char* data, size_t size) {
    if (m_mark.empty()) {
      m_outcome->output.append(data, size);
      return;
    }
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == '\n') {
        End();
        continue;
      }
      if (m_line.size() < kLongestLine) m_line += data[i];
    }
  }
  void Finish() {
    if (!m_line.empty()) End();
  }

 private:
  void End() {
    if (m_line.compare(0, m_mark.size(), m_mark) == 0) {
      m_outcome->output += m_line;
      m_outcome->output += '\n';
    } else {
      if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
      ++m_outcome->otherLines;
      if (m_outcome->firstOtherLines.size() < kOtherLinesKept)
        m_outcome->firstOtherLines.push_back(m_line.substr(0, 200));
    }
    m_line.clear();
  }
  ChildOutcome* m_outcome;
  const std::string& m_mark;
  std::string m_line;
};

}  // namespace

std::string SelfPath() { return ProgramPath(); }

#if defined(_WIN32)

namespace {

// One argument as the C runtime of the child splits its command line.
std::string Quote(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char ch : argument) {
    if (ch == '\\') {
      ++backslashes;
      continue;
    }
    if (ch == '"')
      out.append(2 * backslashes + 1, '\\');
    else
      out.append(backslashes, '\\');
    backslashes = 0;
    out += ch;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

LONG WINAPI EndProcess(EXCEPTION_POINTERS* info) {
  TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void EndOnCrash() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(&EndProcess);
}

ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      double timeoutSeconds, const std::string& mark) {
  ChildOutcome outcome;
  Lines lines(&outcome, mark);
  std::string command = Quote(program);
  for (const std::string& a : arguments) {
    command += ' ';
    command += Quote(a);
  }

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    outcome.output = "cannot make a pipe";
    return outcome;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  const auto start = Clock::now();
  // The job holds the child and whatever it starts; closing the last handle ends them all.
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job != nullptr)
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &process)) {
    outcome.output = "cannot start " + program + " (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    if (job != nullptr) CloseHandle(job);
    return outcome;
  }
  if (job != nullptr) AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(writeEnd);
  auto drain = [&] {
    DWORD available = 0;
    while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      char buffer[4096];
      DWORD got = 0;
      if (!ReadFile(readEnd, buffer, available < sizeof buffer ? available : sizeof buffer, &got,
                    nullptr) ||
          got == 0)
        break;
      lines.Add(buffer, got);
    }
  };
  while (true) {
    const DWORD wait = WaitForSingleObject(process.hProcess, 20);
    drain();
    if (wait == WAIT_OBJECT_0) break;
    if (SecondsSince(start) > timeoutSeconds) {
      outcome.timedOut = true;
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      break;
    }
  }
  drain();
  lines.Finish();
  // Whatever the child left in its job is ended. Not told as left behind: Wine's count of
  // a job's processes still holds the child itself once it has ended.
  if (job != nullptr) {
    TerminateJobObject(job, 1);
    CloseHandle(job);
  }
  outcome.seconds = SecondsSince(start);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  // An exception code (0xC0000005 and the like) is a crash; anything else an exit.
  outcome.exited = !outcome.timedOut && code < 0xc0000000u;
  outcome.exitCode = static_cast<int>(code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(readEnd);
  return outcome;
}

std::string DescribeCrash(const ChildOutcome& outcome) {
  if (outcome.exited) return "exit code " + std::to_string(outcome.exitCode);
  char text[32];
  std::snprintf(text, sizeof text, "exception 0x%08x", static_cast<unsigned>(outcome.exitCode));
  return text;
}

#else

void EndOnCrash() {}

ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& arguments,
                      double timeoutSeconds, const std::string& mark) {
  ChildOutcome outcome;
  Lines lines(&outcome, mark);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    outcome.output = "cannot make a pipe";
    return outcome;
  }
  std::vector<std::string> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);                     // a group of its own, which the watchdog ends whole
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // and which does not outlive the validator
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  if (pid < 0) {
    close(pipeEnds[0]);
    outcome.output = "cannot start " + program;
    return outcome;
  }
  setpgid(pid, pid);  // as the child does, whichever runs first
  fcntl(pipeEnds[0], F_SETFL, fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
  int status = 0;
  bool ended = false;
  while (true) {
    pollfd fd{pipeEnds[0], POLLIN, 0};
    if (poll(&fd, 1, 20) > 0) {
      char buffer[65536];
      ssize_t got;
      // What is there now, without waiting for more.
      while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        lines.Add(buffer, static_cast<size_t>(got));
    }
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
    if (ended) {
      // The rest of what it wrote, as far as it is there: a helper it left may hold the
      // pipe open for ever. The helpers still in its group are ended.
      outcome.leftProcesses = kill(-pid, 0) == 0;
      kill(-pid, SIGKILL);
      char buffer[65536];
      ssize_t got;
      while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        lines.Add(buffer, static_cast<size_t>(got));
      break;
    }
    if (SecondsSince(start) > timeoutSeconds) {
      outcome.timedOut = true;
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
  }
  close(pipeEnds[0]);
  lines.Finish();
  outcome.seconds = SecondsSince(start);
  if (!outcome.timedOut) {
    outcome.exited = WIFEXITED(status);
    outcome.exitCode = outcome.exited ? WEXITSTATUS(status) : 0;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return outcome;
}

std::string DescribeCrash(const ChildOutcome& outcome) {
  if (outcome.exited) return "exit code " + std::to_string(outcome.exitCode);
  return "signal " + std::to_string(outcome.signal);
}

#endif
