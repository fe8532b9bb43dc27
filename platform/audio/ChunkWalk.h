#pragma once

#include <juce_core/juce_core.h>

namespace quorvane::platform
{
// Why a WAV (RIFF, RF64) or AIFF (FORM) stream's chunks may not be handed to a reader, or "" when
// they may (and for a stream of any other kind). JUCE 7.0.5's WAV and AIFF readers allocate what a
// chunk's size claims (`cue `, `smpl`, `bext`, `inst`, …) and loop over counts bounded only by
// that claim, and FFmpeg's readers do the same with a `LIST`: a 24-byte file can take gigabytes.
//
// The chunks are walked as the framework's readers walk them, and a chunk whose body runs past the
// end of the stream is a fault. The sample data is held to what is present instead (a truncated
// recording still reads), and a missing pad byte after an odd-sized last chunk is no fault. After
// a data chunk whose size reads 0 the readers go on through the samples as if they were chunks:
// there only what they would read into memory is a fault.
//
// Reads from where the stream stands and leaves it there.
juce::String chunkFault (juce::InputStream& in);
} // namespace quorvane::platform
