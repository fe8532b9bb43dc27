"use strict";
// A 16-bit PCM WAV file in memory: `frames` frames of `channels` channels at `rate`, each sample
// the integer sampleAt(frame, channel) returns (zero when omitted).
function pcm16Wav({ frames, rate, channels = 2, sampleAt = () => 0 }) {
  const blockAlign = channels * 2;
  const dataBytes = frames * blockAlign;
  const file = Buffer.alloc(44 + dataBytes);
  file.write("RIFF", 0, "latin1");
  file.writeUInt32LE(36 + dataBytes, 4);
  file.write("WAVEfmt ", 8, "latin1");
  file.writeUInt32LE(16, 16);
  file.writeUInt16LE(1, 20);
  file.writeUInt16LE(channels, 22);
  file.writeUInt32LE(rate, 24);
  file.writeUInt32LE(rate * blockAlign, 28);
  file.writeUInt16LE(blockAlign, 32);
  file.writeUInt16LE(16, 34);
  file.write("data", 36, "latin1");
  file.writeUInt32LE(dataBytes, 40);
  for (let frame = 0; frame < frames; frame++)
    for (let channel = 0; channel < channels; channel++) {
      file.writeInt16LE(sampleAt(frame, channel), 44 + frame * blockAlign + channel * 2);
    }
  return file;
}

module.exports = { pcm16Wav };
