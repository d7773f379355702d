#include "host/bridge/BridgedLibrary.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "host/ProgramPath.h"
#include "host/bridge/BridgeConnection.h"
#include "host/bridge/BridgeProcess.h"
#include "host/bridge/BridgeStandIn.h"
#include "host/bridge/BridgeWire.h"

namespace {

using bridge::FrameKind;
using bridge::Reader;

// How long a new bridge may take to say that it runs: the first start in a new Wine prefix
// sets the prefix up first, which takes tens of seconds.
constexpr std::chrono::milliseconds kStartLimit{180000};

bool Exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// The open bridges, by the index that their entry points carry in their type.
// Set when the library is open and cleared when it closes; a place is taken under the lock
// before the bridge starts, so that libraries opened on several threads at once each get
// their own.
BridgedLibrary::Connection* g_open[BridgedLibrary::kMaxOpen] = {};
bool g_taken[BridgedLibrary::kMaxOpen] = {};
std::mutex g_openLock;

// A place among the open libraries, given back unless kept.
class Place {
 public:
  Place() {
    std::lock_guard<std::mutex> lock(g_openLock);
    while (m_index < BridgedLibrary::kMaxOpen && g_taken[m_index]) ++m_index;
    if (m_index < BridgedLibrary::kMaxOpen) g_taken[m_index] = true;
  }
  ~Place() {
    if (m_kept || m_index == BridgedLibrary::kMaxOpen) return;
    std::lock_guard<std::mutex> lock(g_openLock);
    g_taken[m_index] = false;
  }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  bool found() const { return m_index < BridgedLibrary::kMaxOpen; }
  int Keep(BridgedLibrary::Connection* connection) {
    g_open[m_index] = connection;
    m_kept = true;
    return m_index;
  }

 private:
  int m_index = 0;
  bool m_kept = false;
};

template <int I>
KVEffect* KV_CDECL LoadEffectThrough(HostCallback callback, uintptr_t hostData,
                                     uintptr_t hostContext) {
  return g_open[I] != nullptr ? g_open[I]->LoadEffect(callback, hostData, hostContext) : nullptr;
}
template <int I>
void KV_CDECL DefPropsThrough(char* name, int32_t* out, void* record) {
  if (g_open[I] != nullptr) g_open[I]->DefProps(name, out, record);
}
template <int... I>
constexpr std::pair<LoadEffectFunction, DefPropsFunction> EntryPoints(
    int index, std::integer_sequence<int, I...>) {
  std::pair<LoadEffectFunction, DefPropsFunction> found{nullptr, nullptr};
  ((index == I ? found = {&LoadEffectThrough<I>, &DefPropsThrough<I>} : found), ...);
  return found;
}
std::pair<LoadEffectFunction, DefPropsFunction> EntryPointsOf(int index) {
  return EntryPoints(index, std::make_integer_sequence<int, BridgedLibrary::kMaxOpen>{});
}

}  // namespace

bool BridgedLibrary::IsDllPath(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".dll";
}

std::string BridgedLibrary::ProgramFor(const std::string& dllPath) {
  const std::string besideDll = Folder(dllPath) + "kvbridge.exe";
  if (Exists(besideDll)) return besideDll;
  const std::string self = ProgramFolder();
  if (!self.empty() && Exists(self + "kvbridge.exe")) return self + "kvbridge.exe";
  return {};
}

std::unique_ptr<BridgedLibrary> BridgedLibrary::Open(const std::string& dllPath, std::string* why) {
  auto fail = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return nullptr;
  };
  if (!Exists(dllPath)) return fail("cannot load " + dllPath + ": no such file");
  const std::string program = ProgramFor(dllPath);
  if (program.empty())
    return fail("cannot load " + dllPath + ": no kvbridge.exe beside it or beside this program");
  Place place;
  if (!place.found())
    return fail("cannot load " + dllPath + ": " + std::to_string(kMaxOpen) +
                " bridged libraries are open already");

  std::string notStarted;
  std::unique_ptr<BridgeProcess> process =
      BridgeProcess::Start(program, WindowsPath(dllPath), &notStarted);
  if (process == nullptr) return fail("cannot load " + dllPath + ": " + notStarted);
  auto connection = std::make_unique<Connection>(std::move(process));
  FrameKind kind;
  std::vector<uint8_t> payload;
  if (connection->process().Receive(&kind, &payload, kStartLimit) != BridgeProcess::Outcome::DONE ||
      kind != bridge::FRAME_READY) {
    BridgeProcess& started = connection->process();
    const std::string said = started.LastDiagnostic();
    std::string why = "cannot load " + dllPath + ": the bridge " + program + " did not start";
    if (started.ended()) why += " (Wine ended: " + started.HowItEnded() + ")";
    // Wine finds its prefix through HOME; without it (and without an entry in the password
    // file) it ends without a word, and whatever it did say is not the cause.
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
      why +=
          ": HOME is not set, and Wine needs it to find its prefix (set HOME to a folder "
          "of yours)";
    else if (!said.empty())
      why += ": " + said;
    return fail(why);
  }
  Reader ready(payload);
  const bool loaded = ready.Value<int32_t>() != 0;
  const std::string error = ready.Text();
  if (!loaded) return fail("under Wine: " + error);
  connection->ReportFailureTo(why);
  connection->index = place.Keep(connection.get());
  return std::unique_ptr<BridgedLibrary>(new BridgedLibrary(std::move(connection)));
}

BridgedLibrary::BridgedLibrary(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection)) {}

BridgedLibrary::~BridgedLibrary() {
  std::lock_guard<std::mutex> lock(g_openLock);
  g_open[m_connection->index] = nullptr;
  g_taken[m_connection->index] = false;
}

LoadEffectFunction BridgedLibrary::loadEffect() const {
  return EntryPointsOf(m_connection->index).first;
}
DefPropsFunction BridgedLibrary::defProps() const {
  return EntryPointsOf(m_connection->index).second;
}

bool BridgedLibrary::failed() const { return m_connection->failed(); }

int32_t BridgedLibrary::ProcessBlocks(KVEffect* instance, int32_t blocks,
                                      BlockRun<const double> inputs, BlockRun<double> outputs,
                                      int32_t reserved) {
  return ProcessStandInBlocks(instance, blocks, inputs, outputs, reserved);
}

void BridgedLibrary::SetTimeLimit(std::chrono::milliseconds limit) {
  m_connection->SetTimeLimit(limit);
}
