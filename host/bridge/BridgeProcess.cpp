/*
 * Starts a Windows program under Wine with three pipes to it and moves frames over them under a
 * deadline. Send and Receive both go through one transfer loop, which waits on the data pipe, the
 * standard error pipe and the process itself at the same time. Reap alone collects the exit status
 * and sets m_ended, after which both calls return ENDED without touching the pipes. A timeout can
 * leave a frame partly moved, so the byte stream cannot be picked up again after one.
 */
#include "host/bridge/BridgeProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// What is kept of the bridge's standard error: enough for its last lines.
constexpr size_t kDiagnosticTailBytes = 4096;
// What one read from the bridge takes at most: a few frames' worth.
constexpr size_t kReadBufferBytes = 65536;
// How long a bridge whose input has closed gets to release the library and exit.
constexpr std::chrono::milliseconds kExitGrace{5000};

// Rounds up, so that 0.3 ms left gives 1 and poll does not report a timeout early. A deadline
// already past gives 0, which makes poll look once without waiting; a negative number would make
// it wait without end.
int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)) : 0;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void CloseBoth(int ends[2]) {
  close(ends[0]);
  close(ends[1]);
}

}  // namespace

std::unique_ptr<BridgeProcess> BridgeProcess::Start(const std::string& program,
                                                    const std::string& windowsDll,
                                                    std::string* why) {
  int toBridge[2], fromBridge[2], diagnostics[2];
  // O_CLOEXEC keeps these descriptors out of other programs the host starts: a stray copy of the
  // write end would keep the bridge's input open after the destructor closes it. The dup2 actions
  // below make copies without that flag, so the bridge still gets its 0, 1 and 2. Each failure
  // closes the pipes made before it.
  if (pipe2(toBridge, O_CLOEXEC) != 0) {
    *why = std::string("no pipe (") + std::strerror(errno) + ")";
    return nullptr;
  }
  if (pipe2(fromBridge, O_CLOEXEC) != 0) {
    *why = std::string("no pipe (") + std::strerror(errno) + ")";
    CloseBoth(toBridge);
    return nullptr;
  }
  if (pipe2(diagnostics, O_CLOEXEC) != 0) {
    *why = std::string("no pipe (") + std::strerror(errno) + ")";
    CloseBoth(toBridge);
    CloseBoth(fromBridge);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toBridge[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromBridge[1], 1);
  posix_spawn_file_actions_adddup2(&actions, diagnostics[1], 2);
  // Wine's own diagnostics would only slow the bridge down; the caller's choice stands.
  std::vector<std::string> environment;
  bool quiet = false;
  for (char** e = environ; *e != nullptr; ++e) {
    environment.emplace_back(*e);
    quiet = quiet || std::strncmp(*e, "WINEDEBUG=", 10) == 0;
  }
  if (!quiet) environment.emplace_back("WINEDEBUG=-all");
  std::vector<char*> envp;
  // Pointers are taken only once the vector is complete, since its growth moves the strings and
  // would leave earlier pointers dangling.
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The bridge watches this process, and ends with it.
  std::string wine = "wine", programArg = program, dllArg = windowsDll,
              host = std::to_string(getpid());
  char* argv[] = {wine.data(), programArg.data(), dllArg.data(), host.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "wine", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // With the host's copies of these write ends gone, a read here can meet the end of the pipe when
  // the bridge closes its own.
  close(fromBridge[1]);
  close(diagnostics[1]);
  // posix_spawnp returns the error number itself, so it is not read from errno.
  if (spawned != 0) {
    *why = std::string("cannot start wine (") + std::strerror(spawned) + ")";
    CloseBoth(toBridge);
    close(fromBridge[0]);
    close(diagnostics[0]);
    return nullptr;
  }
  return std::unique_ptr<BridgeProcess>(
      new BridgeProcess(pid, toBridge, fromBridge[0], diagnostics[0]));
}

BridgeProcess::BridgeProcess(pid_t pid, const int toBridge[2], int fromBridge, int diagnostics)
    : m_pid(pid),
      m_owner(getpid()),
      m_to(toBridge[1]),
      m_toReader(toBridge[0]),
      m_from(fromBridge),
      m_diagnostics(diagnostics),
      m_buffer(kReadBufferBytes) {
  // Non-blocking, so that no read or write outlasts the deadline that poll keeps. The flag belongs
  // to the host's ends only; the bridge's ends keep blocking.
  SetNonBlocking(m_to);
  SetNonBlocking(m_from);
  SetNonBlocking(m_diagnostics);
  m_watch = pidfd_open(m_pid, 0);
}

BridgeProcess::~BridgeProcess() {
  // The input has to close before Reap waits, or a bridge waiting for its next frame would use up
  // the whole grace period and be killed.
  close(m_to);
  close(m_toReader);
  m_to = -1;
  // The closed input ends a bridge that waits for frames; a stuck one is killed.
  if (ours()) Reap(false);
  close(m_from);
  if (m_diagnostics >= 0) close(m_diagnostics);
  if (m_watch >= 0) close(m_watch);
}

BridgeProcess::Outcome BridgeProcess::Send(bridge::Writer& frame, std::chrono::milliseconds limit) {
  if (m_ended) return Outcome::ENDED;
  const std::vector<uint8_t>& bytes = frame.Finish();
  // Transfer takes one pointer type for both directions and only reads through it when writing,
  // hence the const_cast.
  return Transfer(true, const_cast<uint8_t*>(bytes.data()), bytes.size(), Clock::now() + limit);
}

BridgeProcess::Outcome BridgeProcess::Receive(bridge::FrameKind* kind,
                                              std::vector<uint8_t>* payload,
                                              std::chrono::milliseconds limit) {
  if (m_ended) return Outcome::ENDED;
  // One deadline covers header and payload together. The header holds the kind and then the
  // payload's size in bytes; a size of 0 finishes without waiting.
  const Clock::time_point deadline = Clock::now() + limit;
  uint32_t header[2];
  Outcome outcome = Transfer(false, header, sizeof header, deadline);
  if (outcome != Outcome::DONE) return outcome;
  *kind = static_cast<bridge::FrameKind>(header[0]);
  payload->resize(header[1]);
  return Transfer(false, payload->data(), payload->size(), deadline);
}

BridgeProcess::Outcome BridgeProcess::Transfer(bool write, void* data, size_t size,
                                               Clock::time_point deadline) {
  auto* at = static_cast<uint8_t*>(data);
  // A write usually finds room in the pipe at once; a read waits first, as the answer takes
  // the bridge's time, and then takes all that has come (a whole small frame, usually).
  bool waitFirst = !write;
  while (size > 0) {
    // Bytes read ahead are used up before the pipe is asked again. If 20 bytes arrive while an
    // 8-byte header is wanted, all 20 enter m_buffer, 8 are taken, and the 12 of the payload then
    // come from here without a system call.
    if (!write && m_bufferedAt < m_bufferedEnd) {
      const size_t taken = std::min(size, m_bufferedEnd - m_bufferedAt);
      std::memcpy(at, m_buffer.data() + m_bufferedAt, taken);
      m_bufferedAt += taken;
      at += taken;
      size -= taken;
      continue;
    }
    if (waitFirst) {
      // poll skips a negative descriptor and leaves its revents 0, so a closed m_diagnostics or a
      // missing m_watch needs no case of its own.
      pollfd fds[3] = {{write ? m_to : m_from, static_cast<short>(write ? POLLOUT : POLLIN), 0},
                       {m_diagnostics, POLLIN, 0},
                       {m_watch, POLLIN, 0}};
      const int ready = poll(fds, 3, MillisecondsUntil(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return Outcome::TIMED_OUT;
      // Drained during the wait, because a bridge blocked on a full error pipe could not go on to
      // answer.
      if (fds[1].revents != 0) ReadDiagnostics();
      // The data pipe is looked at before the watch: a process that has ended may have left a last
      // frame there, which must still be read.
      if (fds[0].revents == 0) {
        if (fds[2].revents == 0) continue;
        // Ended with nothing more in the pipe: nothing more will come.
        Reap(false);
        return Outcome::ENDED;
      }
    }
    waitFirst = true;
    ssize_t moved;
    if (write) {
      // As m_toReader keeps the pipe open, this can succeed after the bridge has gone; the next
      // Receive then reports the end.
      moved = ::write(m_to, at, size);
    } else if (size >= m_buffer.size()) {
      moved = read(m_from, at, size);
    } else {
      moved = read(m_from, m_buffer.data(), m_buffer.size());
      if (moved > 0) {
        m_bufferedAt = 0;
        m_bufferedEnd = static_cast<size_t>(moved);
        continue;
      }
    }
    if (moved < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (moved <= 0) {
      // The other end is closed: the process is ending, if it has not ended already.
      Reap(false);
      return Outcome::ENDED;
    }
    at += moved;
    size -= static_cast<size_t>(moved);
  }
  return Outcome::DONE;
}

void BridgeProcess::ReadDiagnostics() {
  char chunk[4096];
  // A bounded share at a time: a bridge that never stops writing there still gets answered.
  for (int share = 0; share < 16; ++share) {
    const ssize_t got = read(m_diagnostics, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;  // nothing more for now
    // Marked closed, since a pipe at its end would otherwise make each later poll return at once.
    if (got == 0) {
      close(m_diagnostics);
      m_diagnostics = -1;
      return;
    }
    m_diagnosticTail.append(chunk, static_cast<size_t>(got));
    if (m_diagnosticTail.size() > kDiagnosticTailBytes)
      m_diagnosticTail.erase(0, m_diagnosticTail.size() - kDiagnosticTailBytes);
  }
}

// Reads what has arrived since the last wait, then strips trailing line ends and spaces first, as
// the last line would else be empty: "a\nb\r\n" gives "b".
std::string BridgeProcess::LastDiagnostic() {
  if (m_diagnostics >= 0) ReadDiagnostics();
  std::string text = m_diagnosticTail;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  const size_t lineStart = text.find_last_of("\r\n");
  return lineStart == std::string::npos ? text : text.substr(lineStart + 1);
}

void BridgeProcess::Kill() { Reap(true); }

bool BridgeProcess::EndedAlready() {
  if (m_ended) return true;
  // With WNOHANG, waitid also returns 0 for a process still running and leaves si_pid at 0, so the
  // id is compared too. WNOWAIT leaves the status for Reap.
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid != m_pid)
    return false;
  Reap(false);
  return true;
}

void BridgeProcess::Reap(bool force) {
  // Once collected, the process id may be given to another process, so neither kill nor waitpid
  // may run a second time. Until then the id stays reserved, and SIGKILL to a process that has
  // already ended does not change its status.
  if (m_ended) return;
  if (!force && !WaitForEnd(kExitGrace)) force = true;
  if (force) kill(m_pid, SIGKILL);
  while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
  }
  m_ended = true;
}

bool BridgeProcess::WaitForEnd(std::chrono::milliseconds grace) {
  const Clock::time_point deadline = Clock::now() + grace;
  siginfo_t info{};
  for (;;) {
    // WNOWAIT: the status stays to be collected by Reap.
    info.si_pid = 0;
    // Checked before the deadline, so an end that falls on the last moment still counts. The
    // result of the poll below is not needed, as this check decides on each round; without a pidfd
    // it is repeated about every 10 ms.
    if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == m_pid)
      return true;
    if (Clock::now() >= deadline) return false;
    if (m_watch >= 0) {
      pollfd ended{m_watch, POLLIN, 0};
      poll(&ended, 1, MillisecondsUntil(deadline));
    } else {
      usleep(10000);
    }
  }
}

std::string BridgeProcess::HowItEnded() const {
  // Meaningful only after Reap: until then m_status is 0, which would read as "exit status 0".
  if (WIFSIGNALED(m_status)) {
    const char* name = sigabbrev_np(WTERMSIG(m_status));
    return "signal " + std::to_string(WTERMSIG(m_status)) +
           (name != nullptr ? std::string(", SIG") + name : std::string());
  }
  if (WIFEXITED(m_status)) return "exit status " + std::to_string(WEXITSTATUS(m_status));
  return "status " + std::to_string(m_status);
}

std::string WindowsPath(const std::string& path) {
  char absolute[PATH_MAX];
  // realpath makes the path absolute and resolves links; where it fails, as for a file that does
  // not exist, the path is used as given. "/tmp/x.dll" becomes "Z:\tmp\x.dll" when no link is
  // involved.
  std::string full = realpath(path.c_str(), absolute) != nullptr ? absolute : path;
  std::replace(full.begin(), full.end(), '/', '\\');
  return "Z:" + full;
}
