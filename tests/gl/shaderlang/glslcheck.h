#ifndef KVT_TESTS_GL_SHADERLANG_GLSLCHECK_H
#define KVT_TESTS_GL_SHADERLANG_GLSLCHECK_H

// Outside judges of the GLSL text the engine prints: Khronos' reference
// compiler, glslangValidator, for each stage on its own, and the context's
// own GL (Mesa under the tests) for compiling and linking a whole program.

#include "gl/shaderlang/programsyntax.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KvtTest {

// Runs a program with text on its standard input and returns its exit code
// (-1 when it could not run or was killed at the deadline) and what it wrote
// to standard output and error.
inline std::pair<int, std::string> run_with_input(const std::vector<std::string> &argv, const std::string &input,
                                                  int seconds = 30) {
  int in[2], out[2];
  if (pipe(in) != 0)
    return {-1, "no pipe"};
  if (pipe(out) != 0) {
    close(in[0]);
    close(in[1]);
    return {-1, "no pipe"};
  }
  pid_t pid = fork();
  if (pid < 0)
    return {-1, "no fork"};
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    std::vector<char *> args;
    for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  bool input_open = true;
  if (input.empty()) {
    close(in[1]);
    input_open = false;
  }
  std::string result;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool timed_out = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {input_open ? in[1] : -1, POLLOUT, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0)
      continue;
    if (input_open && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0)
        written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) {
        close(in[1]);
        input_open = false;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      ssize_t n = read(out[0], buffer, sizeof(buffer));
      if (n <= 0)
        break;
      result.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (input_open)
    close(in[1]);
  close(out[0]);
  if (timed_out)
    kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (timed_out || !WIFEXITED(status))
    return {-1, result};
  return {WEXITSTATUS(status), result};
}

inline const char *glslang_stage_name(Kvt::GL::ProgramSyntax::StageType type) {
  switch (type) {
  case Kvt::GL::ProgramSyntax::VERTEX:
    return "vert";
  case Kvt::GL::ProgramSyntax::GEOMETRY:
    return "geom";
  default:
    return "frag";
  }
}

// Empty when glslangValidator accepts the text as a stage of the type, else
// its complaint. A text without a version line is desktop GLSL 1.10, as GL
// reads it.
inline std::string glslang_errors(Kvt::GL::ProgramSyntax::StageType type, const std::string &text) {
  auto result = run_with_input({"glslangValidator", "-d", "--stdin", "-S", glslang_stage_name(type)}, text);
  if (result.first == 0)
    return std::string();
  return "glslangValidator (" + std::to_string(result.first) + "): " + result.second;
}

// The same judgement for many texts at once, in one run of the validator
// (each text is still a compilation of its own): one entry per text, empty
// when accepted, else the validator's complaint about it.
inline std::vector<std::string>
glslang_errors(const std::vector<std::pair<Kvt::GL::ProgramSyntax::StageType, std::string>> &texts) {
  std::vector<std::string> errors(texts.size());
  if (texts.empty())
    return errors;
  char dir_template[] = "/tmp/kvt-glslang-XXXXXX";
  const char *dir = mkdtemp(dir_template);
  if (!dir) {
    errors.assign(texts.size(), "no temporary directory");
    return errors;
  }
  std::vector<std::string> files;
  std::vector<std::string> argv = {"glslangValidator", "-d"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string file = std::string(dir) + "/" + std::to_string(i) + "." + glslang_stage_name(texts[i].first);
    if (FILE *f = std::fopen(file.c_str(), "w")) {
      std::fwrite(texts[i].second.data(), 1, texts[i].second.size(), f);
      std::fclose(f);
    }
    files.push_back(file);
    argv.push_back(file);
  }
  auto result = run_with_input(argv, std::string(), 300);
  // The validator names each file on a line of its own, then what it says
  // about it.
  std::size_t current = texts.size();
  std::string::size_type pos = 0;
  while (pos < result.second.size()) {
    std::string::size_type end = result.second.find('\n', pos);
    if (end == std::string::npos)
      end = result.second.size();
    std::string line = result.second.substr(pos, end - pos);
    pos = end + 1;
    std::size_t named = texts.size();
    for (std::size_t i = 0; i < files.size() && named == texts.size(); ++i)
      if (line == files[i])
        named = i;
    if (named != texts.size())
      current = named;
    else if (current < texts.size() && !line.empty())
      errors[current] += line + "\n";
  }
  // Warnings alone don't refuse a text, as a single run's exit code doesn't.
  for (std::string &e : errors)
    if (e.find("ERROR") == std::string::npos)
      e.clear();
  for (const std::string &f : files)
    std::remove(f.c_str());
  rmdir(dir);
  if (result.first != 0) {
    // A failing run blames at least one text; one that names none blames all.
    bool blamed = false;
    for (const std::string &e : errors)
      blamed = blamed || !e.empty();
    for (std::string &e : errors)
      if (!blamed)
        e = "glslangValidator (" + std::to_string(result.first) + "): " + result.second;
  }
  for (std::string &e : errors)
    if (!e.empty())
      e = "glslangValidator: " + e;
  return errors;
}

} // namespace KvtTest

#endif
