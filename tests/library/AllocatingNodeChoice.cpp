// A seeded fault for the real-time tests: the engine's choice of node form replaced by one
// that takes a heap block and gives it back whenever the block step asks for its form. The
// block step asks once per block, from inside Process, so the allocation lies within the
// real Process of either half and in no wrapper around it: whatever watches Process, the
// RealtimeSanitizer or a heap count, must see it. Linked into a variant of each library in
// place of engine/NodeChoice.cpp (tests/library/CMakeLists.txt); the real libraries never
// have it.
#include <cstdlib>

#include "engine/NodeForms.h"

const NodeForm& ActiveNodeForm() {
  void* volatile block = std::malloc(64);
  std::free(block);
  return GetNodeForm(NODE_FORM_GENERIC);
}
