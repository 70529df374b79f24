// The multiplayer module: argument checks, the default provider, and a session of two programs
// on this machine (the host is a child process).
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "engine/core/checklist.h"
#include "engine/services/memory_block_api.h"
#include "engine/services/net_api.h"
#include "engine/services/net_module.h"
#include "engine/services/system_api.h"
#include "platform/win/time.h"
#include "services_fixture.h"
#include "tests/support/free_port.h"

namespace services_test {
namespace {

namespace dp = platform::net;

using korvex_test::FreeUdpPort;

// Starts the net module for each test and picks a free local port, so the address does not clash
// with a port already in use. The child processes are forked after SetUp and inherit the module in
// this state.
class NetTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    NetConstructor();
    NetSetErrorHandler(&error);
    NetPassCoreData(&g_CoreData);
    address = "127.0.0.1:" + std::to_string(FreeUdpPort());
  }
  void TearDown() override {
    // The module goes down before the base fixture, whose core data it was given.
    NetDestructor();
    ServicesTest::TearDown();
  }
  std::string address;
};

// The result is an index into the list. Two IPX entries at 0 and 2 give 2, the last one; two
// TCP/IP entries at 0 and 2 give 0, the first one. With neither kind present, or with an empty
// list, the answer is 0.
TEST(NetProviderTest, TheDefaultIsTheLastIpxProviderElseTheFirstTcpIp) {
  const dp::Guid tcp = dp::kProviderTcpIp, ipx = dp::kProviderIpx, modem = dp::kProviderModem;
  struct Case {
    std::vector<dp::Guid> providers;
    int chosen;
  } cases[] = {{{tcp, ipx}, 1}, {{modem, tcp}, 1}, {{ipx, tcp, ipx}, 2}, {{modem}, 0}, {{}, 0},
               {{tcp, modem, tcp}, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(engine::services::ChooseDefaultNetProvider(c.providers.data(), int(c.providers.size())),
              c.chosen);
}

TEST_F(NetTest, ArgumentsAreCheckedAndAHostKeepsItsServerPlayer) {
  ApiSetNetConnectionEx(65, address.c_str());
  EXPECT_EQ(TakeError(), 8510);
  ApiSetNetConnectionEx(1, address.c_str());
  EXPECT_EQ(TakeError(), 0);
  // The player limit has to lie between 2 and 255: 1 and 256 are refused here, and 255 is accepted
  // right after the loop. A null session name is a case of its own: no session and no error.
  struct Case {
    const char* session;
    const char* player;
    int maxPlayers, code;
  } cases[] = {{"", "Host", 4, 8509}, {"Arena", "", 4, 8508}, {"Arena", "Host", 1, 8507},
               {"Arena", "Host", 256, 8507}, {nullptr, "Host", 4, 0}};
  for (const Case& c : cases) {
    ApiCreateNetGame(c.session, c.player, c.maxPlayers);
    EXPECT_EQ(TakeError(), c.code) << c.maxPlayers;
    EXPECT_EQ(ApiNetSessionExists(), 0);
  }
  ApiCreateNetGame("Arena", "Host", 255);
  ASSERT_EQ(TakeError(), 0);
  ASSERT_EQ(ApiNetSessionExists(), 1);
  ApiCreateNetGame("Other", "Host", 4);  // while hosting: nothing changes, nothing is raised
  EXPECT_EQ(TakeError(), 0);
  // With a session open the join is ignored as well, so even session number 300 raises nothing.
  ApiJoinNetGame(300, "Guest");
  EXPECT_EQ(TakeError(), 0);

  ApiListNetPlayers();
  ASSERT_EQ(g_CoreData.ChecklistCount, 1);
  EXPECT_STREQ(ChecklistAt(0).String, "Host");
  EXPECT_EQ(ChecklistAt(0).ValueC, 1) << "the local player";
  EXPECT_EQ(ChecklistAt(0).ValueD, 1) << "the server player";
  // ValueA is the player's number, the one the destroy call takes.
  const int host = ChecklistAt(0).ValueA;
  ApiDestroyNetPlayer(host);  // the server player is never destroyed
  ApiListNetPlayers();
  EXPECT_EQ(g_CoreData.ChecklistCount, 1);
  ApiDestroyNetPlayer(0);
  EXPECT_EQ(TakeError(), 8512);
  // Unlike the server player, an additional local player can be destroyed, which brings the list
  // back to one row.
  const int extra = ApiCreateNetPlayer("Second");
  EXPECT_GT(extra, 0);
  ApiDestroyNetPlayer(extra);
  ApiListNetPlayers();
  EXPECT_EQ(g_CoreData.ChecklistCount, 1);

  ApiGetNetMessage();  // nothing queued
  EXPECT_EQ(ApiNetMessageType(), 0);
  EXPECT_EQ(ApiNetMessageExists(), 0);
  ApiCloseNetGame();
  EXPECT_EQ(ApiNetSessionExists(), 0);
  // The session is closed now, so the call gets as far as its argument check and the missing
  // player name raises 8508.
  ApiJoinNetGame(1, nullptr);
  EXPECT_EQ(TakeError(), 8508);

  ApiListNetConnections();  // strings without values
  ASSERT_EQ(ApiGetResultListCount(), 1);
  EXPECT_FALSE(Take(ApiGetResultListString(1)).empty());
  EXPECT_EQ(ApiGetResultListValueA(1), 0);
  // The connection list holds strings alone, so asking for a value returns 0 and leaves 9004
  // behind.
  EXPECT_EQ(TakeError(), 9004);
}

// The host's side of the two-program session: checks what arrives and answers; its exit code
// tells the joining test what went wrong (0: nothing).
int RunHost(const std::string& address, int ready) {
  // The child is a separate process whose errors the parent's fixture cannot see, so it collects
  // them in a variable of its own and turns them into an exit code.
  int error = 0;
  NetSetErrorHandler(&error);
  MemoryBlockSetErrorHandler(&error);
  ApiSetNetConnectionEx(1, address.c_str());
  ApiCreateNetGame("Arena", "Host", 8);
  if (ApiNetSessionExists() != 1 || error) return 10;
  const char go = 'R';
  // The byte is sent only once the session is open, so the parent can list sessions as soon as it
  // has read it.
  if (::write(ready, &go, 1) != 1) return 11;
  bool joined = false, answered = false;
  const uint32_t start = platform::win::TimeGetTime();
  // The time limit keeps the child from running on if the guest does not turn up. The unsigned
  // subtraction stays right when the millisecond counter wraps.
  while (platform::win::TimeGetTime() - start < 15000) {
    if (ApiNetPlayerCreated() > 0) joined = true;
    // A leaving guest ends the loop, but it counts as success only if the three answers went out
    // before without an error.
    if (joined && ApiNetPlayerDestroyed() > 0) return answered ? 0 : 12;
    ApiGetNetMessage();
    if (!ApiNetMessageExists()) {
      platform::win::Sleep(2);
      continue;
    }
    // Type 2 is a float message. The integer getter has to give 0 for it, since a getter of the
    // wrong type must not reinterpret the value.
    if (ApiNetMessageType() != 2 || ApiNetMessageFloat() != 2.5f || ApiNetMessageInteger() != 0)
      return 13;
    const int guest = ApiNetMessagePlayerFrom();
    if (guest <= 0) return 14;
    // Player 0 addresses everybody, while the guest's number addresses the guest alone, so the
    // three answers cover both ways of sending.
    ApiSendNetMessageString(0, "ok");
    ApiSendNetMessageInteger(guest, 77);
    ApiMakeMemoryBlock(1, 4);
    ApiWriteMemoryBlockDword(1, 0, 0x11223344);
    ApiSendNetMessageMemoryBlockEx(guest, 1, 1);
    answered = error == 0;
  }
  return 15;
}

TEST_F(NetTest, TwoProgramsShareASessionOnThisMachine) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    ::close(ready[0]);
    ::_exit(RunHost(address, ready[1]));
  }
  ::close(ready[1]);
  char go = 0;
  // The parent's write end is closed by now, so if the child dies early the read returns 0 instead
  // of blocking.
  const bool started = ::read(ready[0], &go, 1) == 1;
  ::close(ready[0]);
  // Polls for about ten seconds, 1000 times 10 ms, and then kills the host, so a hanging child
  // cannot hang the test. A result of -1 means that it ended abnormally, -2 that it had to be
  // killed.
  auto stopHost = [&] {
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (::waitpid(host, &status, WNOHANG) == host) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      platform::win::Sleep(10);
    }
    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);
    return -2;
  };
  if (!started) {
    ADD_FAILURE() << "the host did not start: " << stopHost();
    return;
  }

  ApiSetNetConnectionEx(1, address.c_str());
  ApiListNetSessions();
  // The text shows one player of eight, and the same two numbers come back as ValueA and ValueB.
  ASSERT_EQ(ApiGetResultListCount(), 1);
  EXPECT_EQ(Take(ApiGetResultListString(1)), "Arena (1/8)");
  EXPECT_EQ(ApiGetResultListValueA(1), 1);
  EXPECT_EQ(ApiGetResultListValueB(1), 8);

  // The 1 is the row in the session list fetched above.
  ApiJoinNetGame(1, "Guest");
  ASSERT_EQ(ApiNetSessionExists(), 1);
  ApiListNetPlayers();
  ASSERT_EQ(g_CoreData.ChecklistCount, 2);
  int hostNumber = 0;
  for (int i = 0; i < 2; ++i) {
    const ChecklistEntry& row = ChecklistAt(i);
    // ValueC marks the player that is local to this process and ValueD the server's player, so the
    // guest sees the host with 0 and 1.
    if (std::string(row.String) == "Guest") EXPECT_EQ(row.ValueC, 1);
    if (std::string(row.String) == "Host") {
      EXPECT_EQ(row.ValueD, 1);
      EXPECT_EQ(row.ValueC, 0);
      hostNumber = row.ValueA;
    }
  }

  ApiSendNetMessageFloat(0, 2.5f);
  int received = 0;
  bool sawString = false, sawInteger = false, sawBlock = false;
  // Waits for the three answers for about six seconds, 3000 tries of 2 ms. The switch goes by
  // type, so the order of arrival does not matter.
  for (int i = 0; i < 3000 && received < 3; ++i) {
    ApiGetNetMessage();
    if (!ApiNetMessageExists()) {
      platform::win::Sleep(2);
      continue;
    }
    ++received;
    switch (ApiNetMessageType()) {
      case 3:
        EXPECT_EQ(Take(ApiNetMessageString()), "ok");
        EXPECT_EQ(Take(ApiNetMessageString()), "") << "the text is handed out once";
        sawString = true;
        break;
      case 1:
        EXPECT_EQ(ApiNetMessageInteger(), 77);
        EXPECT_EQ(ApiNetMessagePlayerFrom(), hostNumber);
        // The counterpart of the host's check: the float getter gives 0 for an integer message.
        EXPECT_EQ(ApiNetMessageFloat(), 0.0f);
        sawInteger = true;
        break;
      case 4:
        ApiNetMessageMemoryBlock(5);
        EXPECT_EQ(ApiGetMemoryBlockSize(5), 4);
        EXPECT_EQ(ApiReadMemoryBlockDword(5, 0), 0x11223344);
        ApiNetMessageMemoryBlock(6);  // copied out once already
        EXPECT_EQ(ApiMemoryBlockExists(6), 0);
        sawBlock = true;
        break;
      default:
        ADD_FAILURE() << "type " << ApiNetMessageType();
    }
  }
  EXPECT_TRUE(sawString && sawInteger && sawBlock);
  ApiGetNetMessage();
  EXPECT_EQ(ApiNetMessageType(), 0);
  EXPECT_EQ(ApiNetMessageExists(), 0);
  EXPECT_EQ(TakeError(), 0);
  // The session has to be closed before stopHost, because the host ends when it sees the guest's
  // player destroyed.
  ApiCloseNetGame();
  EXPECT_EQ(stopHost(), 0) << "the host's own checks";
}

// A child process of the session test: `run` with the fixture's module, the first byte written to
// `ready` once it is in the session; its exit code says what went wrong (0: nothing).
pid_t StartPeer(int (*run)(const std::string&, int), const std::string& address) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::_exit(run(address, ready[1]));
  }
  ::close(ready[1]);
  char go = 0;
  // Success takes both a valid fork and the ready byte; a child that exits early closes the pipe
  // and the read returns 0. A started child is the caller's to wait for with ExitCodeOf.
  const bool started = child > 0 && ::read(ready[0], &go, 1) == 1;
  ::close(ready[0]);
  if (!started && child > 0) ::kill(child, SIGKILL);
  return started ? child : -1;
}

// Blocks until the child has ended. Numbers of 0 and below are turned away first, since waitpid
// would take them as a request for other children.
int ExitCodeOf(pid_t child) {
  int status = 0;
  if (child <= 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Waited(uint32_t start) { return platform::win::TimeGetTime() - start > 15000; }

// The first host: leaves once both guests have their players.
int RunLeavingHost(const std::string& address, int ready) {
  int error = 0;
  NetSetErrorHandler(&error);
  ApiSetNetConnectionEx(1, address.c_str());
  ApiCreateNetGame("Arena", "Host", 8);  // host migration asked for
  if (ApiNetSessionExists() != 1 || error) return 20;
  if (::write(ready, "R", 1) != 1) return 21;
  for (const uint32_t start = platform::win::TimeGetTime();; platform::win::Sleep(2)) {
    if (Waited(start)) return 22;
    ApiNetPlayerCreated();  // a receive pass
    ApiListNetPlayers();
    // Three rows are the host and both guests. Leaving earlier would hand over a session that the
    // second guest had not joined yet.
    if (g_CoreData.ChecklistCount == 3) break;
  }
  ApiCloseNetGame();
  return 0;
}

// The first guest (the lowest player id after the host's): becomes the host, answers each of the
// other guest's 41s with 42, and ends when that guest leaves.
int RunFirstGuest(const std::string& address, int ready) {
  int error = 0;
  NetSetErrorHandler(&error);
  ApiSetNetConnectionEx(1, address.c_str());
  // The list has to be fetched before joining, as the join names a session by its row.
  ApiListNetSessions();
  ApiJoinNetGame(1, "One");
  if (ApiNetSessionExists() != 1 || error) return 30;
  if (::write(ready, "R", 1) != 1) return 31;
  // Both are counters rather than flags: the end needs two destroyed players, and a second host
  // notice would make the final check fail.
  int nowHost = 0, destroyed = 0;
  bool answered = false;
  for (const uint32_t start = platform::win::TimeGetTime(); !(answered && destroyed == 2);) {
    if (Waited(start)) return 32;
    // Losing the game is a failure here, because the session is expected to survive the host's
    // departure.
    if (ApiNetGameLost()) return 33;
    nowHost += ApiNetNowHost();
    destroyed += ApiNetPlayerDestroyed() > 0;  // the first host's player, then the other guest's
    ApiGetNetMessage();
    if (!ApiNetMessageExists()) {
      platform::win::Sleep(2);
      continue;
    }
    if (ApiNetMessageType() != 1 || ApiNetMessageInteger() != 41) return 34;
    // The other guest repeats its question until it gets an answer, so several 41s may arrive and
    // each gets its 42.
    ApiSendNetMessageInteger(ApiNetMessagePlayerFrom(), 42);
    answered = true;
  }
  ApiCloseNetGame();
  // Exactly one notice of having become the host is accepted, not none and not two.
  return nowHost == 1 && error == 0 ? 0 : 35;
}

// The host leaves; the guest with the lowest player id takes over, the other connects to it, and
// the two go on exchanging messages with the same players.
TEST_F(NetTest, WhenTheHostLeavesTheFirstGuestTakesOver) {
  const pid_t host = StartPeer(RunLeavingHost, address);
  ASSERT_GT(host, 0);
  // Started before this process joins, so that it gets the lower player id and is the one to take
  // over.
  const pid_t first = StartPeer(RunFirstGuest, address);
  if (first <= 0) {
    ADD_FAILURE() << "the first guest did not join";
    ::kill(host, SIGKILL);
    ExitCodeOf(host);
    return;
  }
  ApiSetNetConnectionEx(1, address.c_str());
  ApiListNetSessions();
  ApiJoinNetGame(1, "Two");
  ASSERT_EQ(ApiNetSessionExists(), 1);

  // Once the host's player has gone, 41 goes to everybody left until the answer comes: what is
  // sent while the old host is leaving is lost with it.
  int nowHost = 0, reply = 0, replyFrom = 0;
  bool hostGone = false;
  uint32_t lastAsked = 0;
  for (const uint32_t start = platform::win::TimeGetTime(); !reply && !Waited(start);) {
    nowHost += ApiNetNowHost();
    // Kept once set, since a later call that reports no departure must not undo it.
    hostGone = hostGone || ApiNetPlayerDestroyed() > 0;
    // Asks again after 50 ms at the earliest, so the new host is not flooded while it takes over.
    if (hostGone && platform::win::TimeGetTime() - lastAsked > 50) {
      ApiSendNetMessageInteger(0, 41);
      lastAsked = platform::win::TimeGetTime();
    }
    ApiGetNetMessage();
    if (ApiNetMessageExists() && ApiNetMessageType() == 1) {
      reply = ApiNetMessageInteger();
      replyFrom = ApiNetMessagePlayerFrom();
    } else {
      platform::win::Sleep(2);
    }
  }
  EXPECT_TRUE(hostGone);
  EXPECT_EQ(reply, 42);
  EXPECT_EQ(ApiNetSessionExists(), 1);
  EXPECT_EQ(ApiNetGameLost(), 0);
  ApiListNetPlayers();
  ASSERT_EQ(g_CoreData.ChecklistCount, 2) << "the two guests' players, as before";
  for (int i = 0; i < 2; ++i) {
    const ChecklistEntry& row = ChecklistAt(i);
    // The answer must come from the player already known as One, which shows that player numbers
    // survive the change of host.
    if (std::string(row.String) == "One") EXPECT_EQ(row.ValueA, replyFrom);
  }
  EXPECT_EQ(nowHost + ApiNetNowHost(), 0) << "only the new host is told";
  EXPECT_EQ(ExitCodeOf(host), 0) << "the first host's own checks";
  // The first guest ends only after this player has left, so closing comes before waiting for its
  // exit code.
  ApiCloseNetGame();
  EXPECT_EQ(ExitCodeOf(first), 0) << "the new host's own checks";
  EXPECT_EQ(TakeError(), 0);
}

TEST_F(NetTest, JoiningWithoutAHostFailsQuietly) {
  ApiSetNetConnectionEx(1, address.c_str());
  // No session was listed and nobody is hosting at this address; the failure shows in the session
  // state and not as an error code.
  ApiJoinNetGame(1, "Guest");
  EXPECT_EQ(TakeError(), 0);
  EXPECT_EQ(ApiNetSessionExists(), 0);
  EXPECT_EQ(ApiCreateOrJoinNetGame("Solo", "Me", 4, 1), 1) << "nobody to join: hosting instead";
  EXPECT_EQ(ApiNetSessionExists(), 1);
}

}  // namespace
}  // namespace services_test
