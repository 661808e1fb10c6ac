// kuv as a process: the pipe socket, TCP and the serial pseudo-terminal, driven through
// the real libvamorctl, and the relay from a pipe to a serial printer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "gateway/tests/peer.h"
#include "testsupport/testsupport.h"
#include "vamorctl/vamorctl.h"

namespace fs = std::filesystem;
using testsupport::readFile;

namespace {

// Each test starts one or more kuv processes on the same printer directory, waits until they are
// ready, takes the announced address and connects to it. Most tests go through Link and the
// command helpers; the ones that need several clients or broken clients open raw sockets. The
// library's answers land in the one shared record rec, so a test has to read its fields before it
// sends the next command. Expected bytes come straight from the files in the printer directory.
// VAMOR_PIPE_DIR is shared state too: a test that changes it puts it back at its end.
std::unique_ptr<testsupport::TempDir> scratch;
fs::path root, data;
std::string dkp;

class Gateway : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch = std::make_unique<testsupport::TempDir>("kuv-svc");
    root = scratch->path();
    data = root / "printer";
    dkp = testsupport::makePrinter(data, {"--days", "2", "--seed", "11"}).dkp;
    ASSERT_NE(dkp, "");
    setenv("VAMOR_PIPE_DIR", (root / "pipes").c_str(), 1);
  }
  static void TearDownTestSuite() { scratch.reset(); }
};

AnswerRecord rec;

// Gives nonzero when the command succeeded. Each call overwrites rec, where result.code and text
// tell why a command failed.
int command(const std::string& c) {
  return vamorCommand2(&rec, c.c_str());
}
std::string field(int i) {
  return i < rec.fieldCount
             ? std::string(rec.fields[i].value, static_cast<size_t>(rec.fields[i].length))
             : "<none>";
}

// Keeps the library's link open for one scope. vamorClose takes no handle, so two Links must not
// overlap. Tests put the Link in an inner block so that it closes before they stop the gateway.
struct Link {
  explicit Link(const std::string& name, int speed = 9600) {
    open = vamorOpen(name.c_str(), speed);
  }
  ~Link() { vamorClose(); }
  int open;
};

std::vector<std::string> listJournals() {
  std::vector<std::string> names;
  // Field 2 of each answer is the index to ask for next, and a negative one ends the list: EJLS=0
  // gives 1 with the first journal, EJLS=1 gives -1 with the second. The limit of 100 names stops
  // a list that has no end.
  for (long index = 0; index >= 0 && names.size() < 100;) {
    if (!command("EJLS=" + std::to_string(index))) return {"refused " + std::string(rec.text)};
    names.push_back(field(3));
    index = std::stol(field(2));
  }
  return names;
}

// The journal download loop: open, chunks at their offsets until a zero count, close.
std::string fetchJournal(int n, std::string* name) {
  if (!command("EJFS=" + std::to_string(n))) return "<EJFS refused>";
  if (!command("EJOP=" + std::to_string(n))) return "<EJOP refused>";
  *name = field(5);
  // EJFS only has to succeed; the size and the name both come from the EJOP answer and must be
  // taken before the first EJRD replaces rec.
  size_t total = std::stoul(field(4));
  std::string file;
  for (int guard = 0; guard < 10000; ++guard) {
    if (!command("EJRD") || field(0) != "EJRD") return "<EJRD refused>";
    size_t offset = std::stoul(field(1)), count = std::stoul(field(2));
    if (count == 0) break;
    // The count is the printer's claim and the length is what the library decoded. They differ
    // when a chunk was damaged, as --corrupt-journal does by claiming one byte too many.
    if (rec.fields[3].length != static_cast<int>(count)) return "<data corruption>";
    // Data goes to the offset the printer names, not to the end of the file. A skipped range would
    // stay as zero bytes and show up when the caller compares the file with the original.
    if (file.size() < offset + count) file.resize(offset + count);
    memcpy(&file[offset], rec.fields[3].value, count);
  }
  command("EJCL");
  return file.size() == total ? file : "<short>";
}

std::string dumpBlock(long addr, bool d64) {
  // The address is sent in decimal and comes back in hex: 1024 is answered as 400, hence base 16
  // in the check below. Both commands return a block of 64 bytes, D64 as base64 and DMP as two hex
  // digits per byte.
  if (!command((d64 ? "D64=2;" : "DMP=2;") + std::to_string(addr))) return "<refused>";
  if (std::stol(field(2), nullptr, 16) != addr) return "<wrong address>";
  std::string out;
  std::string f = field(3);
  if (d64) {
    unsigned char buf[128];
    int n = b64decVamor(f.c_str(), buf, sizeof buf);
    return n < 0 ? "<bad base64>"
                 : std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  // Takes two digits at a time, so "4142" becomes "AB". A lone digit at the end is dropped, and
  // the shorter result then fails the caller's comparison.
  for (size_t i = 0; i + 1 < f.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(f.substr(i, 2), nullptr, 16)));
  return out;
}

void fetchEverything(const std::string& port, bool wholeImage) {
  Link link(port);
  ASSERT_TRUE(link.open) << port;
  EXPECT_EQ(listJournals(), (std::vector<std::string>{dkp + "-0001.ej", dkp + "-0002.ej"}));

  // Number 0 is not in the list above but can be fetched like a journal. The name in the printer's
  // answer picks the file to compare with.
  for (int n : {0, 2}) {
    std::string name, file = fetchJournal(n, &name);
    EXPECT_EQ(file, readFile(data / "ej" / name)) << port << " journal " << n;
  }

  // Address -1 asks for the size of the image instead of a block. The hex answer 80000 is 524288
  // bytes, the upper limit of the loop below.
  ASSERT_EQ(command("DMP=2;-1"), 1) << rec.text;
  EXPECT_EQ(field(2), "80000");
  std::string image = readFile(data / "eprom.bin");
  if (wholeImage) {
    std::string got;
    // This takes 8192 commands of 64 bytes each. The result is checked with EXPECT_TRUE because
    // EXPECT_EQ would print both half-megabyte strings on a mismatch.
    for (long a = 0; a < 0x80000; a += 64) got += dumpBlock(a, true);
    EXPECT_TRUE(got == image) << port << ": the image differs";
  } else {
    // Cell 0, a Z record and the key package area.
    for (long a : {0L, 64L, 6L * 128, 4080L * 128, 4080L * 128 + 64, 4087L * 128 + 64})
      EXPECT_EQ(dumpBlock(a, a % 128 == 0), image.substr(static_cast<size_t>(a), 64)) << a;
  }
}

TEST_F(Gateway, ServesThePipeAndTcp) {
  // TCP port 0 lets the system choose a free port, so the real one is known only from what kuv
  // announces once it is ready.
  Peer kuv({"serve", data.string(), "--pipe", "test", "--tcp", "0"});
  ASSERT_TRUE(kuv.waitReady());
  EXPECT_EQ(kuv.announced("pipe"), (root / "pipes" / "test").string());
  fetchEverything("kuv://./pipe/test", true);
  fetchEverything("tcp:" + kuv.announced("tcp"), false);
  EXPECT_EQ(kuv.stop(), 0);
  EXPECT_FALSE(fs::exists(root / "pipes" / "test")) << "socket removed at stop";
}

TEST_F(Gateway, ServesTheSerialFrameProtocolOnAPseudoTerminal) {
  Peer kuv({"serial", data.string(), "--pty"});
  ASSERT_TRUE(kuv.waitReady());
  fetchEverything("com:" + kuv.announced("pty"), false);
  EXPECT_EQ(kuv.stop(), 0);
}

TEST_F(Gateway, RelaysPipeCommandsToASerialPrinter) {
  Peer printer({"serial", data.string(), "--pty"});
  ASSERT_TRUE(printer.waitReady());
  // The relay needs the pseudo-terminal's name, so the printer has to be ready before the relay
  // can be started.
  Peer relay({"relay", "com:" + printer.announced("pty"), "--speed", "9600", "--pipe", "relay"});
  ASSERT_TRUE(relay.waitReady());
  {
    Link link("kuv://./pipe/relay");
    ASSERT_TRUE(link.open);
    EXPECT_EQ(listJournals().size(), 2u);
    std::string n, file = fetchJournal(1, &n);
    EXPECT_EQ(file, readFile(data / "ej" / (dkp + "-0001.ej")));
    EXPECT_EQ(command("XYZ"), 0);
    EXPECT_EQ(rec.result.code, 255) << "the printer's refusal comes through";
  }
  // The relay is stopped first, while the printer at the other end of its serial line is still
  // running.
  EXPECT_EQ(relay.stop(), 0);
  EXPECT_EQ(printer.stop(), 0);
}

struct FaultRow {
  std::vector<std::string> switches;
  int code;            // result code of "?ST"
  const char* events;  // trace events in order (a subsequence of what kuv saw)
  bool noChecksum = false;
};

// True when every word of want occurs in got in this order.
bool inOrder(const std::vector<std::string>& got, const std::string& want) {
  size_t at = 0;
  std::vector<std::string> words;
  // Splits want at each bar; the last word ends at the end of the string.
  for (size_t i = 0, j; i < want.size(); i = j + 1) {
    j = want.find('|', i);
    if (j == std::string::npos) j = want.size();
    words.push_back(want.substr(i, j - i));
  }
  for (const auto& w : words) {
    while (at < got.size() && got[at] != w) ++at;
    // The step past a match makes repeated words count separately: "syn|syn|syn" needs three syn
    // events, though others may lie between them.
    if (at++ >= got.size()) return false;
  }
  return true;
}

TEST_F(Gateway, FaultSwitchesChangeTheSerialExchange) {
  // With --busy 3 the frame and the first two polls are answered by syn; the next poll gets enq
  // and the library sends the frame again. After a damaged answer the command is not repeated: the
  // library polls and sends ?LR to get the last answer once more. When that one is damaged too,
  // the result is -3.
  const FaultRow rows[] = {
      {{}, 0, "frame ?ST|ack"},
      // A refusal counts as an attempt besides the sending itself: one NAK is retried,
      // the second one ends the command.
      {{"--nak", "1"}, 0, "frame ?ST|nak|enq|frame ?ST|ack"},
      {{"--nak", "2"}, -2, "frame ?ST|nak|enq|frame ?ST|nak"},
      {{"--busy", "3"}, 0, "frame ?ST|syn|syn|syn|enq|frame ?ST|ack"},
      {{"--bad-crc", "once"}, 0, "frame ?ST|ack|enq|frame ?LR|ack"},
      {{"--bad-crc", "always"}, -3, "frame ?ST|ack|enq|frame ?LR|ack"},
      {{"--lose-etx", "once"}, 0, "frame ?ST|ack|enq|frame ?LR|ack"},
      {{"--no-crc"}, 0, "frame ?ST|ack", true},
      {{"--silent"}, -1, "frame ?ST"},
  };
  for (const FaultRow& row : rows) {
    std::string label = row.switches.empty() ? "none" : row.switches[0];
    std::vector<std::string> args = {"serial", data.string(), "--pty", "--trace"};
    args.insert(args.end(), row.switches.begin(), row.switches.end());
    Peer kuv(args);
    ASSERT_TRUE(kuv.waitReady()) << label;
    // The library has to leave out checksums as well when kuv runs with --no-crc. The setting
    // outlives the Link, so it is put back after the exchange, before the next row.
    if (row.noChecksum) vamorSetCommParam(2, 3, 0);
    {
      Link link("com:" + kuv.announced("pty"));
      ASSERT_TRUE(link.open) << label;
      command("?ST");
      EXPECT_EQ(rec.result.code, row.code) << label << ": " << rec.text;
      if (row.code == 0) {
        // This holds for the rows that recover through ?LR too, since that command repeats the
        // answer to ?ST.
        EXPECT_EQ(field(0), "?ST") << label;
      }
    }
    vamorSetCommParam(2, 3, 1);
    auto events = kuv.drain(1000);
    std::string seen;
    for (const auto& e : events) seen += e + "|";
    EXPECT_TRUE(inOrder(events, row.events)) << label << " saw " << seen;
    // With -1 and -2 no frame was accepted, so there must be no ack at all. With -3 the printer
    // did accept the command and only its answers were damaged.
    if (row.code != 0 && row.code != -3) {
      EXPECT_FALSE(inOrder(events, "ack")) << label << " saw " << seen;
    }
    EXPECT_EQ(kuv.stop(), 0);
  }
}

// Connects without the library, so that a test can hold two clients at once or leave halfway.
// SOCK_SEQPACKET keeps message boundaries, so one send is one command and needs no line end.
// Returns -1 on failure; otherwise the caller closes the descriptor.
int connectPipe(const fs::path& path) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Like connectPipe, but over a byte stream, where the caller has to end each command with a
// newline.
int connectTcp(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Failures come back as marker strings, which cannot match the answer prefixes the tests look for.
// MSG_NOSIGNAL turns a send to a closed connection into an error instead of a SIGPIPE that would
// end the test process. Only one recv is made, so over TCP the result may be just the start of an
// answer.
std::string ask(int fd, const std::string& c, int ms = 5000) {
  if (send(fd, c.data(), c.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(c.size())) return "<send>";
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return "<no answer>";
  char buf[4096];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  return n < 0 ? "<recv>" : std::string(buf, static_cast<size_t>(n));
}

TEST_F(Gateway, OneClientAtATimeAndClientsThatLeaveMidCommand) {
  Peer kuv({"serve", data.string(), "--pipe", "one"});
  ASSERT_TRUE(kuv.waitReady());
  fs::path sock = root / "pipes" / "one";

  // Gone before reading its answer, and gone in the middle of a file.
  int a = connectPipe(sock);
  ASSERT_GE(a, 0);
  send(a, "EJOP=1", 6, MSG_NOSIGNAL);
  close(a);
  a = connectPipe(sock);
  EXPECT_EQ(ask(a, "EJOP=1").rfind("EJOP=1;", 0), 0u);
  EXPECT_EQ(ask(a, "EJRD").rfind("EJRD=0;", 0), 0u);
  // The connection succeeds while the first client is still being served, because the kernel
  // queues it on the listening socket.
  int b = connectPipe(sock);
  ASSERT_GE(b, 0);
  EXPECT_EQ(ask(b, "?ST", 200), "<no answer>") << "the second client waits";
  close(a);
  // The ?ST sent before is still waiting in b's socket. Closing a lets the gateway reach it, so
  // the answer arrives without a second send.
  pollfd p{b, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  char buf[256];
  ssize_t n = recv(b, buf, sizeof buf, 0);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0).rfind("?ST=", 0), 0u);
  EXPECT_EQ(ask(b, std::string(5000, 'A')), "RC=19") << "an overlong command is refused";
  close(b);
  EXPECT_EQ(kuv.stop(), 0);
  EXPECT_NE(std::find(kuv.lines().begin(), kuv.lines().end(), "stopped by signal 15"),
            kuv.lines().end());
}

enum class Stall { silent, trickle, neverReads };

// Sends c over and over without reading any answer. True when kuv ended the connection,
// false when the sends stayed blocked for the 60 s hang guard.
bool floodUntilDropped(int fd, const std::string& c) {
  // The unread answers fill the socket buffers until kuv cannot write, and then these sends block
  // as well. The timeout turns a blocked send into EAGAIN; another error means that the connection
  // is gone.
  timeval guard{60, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
  for (;;) {
    if (send(fd, c.data(), c.size(), MSG_NOSIGNAL) < 0) return errno != EAGAIN;
  }
}

// Reads whatever is left until the connection ends (true) or 60 s pass without a byte.
bool connectionEnds(int fd) {
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) != 1) return false;
    // An orderly close (0) and a reset (-1) both count as the end. Answers still buffered are read
    // and thrown away first, and each of them starts the 60 s anew.
    if (recv(fd, buf, sizeof buf, 0) <= 0) return true;
  }
}

TEST_F(Gateway, StalledClientIsDroppedAndTheNextOneServed) {
  Peer kuv({"serve", data.string(), "--pipe", "idle", "--tcp", "0"});
  ASSERT_TRUE(kuv.waitReady());
  const fs::path sock = root / "pipes" / "idle";
  const std::string tcp = kuv.announced("tcp");
  const int port = std::stoi(tcp.substr(tcp.find(':') + 1));
  struct Row {
    bool tcp;
    Stall stall;
    const char* label;
  } rows[] = {
      {false, Stall::silent, "pipe client that sends nothing"},
      {true, Stall::silent, "tcp client that sends nothing"},
      {true, Stall::trickle, "tcp client that sends a line a byte at a time, never its end"},
      {true, Stall::neverReads, "tcp client that never reads its answers"},
      {false, Stall::neverReads, "pipe client that never reads its answers"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // TCP commands need a line end; on the pipe the packet itself is the command.
    const std::string end = row.tcp ? "\n" : "";
    auto connectClient = [&] { return row.tcp ? connectTcp(port) : connectPipe(sock); };
    // A is the client being served (it had an answer) when B comes and asks.
    int a = connectClient();
    ASSERT_GE(a, 0);
    EXPECT_EQ(ask(a, "?ST" + end, 60000).rfind("?ST=", 0), 0u);
    int b = connectClient();
    ASSERT_GE(b, 0);
    const std::string st = "?ST" + end;
    // B's command is sent before A starts to flood or trickle, so B is already waiting while A
    // stalls.
    ASSERT_EQ(send(b, st.data(), st.size(), MSG_NOSIGNAL), static_cast<ssize_t>(st.size()));
    if (row.stall == Stall::neverReads) {
      EXPECT_TRUE(floodUntilDropped(a, "DMP=2;0" + end));
    }
    if (row.stall == Stall::trickle) send(a, "?S", 2, MSG_NOSIGNAL);
    // B's answer, while A keeps trickling; 60 s is only the hang guard.
    std::string reply;
    // 300 rounds of up to 200 ms make the 60 s. A trickling A sends one more byte in each round,
    // so its connection is not idle but its line stays unfinished.
    for (int i = 0; i < 300 && reply.empty(); ++i) {
      if (row.stall == Stall::trickle) send(a, "T", 1, MSG_NOSIGNAL);
      pollfd p{b, POLLIN, 0};
      char buf[256];
      ssize_t n = poll(&p, 1, 200) == 1 ? recv(b, buf, sizeof buf, 0) : 0;
      if (n > 0) reply.assign(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(reply.rfind("?ST=", 0), 0u) << reply;
    EXPECT_TRUE(connectionEnds(a)) << "A was dropped";
    close(a);
    close(b);
  }
  // After all five stalls, both listeners must still serve an ordinary library client.
  for (const std::string& name : {"tcp:" + tcp, std::string("kuv://./pipe/idle")}) {
    Link link(name);
    ASSERT_TRUE(link.open) << name;
    EXPECT_EQ(command("?ST"), 1) << name << ": " << rec.text;
  }
  EXPECT_EQ(kuv.stop(), 0);
}

// Sets an environment variable for one scope.
struct ScopedEnv {
  std::string name;
  // A copy, because setenv may invalidate the pointer getenv returned. Being empty means the
  // variable was not set, which is different from set to an empty string.
  std::optional<std::string> old;
  // A null value removes the variable for the scope.
  ScopedEnv(const char* n, const char* value) : name(n) {
    if (const char* v = getenv(n)) old = v;
    if (value) {
      setenv(n, value, 1);
    } else {
      unsetenv(n);
    }
  }
  ~ScopedEnv() {
    if (old) {
      setenv(name.c_str(), old->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
};

TEST_F(Gateway, DefaultPipeDirectoryIsPrivateAndTrusted) {
  // Both variables must be absent for the directory under /tmp to be chosen. They are declared
  // first and so restored last, after the gateway and the link are gone.
  ScopedEnv pipeDir("VAMOR_PIPE_DIR", nullptr), runtimeDir("XDG_RUNTIME_DIR", nullptr);
  // /tmp/vamor-UID: its parent /tmp is writable by all, the directory itself is not.
  const fs::path dir = "/tmp/vamor-" + std::to_string(getuid());
  // This directory lies outside the scratch directory and is shared by every run of the same user,
  // so the process id keeps the socket names apart.
  const std::string name = "svc" + std::to_string(getpid());
  Peer kuv({"serve", data.string(), "--pipe", name});
  ASSERT_TRUE(kuv.waitReady());
  EXPECT_EQ(kuv.announced("pipe"), (dir / name).string());
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
  {
    Link link("kuv://./pipe/" + name);
    ASSERT_TRUE(link.open);
    EXPECT_EQ(command("?ST"), 1) << rec.text;
  }
  EXPECT_EQ(kuv.stop(), 0);
}

TEST_F(Gateway, SocketDirectoryAndSocketFileAreChecked) {
  fs::path dir = root / "own";
  // The directory does not exist yet; the gateway has to create it, open to its owner only.
  setenv("VAMOR_PIPE_DIR", dir.c_str(), 1);
  {
    Peer kuv({"serve", data.string(), "--pipe", "p"});
    ASSERT_TRUE(kuv.waitReady());
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
    Peer second({"serve", data.string(), "--pipe", "p"});
    EXPECT_EQ(second.wait(), 1) << "a live gateway keeps its pipe";
    EXPECT_EQ(kuv.stop(), 0);
  }
  {
    // A socket left behind by a gateway that is gone is taken over.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    strncpy(sa.sun_path, (dir / "p").c_str(), sizeof sa.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // Closing a bound socket leaves its file in place, with nobody listening behind it.
    close(fd);
    Peer kuv({"serve", data.string(), "--pipe", "p"});
    EXPECT_TRUE(kuv.waitReady());
    EXPECT_EQ(kuv.stop(), 0);
  }
  {
    // The path is free again because the gateway before removed its socket at stop. An ordinary
    // file there must make kuv fail and must keep its content.
    std::ofstream(dir / "p") << "not a socket";
    Peer kuv({"serve", data.string(), "--pipe", "p"});
    EXPECT_EQ(kuv.wait(), 1);
    EXPECT_EQ(readFile(dir / "p"), "not a socket");
  }
  // Only root can give a directory to another user, so other users skip this part.
  if (geteuid() == 0) {
    fs::path other = root / "other";
    fs::create_directory(other);
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    setenv("VAMOR_PIPE_DIR", other.c_str(), 1);
    Peer kuv({"serve", data.string(), "--pipe", "p"});
    EXPECT_EQ(kuv.wait(), 1);
    auto out = kuv.lines();
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out[0].find("owned by another user"), std::string::npos) << out[0];
    EXPECT_FALSE(fs::exists(other / "p"));
  }
  // Later tests look for their sockets under root / "pipes".
  setenv("VAMOR_PIPE_DIR", (root / "pipes").c_str(), 1);
}

// The three links to one printer started with args; the link name for the library.
struct LinkRow {
  const char* kind;
  std::vector<std::string> args;  // after "kuv"
  // The TCP and serial addresses are known only once kuv runs, so call this after waitReady. The
  // pipe name is fixed by args.
  std::string port(const Peer& kuv) const {
    std::string k = kind;
    if (k == "pipe") return "kuv://./pipe/faults";
    if (k == "tcp") return "tcp:" + kuv.announced("tcp");
    return "com:" + kuv.announced("pty");
  }
};

std::vector<LinkRow> linkRows() {
  return {{"pipe", {"serve", data.string(), "--pipe", "faults"}},
          {"tcp", {"serve", data.string(), "--no-pipe", "--tcp", "0"}},
          {"serial", {"serial", data.string(), "--pty"}}};
}

TEST_F(Gateway, PrinterFaultSwitchesOnEveryLink) {
  // One argument list: "2" belongs to --fail-journal and "1" to --corrupt-journal.
  const std::vector<std::string> switches = {"--no-gzip", "--no-d64",          "--fail-journal",
                                             "2",         "--corrupt-journal", "1"};
  // Command and the result code; a refusal is the printer's, as an older or failing one gives.
  const std::pair<const char*, int> exchange[] = {
      {"EJOZ=1", 255}, {"D64=2;0", 255}, {"DMP=2;0", 0}, {"EJOP=2", 0},
      {"EJRD", 302},   {"EJCL", 0},      {"EJOP=1", 0},  {"EJRD", 0},
  };
  // Journal 2 opens normally and fails only when read, with 302. Reading journal 1 gives code 0
  // although its count is wrong, so the damage shows only when count and length are compared.
  for (LinkRow row : linkRows()) {
    SCOPED_TRACE(row.kind);
    row.args.insert(row.args.end(), switches.begin(), switches.end());
    Peer kuv(row.args);
    ASSERT_TRUE(kuv.waitReady());
    {
      Link link(row.port(kuv));
      ASSERT_TRUE(link.open);
      for (const auto& [cmd, code] : exchange) {
        command(cmd);
        EXPECT_EQ(rec.result.code, code) << cmd << ": " << rec.text;
      }
      // The last chunk read, of the journal that corrupts: a byte short of its count.
      EXPECT_EQ(std::stol(field(2)), rec.fields[3].length + 1) << rec.text;
    }
    EXPECT_EQ(kuv.stop(), 0);
  }
}

TEST_F(Gateway, AGatewayToldToDieGoesMidFileAndARestartedOneServes) {
  const std::string journal = readFile(data / "ej" / (dkp + "-0001.ej"));
  for (LinkRow row : linkRows()) {
    SCOPED_TRACE(row.kind);
    // The switch goes into a copy, because row.args starts the second gateway without it.
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"--die-after-chunks", "2"});
    Peer kuv(args);
    ASSERT_TRUE(kuv.waitReady());
    {
      Link link(row.port(kuv));
      ASSERT_TRUE(link.open);
      EXPECT_EQ(command("EJOP=1"), 1) << rec.text;
      EXPECT_EQ(command("EJRD"), 1) << rec.text;
      EXPECT_EQ(command("EJRD"), 1) << rec.text;
      // Two chunks were answered, so the third read ends the process. The negative code comes from
      // the library's side of the link; refusals by the printer, such as 255 or 302, are positive.
      EXPECT_EQ(command("EJRD"), 0);
      EXPECT_LT(rec.result.code, 0) << "the link is gone: " << rec.text;
    }
    EXPECT_EQ(kuv.wait(), 3) << "it ended as it was told, not by a signal";
    // A gateway started again on the same printer serves the whole journal.
    Peer again(row.args);
    ASSERT_TRUE(again.waitReady());
    {
      Link link(row.port(again));
      ASSERT_TRUE(link.open);
      std::string name;
      EXPECT_TRUE(fetchJournal(1, &name) == journal);
    }
    EXPECT_EQ(again.stop(), 0);
  }
}

}  // namespace
