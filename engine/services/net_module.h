// Inside the multiplayer module: the session object, the module tables and the state that the
// session half and the message half share.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "engine/core/core_data.h"
#include "platform/net/direct_play.h"
#include "platform/win/system.h"

namespace engine::services {

namespace dp = platform::net;

constexpr int kMaxNetProviders = 64;
constexpr int kMaxNetSessions = 256;
constexpr int kMaxNetPlayers = 256;  // numbers 1..255 used
constexpr int kNetTextSize = 256;

constexpr int kErrorNetNoProvider = 8501, kErrorNetConnection = 8502, kErrorNetCreate = 8504,
              kErrorNetJoin = 8505, kErrorNetMaxPlayers = 8507, kErrorNetPlayerName = 8508,
              kErrorNetSessionName = 8509, kErrorNetProviderNumber = 8510,
              kErrorNetSessionNumber = 8511, kErrorNetPlayerNumber = 8512,
              kErrorNetNoSession = 8513, kErrorNetNoPlayerId = 8514, kErrorNetSessionOpen = 8515,
              kErrorNetPlayerCreate = 8516, kErrorNetPlayerDestroy = 8517,
              kErrorNetJoinRefused = 8518;

// This program's sessions: only programs with the same identifier find each other.
extern const dp::Guid kNetApplicationGuid;

// Message bytes, moved along from the receive to the memory block they end in, never copied
// densely.
using NetBytes = platform::win::ZeroedBytes;

struct CNetObject {
  dp::PlayerId localPlayer = 0;
  std::unique_ptr<dp::DirectPlay> play;
  void* eventHandle = nullptr;           // never set
  NetBytes receiveBuffer;                // sized to the last message that did not fit
  int sessionIndex = 0;
  std::vector<uint8_t> addressMemory;    // only while a connection is being made
};

struct NetProvider {
  dp::Guid guid;
  char name[kNetTextSize] = {};
  std::vector<uint8_t> connection;
};

struct NetSessionRecord {
  dp::Guid instance;
  char text[kNetTextSize] = {};
  int currentPlayers = 0, maxPlayers = 0;
};

struct NetState {
  CoreData* core = nullptr;
  CNetObject* object = nullptr;
  NetProvider providers[kMaxNetProviders];
  int providerCount = 0, chosenProvider = 0;
  NetSessionRecord sessions[kMaxNetSessions];
  int sessionCount = 0;
  struct EnumeratedPlayer {
    dp::PlayerId id = 0;
    char name[kNetTextSize] = {};
  } players[kMaxNetPlayers];
  int playerCount = 0;
  dp::PlayerId playerIds[kMaxNetPlayers] = {};  // by player number
  uint8_t seen[kMaxNetPlayers] = {};
  int sessionState = 0;                         // 0 none, 1 hosting, 2 joined
  uint8_t lost = 0;
  dp::PlayerId lastCreated = 0, lastDestroyed = 0;
  int becameHost = 0;
  bool systemMessageHandled = false;
};
extern NetState g_Net;

// One received application message: its NetMessage bytes (type, size, data) and its ends.
struct NetQueueEntry {
  NetBytes message;
  dp::PlayerId from = 0, to = 0;
};
extern std::deque<NetQueueEntry> g_NetReceiveQueue;

// The current message's payload (types 3 and above), freed when the session closes.
void FreeNetMessagePayload();
// Drains the session's incoming messages into the receive queue (a system message ends it).
void RunNetReceivePass();
// The player number of a session id: its number, or the first free one given to it (-1 full).
int GetNetPlayerNumber(dp::PlayerId id);
// The default provider: the last IPX one, else the first TCP/IP one, else the first.
int ChooseDefaultNetProvider(const dp::Guid* providers, int count);

}  // namespace engine::services
