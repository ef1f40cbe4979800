// Sound board: flat sounds and music, no 3D. A button on screen plays a
// click each time it is pressed (the left mouse button on it, or Space),
// panned to the side of the screen the button is on; M pauses and resumes
// the music, Up and Down change its volume. Escape ends it; so does
// --seconds N after N seconds.
//
// The click is a sound (LoadSound: decoded once, a channel per press); the
// music streams from its file while it plays (PlayMusic). The example
// writes both itself, as click.wav and music.wav; give a music file on the
// command line to hear that instead.
#include <kestrel/kestrel.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kestrel;

static bool WriteWav(const char* path, const std::vector<std::int16_t>& samples, int rate) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  auto u32 = [f](std::uint32_t v) { for (int i = 0; i < 4; ++i) std::fputc(int(v >> (8 * i)) & 255, f); };
  auto u16 = [f](std::uint16_t v) { std::fputc(v & 255, f), std::fputc(v >> 8, f); };
  const std::uint32_t bytes = std::uint32_t(samples.size() * 2);
  std::fwrite("RIFF", 1, 4, f), u32(36 + bytes), std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);  // PCM, mono, 16-bit
  std::fwrite("data", 1, 4, f), u32(bytes);
  for (std::int16_t s : samples) u16(std::uint16_t(s));
  return std::fclose(f) == 0;
}

// A 30 ms click: a 2 kHz tone that dies away fast.
static std::vector<std::int16_t> Click(int rate) {
  std::vector<std::int16_t> s(rate * 3 / 100);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / rate;
    s[i] = std::int16_t(20000 * std::exp(-t * 150) * std::sin(2 * 3.14159265358979 * 2000 * t));
  }
  return s;
}

// Eight seconds of a slow arpeggio (A minor, C, G, E minor), each note fading.
static std::vector<std::int16_t> Tune(int rate) {
  const double notes[] = {220.00, 261.63, 329.63, 261.63, 261.63, 329.63, 392.00, 329.63,
                          196.00, 246.94, 293.66, 246.94, 164.81, 196.00, 246.94, 196.00};
  const int per_note = rate / 2;
  std::vector<std::int16_t> s;
  for (double hz : notes)
    for (int i = 0; i < per_note; ++i) {
      const double t = double(i) / rate;
      s.push_back(std::int16_t(9000 * std::exp(-t * 4) * std::sin(2 * 3.14159265358979 * hz * t)));
    }
  return s;
}

int main(int argc, char** argv) {
  // --- Initialisation --------------------------------------------------------
  float seconds = 0;  // 0: until Escape
  const char* music_file = "music.wav";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = float(std::atof(argv[++i]));
    } else {
      music_file = argv[i];
    }
  }
  const int width = 640, height = 480;
  Graphics3D(width, height);
  AppTitle("Kestrel: sound board");
  Ref<TCamera> camera = CreateCamera();
  CameraClsColor(camera, 40, 30, 50);
  SetFont("", 24);

  const int rate = 44100;
  if (!WriteWav("click.wav", Click(rate), rate) || !WriteWav("music.wav", Tune(rate), rate)) {
    std::fprintf(stderr, "cannot write the example's sounds here\n");
    return 1;
  }
  Ref<TSound> click = LoadSound("click.wav");
  if (!click) return 1;
  PlayMusic(music_file);  // looping; a bad file is logged and the board runs without music
  float volume = 0.8f;
  MusicVolume(volume);

  // The button: a box of text in the left half of the window, so its click
  // is panned left, as far as its centre is from the middle.
  const std::string label = "[ Click me ]";
  const int bx = width / 4 - StringWidth(label) / 2, by = height / 2, bw = StringWidth(label), bh = FontHeight();
  SoundPan(click, float(bx + bw / 2 - width / 2) / float(width / 2));

  // --- Main loop ---------------------------------------------------------------
  const int start = MilliSecs();
  int presses = 0;
  Ref<TTimer> timer = CreateTimer(60);
  while (!AppTerminate() && !KeyHit(KEY_ESCAPE)) {
    if (seconds > 0 && float(MilliSecs() - start) / 1000.0f >= seconds) break;
    const bool on_button = MouseX() >= bx && MouseX() < bx + bw && MouseY() >= by && MouseY() < by + bh;
    if ((MouseHit(MOUSE_LEFT) && on_button) || KeyHit(KEY_SPACE)) {
      PlaySound(click);  // a new channel each time: presses may overlap
      ++presses;
    }
    if (KeyHit(KEY_M)) {
      static bool paused = false;
      paused = !paused;
      paused ? PauseMusic() : ResumeMusic();
    }
    if (KeyHit(KEY_UP)) volume = std::fmin(1.0f, volume + 0.1f);
    if (KeyHit(KEY_DOWN)) volume = std::fmax(0.0f, volume - 0.1f);
    MusicVolume(volume);

    UpdateWorld();
    RenderWorld();
    BeginFlat2D();
    Text(bx, by, label);
    Text(10, 10, "Presses: " + std::to_string(presses));
    Text(10, 10 + FontHeight(), std::string("Music: ") + (MusicPlaying() ? "on" : "off") + ", volume " +
                                    std::to_string(int(std::lround(volume * 10))) + "/10");
    Text(10, height - 10 - FontHeight(), "Space or click: sound   M: music   Up/Down: volume   Esc: quit");
    EndFlat2D();
    WaitTimer(timer);
    Flip(0);
  }
  return 0;
}
