// Online play's messages and the checks every peer's message goes through:
// the encoding, the decoder's refusals, the endpoints a player types, and
// the program itself facing a peer of this test's own over the real
// transport (a version mismatch, malformed messages, a desync, a second
// player, a full house of viewers).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <thread>

#include "gtest/gtest.h"
#include "hosts/common/options.h"
#include "hosts/common/settings.h"
#include "hosts/net/by_code.h"
#include "hosts/net/protocol.h"
#include "hosts/net/relay_protocol.h"
#include "hosts/net/strangers.h"
#include "hosts/net/transport.h"
#include "tests/support/temp_files.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using Kind = Message::Kind;

// `through` is the last look the message speaks for, and no input in it may have a later one.
// Nothing is checked here, so the tests can build messages the decoder must refuse.
Message Inputs(uint32_t through, std::vector<NetInput> inputs) {
  Message m;
  m.kind = Kind::kInputs;
  m.through = through;
  m.inputs = std::move(inputs);
  return m;
}

// The default seat is the one a joining player may send keys for. The host refuses kLeft from such
// a peer.
NetInput Key(uint32_t look, std::string keystroke, Seat seat = Seat::kRight) {
  NetInput in;
  in.look = look;
  in.seat = seat;
  in.keystroke = std::move(keystroke);
  return in;
}

TEST(Protocol, EveryKindComesBackAsItWent) {
  Message hello;
  hello.viewer = true;
  hello.program = "4.4";
  Message welcome;
  welcome.kind = Kind::kWelcome;
  welcome.program = "4.4";
  welcome.tail = "/skip";
  welcome.repeatDelayMs = 250;
  welcome.repeatPerSecond = 30;
  welcome.rate = 44100;
  welcome.inputDelay = 6;
  welcome.viewers = 8;
  welcome.liveClock = int64_t{1} << 40;
  welcome.historyLooks = 123456;
  Message refuse;
  refuse.kind = Kind::kRefuse;
  refuse.refusal = Refusal::kFull;
  refuse.program = "4.4";
  NetInput shift;
  shift.look = 9;
  shift.seat = Seat::kLeft;
  shift.what = NetInput::What::kShift;
  shift.value = 0x20;
  NetInput done;
  done.look = 10;
  done.what = NetInput::What::kDone;
  NetInput delay;
  delay.look = 10;
  delay.seat = Seat::kLeft;
  delay.what = NetInput::What::kDelay;
  delay.value = kMaxInputDelay;
  NetInput pause;
  pause.look = 10;
  pause.seat = Seat::kRight;
  pause.what = NetInput::What::kPause;
  pause.value = 255;
  Message inputs =
      Inputs(10, {Key(7, "a"), Key(7, std::string("\0H", 2)), shift, done, delay, pause});
  Message digest;
  digest.kind = Kind::kDigest;
  digest.look = 4000000000u;
  digest.digest = 0xfedcba9876543210ull;
  Message bye;
  bye.kind = Kind::kBye;
  bye.farewell = Farewell::kDesync;
  Message ping;
  ping.kind = Kind::kPing;
  ping.nonce = 77;
  Message sync;
  sync.kind = Kind::kSync;
  sync.look = 4000000000u;
  sync.measure = -32768;
  Message resume;
  resume.kind = Kind::kResume;
  resume.look = 4000000000u;
  resume.samples = 3000000000u;
  for (const Message& m : {hello, welcome, refuse, inputs, digest, bye, ping, sync, resume}) {
    Parsed<Message> back = Decode(Encode(m));
    ASSERT_TRUE(back) << back.Error();
    EXPECT_EQ(Encode(*back), Encode(m));
  }
  EXPECT_EQ(Decode(Encode(inputs))->inputs, inputs.inputs);
  EXPECT_EQ(Decode(Encode(sync))->measure, -32768);
}

TEST(Protocol, RefusesWhatNoHonestPeerSends) {
  const std::string goodInputs = Encode(Inputs(5, {Key(5, "4")}));
  std::string truncated = goodInputs.substr(0, goodInputs.size() - 1);
  std::string trailing = goodInputs + "x";
  std::string tooMany = Encode(Inputs(5, {}));
  tooMany[5] = static_cast<char>(65);
  Message welcome;
  welcome.kind = Kind::kWelcome;
  welcome.repeatPerSecond = 0;
  std::string badScan = Encode(Inputs(5, {Key(5, std::string("\0\x01", 2))}));
  std::string nul = Encode(Inputs(5, {Key(5, std::string("\0", 1))}));
  std::string seat = Encode(Inputs(5, {Key(5, "a")}));
  seat[6 + 4] = 3;
  NetInput longDelay;
  longDelay.look = 5;
  longDelay.what = NetInput::What::kDelay;
  longDelay.value = kMaxInputDelay + 1;
  Message late = Inputs(5, {Key(6, "a")});
  NetInput shift;
  shift.look = 5;
  shift.seat = Seat::kRight;
  shift.what = NetInput::What::kShift;
  Message backwards = Inputs(9, {Key(7, "a"), Key(6, "d")});
  const struct {
    const char* name;
    std::string bytes;
    const char* problem;
  } cases[] = {
      {"empty", "", "an empty message"},
      {"too long", std::string(kMaxMessageBytes + 1, '\4'),
       "a message of 1025 bytes (at most 1024)"},
      {"unknown kind", "\x63", "a message of unknown kind 99"},
      {"cut short", truncated, "a message cut short"},
      {"bytes after the end", trailing, "a message with bytes after its end"},
      {"too many inputs", tooMany, "65 inputs in one message (at most 64)"},
      {"a key no keyboard makes", badScan, "a keystroke no keyboard makes (\\x00\\x01)"},
      {"a lone NUL", nul, "a keystroke no keyboard makes (\\x00)"},
      {"more keys than one look takes", Encode(Inputs(5, std::vector<NetInput>(16, Key(5, "a")))),
       "more keys for look 5 than one look takes (15 keystrokes, 32 inputs in all)"},
      {"more inputs than one look takes", Encode(Inputs(5, std::vector<NetInput>(33, shift))),
       "more keys for look 5 than one look takes (15 keystrokes, 32 inputs in all)"},
      {"a third seat", seat, "an input for seat 3"},
      {"a key beyond its message's looks", Encode(late), "an input for look 6 out of order"},
      {"keys out of order", Encode(backwards), "an input for look 6 out of order"},
      {"a repeat out of range", Encode(welcome), "a key repeat out of range"},
      {"an input delay too long", Encode(Inputs(5, {longDelay})), "an input delay of 31 looks"},
  };
  for (const auto& c : cases) {
    Parsed<Message> m = Decode(c.bytes);
    EXPECT_FALSE(m) << c.name;
    EXPECT_EQ(m.Error(), c.problem) << c.name;
  }
}

// A look takes of each seat what its keyboard's buffer holds, and as many
// shift changes, the script's end and a new delay: of both seats, in one
// message.
TEST(Protocol, ALookTakesWhatAKeyboardTypes) {
  std::vector<NetInput> full;
  for (const Seat seat : {Seat::kLeft, Seat::kRight}) {
    for (size_t i = 0; i < kMaxLookKeys; ++i) full.push_back(Key(5, "a", seat));
    NetInput in;
    in.look = 5;
    in.seat = seat;
    in.what = NetInput::What::kShift;
    for (size_t i = 0; i < kMaxLookKeys; ++i) full.push_back(in);
    in.what = NetInput::What::kDone;
    full.push_back(in);
    in.what = NetInput::What::kDelay;
    in.value = 3;
    full.push_back(in);
  }
  EXPECT_TRUE(Decode(Encode(Inputs(5, full))));
  // Fifteen keys at each of looks 5 and 6: each look holds its own.
  std::vector<NetInput> two(kMaxLookKeys, Key(5, "a"));
  two.insert(two.end(), kMaxLookKeys, Key(6, "a"));
  EXPECT_TRUE(Decode(Encode(Inputs(6, two))));
}

// A keystroke is one byte other than NUL, or NUL followed by a known scan code. The strings
// holding a NUL are built with their length, or they would end at it.
TEST(Protocol, KnowsTheKeystrokesOfAPcKeyboard) {
  for (const char* k : {"a", "\x1b", "\r", "\x82", "\xff"}) EXPECT_TRUE(IsPcKeystroke(k)) << k;
  for (char scan : {'H', 'P', 'K', 'M', ';', 'D', 'S'})
    EXPECT_TRUE(IsPcKeystroke(std::string{'\0', scan})) << scan;
  for (const std::string& k : {std::string(), std::string("\0", 1), std::string("ab"),
                               std::string("\0\x01", 2), std::string("abc")})
    EXPECT_FALSE(IsPcKeystroke(k));
}

// The host's book of connections yet to say hello: a few at once, the
// oldest let go for a new one, none kept past its time.
TEST(Strangers, AFewAtOnceAndNoneForLong) {
  Strangers book;
  const auto t0 = Strangers::Clock::now();
  for (PeerId id = 0; id < Strangers::kMost; ++id) EXPECT_FALSE(book.Arrived(id, t0));
  EXPECT_EQ(book.Arrived(100, t0 + std::chrono::milliseconds(1)), std::optional<PeerId>(0));
  EXPECT_EQ(book.size(), Strangers::kMost);
  book.Forget(1);  // said hello
  EXPECT_FALSE(book.Knows(1));
  EXPECT_TRUE(book.Overdue(t0 + std::chrono::milliseconds(Strangers::kHelloMs - 1)).empty());
  const std::vector<PeerId> overdue =
      book.Overdue(t0 + std::chrono::milliseconds(Strangers::kHelloMs));
  EXPECT_EQ(overdue.size(), Strangers::kMost - 2);
  EXPECT_TRUE(book.Knows(100));
  EXPECT_EQ(book.Overdue(t0 + std::chrono::milliseconds(Strangers::kHelloMs + 1)),
            std::vector<PeerId>{100});
  EXPECT_EQ(book.size(), 0u);
}

// `listening` changes what a bare number means: "7777" is a port to a host, but no address to a
// joiner. Port 0 lets the system choose when listening and is refused when connecting.
TEST(Endpoint, ReadsWhatPlayersType) {
  const struct {
    const char* text;
    bool listening;
    const char* host;
    int port;
  } good[] = {
      {"7777", true, "", 7777},
      {"0", true, "", 0},
      {"0.0.0.0:7777", true, "0.0.0.0", 7777},
      {"example.org", false, "example.org", kDefaultPort},
      {"10.1.2.3:80", false, "10.1.2.3", 80},
      {"[::1]:9000", false, "::1", 9000},
      {"[fe80::2]", false, "fe80::2", kDefaultPort},
  };
  for (const auto& g : good) {
    Parsed<Endpoint> at = ParseEndpoint(g.text, g.listening);
    ASSERT_TRUE(at) << g.text << ": " << at.Error();
    EXPECT_EQ(at->host, g.host) << g.text;
    EXPECT_EQ(at->port, g.port) << g.text;
  }
  for (const char* bad : {"", "7777", "1.2", "host:", "host:0", "host:65536", "host:x", "::1",
                          "[::1", "[]:80", "[::1]x", "a b", "host/path"})
    EXPECT_FALSE(ParseEndpoint(bad, false)) << bad;
  // An unbracketed IPv6 address gets a message of its own, since its colons cannot be told from
  // the one before a port.
  EXPECT_EQ(ParseEndpoint("::1", false).Error(),
            "an IPv6 address goes in brackets, [ADDRESS]:PORT, not \"::1\"");
}

TEST(Endpoint, OptionsTakeOneRoleAndNoConflicts) {
  EXPECT_TRUE(ParseOptions({"--join", "localhost:5000"}));
  EXPECT_EQ(ParseOptions({"--join", "a", "--host", "1"}).Error(),
            "only one of --host, --join and --watch may be given");
  EXPECT_EQ(ParseOptions({"--join", "a", "/skip"}).Error(),
            "the host's command tail is the game's: --join and --watch take none");
  EXPECT_EQ(ParseOptions({"--watch", "a", "--keys", "x"}).Error(),
            "a viewer types nothing into the game: --watch takes no key script or --cpu");
  // Both sides of the limit are tried: 127 characters pass and 128 do not. Only online play has
  // this limit.
  EXPECT_TRUE(ParseOptions({"--host", "0", std::string(kMaxTail, 'x')}));
  EXPECT_EQ(ParseOptions({"--host", "0", std::string(kMaxTail + 1, 'x')}).Error(),
            "a command tail played online holds at most 127 characters, this one 128");
  EXPECT_TRUE(ParseOptions({std::string(kMaxTail + 1, 'x')})) << "offline, any tail";
  EXPECT_EQ(ParseOptions({"--viewers", "65"}).Error(),
            "--viewers needs a whole number from 0 to 64, not \"65\"");
}

TEST(Endpoint, ACodeGoesThroughTheRelayAnAddressAsBefore) {
  const struct {
    std::vector<std::string> args;
    std::optional<uint32_t> code;
    std::string relay, tail;  // the relay's address, "" for none
  } cases[] = {
      {{"--host"}, std::nullopt, "", ""},
      {{"--host", "/skip"}, std::nullopt, "", "/skip"},
      {{"--host", "--relay", "r.example"}, std::nullopt, "r.example:48979", ""},
      {{"--join", "k7qx-2p", "--relay=10.0.0.1:7"}, *ParseCode("K7QX2P"), "10.0.0.1:7", ""},
      {{"--watch", "K7QX-2P", "--relay", "r"}, *ParseCode("K7QX2P"), "r:48979", ""},
      // Without the dash, as a host's name may be.
      {{"--join", "k7qx2p", "--relay", "r"}, std::nullopt, "r:48979", ""},
  };
  for (const auto& c : cases) {
    Parsed<Options> o = ParseOptions(c.args);
    ASSERT_TRUE(o) << c.args.back() << ": " << o.Error();
    EXPECT_EQ(o->netCode, c.code) << c.args.back();
    EXPECT_EQ(o->relay ? o->relay->Text() : "", c.relay) << c.args.back();
    EXPECT_EQ(o->commandTail, c.tail);
    if (!o->relay) {
      EXPECT_EQ(o->netAt.port, kDefaultPort);
    }
    EXPECT_TRUE(ChooseNetwork(*o));
  }
  Parsed<Options> code = ParseOptions({"--join", "K7QX-2P"});
  ASSERT_TRUE(code);
  EXPECT_EQ(ChooseNetwork(*code).Error(),
            "--join and --watch take a game code (K7QX-2P) only through a relay: name it with "
            "--relay ADDRESS[:PORT] or as relay in the settings' [online] section");
  // The settings' relay, below --relay.
  ApplySettingsText(*code, "vexaroon.conf", "[online]\nrelay = relay.example.org\n");
  ASSERT_TRUE(code->relay);
  EXPECT_EQ(code->relay->Text(), "relay.example.org:48979");
  EXPECT_TRUE(ChooseNetwork(*code));
  EXPECT_EQ(code->netAt.Text(), "K7QX-2P through the relay at relay.example.org:48979");
  Parsed<Options> given = ParseOptions({"--host", "--relay", "a.example"});
  ASSERT_TRUE(given);
  ApplySettingsText(*given, "vexaroon.conf", "[online]\nrelay = b.example\n");
  EXPECT_EQ(given->relay->Text(), "a.example:48979");
  EXPECT_EQ(ParseOptions({"--relay", "r"}).Error(),
            "--relay meets two players by a game code: it goes with --host, --join or --watch");
  EXPECT_EQ(ParseOptions({"--host", "--relay", "r:0"}).Error(),
            "--relay: a port is a number from 1 to 65535, not \"0\"");
}

// --- the program against a peer of the test's own ---

// The program as a process in a folder of its own, its stderr in a file.
class Program {
 public:
  Program(const fs::path& dir, std::vector<std::string> args)
      : err_(dir / ("stderr-" + std::to_string(++count_))) {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      const int in = open("/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY),
                err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      // AddressSanitizer's quarantine would hold on to freed memory and make
      // the peak a figure of the allocator's (as tests/support/program.h).
      const char* asan = std::getenv("ASAN_OPTIONS");
      const std::string options =
          (asan ? std::string(asan) + ":" : std::string()) + "quarantine_size_mb=1";
      setenv("ASAN_OPTIONS", options.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(VX_BINARY)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(VX_BINARY, argv.data());
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit code, or -1 after 20 s (`seconds`): a guard against a hang.
  int Wait(int seconds = 20) {
    for (int i = 0; i < seconds * 100; ++i) {
      int status = 0;
      rusage usage{};
      if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
        done_ = true;
        peakKiB_ = usage.ru_maxrss;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  // The peak resident memory of the program, once it ended.
  long PeakKiB() const { return peakKiB_; }
  std::string Err() const { return ReadFile(err_); }
  void Signal(int signal) const { kill(pid_, signal); }
  // The port a host says it listens on (0 if it did not within 10 s).
  int Port() const {
    const std::regex said("hosting a game on port ([0-9]+)");
    for (int i = 0; i < 1000; ++i) {
      std::smatch m;
      const std::string err = Err();
      if (std::regex_search(err, m, said)) return std::stoi(m[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

 private:
  static inline int count_ = 0;
  fs::path err_;
  pid_t pid_ = -1;
  bool done_ = false;
  long peakKiB_ = 0;
};

// The next message within 10 s (answering pings on the way), or a kind-0
// message when the connection closed or nothing came.
Message Next(Transport& t, bool* closed = nullptr) {
  // Each round takes one event and waits at most 10 ms for it, which gives the 10 s limit.
  for (int i = 0; i < 1000; ++i) {
    NetEvent e = t.Poll(10);
    if (e.kind == NetEvent::Kind::kClosed) {
      // Written only on a close, so the caller must set it to false first. It tells a closed
      // connection from a timeout, as both return kind 0.
      if (closed) *closed = true;
      break;
    }
    if (e.kind != NetEvent::Kind::kMessage) continue;
    Parsed<Message> m = Decode(e.data);
    if (!m) break;
    // The pong must carry the ping's own nonce. Pings stop here and do not reach the caller; pongs
    // do.
    if (m->kind == Kind::kPing) {
      Message pong;
      pong.kind = Kind::kPong;
      pong.nonce = m->nonce;
      t.Send(e.peer, Encode(pong));
      t.Flush();
      continue;
    }
    return *m;
  }
  Message none;
  none.kind = static_cast<Kind>(0);
  return none;
}

// A peer of the test's own connecting to the host on `port` and saying
// hello (with `protocol`); the host's answer.
std::unique_ptr<Transport> Connect(int port) {
  std::string error;
  auto t = ConnectTo(Endpoint{"127.0.0.1", port}, error);
  EXPECT_TRUE(t) << error;
  // ConnectTo only starts the connection, so this waits up to about 5 s for the event that it
  // stands. A null `t` skips the loop and ends in the failure below.
  for (int i = 0; t && i < 500; ++i)
    if (t->Poll(10).kind == NetEvent::Kind::kConnected) return t;
  ADD_FAILURE() << "no connection to port " << port;
  return nullptr;
}

// A peer that connected out has one partner, number 0. The answer is the first message that is not
// a ping, so a welcome or a refusal comes back the same way.
Message Hello(Transport& t, bool viewer = false, uint16_t protocol = kProtocolVersion) {
  Message hello;
  hello.protocol = protocol;
  hello.program = VX_VERSION;
  hello.viewer = viewer;
  t.Send(0, Encode(hello));
  t.Flush();
  return Next(t);
}

// A peer connected to the host on `port` and welcomed as the other player
// (the welcome in `welcome`), or none with the failure reported.
std::unique_ptr<Transport> Joined(int port, Message* welcome = nullptr) {
  auto t = Connect(port);
  if (!t) return nullptr;
  const Message answer = Hello(*t);
  if (answer.kind != Kind::kWelcome) {
    // ADD_FAILURE records the failure and carries on, unlike ASSERT, which cannot be used in a
    // function that returns a value. Callers must check for null themselves.
    ADD_FAILURE() << "the host did not welcome the player (message kind "
                  << static_cast<int>(answer.kind) << ")";
    return nullptr;
  }
  if (welcome) *welcome = answer;
  return t;
}

// A host of the test's own: its answer to the first message that comes.
void AnswerTheHello(Transport& listener, const Message& answer) {
  for (int i = 0; i < 1000; ++i) {
    NetEvent e = listener.Poll(10);
    if (e.kind == NetEvent::Kind::kMessage) {
      listener.Send(e.peer, Encode(answer));
      listener.Flush();
      return;
    }
  }
}

// Each test gets a folder named after it. The programs are local to the test body, so they are
// gone before TearDown removes the folder they write to.
class OnlineProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A headless host whose script ends its game soon after a player joined.
  std::unique_ptr<Program> Host(const std::string& keys = "<enter>Ann<enter>",
                                std::vector<std::string> more = {}) {
    // Port 0 keeps tests from meeting on one port. The extra arguments go last.
    std::vector<std::string> args{"--headless", "--host", "127.0.0.1:0", "/skip", "--keys", keys};
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<Program>(dir_, args);
  }
  fs::path dir_;
};

TEST_F(OnlineProgram, TheHostNamesTheAddressesItListensOn) {
  const struct {
    const char* at;
    const char* says;
  } cases[] = {
      {"127.0.0.1:0", ": the other player joins with --join 127\\.0\\.0\\.1:[0-9]+\n"},
      {"0",
       ": the other player joins with --join ADDRESS:[0-9]+, ADDRESS one of .*127\\.0\\.0\\.1\n"},
  };
  for (const auto& c : cases) {
    Program host(dir_, {"--headless", "--host", c.at, "/skip", "--keys", "x"});
    ASSERT_NE(host.Port(), 0) << c.at;
    EXPECT_TRUE(std::regex_search(
        host.Err(), std::regex(std::string("hosting a game on port [0-9]+") + c.says)))
        << c.at << ": " << host.Err();
  }
}

// The host refuses a joiner of another version with one line and waits on:
// the honest joiner who comes next plays the game.
TEST_F(OnlineProgram, AVersionMismatchIsOneLineOnBothSides) {
  auto host = Host();
  const int port = host->Port();
  auto peer = Connect(port);
  ASSERT_TRUE(peer);
  Message answer = Hello(*peer, false, 999);
  EXPECT_EQ(answer.kind, Kind::kRefuse);
  EXPECT_EQ(answer.refusal, Refusal::kVersion);
  Program honest(
      dir_, {"--headless", "--join", "127.0.0.1:" + std::to_string(port), "--keys", "Bob<enter>"});
  EXPECT_EQ(honest.Wait(), 0) << honest.Err();
  EXPECT_EQ(host->Wait(), 0) << host->Err();
  EXPECT_NE(host->Err().find("vexaroon: a player who joined runs vexaroon " VX_VERSION
                             " (protocol 999), this is vexaroon " VX_VERSION " (protocol " +
                             std::to_string(kProtocolVersion) +
                             "): both need the same; waiting for the next\n"
                             "vexaroon: the other player joined"),
            std::string::npos)
      << host->Err();

  // The joiner's side of it, against a host of the test's own.
  std::string error;
  auto listener = ListenOn(Endpoint{"127.0.0.1", 0}, 2, error);
  ASSERT_TRUE(listener) << error;
  Program joiner(dir_, {"--headless", "--join", "127.0.0.1:" + std::to_string(listener->Port())});
  Message refuse;
  refuse.kind = Kind::kRefuse;
  refuse.protocol = 7;
  refuse.program = "9.9";
  AnswerTheHello(*listener, refuse);
  EXPECT_EQ(joiner.Wait(), 1);
  EXPECT_NE(joiner.Err().find("vexaroon: the host runs vexaroon 9.9 (protocol 7), this is"),
            std::string::npos)
      << joiner.Err();
}

Message Resume(uint32_t look) {
  Message m;
  m.kind = Kind::kResume;
  m.look = look;
  return m;
}

TEST_F(OnlineProgram, AMalformedMessageEndsThatConnectionAndTheGameGoesOn) {
  const struct {
    const char* name;
    std::string bytes;
    const char* line;
  } cases[] = {
      {"too long", std::string(2000, '\4'), "a message of 2000 bytes (at most 1024)"},
      {"unknown kind", "\x63", "a message of unknown kind 99"},
      {"a look far ahead", Encode(Inputs(1000000, {})), "keys for look 1000000, far ahead"},
      {"a key no keyboard makes", Encode(Inputs(9, {Key(9, std::string("\0\x01", 2))})),
       "a keystroke no keyboard makes (\\x00\\x01)"},
      {"keys for the other seat", Encode(Inputs(9, {Key(9, "a", Seat::kLeft)})),
       "keys for the other seat"},
      {"the end of a pause never asked for", Encode(Resume(7)),
       "the end of a pause at look 7, where none was asked for"},
  };
  for (const auto& c : cases) {
    auto host = Host();
    auto peer = Joined(host->Port());
    ASSERT_TRUE(peer) << c.name;
    peer->Send(0, c.bytes);
    peer->Flush();
    bool closed = false;
    while (!closed && Next(*peer, &closed).kind != static_cast<Kind>(0)) {
    }
    EXPECT_TRUE(closed) << c.name;
    EXPECT_EQ(host->Wait(), 0) << c.name << ": " << host->Err();
    const std::string err = host->Err();
    EXPECT_NE(err.find(std::string("vexaroon: the other player sent ") + c.line), std::string::npos)
        << c.name << ": " << err;
    EXPECT_NE(err.find("; its connection is closed\n"), std::string::npos) << c.name;
  }
}

// The host and this side stand still for longer than a peer may be silent
// (a machine that stopped, or no time given to either) and then run again:
// each first hears what the other said and the game goes on. The host
// stopped alone while this side listens is gone.
TEST_F(OnlineProgram, SilenceCountsOnlyWhileThisSideListens) {
  constexpr int kPatienceS = 5;
  constexpr auto kStill = std::chrono::seconds(kPatienceS + 1);
  for (const bool listening : {false, true}) {
    auto host = Host("<enter>Ann<enter>", {"--patience", std::to_string(kPatienceS)});
    auto peer = Joined(host->Port());
    ASSERT_TRUE(peer);
    peer->SetPatience(kPatienceS * 1000);
    host->Signal(SIGSTOP);
    const auto until = std::chrono::steady_clock::now() + kStill;
    bool closed = false;
    while (listening && !closed && std::chrono::steady_clock::now() < until)
      closed = peer->Poll(10).kind == NetEvent::Kind::kClosed;
    std::this_thread::sleep_until(until);
    host->Signal(SIGCONT);
    Message ping;
    ping.kind = Kind::kPing;
    ping.nonce = 77;
    peer->Send(0, Encode(ping));
    peer->Flush();
    Message m;
    while (!closed && (m = Next(*peer, &closed)).kind != static_cast<Kind>(0) &&
           !(m.kind == Kind::kPong && m.nonce == 77)) {
    }
    EXPECT_EQ(closed, listening) << "listening " << listening << ": " << host->Err();
    if (listening) continue;
    EXPECT_EQ(m.kind, Kind::kPong) << host->Err();
    EXPECT_EQ(host->Err().find("was lost"), std::string::npos) << host->Err();
  }
}

// A player whose machine goes silent (no goodbye) may have left or lost the
// network: the host says what it saw, and plays on alone.
TEST_F(OnlineProgram, APlayerGoneSilentIsAConnectionLost) {
  auto host = Host("<enter>Ann<enter>", {"--patience", "2"});
  ASSERT_TRUE(Joined(host->Port()));  // and gone at once, without a word
  EXPECT_EQ(host->Wait(), 0) << host->Err();
  // The game stood first, waiting for the connection to come back.
  EXPECT_NE(host->Err().find("vexaroon: connection lost, waiting… (nothing heard from the other "
                             "player for 1 s; the game stands for up to 2 s)\n"),
            std::string::npos)
      << host->Err();
  EXPECT_NE(host->Err().find("vexaroon: the connection to the other player was lost (nothing "
                             "heard for 2 s)\n"),
            std::string::npos)
      << host->Err();
  EXPECT_EQ(host->Err().find("left"), std::string::npos) << host->Err();
}

TEST_F(OnlineProgram, ADigestThatDiffersStopsTheGameWithItsRecording) {
  // The long wait in the script keeps the game running until the false digest has arrived.
  auto host = Host("<enter>Ann<enter><wait 60000>x");
  Message welcome;
  auto peer = Joined(host->Port(), &welcome);
  ASSERT_TRUE(peer);
  Message digest;
  digest.kind = Kind::kDigest;
  digest.look = 1;  // the host's first digest is of its first look
  digest.digest = 0x0123456789abcdefull;
  // Covers this side's looks with no keys, through look 4 for a delay of 3, so the host has the
  // input it needs to play its first look and compare digests.
  peer->Send(0, Encode(Inputs(welcome.inputDelay + 1u, {})));
  peer->Send(0, Encode(digest));
  peer->Flush();
  bool closed = false;
  Message last;
  // `last` is set only for real messages, so after the close it holds the final one, which must be
  // the farewell.
  for (Message m; !closed && (m = Next(*peer, &closed)).kind != static_cast<Kind>(0);) last = m;
  EXPECT_EQ(last.kind, Kind::kBye);
  EXPECT_EQ(last.farewell, Farewell::kDesync);
  EXPECT_EQ(host->Wait(), 1);
  EXPECT_NE(host->Err().find("vexaroon: the two games differ (desync at 0.00 s)\n"
                             "vexaroon: this side's game is in vexaroon-desync-host.vxr\n"),
            std::string::npos)
      << host->Err();
  // rfind with position 0 tries a match at the start alone, so this asks whether the recording
  // begins with the replay header.
  EXPECT_EQ(ReadFile(dir_ / "vexaroon-desync-host.vxr").rfind("vexaroon replay", 0), 0u);
}

// A peer that plays on for ever, answering every look with no key: the
// headless host, its script held at the other player's name prompt, gives
// up after its bound of game time, with one line.
TEST_F(OnlineProgram, AHeadlessRunThatCannotEndEndsAtItsBound) {
  auto host = Host("<enter>Ann<enter>", {"--max-game-time", "2"});
  auto peer = Joined(host->Port());
  ASSERT_TRUE(peer);
  for (bool closed = false; !closed;) {
    const Message m = Next(*peer, &closed);
    if (m.kind == static_cast<Kind>(0)) break;
    if (m.kind != Kind::kInputs) continue;
    peer->Send(0, Encode(Inputs(m.through, {})));
    peer->Flush();
  }
  EXPECT_EQ(host->Wait(), 1);
  EXPECT_NE(host->Err().find("vexaroon: the game went 2 s of game time with this side's key "
                             "script waiting for the other side (--max-game-time)\n"),
            std::string::npos)
      << host->Err();
}

// The player asks for a pause at a look ahead, and once more a look later
// as if two asks had crossed (numbered as the first): the host stands at
// that look once, sends no keys beyond it while it stands, and once the
// player ends it says how long it stood, which its recording notes as the
// one pause.
TEST_F(OnlineProgram, APauseStandsAtItsLookUntilThePlayerEndsIt) {
  const fs::path record = dir_ / "host.vxr";
  auto host = Host("<enter>Ann<enter>", {"--record", record.string()});
  Message welcome;
  auto peer = Joined(host->Port(), &welcome);
  ASSERT_TRUE(peer);
  auto pause = [](uint32_t look) {
    NetInput in;
    in.look = look;
    in.seat = Seat::kRight;
    in.what = NetInput::What::kPause;
    in.value = 0;
    return in;
  };
  uint32_t through = 0, at = 0, stoodThrough = 0;
  Message resume;
  const auto start = std::chrono::steady_clock::now();
  for (bool closed = false; !closed && resume.kind != Kind::kResume;) {
    const Message m = Next(*peer, &closed);
    if (m.kind == Kind::kResume) resume = m;
    if (m.kind != Kind::kInputs) continue;
    stoodThrough = m.through;
    if (at == 0 && m.through >= 30) {
      // Beyond any look the host can have played: it has this side's keys
      // only to the last `through`.
      at = m.through + 1;
      through = at + 1;
      peer->Send(0, Encode(Inputs(through, {pause(at), pause(at + 1)})));
      peer->Flush();
      // It stands: no keys come beyond the pause's look and its delay.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
      while (std::chrono::steady_clock::now() < until) {
        const NetEvent e = peer->Poll(10);
        if (e.kind != NetEvent::Kind::kMessage) continue;
        const Parsed<Message> more = Decode(e.data);
        if (more && more->kind == Kind::kInputs) stoodThrough = more->through;
      }
      EXPECT_LE(stoodThrough, at + welcome.inputDelay);
      peer->Send(0, Encode(Resume(at)));
      peer->Flush();
      continue;
    }
    through = std::max(through, m.through);
    peer->Send(0, Encode(Inputs(through, {})));
    peer->Flush();
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
  ASSERT_EQ(resume.kind, Kind::kResume) << host->Err();
  EXPECT_EQ(resume.look, at);
  EXPECT_GE(resume.samples, 48000u * 400 / 1000);
  // Then the player leaves, and the host ends alone.
  Message bye;
  bye.kind = Kind::kBye;
  peer->Send(0, Encode(bye));
  peer->Flush();
  EXPECT_EQ(host->Wait(), 0) << host->Err();
  const std::string text = ReadFile(record);
  const std::regex pauses(" p ([0-9]+)\n");
  std::vector<std::string> seen;
  for (std::sregex_iterator it(text.begin(), text.end(), pauses), end; it != end; ++it)
    seen.push_back((*it)[1]);
  EXPECT_EQ(seen, std::vector<std::string>{std::to_string(resume.samples)}) << text;
}

TEST_F(OnlineProgram, TheHostSetsANewInputDelayBetweenMatches) {
  // The host waits in the main menu; this peer answers its keys at once but
  // its pings only after 150 ms, so the round trip the host measures in the
  // game asks for a longer delay than the quick pings before the welcome.
  // The host's script waits a day of game time: with keys answered at once
  // the game's clock races far ahead of the wall clock's pings.
  auto host = Host("<wait 86400000>x", {"--input-delay", "auto"});
  Message welcome;
  auto peer = Joined(host->Port(), &welcome);
  ASSERT_TRUE(peer);
  // (The welcome's delay is the quick pings' on a loopback, however small a
  // loaded machine lets it be: no bound on it.)
  int delay = 0;
  std::vector<std::pair<std::chrono::steady_clock::time_point, uint32_t>> pings;
  const auto start = std::chrono::steady_clock::now();
  while (delay == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    NetEvent e = peer->Poll(5);
    const auto now = std::chrono::steady_clock::now();
    while (!pings.empty() && now - pings.front().first > std::chrono::milliseconds(150)) {
      Message pong;
      pong.kind = Kind::kPong;
      pong.nonce = pings.front().second;
      peer->Send(0, Encode(pong));
      pings.erase(pings.begin());
    }
    if (e.kind == NetEvent::Kind::kClosed) break;
    if (e.kind != NetEvent::Kind::kMessage) {
      peer->Flush();
      continue;
    }
    Parsed<Message> m = Decode(e.data);
    ASSERT_TRUE(m) << m.Error();
    if (m->kind == Kind::kPing) pings.emplace_back(now, m->nonce);
    if (m->kind != Kind::kInputs) continue;
    for (const NetInput& in : m->inputs)
      if (in.what == NetInput::What::kDelay) delay = in.value;
    peer->Send(0, Encode(Inputs(m->through, {})));
    peer->Flush();
  }
  // 150 ms and more is 9 looks and more, and one for the jitter.
  EXPECT_GE(delay, 10) << host->Err();
}

// One of the pings before the welcome answered 400 ms late (a lost packet
// sent again): the input delay follows the others, not that one.
TEST_F(OnlineProgram, OnePingAnsweredLateSetsNoInputDelay) {
  auto host = Host("<wait 600000>x", {"--input-delay", "auto"});
  auto peer = Connect(host->Port());
  ASSERT_TRUE(peer);
  Message hello;
  hello.program = VX_VERSION;
  peer->Send(0, Encode(hello));
  peer->Flush();
  auto pong = [&](uint32_t nonce) {
    Message m;
    m.kind = Kind::kPong;
    m.nonce = nonce;
    peer->Send(0, Encode(m));
    peer->Flush();
  };
  std::optional<std::chrono::steady_clock::time_point> late;
  // When each ping and the welcome came: the host sends the next once the
  // last was answered, so the gaps are its round trips, as this machine
  // lets them be.
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  Message welcome;
  const auto start = std::chrono::steady_clock::now();
  while (welcome.kind != Kind::kWelcome &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    NetEvent e = peer->Poll(5);
    if (late && std::chrono::steady_clock::now() >= *late) {
      pong(2);
      late.reset();
    }
    if (e.kind != NetEvent::Kind::kMessage) continue;
    Parsed<Message> m = Decode(e.data);
    ASSERT_TRUE(m) << m.Error();
    if (m->kind == Kind::kWelcome || m->kind == Kind::kPing)
      arrivals.push_back(std::chrono::steady_clock::now());
    if (m->kind == Kind::kWelcome) welcome = *m;
    if (m->kind != Kind::kPing) continue;
    if (m->nonce == 2) {
      late = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    } else {
      pong(m->nonce);
    }
  }
  ASSERT_EQ(welcome.kind, Kind::kWelcome) << host->Err();
  ASSERT_EQ(arrivals.size(), 6u) << host->Err();
  std::vector<double> gaps;
  for (size_t i = 1; i < arrivals.size(); ++i)
    gaps.push_back(
        std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
  std::sort(gaps.begin(), gaps.end());
  // The delay is the middle round trip's (in sixtieths of a second, plus
  // one, and one for the gaps' own jitter), however slow the machine, not
  // the late one's (some 25 looks), which a delay from the worst would be.
  const double middle = gaps[gaps.size() / 2];
  EXPECT_LE(welcome.inputDelay, static_cast<int>(std::ceil(middle * 60 / 1000)) + 2)
      << "gaps " << gaps[0] << " .. " << gaps.back() << " ms; " << host->Err();
}

// A headless host runs as fast as the keys come: a viewer that reads at its
// own pace (here, nothing for two seconds) is waited for, not let go as
// fallen behind, and sees the game to its end.
TEST_F(OnlineProgram, AHeadlessHostWaitsForAViewerThatStillReads) {
  auto host = Host();
  const int port = host->Port();
  ASSERT_NE(port, 0);
  auto viewer = Connect(port);
  ASSERT_TRUE(viewer);
  ASSERT_EQ(Hello(*viewer, true).kind, Kind::kWelcome) << host->Err();
  // Some six thousand looks of the main menu, a message each to the viewer.
  Program joiner(dir_, {"--headless", "--join", "127.0.0.1:" + std::to_string(port), "--keys",
                        "Bob<enter><wait 100000>x"});
  std::this_thread::sleep_for(std::chrono::seconds(2));
  bool closed = false;
  const auto start = std::chrono::steady_clock::now();
  while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
    closed = viewer->Poll(10).kind == NetEvent::Kind::kClosed;
  EXPECT_EQ(joiner.Wait(), 0) << joiner.Err();
  EXPECT_EQ(host->Wait(), 0) << host->Err();
  EXPECT_EQ(host->Err().find("fell too far behind"), std::string::npos) << host->Err();
}

// The connections stay open in their variables to the end of the test. If `player` or `viewer`
// were dropped early, its place could be free again and the refusals would not come.
TEST_F(OnlineProgram, OnePlayerAndNoMoreViewersThanTheHostTakes) {
  auto host = Host("<enter>Ann<enter><wait 60000>x", {"--viewers", "1"});
  const int port = host->Port();
  auto player = Joined(port);
  ASSERT_TRUE(player);
  auto second = Connect(port);
  ASSERT_TRUE(second);
  // A second player is refused as kBusy because the seat is taken. A second viewer is refused as
  // kFull because --viewers allows one. The two limits are counted apart: the first viewer is
  // welcomed after the second player was turned away.
  Message busy = Hello(*second);
  EXPECT_EQ(busy.kind, Kind::kRefuse);
  EXPECT_EQ(busy.refusal, Refusal::kBusy);
  auto viewer = Connect(port);
  ASSERT_TRUE(viewer);
  EXPECT_EQ(Hello(*viewer, true).kind, Kind::kWelcome);
  auto another = Connect(port);
  ASSERT_TRUE(another);
  Message full = Hello(*another, true);
  EXPECT_EQ(full.kind, Kind::kRefuse);
  EXPECT_EQ(full.refusal, Refusal::kFull);
}

// The transport holds no more for a peer that takes in nothing than its
// bound: the peer is let go, and that is the event that follows.
TEST(EnetTransport, APeerThatTakesNothingInIsLetGoAtItsBound) {
  std::string error;
  auto host = ListenOn(Endpoint{"127.0.0.1", 0}, 2, error);
  ASSERT_TRUE(host) << error;
  auto peer = ConnectTo(Endpoint{"127.0.0.1", host->Port()}, error);
  ASSERT_TRUE(peer) << error;
  NetEvent e;
  bool connected = false;
  // Both sides polled until the host has it (the joiner's last word of the
  // handshake goes at its next poll); from then on the peer takes nothing in.
  for (int i = 0; i < 500 && e.kind != NetEvent::Kind::kConnected; ++i) {
    connected = peer->Poll(0).kind == NetEvent::Kind::kConnected || connected;
    e = host->Poll(10);
  }
  ASSERT_TRUE(connected);
  ASSERT_EQ(e.kind, NetEvent::Kind::kConnected);
  const std::string message(kMaxMessageBytes, 'x');
  size_t sent = 0;
  for (; sent < 2 * kMaxQueuedBytes / kMaxMessageBytes; ++sent) {
    host->Send(e.peer, message);
    if ((e = host->Poll(0)).kind == NetEvent::Kind::kClosed) break;
  }
  EXPECT_EQ(e.kind, NetEvent::Kind::kClosed);
  EXPECT_TRUE(e.overrun);
  EXPECT_FALSE(e.timedOut);
  EXPECT_LE(sent * (kMaxMessageBytes + kQueuedOverhead), kMaxQueuedBytes);
  EXPECT_EQ(host->Backlog(e.peer), 0u);
}

// --- hostile peers: each against a host that then plays an honest game ---

// What the host may hold beyond an honest game's peak, whatever a peer did.
constexpr long kFewMiB = 6 * 1024;

// Work of the test's peers kept going on a thread of their own (their
// connections polled, so that ENet answers for them) while the honest game
// is played.
class Meanwhile {
 public:
  explicit Meanwhile(std::function<void()> step)
      : thread_([this, step = std::move(step)] {
          while (!stop_) {
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~Meanwhile() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Polls every one of `peers`, answering nothing.
void PollAll(std::vector<std::unique_ptr<Transport>>& peers) {
  for (auto& t : peers)
    if (t)
      while (t->Poll(0).kind != NetEvent::Kind::kNone) {
      }
}

// Says hello as a player, and waits for the host's first ping (the host
// measures the round trip then), answering nothing.
bool HelloUntilPing(Transport& t) {
  Message hello;
  hello.program = VX_VERSION;
  t.Send(0, Encode(hello));
  t.Flush();
  for (int i = 0; i < 1000; ++i) {
    NetEvent e = t.Poll(10);
    if (e.kind == NetEvent::Kind::kClosed) return false;
    if (e.kind != NetEvent::Kind::kMessage) continue;
    Parsed<Message> m = Decode(e.data);
    if (m && m->kind == Kind::kPing) return true;
  }
  return false;
}

struct Hostile {
  const char* name;
  // Does its harm at the host on `port`; what is returned goes on meanwhile.
  std::function<std::unique_ptr<Meanwhile>(int port)> act;
  // A line the host says (or nothing).
  const char* line;
  const char* viewers = "8";  // the host's --viewers
};

void PrintTo(const Hostile& h, std::ostream* os) {
  *os << h.name;
}

std::unique_ptr<Meanwhile> Silent(int port) {
  // More than the listener's room for the player, the viewers and strangers.
  auto peers = std::make_shared<std::vector<std::unique_ptr<Transport>>>();
  for (int i = 0; i < 40; ++i) {
    peers->push_back(Connect(port));
    PollAll(*peers);
  }
  return std::make_unique<Meanwhile>([peers] { PollAll(*peers); });
}

std::unique_ptr<Meanwhile> PingFlood(int port) {
  // Pings as fast as it can, reading 50 ms every 2 s.
  auto t = std::shared_ptr<Transport>(Connect(port));
  auto last = std::make_shared<std::chrono::steady_clock::time_point>();
  auto flood = [t, last] {
    Message ping;
    ping.kind = Kind::kPing;
    for (int i = 0; i < 200; ++i) {
      ping.nonce = static_cast<uint32_t>(i);
      t->Send(0, Encode(ping));
    }
    t->Flush();
    if (std::chrono::steady_clock::now() - *last > std::chrono::seconds(2)) {
      *last = std::chrono::steady_clock::now();
      t->Poll(50);
    }
  };
  for (int i = 0; i < 100; ++i) flood();
  return std::make_unique<Meanwhile>(flood);
}

std::unique_ptr<Meanwhile> ViewerPingFlood(int port) {
  // A viewer that pings as fast as it can and takes in nothing: what the
  // host queues for it (its pongs) is bounded by the transport.
  // Reading 50 ms every 2 s, until the host lets it go.
  auto t = Connect(port);
  EXPECT_EQ(Hello(*t, true).kind, Kind::kWelcome);
  Message ping;
  ping.kind = Kind::kPing;
  const auto start = std::chrono::steady_clock::now();
  auto read = start;
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    for (int i = 0; i < 200; ++i) t->Send(0, Encode(ping));
    t->Flush();
    if (std::chrono::steady_clock::now() - read < std::chrono::seconds(2)) continue;
    read = std::chrono::steady_clock::now();
    while (!closed && std::chrono::steady_clock::now() - read < std::chrono::milliseconds(50))
      closed = t->Poll(5).kind == NetEvent::Kind::kClosed;
  }
  EXPECT_TRUE(closed);
  return nullptr;
}

// A player who leaves while the host measures the round trip, by `leave`.
std::function<std::unique_ptr<Meanwhile>(int)> LeavesInTheHandshake(
    std::function<void(std::shared_ptr<Transport>&)> leave) {
  return [leave](int port) -> std::unique_ptr<Meanwhile> {
    auto t = std::shared_ptr<Transport>(Connect(port));
    EXPECT_TRUE(HelloUntilPing(*t));
    leave(t);
    if (!t) return nullptr;
    return std::make_unique<Meanwhile>([t] {
      while (t->Poll(0).kind != NetEvent::Kind::kNone) {
      }
    });
  };
}

// Hellos of a player and a viewer whose versions carry C1 controls, raw
// and as UTF-8 (CSI): refused, and shown escaped.
std::unique_ptr<Meanwhile> ControlsInHellos(int port) {
  for (const bool viewer : {false, true})
    for (const char* program : {"4.4\x9b"
                                "2J",
                                "4.4\xc2\x9b"
                                "2J"}) {
      auto t = Connect(port);
      Message hello;
      hello.program = program;
      hello.viewer = viewer;
      t->Send(0, Encode(hello));
      t->Flush();
      const Message answer = Next(*t);
      EXPECT_EQ(answer.kind, Kind::kRefuse);
      EXPECT_EQ(answer.refusal, Refusal::kVersion);
    }
  return nullptr;
}

std::unique_ptr<Meanwhile> ViewersBeyondTheRoom(int port) {
  // The host takes no viewer (--viewers 0): each of more than its room is
  // told so, none left unanswered.
  std::vector<std::unique_ptr<Transport>> viewers;
  for (int i = 0; i < 30; ++i) {
    viewers.push_back(Connect(port));
    if (!viewers.back()) continue;
    Message hello;
    hello.program = VX_VERSION;
    hello.viewer = true;
    viewers.back()->Send(0, Encode(hello));
    viewers.back()->Flush();
  }
  for (auto& v : viewers) {
    if (!v) continue;
    const Message answer = Next(*v);
    EXPECT_EQ(answer.kind, Kind::kRefuse);
    EXPECT_EQ(answer.refusal, Refusal::kFull);
  }
  return nullptr;
}

const Hostile kHostile[] = {
    {"SilentConnections", Silent, "a machine that connected said nothing"},
    {"PingFloodBeforeHello", PingFlood,
     "a machine that connected sent a message before its hello; its connection is closed"},
    // Let go (ENet's own limits end it before the transport's bound, which
    // EnetTransport.APeerThatTakesNothingInIsLetGoAtItsBound shows).
    {"PingFloodAfterAViewersHello", ViewerPingFlood, nullptr},
    {"PlayerResetsInTheHandshake",
     LeavesInTheHandshake([](std::shared_ptr<Transport>& t) { t->Cut(0); }),
     "the player who joined left before the game began; waiting for the next"},
    {"PlayerSaysGoodbyeInTheHandshake", LeavesInTheHandshake([](std::shared_ptr<Transport>& t) {
       Message bye;
       bye.kind = Kind::kBye;
       t->Send(0, Encode(bye));
       t->Close(0);
     }),
     "the player who joined left before the game began; waiting for the next"},
    {"PlayerSendsABadMessageInTheHandshake",
     LeavesInTheHandshake([](std::shared_ptr<Transport>& t) {
       t->Send(0, "\x63");
       t->Flush();
     }),
     "the player who joined sent a message of unknown kind 99 before the game began; its "
     "connection is closed, waiting for the next"},
    {"PlayerFallsSilentInTheHandshake", LeavesInTheHandshake([](std::shared_ptr<Transport>&) {}),
     "the player who joined answered nothing for 5 s before the game began; its connection is "
     "closed, waiting for the next"},
    {"PlayerGoneInTheHandshake", LeavesInTheHandshake([](std::shared_ptr<Transport>& t) {
       t.reset();  // no goodbye: the connection is reset on this side alone
     }),
     // Its silence is seen by the transport or by the unanswered ping.
     "before the game began; "},
    {"ControlsInHellos", ControlsInHellos,
     "a player who joined runs vexaroon 4.4\\xc2\\x9b2J (protocol "},
    {"ViewersBeyondTheRoom", ViewersBeyondTheRoom, nullptr, "0"},
};

class HostilePeers : public OnlineProgram, public ::testing::WithParamInterface<Hostile> {
 protected:
  std::unique_ptr<Program> HostFor(const Hostile& h) {
    return Host("<enter>Ann<enter>", {"--viewers", h.viewers});
  }
  // An honest joiner's game with the host on `port`: both end with code 0.
  void HonestGame(Program& host, int port, const char* name) {
    Program joiner(dir_, {"--headless", "--join", "127.0.0.1:" + std::to_string(port), "--keys",
                          "Bob<enter>"});
    EXPECT_EQ(joiner.Wait(), 0) << name << ": " << joiner.Err();
    EXPECT_EQ(host.Wait(), 0) << name << ": " << host.Err();
    EXPECT_NE(host.Err().find("the other player joined"), std::string::npos) << host.Err();
  }
};

TEST_P(HostilePeers, TheHostThenPlaysAnHonestGame) {
  const Hostile& h = GetParam();
  long honestKiB = 0;
  {
    auto host = HostFor(h);
    HonestGame(*host, host->Port(), "an honest game alone");
    honestKiB = host->PeakKiB();
  }
  auto host = HostFor(h);
  const int port = host->Port();
  ASSERT_NE(port, 0);
  std::unique_ptr<Meanwhile> meanwhile = h.act(port);
  HonestGame(*host, port, h.name);
  meanwhile.reset();
  const std::string err = host->Err();
  if (h.line) {
    EXPECT_NE(err.find(h.line), std::string::npos) << err;
  }
  // Every line the host said is one of its own, no control byte of a peer's.
  for (const char c : err)
    EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f &&
                              static_cast<unsigned char>(c) != 0x9b))
        << err;
  EXPECT_EQ(err.find("\xc2\x9b"), std::string::npos) << err;
  EXPECT_LE(host->PeakKiB(), honestKiB + kFewMiB)
      << "an honest game's peak " << honestKiB << " KiB";
}

INSTANTIATE_TEST_SUITE_P(Online, HostilePeers, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& info) {
                           return std::string(info.param.name);
                         });

// A player who types more than one look takes (fifteen keys a look, then
// sixteen): the host keeps what the game took, no more, and lets the
// connection go with one line at the first look beyond it; it plays on to
// its end alone.
TEST_F(OnlineProgram, AKeyFloodIsBoundedAndItsExcessRefused) {
  long honestKiB = 0;
  {
    auto host = Host("<enter>Ann<enter>", {"--record", "honest.vxr"});
    Program joiner(dir_, {"--headless", "--join", "127.0.0.1:" + std::to_string(host->Port()),
                          "--keys", "Bob<enter>"});
    EXPECT_EQ(joiner.Wait(), 0) << joiner.Err();
    EXPECT_EQ(host->Wait(), 0) << host->Err();
    honestKiB = host->PeakKiB();
  }
  auto host = Host("<enter>Ann<enter>", {"--record", "flood.vxr"});
  auto peer = Joined(host->Port());
  ASSERT_TRUE(peer);
  constexpr uint32_t kFloodLooks = 3000;
  uint32_t sent = 0, flooded = 0;
  bool closed = false;
  for (int idle = 0; !closed && idle < 2000;) {
    NetEvent e = peer->Poll(5);
    if (e.kind == NetEvent::Kind::kClosed) closed = true;
    if (e.kind != NetEvent::Kind::kMessage) {
      ++idle;
      continue;
    }
    idle = 0;
    Parsed<Message> m = Decode(e.data);
    ASSERT_TRUE(m) << m.Error();
    if (m->kind == Kind::kPing) {
      Message pong;
      pong.kind = Kind::kPong;
      pong.nonce = m->nonce;
      peer->Send(0, Encode(pong));
    }
    if (m->kind != Kind::kInputs || m->through <= sent) continue;
    sent = m->through;
    if (sent >= kFloodLooks && flooded == 0) flooded = sent;
    const size_t keys = sent < kFloodLooks ? kMaxLookKeys : kMaxLookKeys + 1;
    peer->Send(0, Encode(Inputs(sent, std::vector<NetInput>(keys, Key(sent, "a")))));
    peer->Flush();
  }
  EXPECT_TRUE(closed);
  EXPECT_GE(sent, kFloodLooks);
  EXPECT_EQ(host->Wait(), 0) << host->Err();
  EXPECT_NE(host->Err().find("vexaroon: the other player sent more keys for look " +
                             std::to_string(flooded) +
                             " than one look takes (15 keystrokes, 32 "
                             "inputs in all); its connection is closed\n"),
            std::string::npos)
      << host->Err();
  EXPECT_LE(host->PeakKiB(), honestKiB + kFewMiB) << "an honest game's peak " << honestKiB;
  // The recording holds what the game took: no look more than the keyboard.
  const std::string recording = ReadFile(dir_ / "flood.vxr");
  EXPECT_LT(recording.size(), size_t{kFloodLooks} * kMaxLookKeys * 8) << recording.size();
}

// A rejoin to a host whose player left: the game goes on there without one,
// and the joiner is told so, not that it has a player.
TEST_F(OnlineProgram, ARejoinIsToldTheGameGoesOnWithoutItsPlayer) {
  auto host = Host("<enter>Ann<enter><wait 600000>x");
  const int port = host->Port();
  {
    auto peer = Joined(port);
    ASSERT_TRUE(peer);
    Message bye;
    bye.kind = Kind::kBye;
    peer->Send(0, Encode(bye));
    peer->Close(0);
    peer->Linger(500);
  }
  for (int i = 0; i < 500 && host->Err().find("the other player left") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Program again(dir_, {"--headless", "--join", "127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(again.Wait(), 1);
  EXPECT_NE(again.Err().find("vexaroon: the game at 127.0.0.1:" + std::to_string(port) +
                             " goes on without its other player, whose seat no one takes "
                             "again (--watch watches the game)\n"),
            std::string::npos)
      << again.Err();
  EXPECT_EQ(again.Err().find("has a player already"), std::string::npos) << again.Err();
}

// C1 controls from a host, raw and as UTF-8, in every string field it sends
// (a refusal's version, a welcome's version and tail): the joiner and the
// viewer show them escaped, never as they came.
TEST_F(OnlineProgram, ControlsFromTheHostAreShownEscaped) {
  for (const bool viewer : {false, true})
    for (const Kind kind : {Kind::kRefuse, Kind::kWelcome}) {
      std::string error;
      auto listener = ListenOn(Endpoint{"127.0.0.1", 0}, 2, error);
      ASSERT_TRUE(listener) << error;
      Program peer(dir_, {"--headless", viewer ? "--watch" : "--join",
                          "127.0.0.1:" + std::to_string(listener->Port())});
      Message answer;
      answer.kind = kind;
      answer.refusal = Refusal::kVersion;
      answer.program =
          "4.4\x9b"
          "2J\xc2\x9b"
          "1m";
      answer.tail =
          "\x9b"
          "2J\xc2\x9b"
          "1m";
      AnswerTheHello(*listener, answer);
      EXPECT_EQ(peer.Wait(), 1);
      const std::string err = peer.Err();
      EXPECT_NE(err.find("vexaroon: the host runs vexaroon 4.4\\x9b2J\\xc2\\x9b1m (protocol "),
                std::string::npos)
          << err;
      EXPECT_EQ(err.find('\x9b'), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace vx
