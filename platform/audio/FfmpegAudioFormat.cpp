#include "FfmpegAudioFormat.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <memory>
#include <mutex>

namespace quorvane::platform
{
namespace
{
// The demuxers taken: MP4 and its kin (M4A), CAF, raw AAC, WAV (also RF64), AIFF.
constexpr const char* takenContainers = "mov,caf,aac,wav,aiff";
constexpr int ioBufferBytes = 65536;
// What FFmpeg may take for one block (its own limit is 2 GiB): a header's claim is allocated
// before the bytes behind it are read, and a mix is at most 100 MiB. Cover art and sample tables
// of a real file stay far below.
constexpr size_t maxAllocationBytes = 64 << 20;
// How far FFmpeg reads to recognise the container and to learn its streams: its defaults, stated.
constexpr int formatProbeBytes = 1 << 20;
constexpr int64_t streamProbeBytes = 5000000;
constexpr int64_t streamProbeMicroseconds = 5 * AV_TIME_BASE;

struct FreeFormat
{
    void operator() (AVFormatContext* c) const { avformat_close_input (&c); }
};
struct FreeCodec
{
    void operator() (AVCodecContext* c) const { avcodec_free_context (&c); }
};
struct FreePacket
{
    void operator() (AVPacket* p) const { av_packet_free (&p); }
};
struct FreeFrame
{
    void operator() (AVFrame* f) const { av_frame_free (&f); }
};
struct FreeIo
{
    void operator() (AVIOContext* io) const
    {
        av_freep (&io->buffer);
        avio_context_free (&io);
    }
};

// FFmpeg reads the stream through these, relative to where the stream stood when decoding began.
struct Source
{
    juce::InputStream* stream = nullptr;
    juce::int64 origin = 0;
};

int readSource (void* opaque, uint8_t* buffer, int size)
{
    auto& source = *static_cast<Source*> (opaque);
    const int got = source.stream->read (buffer, size);
    return got > 0 ? got : AVERROR_EOF;
}

int64_t seekSource (void* opaque, int64_t offset, int whence)
{
    auto& source = *static_cast<Source*> (opaque);
    const auto total = source.stream->getTotalLength();
    const auto length = total >= 0 ? total - source.origin : juce::int64 (-1);
    if ((whence & AVSEEK_SIZE) != 0)
        return length;

    juce::int64 target = -1;
    switch (whence & ~AVSEEK_FORCE)
    {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = source.stream->getPosition() - source.origin + offset; break;
        case SEEK_END: target = length >= 0 ? length + offset : -1; break;
        default: break;
    }
    if (target < 0 || ! source.stream->setPosition (source.origin + target))
        return AVERROR (EINVAL);
    return target;
}

// One channel of a frame's samples of type T as floats: (value - bias) × scale.
template <typename T>
void takeChannel (const AVFrame& frame, bool planar, int frameChannels, int channel, double bias, double scale, float* into)
{
    const auto* from = reinterpret_cast<const T*> (planar ? frame.extended_data[channel] : frame.extended_data[0]);
    const int step = planar ? 1 : frameChannels;
    if (! planar)
        from += channel;
    for (int i = 0; i < frame.nb_samples; ++i)
        into[i] = (float) (((double) from[i * step] - bias) * scale);
}

void takeChannel (const AVFrame& frame, int channel, float* into)
{
    const auto format = static_cast<AVSampleFormat> (frame.format);
    const auto packed = av_get_packed_sample_fmt (format);
    const bool planar = av_sample_fmt_is_planar (format) != 0;
    const int channels = frame.ch_layout.nb_channels;
    if (packed == AV_SAMPLE_FMT_U8)       takeChannel<uint8_t> (frame, planar, channels, channel, 128.0, 1.0 / 128.0, into);
    else if (packed == AV_SAMPLE_FMT_S16) takeChannel<int16_t> (frame, planar, channels, channel, 0.0, 1.0 / 32768.0, into);
    else if (packed == AV_SAMPLE_FMT_S32) takeChannel<int32_t> (frame, planar, channels, channel, 0.0, 1.0 / 2147483648.0, into);
    else if (packed == AV_SAMPLE_FMT_S64) takeChannel<int64_t> (frame, planar, channels, channel, 0.0, 1.0 / 9223372036854775808.0, into);
    else if (packed == AV_SAMPLE_FMT_FLT) takeChannel<float> (frame, planar, channels, channel, 0.0, 1.0, into);
    else if (packed == AV_SAMPLE_FMT_DBL) takeChannel<double> (frame, planar, channels, channel, 0.0, 1.0, into);
    else std::fill_n (into, frame.nb_samples, 0.0f);
}

// Decoded frames not read yet: `count` frames of every channel from index `first` on.
struct Pending
{
    juce::AudioBuffer<float> samples;
    int first = 0;
    int count = 0;

    void append (const AVFrame& frame, int channels)
    {
        const int n = frame.nb_samples;
        if (first > 0 && count > 0)
            for (int c = 0; c < channels; ++c)
                std::copy_n (samples.getReadPointer (c, first), count, samples.getWritePointer (c));
        first = 0;
        if (samples.getNumChannels() != channels || samples.getNumSamples() < count + n)
            samples.setSize (channels, count + n, true, false, true);

        for (int c = 0; c < channels; ++c)
        {
            float* into = samples.getWritePointer (c, count);
            if (c < frame.ch_layout.nb_channels)
                takeChannel (frame, c, into);
            else
                std::fill_n (into, n, 0.0f);
        }
        count += n;
    }

    void clear()
    {
        first = 0;
        count = 0;
    }
};

// One pass of decoding over a stream, from the point where the stream stood when it opened.
class Decoding
{
public:
    // False when the stream is none of the containers taken or holds no audio that decodes.
    bool open (juce::InputStream& stream, juce::int64 origin)
    {
        source = { &stream, origin };
        if (! stream.setPosition (origin))
            return false;

        auto* buffer = static_cast<uint8_t*> (av_malloc (ioBufferBytes));
        if (buffer == nullptr)
            return false;
        io.reset (avio_alloc_context (buffer, ioBufferBytes, 0, &source, readSource, nullptr, seekSource));
        if (io == nullptr)
        {
            av_free (buffer);
            return false;
        }

        AVFormatContext* context = avformat_alloc_context();
        if (context == nullptr)
            return false;
        context->pb = io.get();
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        context->format_whitelist = av_strdup (takenContainers);
        context->format_probesize = formatProbeBytes;
        context->probesize = streamProbeBytes;
        context->max_analyze_duration = streamProbeMicroseconds;
        if (avformat_open_input (&context, "", nullptr, nullptr) < 0)
            return false; // the context is freed by a failed open
        container.reset (context);

        if (avformat_find_stream_info (context, nullptr) < 0)
            return false;

        // The first audio stream, as the page's rule reads the first sound track (FFmpeg's own
        // choice goes by flags and bit rates, so it may take another).
        for (unsigned int i = 0; i < context->nb_streams && streamIndex < 0; ++i)
            if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                streamIndex = (int) i;
        if (streamIndex < 0)
            return false;
        const AVCodec* codec = avcodec_find_decoder (context->streams[streamIndex]->codecpar->codec_id);
        if (codec == nullptr)
            return false;
        for (unsigned int i = 0; i < context->nb_streams; ++i)
            if ((int) i != streamIndex)
                context->streams[i]->discard = AVDISCARD_ALL;

        decoder.reset (avcodec_alloc_context3 (codec));
        if (decoder == nullptr || avcodec_parameters_to_context (decoder.get(), context->streams[streamIndex]->codecpar) < 0)
            return false;
        decoder->thread_count = 1;
        if (avcodec_open2 (decoder.get(), codec, nullptr) < 0)
            return false;

        packet.reset (av_packet_alloc());
        frame.reset (av_frame_alloc());
        if (packet == nullptr || frame == nullptr)
            return false;

        channels = decoder->ch_layout.nb_channels;
        sampleRate = decoder->sample_rate;
        statedFrames = framesStated (*context, *context->streams[streamIndex], sampleRate);
        const auto* parameters = context->streams[streamIndex]->codecpar;
        bitsPerSample = parameters->bits_per_raw_sample > 0 ? parameters->bits_per_raw_sample
                                                            : 8 * av_get_bytes_per_sample (decoder->sample_fmt);
        return channels >= 1 && sampleRate > 0;
    }

    // The next decoded frames, appended to `into` when given; their count, 0 at the end. A packet
    // that does not decode is passed over, as players do.
    int next (Pending* into)
    {
        for (;;)
        {
            const int received = avcodec_receive_frame (decoder.get(), frame.get());
            if (received == 0)
            {
                const int n = frame->nb_samples;
                if (into != nullptr && n > 0)
                    into->append (*frame, channels);
                av_frame_unref (frame.get());
                if (n > 0)
                    return n;
                continue;
            }
            if (received != AVERROR (EAGAIN) || draining)
                return 0;

            if (av_read_frame (container.get(), packet.get()) < 0)
            {
                draining = true;
                avcodec_send_packet (decoder.get(), nullptr);
                continue;
            }
            if (packet->stream_index == streamIndex)
                avcodec_send_packet (decoder.get(), packet.get());
            av_packet_unref (packet.get());
        }
    }

    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    juce::int64 statedFrames = -1; // the music's length where the container states it exactly, else -1

private:
    // An M4A's edit list, a CAF's packet table and a compressed WAV's fact chunk (IMA ADPCM, …)
    // state the music's length: the decoder drops the encoder's priming that the first two name in
    // front, but keeps the padding of the last packet or block.
    static juce::int64 framesStated (const AVFormatContext& context, const AVStream& stream, int rate)
    {
        const juce::String container (context.iformat->name);
        const juce::String codec (avcodec_get_name (stream.codecpar->codec_id));
        const bool compressedWav = container == "wav" && ! codec.startsWith ("pcm_");
        if (! (container.startsWith ("mov") || container == "caf" || compressedWav) || stream.duration == AV_NOPTS_VALUE
            || stream.duration <= 0)
            return -1;
        return av_rescale_q (stream.duration, stream.time_base, AVRational { 1, rate });
    }

    Source source;
    std::unique_ptr<AVIOContext, FreeIo> io;
    std::unique_ptr<AVFormatContext, FreeFormat> container;
    std::unique_ptr<AVCodecContext, FreeCodec> decoder;
    std::unique_ptr<AVPacket, FreePacket> packet;
    std::unique_ptr<AVFrame, FreeFrame> frame;
    int streamIndex = -1;
    bool draining = false;
};

class FfmpegReader : public juce::AudioFormatReader
{
public:
    FfmpegReader (juce::InputStream* stream, juce::int64 originIn, std::unique_ptr<Decoding> decodingIn, juce::int64 frames)
        : juce::AudioFormatReader (stream, FfmpegAudioFormat::formatName), origin (originIn), decoding (std::move (decodingIn))
    {
        sampleRate = decoding->sampleRate;
        numChannels = (unsigned int) decoding->channels;
        bitsPerSample = (unsigned int) decoding->bitsPerSample;
        lengthInSamples = frames;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        if (startSampleInFile < position)
            restart();
        while (position + pending.count <= startSampleInFile)
        {
            position += pending.count;
            pending.clear();
            if (! refill())
                break;
        }
        if (position < startSampleInFile && pending.count > 0)
        {
            const int skip = (int) (startSampleInFile - position);
            pending.first += skip;
            pending.count -= skip;
            position += skip;
        }

        auto* const* into = reinterpret_cast<float* const*> (destChannels);
        int done = 0;
        while (done < numSamples)
        {
            if (pending.count == 0 && ! refill())
                break;
            const int n = std::min (pending.count, numSamples - done);
            for (int c = 0; c < numDestChannels; ++c)
                if (into[c] != nullptr)
                {
                    if (c < pending.samples.getNumChannels())
                        std::copy_n (pending.samples.getReadPointer (c, pending.first), n, into[c] + startOffsetInDestBuffer + done);
                    else
                        std::fill_n (into[c] + startOffsetInDestBuffer + done, n, 0.0f);
                }
            pending.first += n;
            pending.count -= n;
            position += n;
            done += n;
        }
        // A second pass that decodes less than the first (it never should) reads as silence.
        for (int c = 0; c < numDestChannels; ++c)
            if (into[c] != nullptr && done < numSamples)
                std::fill_n (into[c] + startOffsetInDestBuffer + done, numSamples - done, 0.0f);
        return true;
    }

private:
    bool refill()
    {
        return decoding != nullptr && decoding->next (&pending) > 0;
    }

    void restart()
    {
        pending.clear();
        position = 0;
        decoding = std::make_unique<Decoding>();
        if (! decoding->open (*input, origin))
            decoding.reset();
    }

    const juce::int64 origin;
    std::unique_ptr<Decoding> decoding;
    Pending pending;
    juce::int64 position = 0; // the frame pending.first stands for
};
// The frames a whole pass decodes (no more than the container states), or 0 when it does not open.
juce::int64 countFrames (juce::InputStream& stream, juce::int64 origin)
{
    Decoding counting;
    if (! counting.open (stream, origin))
        return 0;
    juce::int64 frames = 0;
    for (int n; (n = counting.next (nullptr)) > 0;)
        frames += n;
    return counting.statedFrames >= 0 ? std::min (frames, counting.statedFrames) : frames;
}
} // namespace

FfmpegAudioFormat::FfmpegAudioFormat()
    : juce::AudioFormat (formatName, juce::StringArray { ".m4a", ".aac", ".caf", ".wav", ".aif", ".aiff" })
{
    // Diagnostics of a file that does not decode would only fill the caller's standard error.
    // FFmpeg serves only this format in the process, so its allocation limit is ours to set.
    static std::once_flag once;
    std::call_once (once, []
    {
        av_log_set_level (AV_LOG_QUIET);
        av_max_alloc (maxAllocationBytes);
    });
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    const auto origin = sourceStream->getPosition();

    const auto refuse = [&]() -> juce::AudioFormatReader*
    {
        sourceStream->setPosition (origin);
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    };

    const auto frames = countFrames (*sourceStream, origin);
    if (frames < 1)
        return refuse();

    auto decoding = std::make_unique<Decoding>();
    if (! decoding->open (*sourceStream, origin))
    {
        decoding.reset(); // before the stream it reads may go
        return refuse();
    }
    return new FfmpegReader (sourceStream, origin, std::move (decoding), frames);
}
} // namespace quorvane::platform
