// The program over bad data, each case on an X server of its own with a
// window manager: a missing or damaged item, or no data at all, ends it with
// exit code 124 and a dialog that names the item, which the test reads and
// dismisses. The data the cases run on are scratch copies of the build's
// tree (links to its files, except the file a case changes): the build's
// data stays as it was, and no program is left running.

#include "tests/demo/process_helpers.h"
#include "tests/demo/showprocess_helpers.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using ProcessTest::Program;
using ProcessTest::Screen;

// The longest a case may take to fail: the show is built before the first
// frame, with every shader compiled, under the sanitizers.
const double LIMIT = 240;

const char program_title[] = "tavunkiruroz2";

class ShowFailure : public ::testing::Test {
protected:
  std::string scratch;
  std::map<std::string, unsigned long long> data_before;

  void SetUp() override {
    char dir[] = "/tmp/showfail-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    scratch = dir;
    data_before = ShowTest::hash_tree(ShowTest::tree_dir + "/data");
    ASSERT_FALSE(data_before.empty()) << "no show data in " << ShowTest::tree_dir;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + scratch + "'";
    static_cast<void>(std::system(cmd.c_str()));
    EXPECT_EQ(ShowTest::hash_tree(ShowTest::tree_dir + "/data"), data_before) << "the build's data changed";
  }

  // A copy of the build's data tree in dir/data, as links to its files, but
  // without the file named by drop.
  static void link_tree(const std::string &from, const std::string &to, const std::string &drop) {
    ASSERT_EQ(mkdir(to.c_str(), 0777), 0) << to;
    for (const std::string &n : ShowTest::list_dir(from)) {
      std::string src = from + "/" + n;
      if (ShowTest::is_dir(src)) {
        link_tree(src, to + "/" + n, drop);
      } else if (n != drop) {
        ASSERT_EQ(symlink(src.c_str(), (to + "/" + n).c_str()), 0) << n;
      }
    }
  }

  // Mesa's shader cache for every run of this test program: empty for the
  // first, and left for the next to read rather than compile all again.
  static const std::string &shader_cache() {
    static const std::string dir = "/tmp/showfail-shaders-" + std::to_string(getpid());
    static const int removed = std::atexit([] {
      std::string cmd = "rm -rf '" + dir + "'";
      static_cast<void>(std::system(cmd.c_str()));
    });
    static_cast<void>(removed);
    return dir;
  }

  std::string tree_without(const std::string &drop) {
    std::string dir = scratch + "/run";
    mkdir(dir.c_str(), 0777);
    link_tree(ShowTest::tree_dir + "/data", dir + "/data", drop);
    return dir;
  }

  // The tree with one file in place of the build's.
  std::string tree_with(const std::string &name, const std::string &bytes) {
    std::string dir = tree_without(name);
    ShowTest::write_file(dir + "/data/" + name, bytes);
    return dir;
  }

  // Runs the program in dir until its error dialog; the dialog's text, and
  // what it wrote on standard error in errors. The program must then end
  // with 124.
  std::string failure(const std::string &dir, const std::vector<std::string> &args = {"-w", "320x180"},
                      std::string *errors = nullptr) {
    Screen screen(1280, 1024);
    EXPECT_TRUE(screen.running()) << "no X server with a window manager";
    if (!screen.running())
      return std::string();
    std::vector<unsigned long> modes = screen.modes();
    std::string text;
    {
      // At its exit the program must have closed its display and ended its
      // threads, Mesa's shader cache at work included.
      const std::string report = scratch + "/exit.txt";
      static_cast<void>(std::remove(report.c_str()));
      Program p(screen, ShowTest::program, args, ShowTest::exit_report_env(report, shader_cache()), dir);
      text = dismiss(screen, p);
      EXPECT_EQ(p.wait(30), 124) << text << "\n" << p.errors().substr(0, 4000);
      EXPECT_EQ(ProcessTest::sanitizer_report(p.errors()), "");
      EXPECT_EQ(ShowTest::left_at_exit(report), "") << text;
      if (errors)
        *errors = p.errors();
    }
    // A fullscreen show that failed leaves the screen's mode as it was.
    EXPECT_EQ(screen.modes(), modes);
    EXPECT_EQ(ShowTest::running(ShowTest::program), 0u);
    return text;
  }

  // A case of damaged data: the tree or pack the program runs in, its
  // options, and what its error report must hold.
  struct Run {
    std::string name;
    std::string dir;
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };

  // A copy of the data tree in scratch/sub, with the file at path (relative
  // to data/) in place of every file of that name.
  std::string damaged_tree(const std::string &sub, const std::string &path, const std::string &bytes) {
    std::string dir = scratch + "/" + sub;
    EXPECT_EQ(mkdir(dir.c_str(), 0777), 0) << dir;
    link_tree(ShowTest::tree_dir + "/data", dir + "/data", path.substr(path.rfind('/') + 1));
    ShowTest::write_file(dir + "/data/" + path, bytes);
    return dir;
  }

  // A directory scratch/sub holding only the pack.
  std::string pack_dir(const std::string &sub, const std::string &pack) {
    std::string dir = scratch + "/" + sub;
    EXPECT_EQ(mkdir(dir.c_str(), 0777), 0) << dir;
    ShowTest::write_file(dir + "/tavunkiparty2.kdp", pack);
    return dir;
  }

  // Runs the cases a few at a time, each on a server of its own, and checks
  // that each ends with 124 and a report holding every expected text.
  void run_failures(const std::vector<Run> &runs) {
    const std::size_t BATCH = 4;
    for (std::size_t first = 0; first < runs.size(); first += BATCH) {
      std::vector<std::unique_ptr<Screen>> screens;
      std::vector<std::unique_ptr<Program>> programs;
      std::vector<std::vector<unsigned long>> modes;
      const std::size_t end = std::min(runs.size(), first + BATCH);
      for (std::size_t i = first; i < end; ++i) {
        screens.emplace_back(new Screen(1280, 1024));
        ASSERT_TRUE(screens.back()->running()) << "no X server with a window manager";
        modes.push_back(screens.back()->modes());
        programs.emplace_back(new Program(*screens.back(), ShowTest::program, runs[i].args, {}, runs[i].dir));
      }
      for (std::size_t i = first; i < end; ++i) {
        const Run &r = runs[i];
        Screen &screen = *screens[i - first];
        Program &p = *programs[i - first];
        std::string text = dismiss(screen, p);
        EXPECT_EQ(p.wait(30), 124) << r.name << ": " << text << "\n" << p.errors().substr(0, 4000);
        EXPECT_EQ(ProcessTest::sanitizer_report(p.errors()), "") << r.name;
        for (const std::string &e : r.expected)
          EXPECT_NE(text.find(e), std::string::npos) << r.name << ": no \"" << e << "\" in\n" << text;
        EXPECT_EQ(screen.modes(), modes[i - first]) << r.name;
      }
    }
    EXPECT_EQ(ShowTest::running(ShowTest::program), 0u);
  }

  // The show's music damaged: cut to half its bytes, and whole music, made
  // by lame, whose tag frame says it lasts 20 seconds.
  struct MusicDamage {
    std::string name, sub, bytes, error_class, text;
  };
  std::vector<MusicDamage> music_damage() {
    const std::string music = ShowTest::read_file(ShowTest::tree_dir + "/data/invi23.mp3");
    const std::string short_wav = scratch + "/short.wav", short_mp3 = scratch + "/short.mp3";
    const std::string make = "sox -n -r 44100 -c 2 -b 16 '" + short_wav + "' synth 20 sine 440 vol 0.3 && lame --quiet '" +
                             short_wav + "' '" + short_mp3 + "'";
    EXPECT_EQ(std::system(make.c_str()), 0) << make;
    return {
        {"music cut in half", "music_cut", music.substr(0, music.size() / 2), "Kvt::DataFile::data_error",
         "data/invi23.mp3: cut short: " + std::to_string(music.size() / 2) + " of the " + std::to_string(music.size()) +
             " bytes"},
        {"music that ends before the show", "music_short", ShowTest::read_file(short_mp3), "Kvt::DataFile::data_error",
         "data/invi23.mp3: the music ends at 20.000 s, before the show does at 208.125 s"},
    };
  }

  std::string dismiss(Screen &screen, Program &p) {
    ::Window dialog = ProcessTest::wait_window(screen, "Uncaught exception", LIMIT);
    if (!dialog)
      return "(no dialog; the program wrote: " + p.errors().substr(0, 2000) + ")";
    std::string text = screen.property(dialog, "_KVT_MESSAGE");
    screen.key(dialog, XK_Return);
    return text;
  }
};

// The named item is missing from the data tree.
TEST_F(ShowFailure, MissingItemsAreNamed) {
  for (const char *item : {"mail_ray_stuff-distfield.font", "credits.page", "invi23.mp3"}) {
    std::string text = failure(tree_without(item));
    EXPECT_NE(text.find(item), std::string::npos) << item << ": " << text;
    std::string cmd = "rm -rf '" + scratch + "/run'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
}

TEST_F(ShowFailure, ItemDroppedFromThePack) {
  const std::string item = "fade.glsl";
  std::string tree = tree_without(item);
  std::string dir = scratch + "/pack";
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  std::string cmd = std::string(KVT_PACKWRITER) + " -o '" + dir + "/tavunkiparty2.kdp' '" + tree + "/data' '" + tree +
                    "/data/tavunki2018.2'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::string text = failure(dir);
  EXPECT_NE(text.find("tavunkiparty2.kdp: \"" + item + "\""), std::string::npos) << text;
}

TEST_F(ShowFailure, DamagedItemsAreNamed) {
  {
    // Half a JPEG.
    std::string jpeg = ShowTest::read_file(ShowTest::tree_dir + "/data/page_1.jpg");
    ASSERT_GT(jpeg.size(), 16u);
    std::string text = failure(tree_with("page_1.jpg", jpeg.substr(0, jpeg.size() / 2)));
    EXPECT_NE(text.find("page_1.jpg"), std::string::npos) << text;
    std::string cmd = "rm -rf '" + scratch + "/run'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  {
    // A statement that never ends, on the third line of a page.
    std::string page = ShowTest::read_file(ShowTest::tree_dir + "/data/cover.page");
    ASSERT_FALSE(page.empty());
    std::string bad = "// damaged\n\nrect 0 0 (;\n" + page;
    std::string text = failure(tree_with("cover.page", bad));
    EXPECT_NE(text.find("cover.page:3"), std::string::npos) << text;
  }
}

// Started where there is no data, the program says so in its dialog and on
// standard error, naming the directory.
TEST_F(ShowFailure, NeitherDataNorPack) {
  std::string errors;
  std::string text = failure(scratch, {"-w", "320x180"}, &errors);
  const std::string said = "neither the data directory \"data\" nor the pack \"tavunkiparty2.kdp\" is in the "
                           "current directory, " + scratch + ";";
  EXPECT_NE(text.find("Kvt::IO::file_not_found"), std::string::npos) << text;
  EXPECT_NE(text.find(said), std::string::npos) << text;
  EXPECT_NE(errors.find("tavunkiruroz2: " + said), std::string::npos) << errors;
}

// Without options the countdown switches to fullscreen after five seconds,
// and the show fails to build only then.
TEST_F(ShowFailure, FailureAfterTheSwitchToFullscreen) {
  std::string text = failure(tree_without("credits.page"), {});
  EXPECT_NE(text.find("credits.page"), std::string::npos) << text;
}

// An item whose file is empty is refused when the show loads or opens it,
// with the file named, whatever the kind of item and however it is fetched:
// by the collection's sources, its creators (programs, pictures), or as a
// raw file (music, pages). The countdown screen's items only without options.
TEST_F(ShowFailure, EmptyItemsAreRefusedByName) {
  const struct {
    const char *path;
    bool countdown;
  } items[] = {{"fade.glsl", false},          {"effect2d.mesh", false},  {"hot_palette.tex1d", false},
               {"scroller.tex2d", false},     {"magazine_page.tech", false}, {"start_pan.anim", false},
               {"base_surface.object", false}, {"main.pipe", false},     {"invi23.mp3", false},
               {"ikarius-48.font", false},    {"page_1.jpg", false},     {"tavunki2018.2/cover.page", false},
               {"basic_text.tech", true}};
  std::vector<Run> runs;
  for (const auto &item : items) {
    std::string sub = "empty-" + std::to_string(runs.size());
    std::vector<std::string> args = {"-w", "320x180"};
    if (item.countdown)
      args.clear();
    runs.push_back({item.path, damaged_tree(sub, item.path, ""), args,
                    {"Kvt::DataFile::data_error", std::string("data/") + item.path + ": the file is empty"}});
  }
  run_failures(runs);
}

// Damage inside an item: its file (and directory) named in front of the
// error's own class and message; for a program, also the dialect file and
// line of the GLSL line the GL compiler refused.
TEST_F(ShowFailure, ErrorsNameTheDamagedItem) {
  std::string fade = ShowTest::read_file(ShowTest::tree_dir + "/data/fade.glsl");
  std::string background = ShowTest::read_file(ShowTest::tree_dir + "/data/show_background.glsl");
  const std::string mixed = "\tfrag_color = vec4(mix(frame.rgb, color.rgb, color.a), frame.a);";
  const std::string position = "\tgl_Position = vec4(vertex.xy, 0.0, 1.0);";
  ASSERT_NE(fade.find(mixed), std::string::npos) << "fade.glsl changed; the case needs another line";
  ASSERT_NE(background.find(position), std::string::npos) << "show_background.glsl changed";
  // A vec3 given to a vec4 on line 11 of fade.glsl.
  std::string fade_type = fade;
  fade_type.replace(fade_type.find(mixed), mixed.size(), "\tfrag_color = mix(frame.rgb, color.rgb, color.a);");
  // The same on line 17 of a module that the backgrounds import.
  std::string background_type = background;
  background_type.replace(background_type.find(position), position.size(), "\tgl_Position = vertex.xy;");
  // A function that is called but never defined compiles, and fails to link.
  std::string fade_link = fade;
  fade_link.replace(fade_link.find("#pragma KVT stage(fragment)"), 0, "float shade(float x);\n");
  fade_link.replace(fade_link.find(mixed), mixed.size(),
                    "\tfrag_color = vec4(mix(frame.rgb, color.rgb, color.a), shade(frame.a));");
  std::string page = ShowTest::read_file(ShowTest::tree_dir + "/data/tavunki2018.2/cover.page");
  // The twister's strip declaring 60000x60000 pixels, its header's checksum
  // made right, so that only the size is wrong.
  std::string huge = ShowTest::read_file(ShowTest::tree_dir + "/data/scroller.png");
  ASSERT_GT(huge.size(), 33u);
  ASSERT_EQ(huge.compare(12, 4, "IHDR"), 0);
  for (unsigned at : {16u, 20u}) {
    const std::uint32_t side = 60000;
    for (unsigned i = 0; i < 4; ++i)
      huge[at + i] = static_cast<char>(side >> (24 - 8 * i));
  }
  const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(huge.data() + 12), 17);
  for (unsigned i = 0; i < 4; ++i)
    huge[29 + i] = static_cast<char>(crc >> (24 - 8 * i));

  std::vector<Run> runs = {
      {"music that is no music", damaged_tree("music", "invi23.mp3", std::string(4096, 'x')), {"-w", "320x180"},
       {"Kvt::AL::unsupported_sound", "data/invi23.mp3: 78 78 78 78"}},
      {"type error in a program", damaged_tree("fade", "fade.glsl", fade_type), {"-w", "320x180"},
       {"Kvt::GL::compile_error", "data/fade.glsl: fade.glsl:11: 0:", "vec3"}},
      {"type error in an imported module", damaged_tree("background", "show_background.glsl", background_type),
       {"-w", "320x180"},
       {"Kvt::GL::compile_error", ".glsl: show_background.glsl:17: 0:", "vec2"}},
      {"link error", damaged_tree("link", "fade.glsl", fade_link), {"-w", "320x180"},
       {"Kvt::GL::compile_error", "data/fade.glsl: ", "shade"}},
      {"page cut short", damaged_tree("page", "tavunki2018.2/cover.page", page.substr(0, page.size() / 2)),
       {"-w", "320x180"}, {"data/tavunki2018.2/cover.page:"}},
      {"picture too large", damaged_tree("huge", "scroller.png", huge), {"-w", "320x180"},
       {"Kvt::Graphics::unsupported_image_format", "data/scroller.png: image too large: 60000x60000"}},
  };
  for (const MusicDamage &m : music_damage())
    runs.push_back({m.name, damaged_tree(m.sub, "invi23.mp3", m.bytes), {"-w", "320x180"}, {m.error_class, m.text}});
  run_failures(runs);
}

// showcapture plays the same music, and refuses it the same way: exit code
// 124, the file named on standard error.
TEST_F(ShowFailure, ShowcaptureRefusesTheSameMusic) {
  // The cases side by side, each on a server of its own.
  const std::vector<MusicDamage> cases = music_damage();
  std::vector<std::unique_ptr<Screen>> screens;
  std::vector<std::unique_ptr<Program>> programs;
  for (const MusicDamage &m : cases) {
    const std::string dir = damaged_tree(m.sub, "invi23.mp3", m.bytes);
    screens.emplace_back(new Screen(640, 480));
    ASSERT_TRUE(screens.back()->running()) << "no X server";
    programs.emplace_back(new Program(*screens.back(), ShowTest::capture,
                                      {"-o", dir + "/capture", "--no-frames", "--until", "1"}, {}, dir));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const MusicDamage &m = cases[i];
    Program &p = *programs[i];
    EXPECT_EQ(p.wait(LIMIT), 124) << m.name << "\n" << p.errors().substr(0, 4000);
    const std::string errors = p.errors();
    EXPECT_EQ(ProcessTest::sanitizer_report(errors), "") << m.name;
    EXPECT_NE(errors.find("showcapture: " + m.error_class), std::string::npos) << m.name << ": " << errors;
    EXPECT_NE(errors.find(m.text), std::string::npos) << m.name << ": " << errors;
  }
  EXPECT_EQ(ShowTest::running(ShowTest::capture), 0u);
}

// A pack that is empty, cut short anywhere, holding an empty item or
// lacking one is named, with the member at fault where there is one.
TEST_F(ShowFailure, DamagedPacksAreNamed) {
  std::string pack = ShowTest::read_file(ShowTest::pack_dir + "/tavunkiparty2.kdp");
  ASSERT_GT(pack.size(), 1000u);
  std::string first_line = pack.substr(0, pack.find('\n') + 1);
  ASSERT_EQ(first_line.compare(0, 12, "base_offset "), 0) << first_line;

  std::string tree = damaged_tree("tree", "fade.glsl", "");
  std::string cmd = std::string(KVT_PACKWRITER) + " -o '" + scratch + "/with-empty.kdp' '" + tree + "/data' '" +
                    tree + "/data/tavunki2018.2'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::string with_empty = ShowTest::read_file(scratch + "/with-empty.kdp");
  // One byte of the index changed: the pack holds "Fade.glsl" instead.
  std::string renamed = pack;
  const std::size_t fade = renamed.find("file \"fade.glsl\"");
  ASSERT_NE(fade, std::string::npos);
  renamed[fade + 6] = 'F';

  std::vector<Run> runs = {
      {"empty pack", pack_dir("empty", ""), {"-w", "320x180"}, {"tavunkiparty2.kdp: the file is empty"}},
      {"pack cut at byte 100", pack_dir("cut100", pack.substr(0, 100)), {"-w", "320x180"},
       {"std::out_of_range", "tavunkiparty2.kdp/back.page: the range reaches past the end of the pack"}},
      {"pack cut in its contents", pack_dir("cuthalf", pack.substr(0, pack.size() / 2)), {"-w", "320x180"},
       {"std::out_of_range", "tavunkiparty2.kdp/", ": the range reaches past the end of the pack"}},
      {"pack cut after its first line", pack_dir("cutline", first_line), {"-w", "320x180"},
       {"tavunkiparty2.kdp: the pack holds no files"}},
      {"empty item in the pack", pack_dir("item", with_empty), {"-w", "320x180"},
       {"Kvt::DataFile::data_error", "tavunkiparty2.kdp/fade.glsl: the file is empty"}},
      {"member renamed in the index", pack_dir("renamed", renamed), {"-w", "320x180"},
       {"Kvt::key_error", "tavunkiparty2.kdp: \"fade.glsl\""}},
  };
  run_failures(runs);
}

// The show started fullscreen at 800x600 on a 1280x1024 screen puts the
// screen back when a signal ends it (HUP: its terminal closed; QUIT). When
// its connection to the server is closed, windowed or fullscreen, it ends by
// exit(1) after closing its sound device (the wave writer gives its file the
// final lengths only then) and, fullscreen, putting the screen back.
TEST_F(ShowFailure, EndingsFromOutsideRestoreTheScreen) {
  const std::string wav = scratch + "/music.wav";
  const std::string conf = scratch + "/alsoft.conf";
  ShowTest::write_file(conf, "[wave]\nfile = " + wav + "\n");
  const struct {
    const char *name;
    int signal;
    bool fullscreen;
  } cases[] = {{"SIGHUP", SIGHUP, true},
               {"SIGQUIT", SIGQUIT, true},
               {"the connection closed, windowed", 0, false},
               {"the connection closed, fullscreen", 0, true}};
  for (const auto &c : cases) {
    Screen screen(1280, 1024);
    ASSERT_TRUE(screen.running()) << "no X server with a window manager";
    ::Display *dpy = screen.get();
    ::Window root = DefaultRootWindow(dpy);
    XRRScreenResources *res = XRRGetScreenResourcesCurrent(dpy, root);
    ASSERT_TRUE(res && res->noutput > 0);
    RROutput output = res->outputs[0];
    XRRFreeScreenResources(res);
    // 800x600 at 60 Hz, as its mode line gives it.
    XRRModeInfo info = {};
    info.width = 800;
    info.height = 600;
    info.dotClock = 40000000;
    info.hTotal = 1056;
    info.vTotal = 628;
    char mode_name[] = "800x600";
    info.name = mode_name;
    info.nameLength = 7;
    XRRAddOutputMode(dpy, output, XRRCreateMode(dpy, root, &info));
    XSync(dpy, False);
    const std::vector<unsigned long> desktop = screen.modes();

    unlink(wav.c_str());
    std::vector<std::string> env = {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf,
                                    // Nothing of the process is destroyed when it ends this way.
                                    "ASAN_OPTIONS=detect_leaks=0"};
    std::vector<std::string> args = {"-w", "320x180"};
    if (c.fullscreen)
      args = {"-f", "800x600"};
    Program p(screen, ShowTest::program, args, env, ShowTest::tree_dir);
    if (c.fullscreen) {
      auto switched = [&] {
        std::vector<unsigned long> m = screen.modes();
        return m.size() >= 3 && m[1] == 800 && m[2] == 600;
      };
      auto until = ProcessTest::Clock::now() + std::chrono::seconds(static_cast<long>(LIMIT));
      while (!switched() && ProcessTest::Clock::now() < until && p.wait(0.2) == -1) {
      }
      ASSERT_TRUE(switched()) << c.name << ": no switch to 800x600\n" << p.errors().substr(0, 4000);
    }
    // Once the show's window is there, it draws and plays.
    ::Window window = ProcessTest::wait_window(screen, program_title, LIMIT);
    ASSERT_NE(window, 0u) << c.name;
    if (c.signal) {
      kill(p.get_pid(), c.signal);
      EXPECT_EQ(p.wait(60), 1000 + c.signal) << c.name << "\n" << p.errors().substr(0, 4000);
    } else {
      XKillClient(dpy, window);
      XSync(dpy, False);
      // As Xlib ends a process whose connection is gone. The window is up
      // while the show is built, which makes no request to the server: the
      // loss is noticed at the next request after it, as late as the build
      // may take.
      EXPECT_EQ(p.wait(LIMIT), 1) << c.name << "\n" << p.errors().substr(0, 4000);
      std::string data = ShowTest::read_file(wav);
      ASSERT_GT(data.size(), 44u) << c.name;
      std::uint32_t riff = 0;
      for (unsigned i = 0; i < 4; ++i)
        riff |= std::uint32_t(std::uint8_t(data[4 + i])) << (8 * i);
      EXPECT_EQ(riff, data.size() - 8) << c.name << ": the sound device was not closed";
    }
    EXPECT_EQ(screen.modes(), desktop) << c.name;
  }
  EXPECT_EQ(ShowTest::running(ShowTest::program), 0u);
}

} // namespace
