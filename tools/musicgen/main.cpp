// musicgen: the show's music. A small synthesiser renders the piece, and
// lame encodes it at a fixed bitrate into MP3, the form the show plays.

#include "tools/common/toolmain.h"
#include "tools/fontgen/stagedoutput.h"
#include "tools/musicgen/synth.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to the encoder, so lame sees the same PATH and settings as musicgen.
extern char **environ;

namespace {

const char HELP[] =
    "Usage: musicgen [OPTION]... -o OUTPUT\n"
    "Renders the show's music (444 beats at 128 BPM, falling to silence over\n"
    "the last four, and a silent two-second tail, 44.1 kHz, 16-bit stereo) and\n"
    "writes it to OUTPUT: as MP3 encoded by lame at a constant 160 kbit/s, or\n"
    "as a WAV file when OUTPUT ends in \".wav\".\n"
    "The same program always writes the same bytes.\n"
    "\n"
    "  -o, --output FILE   the file to write (required)\n"
    "      --lame PROGRAM  the encoder to run (default \"lame\", from PATH)\n"
    "  -h, --help          print this help and exit\n"
    "\n"
    "Nothing is written at OUTPUT unless the whole file is complete.\n"
    "\n"
    "Exit status: 0 when OUTPUT is written, 1 for a usage error, 2 when a file\n"
    "can't be written or the encoder fails (the message names it).\n";

using Tool::usage_error;

// Little-endian, as WAV requires: put16(s, 0x1234) appends 0x34 and then 0x12.
void put16(std::string &s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string &s, unsigned v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

std::string make_wav(const std::vector<short> &samples) {
  const unsigned channels = 2, rate = Kvt::Tools::Synth::RATE;
  // Two bytes per 16-bit sample; samples holds left and right interleaved.
  unsigned data_bytes = unsigned(samples.size() * 2);
  std::string s;
  s.reserve(44 + data_bytes);
  s += "RIFF";
  // The RIFF size counts everything after this field: the 36 remaining header bytes plus the data.
  put32(s, 36 + data_bytes);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);
  put16(s, channels);
  put32(s, rate);
  // Byte rate: at 44.1 kHz, 16-bit stereo this is 44100 * 2 * 2 = 176400.
  put32(s, rate * channels * 2);
  put16(s, channels * 2);
  put16(s, 16);
  s += "data";
  put32(s, data_bytes);
  for (short v : samples)
    put16(s, static_cast<unsigned short>(v));
  return s;
}

bool ends_with(const std::string &s, const std::string &suffix) {
  // Case-sensitive: "song.WAV" does not match, so it is encoded as MP3.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Runs the encoder from wav to mp3; throws naming the program when it can't
// be started or fails.
void encode(const std::string &lame, const std::string &wav, const std::string &mp3) {
  // Constant bitrate, no replay-gain analysis and no ID3 tag: the output
  // depends on the samples alone.
  std::vector<std::string> args = {lame, "--quiet", "--cbr", "-b", "160", "-q", "5", "--noreplaygain", wav, mp3};
  // argv points into the strings in args, which must outlive the posix_spawnp call.
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid;
  int err = posix_spawnp(&pid, lame.c_str(), nullptr, nullptr, argv.data(), environ);
  if (err)
    throw std::runtime_error("cannot run " + lame + ": " + std::strerror(err));
  int status = 0;
  // Retried when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      throw std::runtime_error("cannot wait for " + lame + ": " + std::strerror(errno));
  // Death by a signal and any non-zero exit status both count as failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(lame + " failed to encode " + mp3);
}

// The encoder's path as posix_spawnp would find it; throws naming the
// program when there is none, before any time goes into the synthesis.
std::string find_program(const std::string &name) {
  if (name.find('/') != std::string::npos) {
    if (access(name.c_str(), X_OK) != 0)
      throw std::runtime_error("cannot run " + name + ": " + std::strerror(errno));
    return name;
  }
  const char *path = std::getenv("PATH");
  // With PATH unset, this fallback list is searched.
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty PATH entry means the current directory, so with "/usr/bin::/bin" the second
    // candidate is "./lame".
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string::npos)
      break;
    start = colon + 1;
  }
  throw std::runtime_error("cannot run " + name + ": not found in PATH");
}

// Fails early, naming the output, when its directory can't take files.
void check_writable(const std::string &output) {
  // Probes the same NAME.part name that the staged write later uses, then removes it.
  std::string probe = output + ".part";
  std::FILE *f = std::fopen(probe.c_str(), "wb");
  if (!f)
    throw std::runtime_error("cannot write " + output + ": " + std::strerror(errno));
  std::fclose(f);
  std::remove(probe.c_str());
}

int run(int argc, char **argv) {
  std::string output, lame = "lame";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the following argument as the option's value; an option at the end of the command
    // line is a usage error.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc)
        throw usage_error(arg + " needs an argument");
      return argv[++i];
    };
    // Help prints and returns at once, even when other arguments follow or -o is missing.
    if (arg == "-h" || arg == "--help") {
      std::cout << HELP;
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      output = next();
    } else if (arg == "--lame") {
      lame = next();
    } else {
      throw usage_error("unknown argument " + arg);
    }
  }
  if (output.empty())
    throw usage_error("no output file (-o)");

  // A WAV output needs no encoder, so only MP3 output looks lame up.
  bool to_wav = ends_with(output, ".wav");
  if (!to_wav)
    lame = find_program(lame);
  check_writable(output);

  // The encoder lookup and the write probe run before this, so their failures are reported without
  // waiting for the synthesis.
  std::string wav = make_wav(Kvt::Tools::Synth().render());
  if (to_wav) {
    Kvt::Tools::StagedOutput out;
    out.add(output, std::move(wav));
    out.commit();
    return 0;
  }

  // The encoder reads a scratch WAV beside the output and writes a part
  // file, renamed only once it has succeeded.
  std::string scratch = output + ".wav.part";
  std::string part = output + ".part";
  // Removes the scratch WAV and the encoder's part file on every exit from run. This includes
  // success, where the part file has already been renamed away and its removal simply fails.
  struct Cleanup {
    std::vector<std::string> paths;
    ~Cleanup() {
      for (const std::string &p : paths)
        std::remove(p.c_str());
    }
  } cleanup{{scratch, part}};
  {
    Kvt::Tools::StagedOutput out;
    // The scratch file is itself staged, going first to OUTPUT.wav.part.part, so the encoder never
    // reads a half-written WAV.
    out.add(scratch, std::move(wav));
    out.commit();
  }
  encode(lame, scratch, part);
  // Catches an encoder that exits with status 0 yet leaves no file.
  std::FILE *check = std::fopen(part.c_str(), "rb");
  if (!check)
    throw std::runtime_error(lame + " wrote no " + output);
  std::fclose(check);
  // Only an encoding that succeeded and left a file reaches OUTPUT.
  if (std::rename(part.c_str(), output.c_str()) != 0)
    throw std::runtime_error("cannot write " + output + ": " + std::strerror(errno));
  return 0;
}

} // namespace

int main(int argc, char **argv) { return Tool::main("musicgen", run, argc, argv); }
