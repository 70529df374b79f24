// The session service over ENet: discovery datagrams answered on the host's own port, a star of
// ENet peers around the host, players owned by the peer that made them, messages routed by the
// host and queued for the local players, and the host moving to a guest when it leaves.
//
// A guaranteed message between two guests crosses the host, which may leave or die with it on
// the way; so the sending guest keeps each one, numbered per sender and receiver, until the
// receiver confirms it, and sends what is unconfirmed again through the new host. The receiver
// takes each number once. A new host holds what it has for players whose machines have not
// reconnected yet.
#include "platform/net/direct_play.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/win/system.h"

namespace platform::net {

bool Guid::operator==(const Guid& o) const {
  return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 &&
         std::memcmp(data4, o.data4, 8) == 0;
}

const Guid kProviderIpx{0x685BC400, 0x9D2C, 0x11CF, {0xA9, 0xCD, 0x00, 0xAA, 0x00, 0x68, 0x86, 0xE3}};
const Guid kProviderTcpIp{0x36E95EE0, 0x8577, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0x53, 0x4E, 0x82}};
const Guid kProviderModem{0x44EAA760, 0xCB68, 0x11CF, {0x9C, 0x4E, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};
const Guid kProviderSerial{0x0F1D6860, 0x88D9, 0x11CF, {0x9C, 0x4E, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};
const Guid kAddressServiceProvider{0x07D916C0, 0xE0AF, 0x11CF, {0x9C, 0x4E, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};
const Guid kAddressInternet{0xC4A54DA0, 0xE0AF, 0x11CF, {0x9C, 0x4E, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};
const Guid kAddressPhone{0x78EC89A0, 0xE0AF, 0x11CF, {0x9C, 0x4E, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};
const Guid kAddressComPort{0xF2F0CE00, 0xE0AF, 0x11CF, {0x9C, 0x4E, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};

namespace {

constexpr uint32_t kDefaultEnumerationMilliseconds = 500;
constexpr uint32_t kReplyWaitMilliseconds = 3000;
constexpr uint32_t kFlushMilliseconds = 200;
constexpr size_t kMaxName = 255;
constexpr size_t kMaxPeers = 255;
constexpr uint8_t kChannelReliable = 0, kChannelPlain = 1;
constexpr char kQueryMagic[4] = {'K', 'V', 'X', 'Q'}, kReplyMagic[4] = {'K', 'V', 'X', 'R'};

enum PacketKind : uint8_t {
  kJoin = 1, kAccept, kReject, kCreate, kCreated, kAdded, kDestroy, kRemoved, kData, kRejoin,
  kSure,     // a guaranteed message between machines: from, to, number, bytes
  kSureAck,  // its receipt: from, to, number
};
constexpr size_t kMaxHeldRejoins = 16;
// Guaranteed messages a new host keeps for the players of machines that have yet to reconnect.
constexpr size_t kMaxHeldForRejoin = 1 << 16;

// ---- Little-endian packing, with every read checked against the length ----

struct Writer {
  std::vector<uint8_t> bytes;
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
  void U32(uint32_t v) { U16(uint16_t(v)), U16(uint16_t(v >> 16)); }
  void Id(const Guid& g) {
    U32(g.data1), U16(g.data2), U16(g.data3);
    bytes.insert(bytes.end(), g.data4, g.data4 + 8);
  }
  void Text(const std::string& s) {
    const size_t n = std::min(s.size(), kMaxName);
    U16(uint16_t(n));
    bytes.insert(bytes.end(), s.begin(), s.begin() + long(n));
  }
  void Raw(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
  }
};

struct Reader {
  const uint8_t* p;
  size_t size, at = 0;
  bool ok = true;
  Reader(const void* data, size_t n) : p(static_cast<const uint8_t*>(data)), size(n) {}
  bool Has(size_t n) {
    if (!ok || size - at < n || at > size) ok = false;
    return ok;
  }
  uint8_t U8() { return Has(1) ? p[at++] : 0; }
  uint16_t U16() {
    const uint16_t lo = U8();
    return uint16_t(lo | U8() << 8);
  }
  uint32_t U32() {
    const uint32_t lo = U16();
    return lo | uint32_t(U16()) << 16;
  }
  Guid Id() {
    Guid g;
    g.data1 = U32(), g.data2 = U16(), g.data3 = U16();
    if (Has(8)) std::memcpy(g.data4, p + at, 8), at += 8;
    return g;
  }
  std::string Text() {
    const size_t n = U16();
    if (n > kMaxName || !Has(n)) return ok = false, std::string();
    std::string s(reinterpret_cast<const char*>(p + at), n);
    at += n;
    return s;
  }
  const uint8_t* Rest(size_t* n) {
    *n = ok ? size - at : 0;
    return p + at;
  }
};

uint32_t NowMs() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void EnsureEnet() {
  static std::once_flag once;
  std::call_once(once, [] {
    enet_initialize();
    std::atexit(enet_deinitialize);
  });
}

Guid NewInstanceGuid() {
  Guid g;
  enet_uint32 seed = enet_time_get() ^ uint32_t(reinterpret_cast<uintptr_t>(&g));
  std::vector<uint8_t> random(16);
  if (std::FILE* urandom = std::fopen("/dev/urandom", "rb")) {
    if (std::fread(random.data(), 1, 16, urandom) != 16) random.assign(16, uint8_t(seed));
    std::fclose(urandom);
  }
  std::memcpy(&g.data1, random.data(), 4);
  std::memcpy(&g.data2, random.data() + 4, 2);
  std::memcpy(&g.data3, random.data() + 6, 2);
  std::memcpy(g.data4, random.data() + 8, 8);
  return g;
}

}  // namespace

// ---- The session ----

struct DirectPlay::State {
  struct Player {
    PlayerId id;
    std::string name;
    uint32_t flags;
    ENetPeer* owner;  // null: a player of this program (or one whose machine has yet to rejoin)
    // Where the owning program listens, as the session host sees it; zero for the host's own.
    ENetAddress machine{};
    bool rejoining = false;  // a new host's player whose machine has not reconnected yet
  };
  // One message as each local receiver has it: the bytes of a send are held once, however many
  // players here receive them, copied in without the sender's pages of zeros.
  using Payload = std::shared_ptr<const win::ZeroedBytes>;
  struct Message {
    PlayerId from, to;
    Payload bytes;
  };
  static Payload Copy(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<win::ZeroedBytes>(size);
    if (size) win::CopyHeapIntoZeroed(bytes->data(), data, size);
    return bytes;
  }
  // A guaranteed message of a local player to another machine's, until that one confirms it.
  struct Unconfirmed {
    PlayerId from, to;
    uint32_t number;
    std::vector<uint8_t> bytes;
  };
  using Pair = std::pair<PlayerId, PlayerId>;  // sender, receiver
  enum class Role { kNone, kHost, kJoined };

  bool initialized = false;
  Guid provider;
  ENetAddress address{};    // where sessions are looked for or offered
  bool broadcast = false;
  Role role = Role::kNone;
  ENetHost* host = nullptr;
  ENetPeer* server = nullptr;  // a joined peer's link to the host
  // Host migration: the port a joined program listens on for a new host's guests, the ports
  // the host was told by each guest, and a guest's state while it moves to the new host.
  uint16_t listenPort = 0;
  std::map<ENetPeer*, uint16_t> guestPorts;
  bool migrating = false;
  std::vector<std::pair<std::vector<uint8_t>, bool>> held;  // sent while migrating
  std::vector<std::pair<ENetPeer*, std::vector<uint8_t>>> heldRejoins;  // before becoming host
  std::deque<Unconfirmed> unconfirmed;  // in the order sent
  std::map<Pair, uint32_t> lastSent, lastTaken;  // guaranteed numbers per sender and receiver
  std::vector<std::pair<PlayerId, std::vector<uint8_t>>> heldForRejoin;  // a new host's, in order
  SessionDesc session;
  std::vector<Player> players;
  std::deque<Message> queue;
  PlayerId nextId = kServerPlayer + 1;
  uint32_t nextToken = 1;
  // Replies a call waits for.
  int joinAnswer = 0;  // 0 waiting, 1 accepted, -1 refused
  uint32_t waitToken = 0;
  std::string waitName;  // of the player asked for
  PlayerId createdId = 0;
  bool createAnswered = false;

  Player* Find(PlayerId id) {
    for (Player& p : players)
      if (p.id == id) return &p;
    return nullptr;
  }
  bool IsLocal(PlayerId id) {
    const Player* p = Find(id);
    return p && !p->owner && !p->rejoining;
  }
  static bool SameMachine(const ENetAddress& a, const ENetAddress& b) {
    return a.host == b.host && a.port == b.port;
  }
  // The machine a host's guest listens on.
  ENetAddress MachineOf(ENetPeer* peer) {
    ENetAddress machine{};
    if (!peer) return machine;
    machine.host = peer->address.host;
    const auto port = guestPorts.find(peer);
    machine.port = port != guestPorts.end() ? port->second : 0;
    return machine;
  }
  void WritePlayer(Writer& w, const Player& p) {
    w.U32(p.id), w.U32(p.flags), w.Text(p.name);
    const ENetAddress machine = p.owner || p.rejoining ? p.machine : ENetAddress{};
    w.U32(machine.host), w.U16(machine.port);
  }
  Player ReadPlayer(Reader& r) {
    Player p{r.U32(), {}, 0, server};
    p.flags = r.U32();
    p.name = r.Text();
    p.machine.host = r.U32();
    p.machine.port = r.U16();
    return p;
  }

  void QueueSystem(uint32_t kind, PlayerId id) {
    Writer w;
    w.U32(kind);
    if (kind == kSystemCreatePlayer || kind == kSystemDestroyPlayer) {
      w.U32(1);  // a player, not a group
      w.U32(id);
      w.U32(uint32_t(players.size()));
      for (int i = 0; i < 4; ++i) w.U32(0);
    }
    queue.push_back(Message{kSystemPlayer, kAllPlayers, Copy(w.bytes.data(), w.bytes.size())});
  }

  void SendPacket(ENetPeer* peer, const Writer& w, bool reliable) {
    if (!peer) return;
    if (migrating && peer == server) {  // for the new host, once it has taken this program back
      // A guaranteed message is sent again from the unconfirmed ones, in its order.
      if (w.bytes.empty() || w.bytes[0] != kSure) held.emplace_back(w.bytes, reliable);
      return;
    }
    ENetPacket* packet = enet_packet_create(w.bytes.data(), w.bytes.size(),
                                            reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (packet && enet_peer_send(peer, reliable ? kChannelReliable : kChannelPlain, packet) != 0)
      enet_packet_destroy(packet);
  }
  void Broadcast(const Writer& w, ENetPeer* except) {
    if (!host) return;
    for (size_t i = 0; i < host->peerCount; ++i) {
      ENetPeer* peer = &host->peers[i];
      if (peer->state == ENET_PEER_STATE_CONNECTED && peer != except && peer->data)
        SendPacket(peer, w, true);
    }
  }

  // A message from `from` to `to` (a player or everybody but the sender), delivered to local
  // players here and sent on to the peers that own the others (the host routes).
  void Deliver(PlayerId from, PlayerId to, bool reliable, const uint8_t* data, size_t size) {
    // A guest has already handed a broadcast to its own other players.
    const Player* sender = Find(from);
    ENetPeer* origin = sender ? sender->owner : nullptr;
    Payload payload;
    for (const Player& p : players) {
      if (to == kAllPlayers ? p.id == from || (origin && p.owner == origin) : p.id != to) continue;
      if (!p.owner && !p.rejoining) {
        if (!payload) payload = Copy(data, size);
        queue.push_back(Message{from, p.id, payload});
      } else if (role == Role::kHost && (p.owner || reliable)) {
        Writer w;
        w.U8(kData), w.U32(from), w.U32(p.id);
        w.Raw(data, size);
        SendToPlayer(p, w, reliable);
      }
    }
  }

  // A host's packet for another machine's player: sent, or, while that machine has yet to
  // reconnect to this new host, kept for it (guaranteed packets only).
  void SendToPlayer(const Player& p, const Writer& w, bool reliable) {
    if (!p.rejoining) return SendPacket(p.owner, w, reliable);
    if (reliable && heldForRejoin.size() < kMaxHeldForRejoin) heldForRejoin.emplace_back(p.id, w.bytes);
  }

  void SendSure(ENetPeer* peer, const Unconfirmed& u) {
    Writer w;
    w.U8(kSure), w.U32(u.from), w.U32(u.to), w.U32(u.number);
    w.Raw(u.bytes.data(), u.bytes.size());
    SendPacket(peer, w, true);
  }

  // A guaranteed message for a local player: queued when its number is new, and confirmed to
  // the sender either way (a confirmation may have been lost with a host).
  void TakeSure(ENetPeer* back, PlayerId from, PlayerId to, uint32_t number, const uint8_t* data,
                size_t size) {
    uint32_t& last = lastTaken[{from, to}];
    if (number > last) {
      last = number;
      queue.push_back(Message{from, to, Copy(data, size)});
    }
    Writer ack;
    ack.U8(kSureAck), ack.U32(from), ack.U32(to), ack.U32(number);
    SendPacket(back, ack, true);
  }

  // The receiver has everything up to `number` from the sender.
  void Confirmed(PlayerId from, PlayerId to, uint32_t number) {
    unconfirmed.erase(std::remove_if(unconfirmed.begin(), unconfirmed.end(),
                                     [&](const Unconfirmed& u) {
                                       return u.from == from && u.to == to && u.number <= number;
                                     }),
                      unconfirmed.end());
  }

  PlayerId AddPlayer(const std::string& name, uint32_t flags, ENetPeer* owner) {
    if (players.size() >= session.maxPlayers) return 0;
    const PlayerId id = (flags & kPlayerServer) && !owner && !Find(kServerPlayer) ? kServerPlayer
                                                                                  : nextId++;
    players.push_back(Player{id, name.substr(0, kMaxName), flags & kPlayerServer, owner, MachineOf(owner)});
    session.currentPlayers = uint32_t(players.size());
    return id;
  }

  void RemovePlayer(PlayerId id) {
    players.erase(std::remove_if(players.begin(), players.end(),
                                 [&](const Player& p) { return p.id == id; }),
                  players.end());
    session.currentPlayers = uint32_t(players.size());
    // Its guaranteed messages end with it, sent or due.
    unconfirmed.erase(std::remove_if(unconfirmed.begin(), unconfirmed.end(),
                                     [&](const Unconfirmed& u) { return u.from == id || u.to == id; }),
                      unconfirmed.end());
    heldForRejoin.erase(std::remove_if(heldForRejoin.begin(), heldForRejoin.end(),
                                       [&](const auto& h) { return h.first == id; }),
                        heldForRejoin.end());
    for (auto* numbers : {&lastSent, &lastTaken})
      for (auto it = numbers->begin(); it != numbers->end();)
        it = it->first.first == id || it->first.second == id ? numbers->erase(it) : std::next(it);
  }

  // ---- The host's side ----

  void AnswerDiscovery(ENetHost* from) {
    Reader r(from->receivedData, from->receivedDataLength);
    if (r.size < 4 + 16 || std::memcmp(r.p, kQueryMagic, 4) != 0) return;
    r.at = 4;
    if (r.Id() != session.application || !r.ok) return;
    Writer w;
    w.Raw(kReplyMagic, 4);
    w.Id(session.application), w.Id(session.instance);
    w.U32(session.flags), w.U32(session.maxPlayers), w.U32(uint32_t(players.size()));
    w.Text(session.name);
    ENetBuffer buffer{w.bytes.data(), w.bytes.size()};
    enet_socket_send(from->socket, &from->receivedAddress, &buffer, 1);
  }

  void HostReceive(ENetPeer* peer, Reader& r, bool reliable) {
    const uint8_t kind = r.U8();
    if (kind == kJoin) {
      const Guid application = r.Id(), instance = r.Id();
      const uint16_t port = r.U16();  // where the guest listens should it become the host
      if (!r.ok || application != session.application || instance != session.instance) {
        Writer w;
        w.U8(kReject);
        SendPacket(peer, w, true);
        return;
      }
      guestPorts[peer] = port;
      Accept(peer);
      return;
    }
    if (kind == kRejoin) {
      const Guid instance = r.Id();
      const uint16_t port = r.U16();
      const uint32_t count = r.U32();
      if (!r.ok || instance != session.instance || count > kMaxPeers) return;
      guestPorts[peer] = port;
      // Only the machine that owned the players under the old host takes them back. A player
      // the old host made just before it left may be news here: it joins as the guest's own.
      const ENetAddress machine = MachineOf(peer);
      for (uint32_t i = 0; i < count && r.ok; ++i) {
        const PlayerId id = r.U32();
        r.U32();  // flags: a guest's players are never the server player
        const std::string name = r.Text();
        Player* p = Find(id);
        if (!r.ok || id <= kServerPlayer) break;
        if (p && p->rejoining && SameMachine(p->machine, machine)) {
          p->rejoining = false;
          p->owner = peer;
        } else if (!p && players.size() < session.maxPlayers) {
          players.push_back(Player{id, name, 0, peer, machine});
          session.currentPlayers = uint32_t(players.size());
          nextId = std::max(nextId, id + 1);
          Writer added;
          added.U8(kAdded);
          WritePlayer(added, players.back());
          Broadcast(added, peer);
          QueueSystem(kSystemCreatePlayer, id);
        }
      }
      Accept(peer);
      // What this new host kept for the machine's players, in the order it came.
      std::vector<std::pair<PlayerId, std::vector<uint8_t>>> kept;
      for (auto& held : heldForRejoin) {
        const Player* p = Find(held.first);
        if (p && p->owner == peer) {
          Writer w;
          w.bytes = std::move(held.second);
          SendPacket(peer, w, true);
        } else {
          kept.push_back(std::move(held));
        }
      }
      heldForRejoin = std::move(kept);
      return;
    }
    if (!peer->data) return;  // nothing else before the join
    if (kind == kCreate) {
      const uint32_t token = r.U32();
      r.U32();  // flags: a joined peer's players are never the server player
      const std::string name = r.Text();
      if (!r.ok) return;
      const PlayerId id = AddPlayer(name, 0, peer);
      Writer reply;
      reply.U8(kCreated), reply.U32(token), reply.U32(id);
      SendPacket(peer, reply, true);
      if (!id) return;
      Writer added;
      added.U8(kAdded);
      WritePlayer(added, *Find(id));
      Broadcast(added, peer);
      QueueSystem(kSystemCreatePlayer, id);
    } else if (kind == kDestroy) {
      const PlayerId id = r.U32();
      Player* p = Find(id);
      if (!r.ok || !p || p->owner != peer) return;  // only the owner may
      RemovePlayer(id);
      Writer removed;
      removed.U8(kRemoved), removed.U32(id);
      Broadcast(removed, peer);
      QueueSystem(kSystemDestroyPlayer, id);
    } else if (kind == kData) {
      const PlayerId from = r.U32(), to = r.U32();
      size_t size = 0;
      const uint8_t* data = r.Rest(&size);
      Player* sender = Find(from);
      if (!r.ok || !sender || sender->owner != peer) return;  // a peer speaks for its own only
      if (to != kAllPlayers && !Find(to)) return;
      Deliver(from, to, reliable, data, size);
    } else if (kind == kSure) {
      const PlayerId from = r.U32(), to = r.U32();
      const uint32_t number = r.U32();
      size_t size = 0;
      const uint8_t* data = r.Rest(&size);
      const Player* sender = Find(from);
      const Player* receiver = Find(to);
      if (!r.ok || !sender || sender->owner != peer || !receiver || receiver->owner == peer) return;
      if (!receiver->owner && !receiver->rejoining) return TakeSure(peer, from, to, number, data, size);
      Writer w;
      w.U8(kSure), w.U32(from), w.U32(to), w.U32(number);
      w.Raw(data, size);
      SendToPlayer(*receiver, w, true);
    } else if (kind == kSureAck) {
      const PlayerId from = r.U32(), to = r.U32();
      const uint32_t number = r.U32();
      const Player* receiver = Find(to);
      const Player* sender = Find(from);
      if (!r.ok || !receiver || receiver->owner != peer || !sender || !sender->owner) return;
      Writer w;
      w.U8(kSureAck), w.U32(from), w.U32(to), w.U32(number);
      SendToPlayer(*sender, w, true);
    }
  }

  void Accept(ENetPeer* peer) {
    peer->data = this;  // joined: it hears the session's news from now on
    Writer w;
    w.U8(kAccept), w.U32(session.flags), w.U32(session.maxPlayers), w.Text(session.name);
    w.U32(uint32_t(players.size()));
    for (const Player& p : players) WritePlayer(w, p);
    SendPacket(peer, w, true);
  }

  void HostLost(ENetPeer* peer) {
    std::vector<PlayerId> gone;
    for (const Player& p : players)
      if (p.owner == peer) gone.push_back(p.id);
    for (PlayerId id : gone) {
      RemovePlayer(id);
      Writer removed;
      removed.U8(kRemoved), removed.U32(id);
      Broadcast(removed, peer);
      QueueSystem(kSystemDestroyPlayer, id);
    }
    guestPorts.erase(peer);
    peer->data = nullptr;
  }

  // ---- Host migration ----

  // The host has gone: its players leave, and the machine of the lowest remaining player id
  // hosts the session from now on; every other machine connects to it. Without migration, or
  // with nobody left to host, the session is lost.
  void HostLeft() {
    if (!(session.flags & kSessionMigrateHost) || migrating) return SessionLost();
    std::vector<PlayerId> gone;
    for (const Player& p : players)
      if (p.owner && p.machine.host == 0 && p.machine.port == 0) gone.push_back(p.id);
    for (PlayerId id : gone) {
      RemovePlayer(id);
      QueueSystem(kSystemDestroyPlayer, id);
    }
    const Player* next = nullptr;
    for (const Player& p : players)
      if (!next || p.id < next->id) next = &p;
    if (!next) return SessionLost();
    if (!next->owner) return BecomeHost();
    server = enet_host_connect(host, &next->machine, 2, 0);
    if (!server) return SessionLost();
    for (Player& p : players)
      if (p.owner) p.owner = server;
    migrating = true;
  }

  void BecomeHost() {
    role = Role::kHost;
    server = nullptr;
    host->intercept = InterceptHostDiscovery;
    RegisterHost(host, this);
    PlayerId highest = kServerPlayer;
    for (Player& p : players) {
      highest = std::max(highest, p.id);
      if (p.owner) p.owner = nullptr, p.rejoining = true;
    }
    nextId = highest + 1;
    QueueSystem(kSystemHost, 0);
    // What the old host may have lost goes out from here, kept until the machines reconnect.
    for (const Unconfirmed& u : unconfirmed)
      if (const Player* p = Find(u.to)) {
        Writer w;
        w.U8(kSure), w.U32(u.from), w.U32(u.to), w.U32(u.number);
        w.Raw(u.bytes.data(), u.bytes.size());
        SendToPlayer(*p, w, true);
      }
    unconfirmed.clear();
    // Guests that reached this program before it knew the old host had gone.
    auto early = std::move(heldRejoins);
    heldRejoins.clear();
    for (auto& [peer, bytes] : early) {
      if (peer->state != ENET_PEER_STATE_CONNECTED) continue;
      Reader r(bytes.data(), bytes.size());
      HostReceive(peer, r, true);
    }
  }

  // A guest's packet from a peer other than its host: only a rejoin, kept for when this program
  // becomes the host.
  void HoldRejoin(ENetPeer* peer, const uint8_t* data, size_t size) {
    if (!(session.flags & kSessionMigrateHost) || size < 1 || data[0] != kRejoin ||
        heldRejoins.size() >= kMaxHeldRejoins)
      return;
    heldRejoins.emplace_back(peer, std::vector<uint8_t>(data, data + size));
  }

  void SendRejoin() {
    Writer w;
    w.U8(kRejoin), w.Id(session.instance), w.U16(listenPort);
    std::vector<const Player*> mine;
    for (const Player& p : players)
      if (!p.owner) mine.push_back(&p);
    w.U32(uint32_t(mine.size()));
    for (const Player* p : mine) w.U32(p->id), w.U32(p->flags), w.Text(p->name);
    if (!server) return;
    ENetPacket* packet = enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet && enet_peer_send(server, kChannelReliable, packet) != 0) enet_packet_destroy(packet);
  }

  // ---- A joined peer's side ----

  void PeerReceive(Reader& r) {
    const uint8_t kind = r.U8();
    if (kind == kAccept) {
      session.flags = r.U32(), session.maxPlayers = r.U32(), session.name = r.Text();
      const uint32_t count = r.U32();
      std::vector<Player> list;
      for (uint32_t i = 0; i < count && r.ok && i < 256; ++i) {
        list.push_back(ReadPlayer(r));
        if (IsLocal(list.back().id)) list.back().owner = nullptr;  // a rejoin: still this program's
      }
      if (!r.ok) return;
      players = std::move(list);
      session.currentPlayers = uint32_t(players.size());
      joinAnswer = 1;
      if (migrating) {
        migrating = false;
        // Guaranteed messages the old host may have lost, oldest first, then what waited.
        for (const Unconfirmed& u : unconfirmed)
          if (Find(u.to) && !IsLocal(u.to)) SendSure(server, u);
        for (auto& [bytes, reliable] : held) {
          Writer w;
          w.bytes = std::move(bytes);
          SendPacket(server, w, reliable);
        }
        held.clear();
      }
    } else if (kind == kReject) {
      joinAnswer = -1;
    } else if (kind == kCreated) {
      const uint32_t token = r.U32();
      const PlayerId id = r.U32();
      if (!r.ok || token != waitToken || createAnswered) return;
      createAnswered = true;
      createdId = id;
      // Recorded at once: should the host leave next, a migration must know it as this program's.
      if (id && !Find(id)) {
        players.push_back(Player{id, waitName, 0, nullptr, {}});
        session.currentPlayers = uint32_t(players.size());
      }
    } else if (kind == kAdded) {
      const Player added = ReadPlayer(r);
      if (!r.ok || Find(added.id)) return;
      const PlayerId id = added.id;
      players.push_back(added);
      session.currentPlayers = uint32_t(players.size());
      QueueSystem(kSystemCreatePlayer, id);
    } else if (kind == kRemoved) {
      const PlayerId id = r.U32();
      if (!r.ok || !Find(id)) return;
      RemovePlayer(id);
      QueueSystem(kSystemDestroyPlayer, id);
    } else if (kind == kData) {
      const PlayerId from = r.U32(), to = r.U32();
      size_t size = 0;
      const uint8_t* data = r.Rest(&size);
      if (!r.ok || !IsLocal(to)) return;
      queue.push_back(Message{from, to, Copy(data, size)});
    } else if (kind == kSure) {
      const PlayerId from = r.U32(), to = r.U32();
      const uint32_t number = r.U32();
      size_t size = 0;
      const uint8_t* data = r.Rest(&size);
      if (!r.ok || !IsLocal(to)) return;
      TakeSure(server, from, to, number, data, size);
    } else if (kind == kSureAck) {
      const PlayerId from = r.U32(), to = r.U32();
      const uint32_t number = r.U32();
      if (r.ok) Confirmed(from, to, number);
    }
  }

  void SessionLost() {
    if (role != Role::kJoined) return;
    if (host) enet_host_destroy(host);
    host = nullptr;
    server = nullptr;
    role = Role::kNone;
    migrating = false;
    held.clear();
    heldRejoins.clear();
    ForgetGuaranteed();
    players.clear();
    QueueSystem(kSystemSessionLost, 0);
  }

  // Handles every event that waits (and, with a timeout, waits that long for the first).
  void Pump(uint32_t timeout = 0) {
    if (!host) return;
    ENetEvent event;
    while (host && enet_host_service(host, &event, timeout) > 0) {
      timeout = 0;
      switch (event.type) {
        case ENET_EVENT_TYPE_RECEIVE: {
          Reader r(event.packet->data, event.packet->dataLength);
          const bool reliable = (event.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
          if (role == Role::kHost)
            HostReceive(event.peer, r, reliable);
          else if (event.peer == server)
            PeerReceive(r);
          else
            HoldRejoin(event.peer, event.packet->data, event.packet->dataLength);
          enet_packet_destroy(event.packet);
          break;
        }
        case ENET_EVENT_TYPE_CONNECT:
          if (migrating && event.peer == server) SendRejoin();
          break;
        case ENET_EVENT_TYPE_DISCONNECT:
          if (role == Role::kHost)
            HostLost(event.peer);
          else if (event.peer == server)
            HostLeft();
          else
            heldRejoins.erase(std::remove_if(heldRejoins.begin(), heldRejoins.end(),
                                             [&](const auto& h) { return h.first == event.peer; }),
                              heldRejoins.end());
          break;
        default:
          break;
      }
    }
  }

  // Pumps until `done` or the time is up.
  template <typename Done>
  bool WaitFor(Done done, uint32_t milliseconds) {
    const uint32_t start = NowMs();
    while (!done()) {
      if (!host || NowMs() - start > milliseconds) return done();
      Pump(10);
    }
    return true;
  }

  void Leave() {
    if (host) {
      if (role == Role::kJoined && server) {
        enet_peer_disconnect(server, 0);
        // The host's answer ends the session here too (SessionLost clears the link).
        WaitFor([&] { return !server || server->state == ENET_PEER_STATE_DISCONNECTED; },
                kFlushMilliseconds);
      } else if (role == Role::kHost) {
        // What was sent goes first: a guest must hear of every player made before the host left.
        for (size_t i = 0; i < host->peerCount; ++i)
          if (host->peers[i].state == ENET_PEER_STATE_CONNECTED) enet_peer_disconnect_later(&host->peers[i], 0);
        enet_host_flush(host);
        const uint32_t start = NowMs();
        ENetEvent event;
        while (NowMs() - start < kFlushMilliseconds && enet_host_service(host, &event, 10) >= 0)
          if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      }
      enet_host_destroy(host);
    }
    host = nullptr;
    server = nullptr;
    role = Role::kNone;
    migrating = false;
    held.clear();
    heldRejoins.clear();
    ForgetGuaranteed();
    guestPorts.clear();
    players.clear();
    queue.clear();
  }

  void ForgetGuaranteed() {
    unconfirmed.clear();
    lastSent.clear();
    lastTaken.clear();
    heldForRejoin.clear();
  }

  static int ENET_CALLBACK InterceptHostDiscovery(ENetHost* host, ENetEvent* event);
  static void RegisterHost(ENetHost* host, State* state);
};

namespace {
std::map<ENetHost*, DirectPlay::State*> g_Hosts;  // for the discovery hook
}  // namespace

int ENET_CALLBACK DirectPlay::State::InterceptHostDiscovery(ENetHost* host, ENetEvent*) {
  if (host->receivedDataLength < 4 || std::memcmp(host->receivedData, kQueryMagic, 4) != 0)
    return 0;  // ENet's own
  const auto found = g_Hosts.find(host);
  if (found != g_Hosts.end()) found->second->AnswerDiscovery(host);
  return 1;
}

void DirectPlay::State::RegisterHost(ENetHost* host, State* state) { g_Hosts[host] = state; }

namespace {

// "host" or "host:port"; empty: this machine.
bool ParseAddress(const std::string& text, ENetAddress* address, bool* broadcast) {
  std::string name = text.empty() ? "127.0.0.1" : text;
  address->port = kDefaultPort;
  const size_t colon = name.rfind(':');
  if (colon != std::string::npos) {
    const unsigned long port = std::strtoul(name.c_str() + colon + 1, nullptr, 10);
    if (port == 0 || port > 65535) return false;
    address->port = uint16_t(port);
    name.resize(colon);
  }
  *broadcast = name == "255.255.255.255";
  if (name == "0.0.0.0") {
    address->host = ENET_HOST_ANY;
    return true;
  }
  return enet_address_set_host_ip(address, name.c_str()) == 0 ||
         enet_address_set_host(address, name.c_str()) == 0;
}
}  // namespace

DirectPlay::DirectPlay() : state_(std::make_unique<State>()) { EnsureEnet(); }

DirectPlay::~DirectPlay() { Close(); }

Result DirectPlay::EnumConnections(const std::function<bool(const ConnectionInfo&)>& callback) {
  if (!callback) return kErrorInvalidParams;
  ConnectionInfo tcp;
  tcp.provider = kProviderTcpIp;
  tcp.shortName = "Internet TCP/IP Connection";
  uint32_t size = 0;
  const std::vector<AddressElement> elements = {
      {kAddressServiceProvider, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&kProviderTcpIp),
                                                     reinterpret_cast<const uint8_t*>(&kProviderTcpIp) + 16)}};
  CreateCompoundAddress(elements, nullptr, &size);
  tcp.connection.resize(size);
  CreateCompoundAddress(elements, tcp.connection.data(), &size);
  callback(tcp);
  return kOk;
}

Result DirectPlay::CreateCompoundAddress(const std::vector<AddressElement>& elements, void* buffer,
                                         uint32_t* size) {
  if (!size) return kErrorInvalidParams;
  Writer w;
  for (const AddressElement& e : elements) {
    w.Id(e.type);
    w.U32(uint32_t(e.data.size()));
    w.Raw(e.data.data(), e.data.size());
  }
  if (!buffer || *size < w.bytes.size()) {
    *size = uint32_t(w.bytes.size());
    return kErrorBufferTooSmall;
  }
  std::memcpy(buffer, w.bytes.data(), w.bytes.size());
  *size = uint32_t(w.bytes.size());
  return kOk;
}

Result DirectPlay::InitializeConnection(const void* address, uint32_t size) {
  if (!address || size == 0) return kErrorInvalidParams;
  State& s = *state_;
  Reader r(address, size);
  Guid provider;
  std::string text;
  bool haveProvider = false;
  while (r.ok && r.at < r.size) {
    const Guid type = r.Id();
    const uint32_t length = r.U32();
    if (!r.Has(length)) break;
    const uint8_t* data = r.p + r.at;
    r.at += length;
    if (type == kAddressServiceProvider && length == 16) {
      std::memcpy(&provider, data, 16);
      haveProvider = true;
    } else if (type == kAddressInternet) {
      text.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length));
    }
  }
  if (!r.ok || !haveProvider || provider != kProviderTcpIp) return kErrorInvalidParams;
  ENetAddress parsed{};
  bool broadcast = false;
  if (!ParseAddress(text, &parsed, &broadcast)) return kErrorInvalidParams;
  s.provider = provider;
  s.address = parsed;
  s.broadcast = broadcast;
  s.initialized = true;
  return kOk;
}

Result DirectPlay::EnumSessions(const SessionDesc& filter, uint32_t timeoutMilliseconds,
                                const std::function<bool(const SessionDesc*, uint32_t)>& callback) {
  State& s = *state_;
  if (!s.initialized) return kErrorUninitialized;
  if (!callback) return kErrorInvalidParams;
  s.Pump();
  ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  if (socket == ENET_SOCKET_NULL) return kErrorGeneric;
  if (s.broadcast) enet_socket_set_option(socket, ENET_SOCKOPT_BROADCAST, 1);
  ENetAddress target = s.address;
  if (target.host == ENET_HOST_ANY) enet_address_set_host_ip(&target, "127.0.0.1");
  Writer query;
  query.Raw(kQueryMagic, 4);
  query.Id(filter.application);
  ENetBuffer out{query.bytes.data(), query.bytes.size()};
  enet_socket_send(socket, &target, &out, 1);

  const uint32_t timeout = timeoutMilliseconds ? timeoutMilliseconds : kDefaultEnumerationMilliseconds;
  const uint32_t start = NowMs();
  std::vector<Guid> seen;
  bool go = true;
  while (go && NowMs() - start < timeout) {
    enet_uint32 wait = ENET_SOCKET_WAIT_RECEIVE;
    if (enet_socket_wait(socket, &wait, 20) != 0 || !(wait & ENET_SOCKET_WAIT_RECEIVE)) {
      s.Pump();  // a host enumerating its own address must answer itself
      continue;
    }
    uint8_t data[1024];
    ENetBuffer in{data, sizeof data};
    ENetAddress from{};
    const int got = enet_socket_receive(socket, &from, &in, 1);
    if (got <= 0) continue;
    Reader r(data, size_t(got));
    if (!r.Has(4) || std::memcmp(data, kReplyMagic, 4) != 0) continue;
    r.at = 4;
    SessionDesc found;
    found.application = r.Id(), found.instance = r.Id();
    found.flags = r.U32(), found.maxPlayers = r.U32(), found.currentPlayers = r.U32();
    found.name = r.Text();
    if (!r.ok || found.application != filter.application ||
        std::find(seen.begin(), seen.end(), found.instance) != seen.end())
      continue;
    seen.push_back(found.instance);
    go = callback(&found, 0);
    if (!s.broadcast) break;  // one address, one host
  }
  enet_socket_destroy(socket);
  if (go) callback(nullptr, kEnumSessionsTimedOut);
  return kOk;
}

Result DirectPlay::Open(const SessionDesc& desc, uint32_t flags) {
  State& s = *state_;
  if (!s.initialized) return kErrorUninitialized;
  if (s.role != State::Role::kNone) return kErrorGeneric;
  if (flags & kOpenCreate) {
    ENetAddress bind = s.address;
    s.host = enet_host_create(&bind, kMaxPeers, 2, 0, 0);
    if (!s.host) return kErrorGeneric;
    s.host->intercept = State::InterceptHostDiscovery;
    State::RegisterHost(s.host, &s);
    s.role = State::Role::kHost;
    s.session = desc;
    s.session.instance = NewInstanceGuid();
    s.session.name = desc.name.substr(0, kMaxName);
    s.session.currentPlayers = 0;
    s.players.clear();
    s.nextId = kServerPlayer + 1;
    return kOk;
  }
  if (!(flags & kOpenJoin)) return kErrorInvalidParams;
  ENetAddress target = s.address;
  if (target.host == ENET_HOST_ANY) enet_address_set_host_ip(&target, "127.0.0.1");
  // A guest listens too, for the other guests should it become the host: on this machine only
  // when the session is on this machine, on a port the system gives.
  ENetAddress listen{};
  listen.host = (ENET_NET_TO_HOST_32(target.host) >> 24) == 127 ? target.host : ENET_HOST_ANY;
  listen.port = 0;
  s.host = enet_host_create(&listen, kMaxPeers, 2, 0, 0);
  if (!s.host) return kErrorGeneric;
  ENetAddress bound{};
  s.listenPort = enet_socket_get_address(s.host->socket, &bound) == 0 ? bound.port : 0;
  s.server = enet_host_connect(s.host, &target, 2, 0);
  s.role = State::Role::kJoined;
  s.session = desc;
  s.joinAnswer = 0;
  const bool connected = s.server && s.WaitFor([&] {
    return s.server && s.server->state == ENET_PEER_STATE_CONNECTED;
  }, kReplyWaitMilliseconds);
  if (connected) {
    Writer join;
    join.U8(kJoin), join.Id(desc.application), join.Id(desc.instance), join.U16(s.listenPort);
    s.SendPacket(s.server, join, true);
    s.WaitFor([&] { return s.joinAnswer != 0; }, kReplyWaitMilliseconds);
  }
  if (s.joinAnswer != 1) {
    s.Leave();
    return connected ? kErrorNoSessions : kErrorNotConnected;
  }
  s.queue.clear();
  return kOk;
}

Result DirectPlay::Close() {
  State& s = *state_;
  if (s.host) g_Hosts.erase(s.host);
  s.Leave();
  return kOk;
}

Result DirectPlay::CreatePlayer(PlayerId* id, const char* shortName, uint32_t flags) {
  State& s = *state_;
  if (!id) return kErrorInvalidParams;
  s.Pump();
  const std::string name = shortName ? shortName : "";
  if (s.role == State::Role::kHost) {
    const PlayerId made = s.AddPlayer(name, flags, nullptr);
    if (!made) return kErrorCantCreatePlayer;
    Writer added;
    added.U8(kAdded);
    s.WritePlayer(added, *s.Find(made));
    s.Broadcast(added, nullptr);
    *id = made;
    return kOk;
  }
  if (s.role != State::Role::kJoined) return kErrorNotConnected;
  s.waitToken = s.nextToken++;
  s.waitName = name.substr(0, kMaxName);
  s.createAnswered = false;
  Writer request;
  request.U8(kCreate), request.U32(s.waitToken), request.U32(flags), request.Text(name);
  s.SendPacket(s.server, request, true);
  if (!s.WaitFor([&] { return s.createAnswered; }, kReplyWaitMilliseconds) || !s.createdId)
    return kErrorCantCreatePlayer;
  *id = s.createdId;
  return kOk;
}

Result DirectPlay::DestroyPlayer(PlayerId id) {
  State& s = *state_;
  s.Pump();
  if (!s.IsLocal(id)) return kErrorInvalidPlayer;
  s.RemovePlayer(id);
  Writer w;
  if (s.role == State::Role::kHost) {
    w.U8(kRemoved), w.U32(id);
    s.Broadcast(w, nullptr);
  } else {
    w.U8(kDestroy), w.U32(id);
    s.SendPacket(s.server, w, true);
  }
  return kOk;
}

Result DirectPlay::EnumPlayers(
    const std::function<bool(PlayerId, const std::string&, uint32_t)>& callback) {
  State& s = *state_;
  if (!callback) return kErrorInvalidParams;
  s.Pump();
  if (s.role == State::Role::kNone) return kErrorNotConnected;
  const auto players = s.players;  // the callback may call back in
  for (const State::Player& p : players)
    if (!callback(p.id, p.name, p.flags)) break;
  return kOk;
}

Result DirectPlay::Send(PlayerId from, PlayerId to, uint32_t flags, const void* data, uint32_t size) {
  State& s = *state_;
  s.Pump();
  if (s.role == State::Role::kNone) return kErrorNotConnected;
  if (!s.IsLocal(from) || (to != kAllPlayers && !s.Find(to)) || (size && !data))
    return kErrorInvalidPlayer;
  const bool reliable = (flags & kSendGuaranteed) != 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (s.role == State::Role::kHost) {
    s.Deliver(from, to, reliable, bytes, size);
  } else {
    // Local players hear it at once; the host routes it to everybody else.
    State::Payload payload;
    for (const State::Player& p : s.players) {
      if (p.owner || p.rejoining || p.id == from || (to != kAllPlayers && p.id != to)) continue;
      if (!payload) payload = State::Copy(bytes, size);
      s.queue.push_back(State::Message{from, p.id, payload});
    }
    if (reliable) {
      // Each other machine's player gets its own numbered copy, kept until it confirms.
      for (const State::Player& p : s.players) {
        if (!p.owner || p.id == from || (to != kAllPlayers && p.id != to)) continue;
        const uint32_t number = ++s.lastSent[{from, p.id}];
        s.unconfirmed.push_back(State::Unconfirmed{from, p.id, number, std::vector<uint8_t>(bytes, bytes + size)});
        s.SendSure(s.server, s.unconfirmed.back());
      }
    } else if (to == kAllPlayers || !s.IsLocal(to)) {
      Writer w;
      w.U8(kData), w.U32(from), w.U32(to);
      w.Raw(bytes, size);
      s.SendPacket(s.server, w, reliable);
    }
  }
  if (s.host) enet_host_flush(s.host);
  return kOk;
}

Result DirectPlay::Receive(PlayerId* from, PlayerId* to, uint32_t, void* buffer, uint32_t* size) {
  State& s = *state_;
  if (!size) return kErrorInvalidParams;
  s.Pump();
  if (s.queue.empty()) return kErrorNoMessages;
  State::Message& m = s.queue.front();
  const win::ZeroedBytes& bytes = *m.bytes;
  if (!buffer || *size < bytes.size()) {
    *size = uint32_t(bytes.size());
    return kErrorBufferTooSmall;
  }
  // An empty one has no bytes at all; a huge one that holds little is not written out in full.
  if (!bytes.empty()) win::CopyHeapSparsely(static_cast<uint8_t*>(buffer), bytes.data(), bytes.size());
  *size = uint32_t(bytes.size());
  if (from) *from = m.from;
  if (to) *to = m.to;
  s.queue.pop_front();
  return kOk;
}

}  // namespace platform::net
