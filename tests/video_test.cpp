// Videos of headless runs (--video): the containers and codecs as ffprobe
// reads them, the pictures as FFmpeg decodes them compared with the
// screenshots of the same moments, and the writer's handling of repeated
// pictures, scaling and failures.
#include "hosts/common/video.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "hosts/common/options.h"
#include "hosts/common/video_module.h"
#include "hosts/headless/headless.h"
#include "platform/keyscript.h"
#include "platform/png.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

fs::path TempDir(const std::string& name) {
  fs::path dir =
      fs::temp_directory_path() / ("vexaroon-video-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Standard output of a shell command; `ok` says whether it exited with 0.
std::string Capture(const std::string& command, bool* ok = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 65536> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int status = pclose(pipe);
  if (ok) *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

bool HaveFfmpeg() {
  return std::system("command -v ffprobe >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") ==
         0;
}

TEST(VideoFormat, ChosenByTheExtension) {
  struct Case {
    const char* path;
    std::optional<VideoFormat> format;
  } cases[] = {
      {"a.mp4", VideoFormat::kMp4},   {"dir/RUN.MP4", VideoFormat::kMp4},
      {"a.webm", VideoFormat::kWebm}, {"a.gif", VideoFormat::kGif},
      {"a.mkv", std::nullopt},        {"mp4", std::nullopt},
      {"a.mp4/b", std::nullopt},      {"a.gif.png", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(VideoFormatOf(c.path), c.format) << c.path;
  VideoWriter writer;
  EXPECT_THROW(writer.Open("out.avi", 2), UsageError);
}

TEST(VideoOptions, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {{"--headless", "--keys", "x", "--video", "a.mp4"}, nullptr},
      {{"--headless", "--replay", "r.vxr", "--video=a.mp4"}, nullptr},
      {{"--headless", "--keys", "x", "--video", "a.avi"}, "ending in .mp4, .webm or .gif"},
      {{"--headless", "--video", "a.mp4"}, "add --headless and --keys, --keys-file or --replay"},
      {{"--keys", "x", "--video", "a.gif"}, "add --headless and --keys, --keys-file or --replay"},
      {{"--headless", "--keys", "x", "--video"}, "--video needs a file name"},
      {{"--headless", "--keys", "x", "--video", "a.gif", "--scale", "7"}, "goes up to 6"},
      {{"--headless", "--keys", "x", "--video", "a.gif", "--wav", "a.gif"}, "same file"},
  };
  for (const Case& c : cases) {
    const Parsed<Options> o = ParseOptions(c.args);
    if (!c.message) {
      ASSERT_TRUE(o) << o.Error();
      EXPECT_EQ(o->video, "a.mp4");
      continue;
    }
    EXPECT_FALSE(o);
    EXPECT_NE(o.Error().find(c.message), std::string::npos) << o.Error();
  }
}

TEST(VideoLineRows, WholeFactorsAndTheTextScreenAtFourToThree) {
  for (int scale : {1, 2, 3, 4}) {
    const std::vector<int> graphics = VideoLineRows(480, scale);
    ASSERT_EQ(graphics.size(), 480u * scale);
    for (size_t line = 0; line < graphics.size(); ++line)
      ASSERT_EQ(graphics[line], static_cast<int>(line) / scale);

    // 400 rows fill the same 480 x scale lines: every 5 rows take 6 x scale
    // lines in the same pattern, each row 1.2 x scale lines rounded down or up.
    const std::vector<int> text = VideoLineRows(400, scale);
    ASSERT_EQ(text.size(), 480u * scale) << scale;
    std::vector<int> count(400);
    for (size_t line = 0; line < text.size(); ++line) {
      // In order, none skipped.
      ASSERT_EQ(text[line] - (line ? text[line - 1] : 0), line && text[line] != text[line - 1]);
      ++count[text[line]];
    }
    const int low = 6 * scale / 5, high = (6 * scale + 4) / 5;
    for (int r = 0; r < 400; ++r) {
      EXPECT_GE(count[r], low) << "scale " << scale << " row " << r;
      EXPECT_LE(count[r], high) << "scale " << scale << " row " << r;
      if (r >= 5) {
        EXPECT_EQ(count[r], count[r - 5]) << "scale " << scale << " row " << r;
      }
    }
  }
  // At 2: 2, 3, 2, 3, 2.
  std::vector<int> text = VideoLineRows(400, 2);
  EXPECT_EQ(std::vector<int>(text.begin(), text.begin() + 12),
            (std::vector<int>{0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4}));
}

// A GIF or a video of `frames` refreshes of one unchanging screen, and its size.
uintmax_t StillVideoSize(const fs::path& path, int frames) {
  Screen screen;
  screen.DrawLine(10, 10, 300, 200, 14, LineStyle::kFilledBox);
  screen.Locate(20, 10);
  screen.PrintText("a still picture");
  VideoWriter writer;
  writer.Open(path.string(), 2);
  std::vector<int16_t> sound(800, 0);
  for (int i = 0; i < frames; ++i) {
    writer.Frame(screen);
    writer.Audio(sound.data(), sound.size());
  }
  writer.Finish();
  EXPECT_EQ(writer.Frames(), frames);
  return fs::file_size(path);
}

TEST(VideoWriter, RepeatedPicturesCostNextToNothing) {
  const fs::path dir = TempDir("still");
  for (const char* ext : {".gif", ".mp4", ".webm"}) {
    const uintmax_t one = StillVideoSize(dir / (std::string("one") + ext), 1);
    const uintmax_t minute = StillVideoSize(dir / (std::string("minute") + ext), 3600);
    // The sound of a minute of silence is what grows; the picture is written once.
    EXPECT_LT(minute, one + 40000) << ext << ": " << one << " then " << minute;
  }
  fs::remove_all(dir);
}

TEST(VideoWriter, AFailedOrUnfinishedVideoLeavesNoFile) {
  const fs::path dir = TempDir("fail");
  VideoWriter missing;
  try {
    missing.Open((dir / "no/such/dir/x.mp4").string(), 2);
    ADD_FAILURE() << "opened a file in a missing directory";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot write video"), std::string::npos) << e.what();
  }
  fs::create_directory(dir / "taken.webm");
  VideoWriter directory;
  EXPECT_THROW(directory.Open((dir / "taken.webm").string(), 2), std::runtime_error);
  {
    VideoWriter unfinished;
    unfinished.Open((dir / "cut.mp4").string(), 1);
    Screen screen;
    unfinished.Frame(screen);
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"taken.webm"});
  fs::remove_all(dir);
}

// Pictures of the video as FFmpeg decodes them, one per refresh (its fps
// filter repeats each picture for as long as it lasts), as RGB.
std::vector<std::string> DecodeRefreshes(const fs::path& video, const std::vector<int64_t>& at,
                                         int width, int height) {
  std::string select;
  for (int64_t n : at)
    select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(n) + ")";
  bool ok = false;
  const std::string raw =
      Capture("ffmpeg -v error -i '" + video.string() + "' -vf 'fps=60,select=" + select +
                  "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -",
              &ok);
  EXPECT_TRUE(ok);
  const size_t size = static_cast<size_t>(width) * height * 3;
  std::vector<std::string> pictures;
  for (size_t i = 0; i + size <= raw.size(); i += size) pictures.push_back(raw.substr(i, size));
  return pictures;
}

// The palette colour nearest to pixel (x, y) of an RGB picture.
int ColourAt(const std::string& rgb, int width, int x, int y) {
  const auto* p =
      reinterpret_cast<const uint8_t*>(rgb.data()) + (static_cast<size_t>(y) * width + x) * 3;
  int best = 0;
  long bestDistance = -1;
  for (int c = 0; c < 16; ++c) {
    const uint32_t v = Screen::kPalette[c];
    const long dr = p[0] - static_cast<long>(v >> 16),
               dg = p[1] - static_cast<long>((v >> 8) & 0xFF),
               db = p[2] - static_cast<long>(v & 0xFF);
    const long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) best = c, bestDistance = d;
  }
  return best;
}

int MiddleColour(const std::string& rgb, int width, int height) {
  return ColourAt(rgb, width, width / 2, height / 2);
}

TEST(VideoRecorder, EachRefreshShowsThePicturePresentedLast) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
  const fs::path dir = TempDir("recorder");
  const fs::path path = dir / "clock.mp4";
  Screen screen;
  auto fill = [&](int colour) { screen.DrawLine(0, 0, 639, 479, colour, LineStyle::kFilledBox); };
  std::vector<int16_t> sound(4000, 0);
  VideoRecorder recorder(path.string(), 1);
  // Refreshes fall at 0, 800, 1600, ... samples.
  fill(1);
  recorder.Presented(screen);
  recorder.Pass(sound.data(), 800);  // refresh 0
  fill(2);
  recorder.Presented(screen);
  fill(3);                           // drawn, never presented
  recorder.Pass(sound.data(), 801);  // refreshes 1 and 2 (at 1600, the last sample)
  fill(4);
  recorder.Presented(screen);
  recorder.Pass(sound.data(), 0);  // no time: refresh 3 is not reached
  fill(5);
  recorder.Presented(screen);
  recorder.Pass(sound.data(), 800);  // refresh 3 (at 2400)
  fill(6);                           // the end, at 2401: the last picture gets the next refresh
  recorder.Presented(screen);
  recorder.Finish();
  EXPECT_EQ(recorder.writer().Frames(), 5);
  const std::vector<std::string> pictures = DecodeRefreshes(path, {0, 1, 2, 3, 4}, 640, 480);
  ASSERT_EQ(pictures.size(), 5u);
  std::vector<int> colours;
  for (const std::string& p : pictures) colours.push_back(MiddleColour(p, 640, 480));
  EXPECT_EQ(colours, (std::vector<int>{1, 2, 2, 5, 6}));
  fs::remove_all(dir);
}

// The name prompt's line cursor blinks in the video as in the window: 16
// refreshes on, 16 off, from the first; it goes with the prompt.
TEST(VideoRecorder, TheLineCursorBlinksAsTheWindowsDoes) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
  const fs::path dir = TempDir("cursor");
  const fs::path path = dir / "cursor.mp4";
  Screen screen;
  screen.SetColor(kWhite);
  screen.SetLineCursor(true);
  std::vector<int16_t> sound(800 * 40, 0);
  VideoRecorder recorder(path.string(), 2);
  recorder.Presented(screen);
  recorder.Pass(sound.data(), 800 * 40);  // refreshes 0 to 39
  screen.SetLineCursor(false);
  screen.PrintText("A");  // the prompt's line taken: no cursor
  recorder.Presented(screen);
  recorder.Pass(sound.data(), 800 * 20);
  recorder.Finish();
  // The cursor's scan lines near the foot of the first cell, at scale 2.
  const std::vector<int64_t> at = {0, 15, 16, 31, 32, 39, 45, 48};
  const std::vector<std::string> pictures = DecodeRefreshes(path, at, 1280, 960);
  ASSERT_EQ(pictures.size(), at.size());
  std::vector<int> colours;
  for (const std::string& p : pictures) colours.push_back(ColourAt(p, 1280, 3, 27));
  EXPECT_EQ(colours,
            (std::vector<int>{kWhite, kWhite, kBlack, kBlack, kWhite, kWhite, kBlack, kBlack}));
  fs::remove_all(dir);
}

// A replay of a run whose clock went at 44.1 kHz (a browser's sound card):
// refreshes every 735 samples, the sound at that rate where the codec takes
// it (AAC) and resampled to 48 kHz where not (Opus).
TEST(VideoRecorder, AClockOf44100) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
  const fs::path dir = TempDir("44100");
  for (auto [ext, rate] :
       {std::pair<const char*, const char*>{".mp4", "44100"}, {".webm", "48000"}}) {
    const fs::path path = dir / (std::string("one") + ext);
    Screen screen;
    std::vector<int16_t> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 50) % 2 ? 8000 : -8000;
    VideoRecorder recorder(path.string(), 1, 44100);
    recorder.Presented(screen);
    recorder.Pass(tone.data(), 735);  // refresh 0
    recorder.Pass(tone.data(), 1);    // refresh 1, at 735
    recorder.Pass(tone.data() + 736, 44100 - 736);
    recorder.Finish();
    EXPECT_EQ(recorder.writer().Frames(), 60) << ext;
    const std::string out =
        Capture("ffprobe -v error -show_entries stream=sample_rate:format=duration -of csv=p=0 '" +
                path.string() + "'");
    EXPECT_NE(out.find(rate), std::string::npos) << ext << ": " << out;
    const double seconds = std::stod(out.substr(out.rfind('\n', out.size() - 2) + 1));
    EXPECT_NEAR(seconds, 1.0, 1.0 / 60) << ext;
  }
  fs::remove_all(dir);
}

// --- whole runs of the program ---

// The stored script with every <shot NAME> pointed into `dir`.
std::string ShortScript(const fs::path& dir) {
  std::string script = ReadFile(fs::path(VX_SOURCE_DIR) / "tests/keys/video_short.keys");
  const std::string tag = "<shot ";
  for (size_t at = script.find(tag); at != std::string::npos; at = script.find(tag, at + 1))
    script.insert(at + tag.size(), dir.string() + "/");
  return script;
}

// Game time (48 kHz samples) at which a headless run of `script` ends.
int64_t EndOf(const std::string& script) {
  HeadlessRun run(HeadlessOptions(script, "/skip"));
  run.Run();
  return run.runtime().queue().Now();
}

// Game time of the <shot> that ends `prefix` of the script: a run of the
// script up to it ends where the whole run writes it.
int64_t ShotTime(const std::string& script, const std::string& name) {
  const size_t at = script.find(name);
  return EndOf(script.substr(0, script.find('>', at) + 1));
}

std::vector<std::map<std::string, std::string>> Probe(const fs::path& video) {
  bool ok = false;
  const std::string out = Capture(
      "ffprobe -v error -show_entries "
      "stream=codec_type,codec_name,width,height,r_frame_rate,sample_rate,channels:format="
      "duration -of compact=p=0 '" +
          video.string() + "'",
      &ok);
  EXPECT_TRUE(ok) << out;
  std::vector<std::map<std::string, std::string>> sections;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::map<std::string, std::string>& fields = sections.emplace_back();
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, '|')) {
      const size_t eq = part.find('=');
      if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
    }
  }
  return sections;
}

// A decoded picture as the screen's colour indices, `rows` rows of 640.
// Each pixel of the screen fills a block of the frame; its colour is the mean
// of the block's middle line (or two), taken as the nearest of the 16
// colours. (A row of the text screen fills 2 or 3 lines, and the edge line of
// a row of 3 shares its colour samples with the next row.)
std::string ScreenOf(const std::string& rgb, int width, int scale, int rows) {
  const std::vector<int> rowOf = VideoLineRows(rows, scale);
  std::vector<int> first(rows, -1), count(rows, 0);
  for (size_t line = 0; line < rowOf.size(); ++line) {
    if (first[rowOf[line]] < 0) first[rowOf[line]] = static_cast<int>(line);
    ++count[rowOf[line]];
  }
  std::vector<std::array<int, 4>> sum(static_cast<size_t>(rows) * 640);  // r, g, b, count
  for (int row = 0; row < rows; ++row) {
    for (int line = first[row] + (count[row] - 1) / 2; line <= first[row] + count[row] / 2;
         ++line) {
      for (int x = 0; x < width; ++x) {
        const auto* p = reinterpret_cast<const uint8_t*>(rgb.data()) +
                        (static_cast<size_t>(line) * width + x) * 3;
        std::array<int, 4>& s = sum[static_cast<size_t>(row) * 640 + x / scale];
        s[0] += p[0], s[1] += p[1], s[2] += p[2], ++s[3];
      }
    }
  }
  std::string out(sum.size(), '\0');
  for (size_t i = 0; i < sum.size(); ++i) {
    long bestDistance = -1;
    for (int c = 0; c < 16; ++c) {
      const uint32_t v = Screen::kPalette[c];
      const long dr = sum[i][0] / sum[i][3] - static_cast<long>(v >> 16);
      const long dg = sum[i][1] / sum[i][3] - static_cast<long>((v >> 8) & 0xFF);
      const long db = sum[i][2] / sum[i][3] - static_cast<long>(v & 0xFF);
      const long d = dr * dr + dg * dg + db * db;
      if (bestDistance < 0 || d < bestDistance) out[i] = static_cast<char>(c), bestDistance = d;
    }
  }
  return out;
}

// Pixels of the screenshot that the decoded picture does not show.
int MismatchedPixels(const std::string& rgb, int width, int scale, const fs::path& shot) {
  std::vector<uint8_t> want;
  int w = 0, h = 0;
  if (!ReadPng(shot.string(), want, w, h)) {
    ADD_FAILURE() << "cannot read " << shot;
    return -1;
  }
  const std::string got = ScreenOf(rgb, width, scale, h);
  int wrong = 0;
  for (size_t i = 0; i < want.size(); ++i) wrong += static_cast<uint8_t>(got[i]) != want[i];
  return wrong;
}

// The pictures the display showed in a run of the short script, and the
// pictures of its video: each refresh shows what the display showed then.
void ExpectTheDisplayShown(const std::string& ext) {
  SCOPED_TRACE(ext);
  const fs::path dir = TempDir("display");
  Options options = HeadlessOptions(ShortScript(dir), "/skip");
  options.video = (dir / ("run" + ext)).string();
  HeadlessRun run(options);
  // What the display showed, from when: the screen, and while the name
  // prompt's line cursor is on, the screen with it in each phase of its
  // blink from the refresh that phase begins at.
  std::vector<std::pair<int64_t, std::string>> shown;
  struct Presented {
    int64_t at;
    std::string plain, cursor;  // cursor: empty when the line cursor is off
  };
  std::vector<Presented> presented;
  auto picture = [](const Screen& screen, bool cursor) {
    return std::string(reinterpret_cast<const char*>(screen.DisplayPixels(cursor)),
                       static_cast<size_t>(screen.Height()) * 640);
  };
  run.host().onFrame = [&](const Screen& screen, int64_t at) {
    presented.push_back(
        {at, picture(screen, false), screen.LineCursor() ? picture(screen, true) : ""});
  };
  ASSERT_EQ(run.Run(), 0);
  constexpr int64_t kBlink = VideoRecorder::kCursorBlinkRefreshes * 800;
  bool blinked = false;
  for (size_t i = 0; i < presented.size(); ++i) {
    const Presented& p = presented[i];
    const int64_t until = i + 1 < presented.size() ? presented[i + 1].at : p.at + 800;
    shown.emplace_back(p.at, p.cursor.empty() || !VideoRecorder::CursorOnAt((p.at + 799) / 800)
                                 ? p.plain
                                 : p.cursor);
    for (int64_t phase = (p.at / kBlink + 1) * kBlink; !p.cursor.empty() && phase < until;
         phase += kBlink) {
      shown.emplace_back(phase, VideoRecorder::CursorOnAt(phase / 800) ? p.cursor : p.plain);
      blinked = true;
    }
  }
  ASSERT_GT(shown.size(), 10u);
  EXPECT_TRUE(blinked);  // the script holds the prompt long enough

  // The pictures written, each from its refresh on (the fight's blows, held
  // for one refresh each, among them).
  bool ok = false;
  const std::string times =
      Capture("ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 '" +
                  options.video + "'",
              &ok);
  ASSERT_TRUE(ok);
  std::vector<int64_t> refreshes;
  std::istringstream lines(times);
  for (std::string line; std::getline(lines, line);) {
    // A frame's side data adds an empty field or line.
    if (line.empty() || line[0] == ',') continue;
    refreshes.push_back(std::llround(std::stod(line) * 60));
  }
  const std::string raw = Capture("ffmpeg -v error -i '" + options.video +
                                  "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
  const size_t size = 1280u * 960 * 3;
  ASSERT_EQ(raw.size(), refreshes.size() * size);
  size_t seen = 0;  // different pictures, each in turn
  std::string previous;
  for (size_t i = 0; i < refreshes.size(); ++i) {
    const int64_t at = refreshes[i] * 800;
    auto it = std::upper_bound(shown.begin(), shown.end(), at,
                               [](int64_t t, const auto& s) { return t < s.first; });
    ASSERT_NE(it, shown.begin()) << "refresh " << refreshes[i];
    const std::string& want = std::prev(it)->second;
    const std::string got =
        ScreenOf(raw.substr(i * size, size), 1280, 2, static_cast<int>(want.size() / 640));
    EXPECT_TRUE(got == want) << "refresh " << refreshes[i];
    seen += got != previous;
    previous = got;
  }
  // Every picture the display held over a refresh is there, and the last
  // one (the end gets a refresh of its own): the pictures written are
  // those, each once.
  size_t held = 0;
  const std::string* last = nullptr;
  for (size_t i = 0; i < shown.size(); ++i) {
    const int64_t from = shown[i].first;
    const int64_t until = i + 1 < shown.size() ? shown[i + 1].first : INT64_MAX - 800;
    if ((from + 799) / 800 == (until + 799) / 800) continue;  // no refresh in between
    held += !last || *last != shown[i].second;
    last = &shown[i].second;
  }
  EXPECT_EQ(seen, held);
  fs::remove_all(dir);
}

// (A GIF shows no picture for less than 2 cs, so it leaves out some of the
// fight's blows, held for one refresh each.)
TEST(VideoOfARun, EveryFrameIsWhatTheDisplayShowedAtThatRefresh) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
  ExpectTheDisplayShown(".mp4");
  ExpectTheDisplayShown(".webm");
}

// The progress line goes to a terminal only: a log or a pipe gets nothing.
TEST(VideoProgress, OnlyOnATerminal) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  const fs::path dir = TempDir("progress");
  const std::string run = std::string(VX_BINARY) +
                          " --headless /skip --keys '<wait 2000>x' --video '" +
                          (dir / "a.gif").string() + "'";
  bool ok = false;
  EXPECT_EQ(Capture(run + " 2>&1 </dev/null", &ok), "");
  EXPECT_TRUE(ok);
  // Under script(1) stderr is a terminal; the last line ends with its newline.
  const std::string shown = Capture("script -qec \"" + run + "\" /dev/null </dev/null 2>&1", &ok);
  EXPECT_TRUE(ok) << shown;
  EXPECT_NE(shown.find("vexaroon: video 2.0 s of game, 12"), std::string::npos) << shown;
  EXPECT_NE(shown.find("real time\033[K\r\n"), std::string::npos) << shown;
  fs::remove_all(dir);
}

// The program without its video module, or with one it cannot use: one line
// naming the module and why, code 1, before the run, and no file.
TEST(VideoModule, MissingOrBrokenIsOneLineAndCodeOne) {
  const fs::path dir = TempDir("module");
  fs::create_directories(dir / "bin");
  const fs::path program = dir / "bin/vexaroon", beside = dir / "bin/vexaroon-video.so";
  fs::copy_file(VX_BINARY, program);
  Dl_info zlib{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &zlib), 0);
  struct Case {
    const char* module;  // what lies beside the program: nullptr nothing, "junk" a text,
                         // "cut" the module cut short
    std::string named, reason;
  } cases[] = {
      {"cut", "cannot load " + beside.string() + ": ", " its headers state)"},
      {nullptr, "cannot load " + (dir / "lib/vexaroon/vexaroon-video.so").string() + ": ",
       "not installed; the vexaroon-video package brings it (a build from source makes it where "
       "FFmpeg's development packages are installed)"},
      {"junk", "cannot load " + beside.string() + ": ", "invalid ELF header"},
      {zlib.dli_fname, "cannot load " + beside.string() + ": ",
       "undefined symbol: vexaroon_video_module"},
      {VX_STALE_VIDEO_MODULE, beside.string() + " is from another build of vexaroon",
       "(interface " + std::to_string(kVideoModuleInterface + 1) + ", this one needs " +
           std::to_string(kVideoModuleInterface) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module ? c.module : "none");
    fs::remove(beside);
    if (c.module && c.module == std::string_view("junk")) {
      std::ofstream(beside) << std::string(200, 'x');
    } else if (c.module && c.module == std::string_view("cut")) {
      fs::copy_file(fs::path(VX_BINARY).parent_path() / "vexaroon-video.so", beside);
      fs::resize_file(beside, fs::file_size(beside) / 2);
    } else if (c.module) {
      fs::copy_file(c.module, beside);
    }
    const fs::path video = dir / "out.gif";
    bool ok = true;
    const std::string said = Capture(program.string() + " --headless /skip --keys x --video '" +
                                         video.string() + "' 2>&1 </dev/null; echo $?",
                                     &ok);
    const std::string start = "vexaroon: cannot write video " + video.string() + ": ";
    EXPECT_EQ(said.rfind(start, 0), 0u) << said;
    EXPECT_NE(said.find(c.named), std::string::npos) << said;
    EXPECT_NE(said.find(c.reason + "\n1\n"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"bin"});
  }
  fs::remove_all(dir);
}

struct VideoCase {
  const char* ext;
  int scale;  // 0: the default
  const char* videoCodec;
  const char* audioCodec;  // nullptr: no sound
};

class VideoRun : public testing::TestWithParam<VideoCase> {};

TEST_P(VideoRun, ProbesRightAndShowsTheScreenshots) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe and ffmpeg are not installed";
  const VideoCase& c = GetParam();
  const fs::path dir = TempDir(std::string(c.ext + 1) + std::to_string(c.scale));
  const std::string script = ShortScript(dir);
  std::ofstream(dir / "run.keys") << script;
  const fs::path video = dir / (std::string("run") + c.ext);
  std::string command = std::string(VX_BINARY) + " --headless /skip --keys-file '" +
                        (dir / "run.keys").string() + "' --video '" + video.string() + "'";
  if (c.scale) command += " --scale " + std::to_string(c.scale);
  ASSERT_EQ(std::system((command + " </dev/null").c_str()), 0) << command;

  const int scale = c.scale ? c.scale : 2;
  const auto sections = Probe(video);
  ASSERT_EQ(sections.size(), c.audioCodec ? 3u : 2u);
  const auto& picture = sections[0];
  EXPECT_EQ(picture.at("codec_type"), "video");
  EXPECT_EQ(picture.at("codec_name"), c.videoCodec);
  EXPECT_EQ(picture.at("width"), std::to_string(640 * scale));
  EXPECT_EQ(picture.at("height"), std::to_string(480 * scale));
  // A GIF counts in centiseconds; the others in refreshes of 1/60 s.
  EXPECT_EQ(picture.at("r_frame_rate"), c.audioCodec ? "60/1" : "100/1");
  if (c.audioCodec) {
    const auto& sound = sections[1];
    EXPECT_EQ(sound.at("codec_type"), "audio");
    EXPECT_EQ(sound.at("codec_name"), c.audioCodec);
    EXPECT_EQ(sound.at("sample_rate"), "48000");
    EXPECT_EQ(sound.at("channels"), "1");
  }
  // The run, and its last picture on display for one refresh.
  const double seconds = std::stod(sections.back().at("duration"));
  const double expected = static_cast<double>(EndOf(script)) / 48000 + 1.0 / 60;
  EXPECT_NEAR(seconds, expected, 1.0 / 60 + 0.001);

  // The fight, and the goodbye screen (the text screen at 4:3), each in the
  // middle of the half second the script leaves it on display.
  const int width = 640 * scale, height = 480 * scale;
  std::vector<int64_t> refreshes;
  for (const char* shot : {"fight.png", "goodbye.png"})
    refreshes.push_back((ShotTime(script, shot) + 12000) / 800);
  const std::vector<std::string> pictures = DecodeRefreshes(video, refreshes, width, height);
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(MismatchedPixels(pictures[0], width, scale, dir / "fight.png"), 0);
  EXPECT_EQ(MismatchedPixels(pictures[1], width, scale, dir / "goodbye.png"), 0);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoRun,
                         testing::Values(VideoCase{".mp4", 0, "h264", "aac"},
                                         VideoCase{".webm", 0, "vp9", "opus"},
                                         VideoCase{".gif", 0, "gif", nullptr},
                                         VideoCase{".gif", 3, "gif", nullptr}),
                         [](const testing::TestParamInfo<VideoCase>& info) {
                           return std::string(info.param.ext + 1) +
                                  std::to_string(info.param.scale ? info.param.scale : 2);
                         });

}  // namespace
}  // namespace vx
