// Positional sound: a humming ball passes in front of you from left to
// right, then flies straight away. Listen with headphones: the hum moves
// from the left ear to the right one in the first two seconds, then fades
// as the ball goes. It ends by itself after four seconds (Escape ends it
// sooner).
//
// The camera is the listener (the first camera always is, unless
// ListenerEntity names another entity), at the origin facing +z. The sound
// plays from the ball (EmitSound) and UpdateWorld carries it along with the
// ball every frame. Give a sound file on the command line to hear that
// instead of the hum, which the example writes itself as hum.wav.
#include <kestrel/kestrel.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace kestrel;

// One second of a 110 Hz buzz with its first harmonics (a whole number of
// periods, so it loops without a click), as a 16-bit mono WAV file.
static bool WriteHum(const char* path) {
  const int rate = 44100;
  std::vector<std::int16_t> samples(rate);
  for (int i = 0; i < rate; ++i) {
    const double t = double(i) / rate, w = 2 * 3.14159265358979 * 110 * t;
    samples[i] = std::int16_t(9000 * (std::sin(w) + 0.5 * std::sin(2 * w) + 0.25 * std::sin(3 * w)));
  }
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

int main(int argc, char** argv) {
  // --- Initialisation --------------------------------------------------------
  Graphics3D(640, 480);
  AppTitle("Kestrel: positional sound");

  Ref<TCamera> camera = CreateCamera();  // at the origin, facing +z: the listener
  CameraClsColor(camera, 20, 24, 32);
  Ref<TLight> light = CreateLight(LIGHT_DIRECTIONAL);
  RotateEntity(light, 40, 30, 0);

  Ref<TMesh> ball = CreateSphere(12);
  EntityColor(ball, 250, 180, 60);

  const std::string file = argc > 1 ? argv[1] : "hum.wav";
  if (argc <= 1 && !WriteHum(file.c_str())) {
    std::fprintf(stderr, "cannot write %s\n", file.c_str());
    return 1;
  }
  Ref<TSound> hum = Load3DSound(file);  // mono, so it can be placed
  if (!hum) return 1;                    // the log has said why
  LoopSound(hum);
  SoundRange(hum, 2, 1000);              // full level within 2 units

  // --- Main loop ---------------------------------------------------------------
  // 0-2 s: from x = -10 to x = +10, 3 units in front; 2-4 s: straight away to z = 60.
  const int start = MilliSecs();
  Ref<TChannel> channel;
  Ref<TTimer> timer = CreateTimer(60);
  while (!AppTerminate() && !KeyHit(KEY_ESCAPE)) {
    const float t = float(MilliSecs() - start) / 1000.0f;
    if (t >= 4) break;
    if (t < 2) {
      PositionEntity(ball, -10 + 10 * t, 0, 3);
    } else {
      PositionEntity(ball, 10, 0, 3 + (60 - 3) * (t - 2) / 2);
    }
    if (!channel) channel = EmitSound(hum, ball);  // placed, then heard from the first frame on

    UpdateWorld();
    RenderWorld();
    WaitTimer(timer);
    Flip(0);
  }
  return 0;
}
