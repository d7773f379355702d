// The plug-in's name, shared by GetName and KVDRUXDefProps.
#pragma once

// Writes the 12 characters "SubbandMixer" into `name`, without a terminating NUL.
void WritePlugInName(char* name);
