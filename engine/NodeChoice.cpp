// The form the block step runs, chosen once while the library loads (a static initialiser,
// so the block step never waits on a first-use guard): ChooseNodeForm, with the user's
// choice from the environment, read here once and never in the block step.
//
// A build made for tests pins the choice: it compiles this file once more, with
// SUBBANDMIXER_NODE_FORM defined to a NodeFormId, and links that object straight into its
// library. The linker then finds ActiveNodeForm there and never takes this file's object
// out of the engine's archive, which is why this file defines nothing else.
#include <cstdlib>

#include "engine/NodeForms.h"

namespace {

const NodeForm& Choose() {
#if defined(SUBBANDMIXER_NODE_FORM)
  return GetNodeForm(SUBBANDMIXER_NODE_FORM);
#else
  return ChooseNodeForm(std::getenv("SUBBANDMIXER_NODE_FORM"));
#endif
}

const NodeForm* const kActiveForm = &Choose();

}  // namespace

const NodeForm& ActiveNodeForm() { return *kActiveForm; }
