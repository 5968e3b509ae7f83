// The page's music library: the seven entry points of player/bass.h over
// the module decoder and Web Audio. The decoder runs on the page's thread:
// each frame, pumpWebMusic() decodes what the next moments need and queues
// it, block after block, at exact times of the audio context's clock, so the
// music frame heard at any moment is known from that clock alone.
#pragma once

#include <cstdint>

namespace zo3 {

// Decodes and queues the music up to about half a second ahead of what is
// heard; a gap (the page was hidden, or too slow) moves the music on from
// where it stopped rather than skipping it.
void pumpWebMusic();

// Seconds of the music heard now (the audio context's output clock); 0 before
// the music starts. Never goes back while the music plays.
double webMusicHeardSeconds();

// Before BASS_MusicPlay: the music starts `seconds` into the song, as if it
// had played up to there.
void seekWebMusic(double seconds);

// Whether the music has played to its end (the decoder has nothing more and
// all of it has been heard).
bool webMusicFinished();

}  // namespace zo3
