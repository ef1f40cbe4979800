// Music: one long file streamed to the mixer while it plays.
//
// Does: reads the file in pieces of kChunkFrames frames on a thread of its
// own, keeping kChunks pieces queued on one voice (about 0.75 s at 44.1 kHz),
// so a ten-minute track holds a few hundred KB, never the decoded track.
// Play, stop, pause, resume, volume and loop; one track at a time (playing a
// new one stops the old). Does not: cross-fade, or place music in the world.
//
// Failure: a file that cannot be opened is refused before anything stops
// playing, with an error naming it and the reason; a read error mid-track
// ends the track. With audio off, a track "plays" for its length (or for
// ever, looping) in silence and nothing is read past its header.
//
// Threads: the streaming thread touches only its voice, its buffers and its
// file; the commands talk to it through atomics and join it on stop. It
// never logs (the log is single-threaded).
#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

class TMusic {
 public:
  // 4096 frames a piece, 8 pieces queued: 16 KB a stereo piece.
  static constexpr int kChunkFrames = 4096;
  static constexpr int kChunks = 8;

  // 1 when the track started; 0 (with a logged error) when it could not.
  static int PlayMusic(const std::string& file, int loop);
  static int StopMusic();
  static int PauseMusic();
  static int ResumeMusic();
  static int MusicVolume(float volume);  // 0..1
  // 1 while a track plays or is paused; 0 after it ended or was stopped.
  static int MusicPlaying();
};

}  // namespace kestrel
