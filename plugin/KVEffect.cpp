// The effect base class's defaults, as the host framework defines them.
#include "abi/KVEffect.h"

void* KVEffect::DeleteSelf(uint32_t flags) {
  this->~KVEffect();
  if (flags & DELETE_RELEASE_MEMORY) ::operator delete(this);
  return this;
}

void KVEffect::GetName(char*) {}
void KVEffect::Start() {}
int32_t KVEffect::Process(PinBuffer**, PinBuffer**, int32_t) { return 1; }
void KVEffect::Stop() {}
bool KVEffect::GetPinName(int32_t, int32_t, char*) { return false; }

int32_t KVEffect::KeepInputPins() { return SendToHost(HOST_KEEP_INPUT_PINS, 0, 0); }
int32_t KVEffect::KeepOutputPins() { return SendToHost(HOST_KEEP_OUTPUT_PINS, 0, 0); }

int32_t KVEffect::OnInputPinCountRequest(int32_t count, int32_t param) {
  return SendToHost(HOST_SET_INPUT_PIN_COUNT, count, param);
}
int32_t KVEffect::OnOutputPinCountRequest(int32_t count, int32_t param) {
  return SendToHost(HOST_SET_OUTPUT_PIN_COUNT, count, param);
}

void KVEffect::SetProperty(int32_t, void*, int32_t) {}
int32_t KVEffect::GetProperty(int32_t, void*) { return 0; }
int32_t KVEffect::GetPinFormat(int32_t, int32_t, PinFormat*) { return 0; }
int32_t KVEffect::Reserved13() { return 0; }
int32_t KVEffect::Reserved14(int32_t) { return 0; }
int32_t KVEffect::Reserved15(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  return 1;
}
int32_t KVEffect::Reserved16(int32_t, int32_t) { return 1; }
void KVEffect::Reserved17() {}
void KVEffect::Reserved18() {}
void KVEffect::OnSampleRateChanged(int32_t, int32_t) {}
void KVEffect::OnFrameLengthChanged(int32_t, int32_t) {}
void KVEffect::Reserved21(int32_t, int32_t, int32_t) {}
int32_t KVEffect::OnPinFormatChange(int32_t, int32_t, PinFormat*) { return 0; }
int32_t KVEffect::Reserved23(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                             int32_t, int32_t, int32_t) {
  return 0;
}
int32_t KVEffect::Reserved24(int32_t, int32_t, int32_t, int32_t) { return 0; }
void KVEffect::RegisterProperties() {}

#if defined(__i386__)
namespace {

// Calls `callback(instance, message, param1, param2)` and returns its result. The stack
// pointer is put back from the frame pointer saved on entry, so a callback that pops its
// own arguments (stdcall) leaves the caller's stack exactly as a cdecl one does.
__attribute__((naked, noinline)) int32_t KV_CDECL CallHost(HostCallback, KVEffect*, int32_t,
                                                           int32_t, intptr_t) {
  asm("pushl %ebp\n\t"
      "movl %esp, %ebp\n\t"
      "pushl 24(%ebp)\n\t"  // param2
      "pushl 20(%ebp)\n\t"  // param1
      "pushl 16(%ebp)\n\t"  // message
      "pushl 12(%ebp)\n\t"  // instance
      "call *8(%ebp)\n\t"   // callback
      "movl %ebp, %esp\n\t"
      "popl %ebp\n\t"
      "ret");
}

}  // namespace

int32_t KVEffect::SendToHost(int32_t message, int32_t param1, intptr_t param2) {
  return CallHost(m_hostCallback, this, message, param1, param2);
}
#else
int32_t KVEffect::SendToHost(int32_t message, int32_t param1, intptr_t param2) {
  return m_hostCallback(this, message, param1, param2);
}
#endif
