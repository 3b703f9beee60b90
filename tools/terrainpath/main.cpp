// terrainpath: flies the camera of a camera file over the show's terrain as
// the camera drive does, and prints where it is and where it heads at every
// beat of the span, so that texts can be placed along the flight.

#include "datafile/parser.h"
#include "demo/cameradrive.h"
#include "demo/terrainheightmap.h"
#include "gl/render/camera.h"
#include "io/file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace {

const char HELP[] =
    "Usage: terrainpath [OPTION]... CAMERA SPEED SPAN\n"
    "Reads the camera file CAMERA, plans the camera drive over the show's\n"
    "terrain from where that camera stands and looks, and prints for every\n"
    "beat from 0 to SPAN (inclusive) one line:\n"
    "\n"
    "  BEAT X Y Z HEADING\n"
    "\n"
    "the camera's position and its heading in degrees, counter-clockwise from\n"
    "+X in the ground plane, with the drive started at beat 0 and moving\n"
    "SPEED path points (world units) per beat. Past the end of the path the\n"
    "camera stays where it was last put.\n"
    "\n"
    "  -s, --step BEATS  print every BEATS beats instead of every beat\n"
    "  -h, --help        print this help and exit\n"
    "\n"
    "Exit status: 0 on success, 1 for a usage error, 2 when the camera file\n"
    "can't be read.\n";

bool parse_float(const std::string &text, float &out) {
  char *end = nullptr;
  out = std::strtof(text.c_str(), &end);
  // An empty string must be rejected here because strtof then leaves end at the start, whose
  // terminator would pass the check; trailing text such as "3x", and inf or nan, also fail.
  return !text.empty() && *end == 0 && std::isfinite(out);
}

int usage(const std::string &message) {
  std::cerr << "terrainpath: " << message << "\nTry 'terrainpath --help'.\n";
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  // Holds CAMERA, SPEED and SPAN in the order they appear; options may be mixed in anywhere among
  // them.
  std::string positional[3];
  unsigned n_positional = 0;
  float step = 1.0f;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << HELP;
      return 0;
    }
    if (arg == "-s" || arg == "--step") {
      // The step is read from the following argument, which is consumed by the increment below;
      // zero or a negative value is refused.
      if (i + 1 >= argc || !parse_float(argv[i + 1], step) || !(step > 0))
        return usage("the step must be a positive number of beats");
      ++i;
      continue;
    }
    // A dash followed by a digit or a dot counts as a number, so "-2" or "-.5" is taken as a
    // positional value rather than an option.
    if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9') && arg[1] != '.')
      return usage("unknown option " + arg);
    if (n_positional == 3)
      return usage("too many arguments");
    positional[n_positional++] = arg;
  }
  if (n_positional < 3)
    return usage("CAMERA, SPEED and SPAN are needed");
  float speed = 0, span = 0;
  // SPEED only has to be a finite number, so zero or a negative speed is accepted.
  if (!parse_float(positional[1], speed))
    return usage("SPEED is not a number: " + positional[1]);
  if (!parse_float(positional[2], span) || span < 0)
    return usage("SPAN is not a number of beats: " + positional[2]);

  Kvt::GL::Camera camera;
  // Any exception from opening, parsing or loading the camera file ends the run with status 2.
  try {
    Kvt::IO::File file(positional[0], Kvt::IO::READ);
    Kvt::DataFile::Parser parser(file, positional[0]);
    Kvt::GL::Camera::Loader(camera).load(parser);
  } catch (const std::exception &e) {
    std::cerr << "terrainpath: can't read " << positional[0] << ": " << e.what() << "\n";
    return 2;
  }

  // The terrain stage's terrain.
  const TerrainHeightmap terrain(12, 3, 0.5f, 2000.0f, 0x3ED7AC6E);
  CameraDrive drive(terrain, camera, speed);
  drive.start(0.0f, span);
  // The small epsilon keeps rounding from dropping the last beat: span 10 with step 0.1 may divide
  // to 99.99999, which becomes 100, giving 101 lines ending at beat 10.
  const unsigned count = static_cast<unsigned>(std::floor(span / step + 1e-4f));
  for (unsigned i = 0; i <= count; ++i) {
    // Computing the beat from the index avoids the drift that repeated additions of step would
    // build up.
    const float beat = i * step;
    // The first tick gets a zero delta and every later tick the step since the previous one.
    drive.tick(beat, i ? step : 0.0f);
    const auto &p = camera.get_position();
    const auto &d = camera.get_look_direction();
    // atan2 yields -180 to 180 degrees, so a look direction of (0, 1) prints 90.
    const double heading = std::atan2(d.y, d.x) * 180.0 / M_PI;
    std::printf("%g %.3f %.3f %.3f %.2f\n", beat, p.x, p.y, p.z, heading);
  }
  // A failed write to standard output also ends with status 2.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
}
