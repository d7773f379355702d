// The names of the two effects, shared by GetName and KVDRUXDefProps.
#pragma once

// Writes the 12 characters "SubbandMixer" into `name`, without a terminating NUL.
void WritePlugInName(char* name);  // any state

// Writes the 12 characters "SubbandSplit" into `name`, without a terminating NUL: the
// framework shows 12 name characters, so the splitter's library name is cut to fit.
void WriteSplitterName(char* name);  // any state
