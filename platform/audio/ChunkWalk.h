#pragma once

#include "ReaderStream.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace quorvane::platform
{
// Why a WAV (RIFF, RF64, BW64) or AIFF (FORM) stream's chunks may not be handed to a reader, or
// "" when they may (and for a stream of any other kind). JUCE 7.0.5's WAV and AIFF readers
// allocate what a chunk's size claims (`cue `, `smpl`, `bext`, `inst`, …) and loop over counts
// bounded only by that claim, and FFmpeg's readers do the same with a `LIST`: a 24-byte file can
// take gigabytes.
//
// The chunks are walked as the intake rule walks them (shared/MixKind.h), and a chunk whose body
// runs past the end of the stream is a fault. The sample data is held to what is present instead
// (a truncated recording still reads), and a missing pad byte after an odd-sized last chunk is no
// fault. A data chunk whose size reads 0 (an RF64's whose ds64 size does) holds the samples to the
// end of the stream, and eight zero bytes where a chunk would start end the chunks: the readers
// are shown neither a chunk after them nor the rest of the stream (they would go on parsing the
// samples as chunks). So is a WAVE_FORMAT_EXTENSIBLE format of more than 128 channels a fault:
// JUCE's reader would name its channels past its channel types.
//
// Reads from where the stream stands and leaves it there.
juce::String chunkFault (juce::InputStream& in);

// The walk's fault, and the bytes a reader is shown in place of the file's, where a chunk states
// what JUCE's readers cannot take: a size-0 data chunk's size (or an RF64's ds64 data size) as
// the bytes to the end of the stream; a RIFF, FORM or ds64 RIFF size of 0, or one that ends before
// the first chunk (a recording stopped before its sizes were written), as the bytes to the end of
// the stream; an RF64's ds64 data size past the end as the bytes to the end; a WAVE_FORMAT_EXTENSIBLE channel mask held to the 18
// speaker bits JUCE's channel types name (its reader takes the mask as a signed number, and
// negating one with the top bit set overflows); the count of an AIFF's COMT notes and MARK
// markers held to those the chunk's size holds (JUCE's reader reads as many as the count says,
// past the chunk, each into a string map: 64,513 notes in 18 bytes cost seconds), and every such
// count (a WAV's cue points and sample loops too) to 1,000, and a LIST of more than 1,000 cue
// labels and notes shown as an unknown list (each a few strings in a map: a million took minutes
// and gigabytes); and an iXML or axml chunk shown as junk (JUCE's XML parser recurses once per
// level of nesting, and a few hundred thousand levels end the process). `end`: where the readers
// are shown the stream ends (eight zero bytes where a chunk would start), -1 at its own end.
struct ChunkWalk
{
    juce::String fault;
    std::vector<HeldBytes> held; // at positions of the stream
    juce::int64 end = -1;        // a position of the stream
};

ChunkWalk walkChunks (juce::InputStream& in);
} // namespace quorvane::platform
