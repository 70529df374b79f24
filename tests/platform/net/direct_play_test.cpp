// The session service's host against a peer that does not play by the rules: every packet is
// checked against its length and a peer speaks only for its own players.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/direct_play.h"
#include "tests/support/free_port.h"

namespace net = platform::net;

namespace {

using korvex_test::FreeUdpPort;

// Drives net::DirectPlay over loopback, against a raw ENet peer, between forked processes, and
// within one object. The tests that open a session build one compound address with Address and
// give the same bytes to whoever takes part. A session advances while its owner calls Receive, so
// waiting loops keep calling it and give up after a time limit. A child process writes one byte to
// a pipe once it has its player, and reports its own checks through its exit code, which the
// parent collects with waitpid. In the leaving-host tests a second pipe per child carries the
// order to stop.
std::vector<uint8_t> Address(const std::string& text) {
  // The provider identifier goes in as its 16 raw bytes. The text is stored with its terminating
  // zero, so even an empty text makes an element of one byte.
  std::vector<net::AddressElement> elements = {
      {net::kAddressServiceProvider,
       std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&net::kProviderTcpIp),
                            reinterpret_cast<const uint8_t*>(&net::kProviderTcpIp) + 16)},
      {net::kAddressInternet, std::vector<uint8_t>(text.c_str(), text.c_str() + text.size() + 1)}};
  uint32_t size = 0;
  // The first call has no buffer and only asks for the size, which the second call then fills.
  // These are EXPECT checks because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns one.
  EXPECT_EQ(net::DirectPlay::CreateCompoundAddress(elements, nullptr, &size), net::kErrorBufferTooSmall);
  std::vector<uint8_t> blob(size);
  EXPECT_EQ(net::DirectPlay::CreateCompoundAddress(elements, blob.data(), &size), net::kOk);
  return blob;
}

// Appends the low byte first, whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// The three number fields go low byte first and data4 as it stands, 16 bytes in all.
void PutGuid(std::vector<uint8_t>& out, const net::Guid& g) {
  Put32(out, g.data1);
  out.push_back(uint8_t(g.data2)), out.push_back(uint8_t(g.data2 >> 8));
  out.push_back(uint8_t(g.data3)), out.push_back(uint8_t(g.data3 >> 8));
  out.insert(out.end(), g.data4, g.data4 + 8);
}

TEST(DirectPlayTest, AHostRefusesMalformedAndForgedPackets) {
  const int port = FreeUdpPort();
  const std::string text = "127.0.0.1:" + std::to_string(port);
  net::DirectPlay host;
  const std::vector<uint8_t> address = Address(text);
  ASSERT_EQ(host.InitializeConnection(address.data(), uint32_t(address.size())), net::kOk);
  net::SessionDesc desc;
  desc.application = net::kProviderSerial;  // any identifier of the program's own
  desc.maxPlayers = 4;
  desc.name = "Fort";
  ASSERT_EQ(host.Open(desc, net::kOpenCreate), net::kOk);
  net::PlayerId server = 0;
  ASSERT_EQ(host.CreatePlayer(&server, "Host", net::kPlayerServer), net::kOk);
  EXPECT_EQ(server, net::kServerPlayer);

  // Short and forged discovery datagrams get no answer and do no harm.
  const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // strlen leaves out the terminating zero, so the datagrams are 4, 7 and 23 bytes long.
  for (const char* datagram : {"KVXQ", "KVXQ123", "KVXR-not-a-query-at-all"})
    ::sendto(udp, datagram, std::strlen(datagram), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(udp);

  // A raw ENet peer.
  ENetHost* client = enet_host_create(nullptr, 1, 2, 0, 0);
  ASSERT_NE(client, nullptr);
  ENetAddress target{};
  enet_address_set_host_ip(&target, "127.0.0.1");
  target.port = uint16_t(port);
  // This only starts the handshake. It completes while both ends are being serviced, so the state
  // is checked after pumping.
  ENetPeer* peer = enet_host_connect(client, &target, 2, 0);
  ENetEvent event;
  net::PlayerId from = 0, toId = 0;
  uint8_t buffer[256];
  uint32_t size = sizeof buffer;
  // Host and client share one thread, so neither moves unless it is called here. A round ends when
  // the client has waited 5 ms without an event, which makes 40 rounds last at least about 200 ms.
  // Received packets belong to the caller and have to be destroyed.
  auto pumpBoth = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      // Receive takes the room in the buffer through size and gives back the length of the
      // message, so it is set again before each call.
      size = sizeof buffer;
      host.Receive(&from, &toId, net::kReceiveAll, buffer, &size);  // pumps the host
      while (enet_host_service(client, &event, 5) > 0)
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
  };
  pumpBoth(40);
  ASSERT_EQ(peer->state, ENET_PEER_STATE_CONNECTED);

  // enet_packet_create copies the bytes, so the vector may go once the packet is made. The ten
  // rounds after it give the host time to take the packet before the next one is sent.
  auto send = [&](const std::vector<uint8_t>& bytes) {
    enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    pumpBoth(10);
  };
  // The layout is a kind byte, two 32-bit player ids and the content, here 1 + 4 + 4 + 1 = 10
  // bytes.
  std::vector<uint8_t> dataAsServer = {9};  // a message in the name of the host's own player
  Put32(dataAsServer, net::kServerPlayer);
  Put32(dataAsServer, net::kServerPlayer);
  dataAsServer.push_back(1);
  send(dataAsServer);  // before joining
  send({1, 2, 3});     // a join cut short
  // The kind byte and the application identifier make 17 bytes.
  std::vector<uint8_t> join = {1};
  PutGuid(join, desc.application);
  send(join);          // still short: no instance
  // The kind byte is followed by two 32-bit numbers and a 16-bit name length. Taking the length at
  // its word would mean reading 65532 bytes past the three that were sent.
  std::vector<uint8_t> longName = {4};
  Put32(longName, 1), Put32(longName, 0);
  longName.push_back(0xFF), longName.push_back(0xFF);  // a name of 65535 bytes, 3 sent
  longName.insert(longName.end(), {'a', 'b', 'c'});
  send(longName);
  send(dataAsServer);  // joined or not, never as somebody else

  size = sizeof buffer;
  EXPECT_EQ(host.Receive(&from, &toId, net::kReceiveAll, buffer, &size), net::kErrorNoMessages);
  std::vector<std::string> names;
  // The host's own player has to be the only one: neither the short joins nor the packet with the
  // long name may add another.
  host.EnumPlayers([&](net::PlayerId, const std::string& name, uint32_t) {
    names.push_back(name);
    return true;
  });
  EXPECT_EQ(names, std::vector<std::string>{"Host"});

  // The "now" form sends the notice at once and resets the peer without waiting for an answer, so
  // the client can be destroyed right after it.
  enet_peer_disconnect_now(peer, 0);
  enet_host_destroy(client);
  host.Close();
}

// Serves both sides: the host opens the session with it, and a guest passes it to EnumSessions to
// search by the same application identifier.
net::SessionDesc SessionOf(const net::Guid& application) {
  net::SessionDesc desc;
  desc.application = application;
  desc.maxPlayers = 8;
  desc.name = "Fort";
  return desc;
}

// Uses the steady clock, so a change of the wall clock cannot shorten or stretch a time limit.
bool Expired(std::chrono::steady_clock::time_point start, int seconds) {
  return std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds);
}

// A host in a child process: answers the first "x" it hears with a broadcast "end", then waits
// for the guest's two players to leave. The exit code says what went wrong (0: nothing).
int RunRelayingHost(const std::vector<uint8_t>& address, int ready) {
  net::DirectPlay host;
  // Each step that can fail has its own exit code, which tells the parent where the child stopped.
  if (host.InitializeConnection(address.data(), uint32_t(address.size())) != net::kOk) return 10;
  if (host.Open(SessionOf(net::kProviderSerial), net::kOpenCreate) != net::kOk) return 11;
  net::PlayerId self = 0;
  if (host.CreatePlayer(&self, "Host", net::kPlayerServer) != net::kOk) return 12;
  // Written only after the session is open and the host's player exists, so that a guest does not
  // start searching too early.
  if (::write(ready, "R", 1) != 1) return 13;
  int left = 0;
  const auto start = std::chrono::steady_clock::now();
  while (left < 2 && !Expired(start, 10)) {
    net::PlayerId from = 0, to = 0;
    uint8_t buffer[64];
    uint32_t size = sizeof buffer;
    // Any result but kOk, an empty queue included, leads to a pause of 1 ms and another try until
    // the time limit.
    if (host.Receive(&from, &to, net::kReceiveAll, buffer, &size) != net::kOk) {
      ::usleep(1000);
      continue;
    }
    uint32_t kind = 0;
    // A system message begins with its 32-bit kind. The size is tested before the copy, and the
    // comma operator puts the copy before the comparison. memcpy is used because the byte buffer
    // need not be aligned for a uint32_t.
    if (from == net::kSystemPlayer && size >= 4 && (std::memcpy(&kind, buffer, 4), kind == net::kSystemDestroyPlayer))
      ++left;
    else if (from != net::kSystemPlayer && size == 1 && buffer[0] == 'x')
      host.Send(self, net::kAllPlayers, net::kSendGuaranteed, "end", 3);
  }
  host.Close();
  return left == 2 ? 0 : 14;
}

// The host relays a guest's broadcast to the other machines only: the guest's own second player
// has it from the guest already. Messages keep their order on the guaranteed channel, so the
// host's "end" comes after any copy the host would send back.
TEST(DirectPlayTest, AGuestsBroadcastReachesEachOfItsPlayersOnce) {
  const std::vector<uint8_t> address = Address("127.0.0.1:" + std::to_string(FreeUdpPort()));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The fork comes before the guest object exists, so the child inherits no connection of it. The
  // child leaves through _exit, which skips the exit handlers and buffered output it shares with
  // the parent.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::_exit(RunRelayingHost(address, ready[1]));
  }
  ::close(ready[1]);
  char go = 0;
  // Blocks until the child writes its byte or ends. The parent has to close its own copy of the
  // write end first, or a child that failed early would never bring the end of file and this read
  // would hang.
  const bool started = ::read(ready[0], &go, 1) == 1;
  ::close(ready[0]);
  // Waits for the child and reaps it, so it is called once on each path through the test. A child
  // ended by a signal gives -1.
  auto hostResult = [&] {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The streamed text is evaluated only when the assertion fails, so hostResult does not block
  // here while the host is running.
  ASSERT_TRUE(started) << "the host did not start: " << hostResult();

  net::DirectPlay guest;
  ASSERT_EQ(guest.InitializeConnection(address.data(), uint32_t(address.size())), net::kOk);
  net::SessionDesc found;
  // A null description is passed over. The session is copied out because Open needs it after the
  // callback has returned.
  guest.EnumSessions(SessionOf(net::kProviderSerial), 2000, [&](const net::SessionDesc* s, uint32_t) {
    if (s) found = *s;
    return false;
  });
  ASSERT_EQ(guest.Open(found, net::kOpenJoin), net::kOk);
  net::PlayerId a = 0, b = 0;
  ASSERT_EQ(guest.CreatePlayer(&a, "A", 0), net::kOk);
  ASSERT_EQ(guest.CreatePlayer(&b, "B", 0), net::kOk);
  // B lives in the same object as A, so it has the message locally, while the host gets it over
  // the network and must not send it back here.
  ASSERT_EQ(guest.Send(a, net::kAllPlayers, net::kSendGuaranteed, "x", 1), net::kOk);

  int copiesForB = 0, copiesForA = 0;
  bool ended = false;
  const auto start = std::chrono::steady_clock::now();
  while (!ended && !Expired(start, 10)) {
    net::PlayerId from = 0, to = 0;
    uint8_t buffer[64];
    uint32_t size = sizeof buffer;
    if (guest.Receive(&from, &to, net::kReceiveAll, buffer, &size) != net::kOk) {
      ::usleep(1000);
      continue;
    }
    if (from == net::kSystemPlayer) continue;
    // Whatever is not addressed to B is counted for A, so a stray receiver would also break the
    // expected zero.
    if (size == 1 && buffer[0] == 'x') (to == b ? copiesForB : copiesForA) += 1;
    ended = size == 3 && std::memcmp(buffer, "end", 3) == 0;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(copiesForB, 1);
  EXPECT_EQ(copiesForA, 0) << "the sender does not hear itself";
  // Closing takes both guest players out of the session, which is what the child counts. It has to
  // come before hostResult, or the child would run into its 10 second limit and exit with 14.
  guest.Close();
  EXPECT_EQ(hostResult(), 0);
}

// A message of no bytes is a message: each local receiver takes it, with its sender and itself.
TEST(DirectPlayTest, AMessageOfNoBytesReachesEachLocalPlayer) {
  const std::vector<uint8_t> address = Address("127.0.0.1:" + std::to_string(FreeUdpPort()));
  net::DirectPlay host;
  ASSERT_EQ(host.InitializeConnection(address.data(), uint32_t(address.size())), net::kOk);
  ASSERT_EQ(host.Open(SessionOf(net::kProviderSerial), net::kOpenCreate), net::kOk);
  net::PlayerId server = 0, a = 0, b = 0;
  ASSERT_EQ(host.CreatePlayer(&server, "Host", net::kPlayerServer), net::kOk);
  ASSERT_EQ(host.CreatePlayer(&a, "A", 0), net::kOk);
  ASSERT_EQ(host.CreatePlayer(&b, "B", 0), net::kOk);
  // The broadcast skips its sender, so it is queued for a and then b; the direct message from a to
  // b follows. That gives the order of the expected pairs below.
  ASSERT_EQ(host.Send(server, net::kAllPlayers, 0, nullptr, 0), net::kOk);
  ASSERT_EQ(host.Send(a, b, net::kSendGuaranteed, "", 0), net::kOk);
  const std::pair<net::PlayerId, net::PlayerId> expected[] = {{server, a}, {server, b}, {a, b}};
  for (const auto& [sender, receiver] : expected) {
    net::PlayerId from = 0, to = 0;
    uint8_t buffer[4] = {};
    uint32_t size = sizeof buffer;
    ASSERT_EQ(host.Receive(&from, &to, net::kReceiveAll, buffer, &size), net::kOk);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(from, sender);
    EXPECT_EQ(to, receiver);
  }
  // With the queue empty, the answer is "no messages" even without a buffer, room or places for
  // the ids.
  uint32_t size = 0;
  EXPECT_EQ(host.Receive(nullptr, nullptr, net::kReceiveAll, nullptr, &size), net::kErrorNoMessages);
  host.Close();
}

TEST(DirectPlayTest, AddressesAreCheckedAndAnEmptyOneMeansThisMachine) {
  net::DirectPlay play;
  // Both ports lie outside 1 to 65535. Cut to 16 bits, 70000 would pass as 4464, so the range has
  // to be checked on the whole number. Address itself accepts these texts; the refusal is expected
  // from InitializeConnection.
  for (const char* bad : {"127.0.0.1:0", "127.0.0.1:70000"}) {
    const std::vector<uint8_t> blob = Address(bad);
    EXPECT_NE(play.InitializeConnection(blob.data(), uint32_t(blob.size())), net::kOk) << bad;
  }
  const uint8_t garbage[5] = {1, 2, 3, 4, 5};
  EXPECT_NE(play.InitializeConnection(garbage, sizeof garbage), net::kOk);
  // The same object is used again: the refused addresses before must not keep it from accepting a
  // good one.
  const std::vector<uint8_t> empty = Address("");
  EXPECT_EQ(play.InitializeConnection(empty.data(), uint32_t(empty.size())), net::kOk);
  int found = 0;
  net::SessionDesc filter;
  EXPECT_EQ(play.EnumSessions(filter, 50, [&](const net::SessionDesc* s, uint32_t) {
    // Only calls with a session count, as the callback may also get a null one. Finding nothing is
    // still a successful search.
    found += s != nullptr;
    return true;
  }), net::kOk);
  EXPECT_EQ(found, 0);
}

}  // namespace

// ---- Guaranteed messages between guests while the host leaves ----

namespace guaranteed {

// At 5 ms apiece, 600 numbers take at least 3 seconds to send, which leaves time for the host to
// go while many are still to come.
constexpr int kCount = 600;

// A zero timeout makes select look without waiting. A pipe whose write end is closed also counts
// as readable, so a waiting child is released when the parent ends.
bool Readable(int fd) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval none{0, 0};
  return ::select(fd + 1, &set, nullptr, nullptr, &none) == 1;
}

// Drains what arrived; `onMessage` gets each message of a player.
template <typename OnMessage>
void Drain(net::DirectPlay& play, OnMessage onMessage) {
  // The 64 bytes are ample for the numbers and closing texts sent here. Any result but kOk ends
  // the loop.
  for (;;) {
    net::PlayerId from = 0, to = 0;
    uint8_t buffer[64];
    uint32_t size = sizeof buffer;
    if (play.Receive(&from, &to, net::kReceiveAll, buffer, &size) != net::kOk) return;
    if (from != net::kSystemPlayer) onMessage(from, buffer, size);
  }
}

// Keeps the session going (messages read and dropped) until `fd` is readable; false when that
// does not happen within `seconds` of `start`.
bool ServeUntil(net::DirectPlay& play, int fd, std::chrono::steady_clock::time_point start, int seconds) {
  while (!Readable(fd)) {
    // Tested only after the descriptor, so an order that has already arrived wins over an expired
    // limit.
    if (Expired(start, seconds)) return false;
    Drain(play, [](net::PlayerId, const uint8_t*, uint32_t) {});
    ::usleep(1000);
  }
  return true;
}

// The steps depend on each other: the address, then the search, then the session found, then a
// player in it. CreatePlayer, which fills in id, runs only if Open succeeded.
bool Join(net::DirectPlay& play, const std::vector<uint8_t>& address, const char* name, net::PlayerId* id) {
  if (play.InitializeConnection(address.data(), uint32_t(address.size())) != net::kOk) return false;
  net::SessionDesc found;
  play.EnumSessions(SessionOf(net::kProviderSerial), 2000, [&](const net::SessionDesc* s, uint32_t) {
    if (s) found = *s;
    return false;
  });
  return play.Open(found, net::kOpenJoin) == net::kOk && play.CreatePlayer(id, name, 0) == net::kOk;
}

// The host: its server player, then it runs until it is told to leave (or is killed).
int RunHost(const std::vector<uint8_t>& address, int ready, int leave) {
  net::DirectPlay host;
  if (host.InitializeConnection(address.data(), uint32_t(address.size())) != net::kOk) return 10;
  net::SessionDesc desc = SessionOf(net::kProviderSerial);
  // The session has to outlive its host, so it is opened with the flag that lets another machine
  // take over.
  desc.flags = net::kSessionMigrateHost;
  if (host.Open(desc, net::kOpenCreate) != net::kOk) return 11;
  net::PlayerId self = 0;
  if (host.CreatePlayer(&self, "Host", net::kPlayerServer) != net::kOk) return 12;
  if (::write(ready, "R", 1) != 1) return 13;
  if (!ServeUntil(host, leave, std::chrono::steady_clock::now(), 60)) return 14;
  host.Close();
  return 0;
}

// The sender: once the receiver's player is there, kCount guaranteed 4-byte numbers to everybody,
// one each 5 ms, then a closing text; then it stays until told to stop.
int RunSender(const std::vector<uint8_t>& address, int ready, int stop) {
  net::DirectPlay guest;
  net::PlayerId self = 0;
  if (!Join(guest, address, "Sender", &self)) return 20;
  // Written after the player exists, so when the sender starts first, its id is given out before
  // the receiver joins.
  if (::write(ready, "R", 1) != 1) return 21;
  const auto start = std::chrono::steady_clock::now();
  // Numbers sent before the receiver's player exists would not be meant for it and would later
  // count as missing.
  for (bool receiverThere = false; !receiverThere;) {
    if (Expired(start, 20)) return 22;
    guest.EnumPlayers([&](net::PlayerId, const std::string& name, uint32_t) {
      receiverThere = receiverThere || name == "Receiver";
      return true;
    });
    ::usleep(2000);
  }
  for (uint32_t i = 0; i < kCount; ++i) {
    // Sending has to succeed throughout, also while the host is leaving; any refusal ends the
    // child with 23.
    if (guest.Send(self, net::kAllPlayers, net::kSendGuaranteed, &i, 4) != net::kOk) return 23;
    Drain(guest, [](net::PlayerId, const uint8_t*, uint32_t) {});
    ::usleep(5000);
  }
  // Eight bytes, with the terminating zero, so the receiver can tell this text from the 4-byte
  // numbers by its size.
  if (guest.Send(self, net::kAllPlayers, net::kSendGuaranteed, "the end", 8) != net::kOk) return 24;
  // The sender has to stay, since guaranteed messages may still need sending again. The 90 seconds
  // run from before the wait for the receiver.
  if (!ServeUntil(guest, stop, start, 90)) return 25;
  guest.Close();
  return 0;
}

// Forks a child that runs the given function and returns its pid once it has reported ready, or
// -1. The write end of the order pipe goes to the caller through control, who has to close it.
pid_t Start(int (*run)(const std::vector<uint8_t>&, int, int), const std::vector<uint8_t>& address,
            int* control) {
  int ready[2], order[2];
  if (::pipe(ready) != 0) return -1;
  if (::pipe(order) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(order[1]);
    ::_exit(run(address, ready[1], order[0]));
  }
  ::close(ready[1]);
  ::close(order[0]);
  *control = order[1];
  char go = 0;
  // A failed fork is sorted out before the read. A child that ends early closes the pipe, and the
  // read then returns 0 instead of blocking.
  const bool started = child > 0 && ::read(ready[0], &go, 1) == 1;
  ::close(ready[0]);
  return started ? child : -1;
}

// Blocks until the child ends. The result is -1 for an invalid pid, a failed wait or a child ended
// by a signal, as a killed host is.
int ExitCode(pid_t child) {
  int status = 0;
  if (child <= 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Leaving {
  // Becomes the last part of the test's name, so it has to be unique and may hold only letters,
  // digits and underscores.
  const char* name;
  bool killed;         // else it closes the session
  bool senderFirst;    // the sender's player has the lower id: its machine becomes the host
};
// gtest finds this by argument-dependent lookup and prints the name instead of the raw bytes of
// the struct.
void PrintTo(const Leaving& l, std::ostream* os) { *os << l.name; }

class GuaranteedAcrossLeavingHost : public ::testing::TestWithParam<Leaving> {};

// A guest sends guaranteed numbers to everybody while the host leaves in the middle: the other
// guest gets every one exactly once and in order, and the text that ends them.
TEST_P(GuaranteedAcrossLeavingHost, EveryMessageBetweenGuestsArrivesOnce) {
  const Leaving leaving = GetParam();
  const std::vector<uint8_t> address = Address("127.0.0.1:" + std::to_string(FreeUdpPort()));
  int leave = -1, stop = -1;
  const pid_t host = Start(RunHost, address, &leave);
  ASSERT_GT(host, 0) << ExitCode(host);
  pid_t sender = -1;
  // Start returns only once the sender has its player, so starting it before or after Join decides
  // which guest gets the lower id.
  if (leaving.senderFirst) sender = Start(RunSender, address, &stop);
  net::DirectPlay receiver;
  net::PlayerId self = 0;
  const bool joined = Join(receiver, address, "Receiver", &self);
  if (!leaving.senderFirst) sender = Start(RunSender, address, &stop);
  // Not ASSERT, because a return here would skip the stopping and reaping of the children below.
  EXPECT_TRUE(joined);
  EXPECT_GT(sender, 0);

  std::vector<int> times(kCount, 0);
  std::vector<uint32_t> order;
  bool ended = false, hostGone = false;
  const auto start = std::chrono::steady_clock::now();
  while (joined && sender > 0 && !ended && !Expired(start, 60)) {
    Drain(receiver, [&](net::PlayerId, const uint8_t* data, uint32_t size) {
      if (size == 4) {
        uint32_t i = 0;
        std::memcpy(&i, data, 4);
        // The bound guards the index into times. order keeps the sequence of arrival, repeats
        // included.
        if (i < kCount) ++times[i], order.push_back(i);
      } else if (size == 8 && std::memcmp(data, "the end", 8) == 0) {
        ended = true;
      }
    });
    // The host goes after 600 / 4 = 150 numbers have arrived, in the middle of the stream;
    // hostGone makes sure this happens once.
    if (!hostGone && order.size() >= kCount / 4) {
      hostGone = true;
      if (leaving.killed)
        ::kill(host, SIGKILL);
      else
        EXPECT_EQ(::write(leave, "L", 1), 1);
    }
    ::usleep(1000);
  }
  EXPECT_TRUE(hostGone);
  EXPECT_TRUE(ended) << "the closing text";
  long missing = 0, doubled = 0;
  // Each comparison adds 0 or 1: counts of 1, 0 and 2 would give one missing and one doubled.
  for (int n : times) missing += n == 0, doubled += n > 1;
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(doubled, 0);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "in the order sent";
  receiver.Close();
  if (stop >= 0) {
    EXPECT_EQ(::write(stop, "S", 1), 1);
  }
  EXPECT_EQ(ExitCode(sender), 0) << "the sender's own checks";
  // If too few numbers arrived, the host was never told to leave. It is killed so that the wait
  // below does not last until its own limit.
  if (!hostGone) ::kill(host, SIGKILL);
  const int hostExit = ExitCode(host);
  if (!leaving.killed) {
    EXPECT_EQ(hostExit, 0) << "the host's own checks";
  }
  // Closed only after both children have been reaped, since closing an order pipe would itself
  // release a child waiting on it.
  for (int fd : {leave, stop}) {
    if (fd >= 0) ::close(fd);
  }
}

// One case for each pairing of closed or killed with the sender or the receiver taking over. The
// last argument names the cases after their name field instead of by index.
INSTANTIATE_TEST_SUITE_P(
    Hosts, GuaranteedAcrossLeavingHost,
    ::testing::Values(Leaving{"ClosedSenderTakesOver", false, true},
                      Leaving{"ClosedReceiverTakesOver", false, false},
                      Leaving{"KilledSenderTakesOver", true, true},
                      Leaving{"KilledReceiverTakesOver", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace guaranteed
