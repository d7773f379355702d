// The form the block step runs, chosen once while the library loads (a static initialiser,
// so the block step never waits on a first-use guard).
//
// A build made for tests pins the choice: it compiles this file once more, with
// SUBBANDMIXER_NODE_FORM defined to a NodeFormId, and links that object straight into its
// library. The linker then finds ActiveNodeForm there and never takes this file's object
// out of the engine's archive, which is why this file defines nothing else.
#include "engine/NodeForms.h"

namespace {

const NodeForm& Choose() {
#if defined(SUBBANDMIXER_NODE_FORM)
  return GetNodeForm(SUBBANDMIXER_NODE_FORM);
#else
  // Forms are numbered slowest first.
  for (int32_t id = NODE_FORM_COUNT - 1; id > NODE_FORM_GENERIC; --id)
    if (IsNodeFormAvailable(id)) return GetNodeForm(id);
  return GetNodeForm(NODE_FORM_GENERIC);
#endif
}

const NodeForm* const kActiveForm = &Choose();

}  // namespace

const NodeForm& ActiveNodeForm() { return *kActiveForm; }
