// Online play's messages and the checks every peer's message goes through:
// the encoding, the decoder's refusals, the endpoints a player types, and
// the program itself facing a peer of this test's own over the real
// transport (a version mismatch, malformed messages, a desync, a second
// player, a full house of viewers).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "gtest/gtest.h"
#include "hosts/common/options.h"
#include "hosts/net/protocol.h"
#include "hosts/net/transport.h"
#include "tests/support/temp_files.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using Kind = Message::Kind;

Message Inputs(uint32_t through, std::vector<NetInput> inputs) {
  Message m;
  m.kind = Kind::kInputs;
  m.through = through;
  m.inputs = std::move(inputs);
  return m;
}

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
  Message inputs = Inputs(10, {Key(7, "a"), Key(7, std::string("\0H", 2)), shift, done, delay});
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
  for (const Message& m : {hello, welcome, refuse, inputs, digest, bye, ping}) {
    Parsed<Message> back = Decode(Encode(m));
    ASSERT_TRUE(back) << back.Error();
    EXPECT_EQ(Encode(*back), Encode(m));
  }
  EXPECT_EQ(Decode(Encode(inputs))->inputs, inputs.inputs);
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
      {"a key no keyboard makes", badScan, "a keystroke no keyboard makes (0x00 0x01)"},
      {"a lone NUL", nul, "a keystroke no keyboard makes (0x00)"},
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

TEST(Protocol, KnowsTheKeystrokesOfAPcKeyboard) {
  for (const char* k : {"a", "\x1b", "\r", "\x82", "\xff"}) EXPECT_TRUE(IsPcKeystroke(k)) << k;
  for (char scan : {'H', 'P', 'K', 'M', ';', 'D', 'S'})
    EXPECT_TRUE(IsPcKeystroke(std::string{'\0', scan})) << scan;
  for (const std::string& k : {std::string(), std::string("\0", 1), std::string("ab"),
                               std::string("\0\x01", 2), std::string("abc")})
    EXPECT_FALSE(IsPcKeystroke(k));
}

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
  EXPECT_TRUE(ParseOptions({"--host", "0", std::string(kMaxTail, 'x')}));
  EXPECT_EQ(ParseOptions({"--host", "0", std::string(kMaxTail + 1, 'x')}).Error(),
            "a command tail played online holds at most 127 characters, this one 128");
  EXPECT_TRUE(ParseOptions({std::string(kMaxTail + 1, 'x')})) << "offline, any tail";
  EXPECT_EQ(ParseOptions({"--viewers", "65"}).Error(),
            "--viewers needs a whole number from 0 to 64, not \"65\"");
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
  // The exit code, or -1 after 20 s.
  int Wait() {
    for (int i = 0; i < 2000; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        done_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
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
};

// The next message within 10 s (answering pings on the way), or a kind-0
// message when the connection closed or nothing came.
Message Next(Transport& t, bool* closed = nullptr) {
  for (int i = 0; i < 1000; ++i) {
    NetEvent e = t.Poll(10);
    if (e.kind == NetEvent::Kind::kClosed) {
      if (closed) *closed = true;
      break;
    }
    if (e.kind != NetEvent::Kind::kMessage) continue;
    Parsed<Message> m = Decode(e.data);
    if (!m) break;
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
  for (int i = 0; t && i < 500; ++i)
    if (t->Poll(10).kind == NetEvent::Kind::kConnected) return t;
  ADD_FAILURE() << "no connection to port " << port;
  return nullptr;
}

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
    ADD_FAILURE() << "the host did not welcome the player (message kind "
                  << static_cast<int>(answer.kind) << ")";
    return nullptr;
  }
  if (welcome) *welcome = answer;
  return t;
}

class OnlineProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A headless host whose script ends its game soon after a player joined.
  std::unique_ptr<Program> Host(const std::string& keys = "<enter>Ann<enter>",
                                std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--headless", "--host", "127.0.0.1:0", "/skip", "--keys", keys};
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<Program>(dir_, args);
  }
  fs::path dir_;
};

TEST_F(OnlineProgram, AVersionMismatchIsOneLineOnBothSides) {
  auto host = Host();
  auto peer = Connect(host->Port());
  ASSERT_TRUE(peer);
  Message answer = Hello(*peer, false, 999);
  EXPECT_EQ(answer.kind, Kind::kRefuse);
  EXPECT_EQ(answer.refusal, Refusal::kVersion);
  EXPECT_EQ(host->Wait(), 1);
  EXPECT_NE(host->Err().find("vexaroon: the other player runs vexaroon " VX_VERSION
                             " (protocol 999), this is vexaroon " VX_VERSION
                             " (protocol 1): both need the same\n"),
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
  for (int i = 0; i < 1000; ++i) {
    NetEvent e = listener->Poll(10);
    if (e.kind == NetEvent::Kind::kMessage) {
      listener->Send(e.peer, Encode(refuse));
      listener->Flush();
      break;
    }
  }
  EXPECT_EQ(joiner.Wait(), 1);
  EXPECT_NE(joiner.Err().find("vexaroon: the host runs vexaroon 9.9 (protocol 7), this is"),
            std::string::npos)
      << joiner.Err();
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
       "a keystroke no keyboard makes (0x00 0x01)"},
      {"keys for the other seat", Encode(Inputs(9, {Key(9, "a", Seat::kLeft)})),
       "keys for the other seat"},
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
  constexpr auto kStill = std::chrono::seconds(6);
  for (const bool listening : {false, true}) {
    auto host = Host();
    auto peer = Joined(host->Port());
    ASSERT_TRUE(peer);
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
    EXPECT_EQ(host->Err().find("the other player left"), std::string::npos) << host->Err();
  }
}

TEST_F(OnlineProgram, ADigestThatDiffersStopsTheGameWithItsRecording) {
  auto host = Host("<enter>Ann<enter><wait 60000>x");
  Message welcome;
  auto peer = Joined(host->Port(), &welcome);
  ASSERT_TRUE(peer);
  Message digest;
  digest.kind = Kind::kDigest;
  digest.look = 1;  // the host's first digest is of its first look
  digest.digest = 0x0123456789abcdefull;
  peer->Send(0, Encode(Inputs(welcome.inputDelay + 1u, {})));
  peer->Send(0, Encode(digest));
  peer->Flush();
  bool closed = false;
  Message last;
  for (Message m; !closed && (m = Next(*peer, &closed)).kind != static_cast<Kind>(0);) last = m;
  EXPECT_EQ(last.kind, Kind::kBye);
  EXPECT_EQ(last.farewell, Farewell::kDesync);
  EXPECT_EQ(host->Wait(), 1);
  EXPECT_NE(host->Err().find("vexaroon: the two games differ (desync at 0.00 s)\n"
                             "vexaroon: this side's game is in vexaroon-desync-host.vxr\n"),
            std::string::npos)
      << host->Err();
  EXPECT_EQ(ReadFile(dir_ / "vexaroon-desync-host.vxr").rfind("vexaroon replay", 0), 0u);
}

TEST_F(OnlineProgram, TheHostSetsANewInputDelayBetweenMatches) {
  // The host waits in the main menu; this peer answers its keys at once but
  // its pings only after 150 ms, so the round trip the host measures in the
  // game asks for a longer delay than the quick pings before the welcome.
  auto host = Host("<wait 600000>x");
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
  EXPECT_GE(delay, 10);
}

TEST_F(OnlineProgram, OnePlayerAndNoMoreViewersThanTheHostTakes) {
  auto host = Host("<enter>Ann<enter><wait 60000>x", {"--viewers", "1"});
  const int port = host->Port();
  auto player = Joined(port);
  ASSERT_TRUE(player);
  auto second = Connect(port);
  ASSERT_TRUE(second);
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

}  // namespace
}  // namespace vx
