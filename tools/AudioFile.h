// Sound files for kvhost, through libsndfile: the format table (SoundFormat.h), the reader
// (SoundReader.h) and the writer with its dither (SoundWriter.h), read and written in
// chunks of at least 64 KiB per file, so that a command holds a few chunks in memory
// however long the recording. The two WAV headers kvhost writes itself are WavHeader.h's.
#pragma once

#include "tools/SoundFormat.h"
#include "tools/SoundReader.h"
#include "tools/SoundWriter.h"
