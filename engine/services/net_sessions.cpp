// The multiplayer module's session half: the session object, providers and their addresses,
// sessions listed, created and joined, players and their numbers, and closing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/checklist.h"
#include "engine/core/module_entries.h"
#include "engine/core/runtime_error.h"
#include "engine/services/net_api.h"
#include "engine/services/net_module.h"

namespace engine::services {

// Keeps the state in g_Net that both halves of the module work on. The session object is built on
// first need together with the provider table; choosing a provider and then initialising its
// connection on a fresh interface normally fills the session table. Creating or joining opens a
// session, makes the local player and only then sets sessionState, which the sending and fetching
// calls test. Session ids of players are turned into small numbers on demand, and the event
// queries run a receive pass before they read and clear their flag. Closing deletes the object, so
// the next call that needs one starts afresh.
const dp::Guid kNetApplicationGuid{0x4B56584E, 0x2D4E, 0x4554,
                                   {0x53, 0x45, 0x53, 0x53, 0x49, 0x4F, 0x4E, 0x31}};
NetState g_Net;

// A TCP/IP entry is taken only while nothing is chosen, whereas an IPX entry replaces any earlier
// choice: modem, TCP/IP, IPX, TCP/IP gives index 2. Without either, or with an empty list, the
// answer is 0.
int ChooseDefaultNetProvider(const dp::Guid* providers, int count) {
  int chosen = -1;
  for (int i = 0; i < count; ++i) {
    if (providers[i] == dp::kProviderIpx) chosen = i;  // a later IPX one wins
    else if (providers[i] == dp::kProviderTcpIp && chosen < 0) chosen = i;
  }
  return chosen < 0 ? 0 : chosen;
}

// Searches the whole table before handing out a number, because a free slot may come before the
// one that already holds the id. With numbers 1 and 3 in use, the id at 3 answers 3 and an unknown
// id is stored at 2.
int GetNetPlayerNumber(dp::PlayerId id) {
  int firstFree = -1;
  for (int number = 1; number < kMaxNetPlayers; ++number) {
    // Free slots hold 0, so the second test keeps id 0 from matching one of them.
    if (g_Net.playerIds[number] == id && id != 0) return number;
    if (!g_Net.playerIds[number] && firstFree < 0) firstFree = number;
  }
  if (firstFree > 0) g_Net.playerIds[firstFree] = id;
  return firstFree;
}

}  // namespace engine::services

using namespace engine::services;

namespace {

// Cuts the text to 255 characters plus the terminator. The "%s" keeps percent signs in a name from
// being read as formatting.
void CopyText(char (&to)[kNetTextSize], const std::string& from) {
  std::snprintf(to, kNetTextSize, "%s", from.c_str());
}

void ClearPlayerIds() {
  for (dp::PlayerId& id : g_Net.playerIds) id = 0;
}

// Forgets events not yet reported, so nothing from an earlier session shows up in a later one.
void ResetEvents() {
  g_Net.lost = 0;
  g_Net.lastCreated = g_Net.lastDestroyed = 0;
  g_Net.becameHost = 0;
  g_Net.systemMessageHandled = false;
}

// Makes the session object: its interface and the providers that can be initialised.
void ConstructNetObject() {
  auto* object = new CNetObject;
  g_Net.object = object;
  g_Net.providerCount = 0;
  g_Net.chosenProvider = 0;
  g_Net.playerCount = 0;
  // Empties every record first, so slots beyond the new providerCount hold nothing from an earlier
  // object.
  for (NetProvider& p : g_Net.providers) p = NetProvider{};
  object->play = std::make_unique<dp::DirectPlay>();
  object->play->EnumConnections([](const dp::ConnectionInfo& info) {
    // Each provider is tried on a throwaway interface, which leaves object->play untouched.
    // Returning true continues the listing and false ends it.
    dp::DirectPlay probe;
    if (probe.InitializeConnection(info.connection.data(), uint32_t(info.connection.size())) != dp::kOk)
      return true;  // a provider that cannot start is left out
    if (g_Net.providerCount >= kMaxNetProviders) return false;
    // The position in this table plus one is the provider number the program uses, so providers
    // left out do not take up a number.
    NetProvider& p = g_Net.providers[g_Net.providerCount++];
    p.guid = info.provider;
    CopyText(p.name, info.shortName);
    p.connection = info.connection;
    return true;
  });
  g_Net.sessionCount = 0;
  g_Net.sessionState = 0;
  ResetEvents();
}

// A negative index asks for the default provider. The choice is recorded only when the interface
// accepts the connection, so a failure keeps the earlier one. InitNetConnection has to follow: it
// replaces the interface and reads chosenProvider.
bool ChooseNetProvider(int index) {
  CNetObject* o = g_Net.object;
  if (!o || !o->play) return false;
  if (index < 0) {
    dp::Guid guids[kMaxNetProviders];
    for (int i = 0; i < g_Net.providerCount; ++i) guids[i] = g_Net.providers[i].guid;
    index = ChooseDefaultNetProvider(guids, g_Net.providerCount);
  }
  if (index >= kMaxNetProviders) return false;
  const NetProvider& p = g_Net.providers[index];
  if (o->play->InitializeConnection(p.connection.data(), uint32_t(p.connection.size())) != dp::kOk)
    return false;
  g_Net.chosenProvider = index;
  return true;
}

// Appends to the session table; a caller that wants a fresh list sets sessionCount to 0 first. The
// filter limits the search to sessions with this program's identifier.
bool EnumerateSessions() {
  CNetObject* o = g_Net.object;
  dp::SessionDesc filter;
  filter.application = kNetApplicationGuid;
  return o->play->EnumSessions(filter, 0, [](const dp::SessionDesc* s, uint32_t flags) {
           // The timeout notice comes without a session to record, so it ends the search before
           // `s` is used.
           if (flags & dp::kEnumSessionsTimedOut || !s) return false;
           if (g_Net.sessionCount >= kMaxNetSessions) return false;  // the table is full
           NetSessionRecord& r = g_Net.sessions[g_Net.sessionCount++];
           r.instance = s->instance;
           // A session named Arena with 2 of 8 players is listed as "Arena (2/8)", cut to 255
           // characters if longer.
           std::snprintf(r.text, kNetTextSize, "%s (%d/%d)", s->name.c_str(),
                         int(s->currentPlayers), int(s->maxPlayers));
           r.currentPlayers = int(s->currentPlayers);
           r.maxPlayers = int(s->maxPlayers);
           return true;
         }) == dp::kOk;
}

// Builds a compound address from the provider's identifier and, for TCP/IP, modem and serial, the
// given text; other providers ignore the text. It then initialises the new interface with it and
// lists the sessions. A failed listing makes the whole call fail.
bool InitNetConnection(const std::string& address) {
  CNetObject* o = g_Net.object;
  o->play = std::make_unique<dp::DirectPlay>();  // a fresh interface
  const dp::Guid provider = g_Net.providers[g_Net.chosenProvider].guid;
  std::vector<dp::AddressElement> elements;
  elements.push_back({dp::kAddressServiceProvider,
                      std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&provider),
                                           reinterpret_cast<const uint8_t*>(&provider) + 16)});
  // The terminator belongs to the element: "host" becomes five bytes.
  const std::vector<uint8_t> text(address.c_str(), address.c_str() + address.size() + 1);
  bool enumerate = true;
  if (provider == dp::kProviderTcpIp && !address.empty())
    elements.push_back({dp::kAddressInternet, text});
  else if (provider == dp::kProviderModem) {
    if (address.empty()) enumerate = false;  // a modem without a number waits to answer
    else elements.push_back({dp::kAddressPhone, text});
  } else if (provider == dp::kProviderSerial && !address.empty())
    elements.push_back({dp::kAddressComPort, text});

  uint32_t size = 0;
  // The first call passes no buffer and only learns the size; the second writes the address into
  // memory of that size.
  dp::DirectPlay::CreateCompoundAddress(elements, nullptr, &size);
  o->addressMemory.assign(size, 0);
  bool ok = dp::DirectPlay::CreateCompoundAddress(elements, o->addressMemory.data(), &size) == dp::kOk &&
            o->play->InitializeConnection(o->addressMemory.data(), size) == dp::kOk;
  o->addressMemory.clear();
  if (ok && enumerate) {
    g_Net.sessionCount = 0;
    ok = EnumerateSessions();
  }
  return ok;
}

// An object already there is used as it is and *sessionIndex stays unchanged. When the object has
// just been made, the index is set to 0, so a join without an earlier listing goes to the first
// session found, whatever number was asked for: Join(5, ...) changes index 4 to 0.
bool EnsureNetObject(int* sessionIndex) {
  if (g_Net.object) return true;
  ConstructNetObject();
  if (!ChooseNetProvider(-1)) {
    DiscardRunTimeError(kErrorNetNoProvider);
    return false;
  }
  if (!InitNetConnection("")) {
    DiscardRunTimeError(kErrorNetConnection);
    return false;
  }
  g_Net.object->sessionIndex = 1;
  if (sessionIndex) *sessionIndex = 0;
  return true;
}

void CreateGame(const char* sessionName, const char* playerName, int maxPlayers, uint32_t flags) {
  if (g_Net.sessionState != 0) return DiscardRunTimeError(kErrorNetSessionOpen);
  // Null names end softly here, while empty ones are raised below as errors the program sees. The
  // connection is made before those checks, so a call with an empty name can still build the
  // session object.
  if (!sessionName || !playerName || !EnsureNetObject(nullptr))
    return DiscardRunTimeError(kErrorNetCreate);
  if (!*sessionName) return RunTimeError(kErrorNetSessionName);
  if (!*playerName) return RunTimeError(kErrorNetPlayerName);
  if (maxPlayers < 2 || maxPlayers > 255) return RunTimeError(kErrorNetMaxPlayers);
  CNetObject* o = g_Net.object;
  dp::SessionDesc desc;
  desc.flags = flags | dp::kSessionDirectPlayProtocol;
  desc.application = kNetApplicationGuid;
  desc.maxPlayers = uint32_t(maxPlayers);
  desc.name = sessionName;
  if (o->play->Open(desc, dp::kOpenCreate) != dp::kOk) return DiscardRunTimeError(kErrorNetCreate);
  if (o->play->CreatePlayer(&o->localPlayer, playerName, dp::kPlayerServer) != dp::kOk)
    return DiscardRunTimeError(kErrorNetCreate);  // the session stays open
  // Set only after both the session and its player exist. Clearing the ids starts the numbering
  // again, so the first player looked up gets number 1.
  g_Net.sessionState = 1;
  ClearPlayerIds();
}

// 1 joined, 0 failed, 2 player creation failed, 3 refused because no player can be made.
int Join(int sessionNumber, const char* playerName, bool quiet) {
  // Besides the results listed above, -1 means that no open was attempted: a session is already
  // open, the name is null or empty, there is no connection, or the number is illegal. `quiet`
  // suppresses the errors raised in this function, not the result.
  if (g_Net.sessionState != 0) {
    if (!quiet) DiscardRunTimeError(kErrorNetSessionOpen);
    return -1;
  }
  if (!playerName) {
    if (!quiet) RunTimeError(kErrorNetPlayerName);
    return -1;
  }
  int index = sessionNumber - 1;
  if (!EnsureNetObject(&index)) {
    if (!quiet) DiscardRunTimeError(kErrorNetJoin);
    return -1;
  }
  // The unsigned comparison also catches negative indexes: session 0 gives index -1, which becomes
  // 4294967295. Numbers 1 to 256 pass.
  if (uint32_t(index) > 255u) {
    if (!quiet) RunTimeError(kErrorNetSessionNumber);
    return -1;
  }
  if (!*playerName) {
    if (!quiet) RunTimeError(kErrorNetPlayerName);
    return -1;
  }
  CNetObject* o = g_Net.object;
  // Because new finds go behind the old ones, a number from the program's last listing still
  // points at the same record.
  EnumerateSessions();  // appends: the table is not cleared here
  dp::SessionDesc desc;
  desc.application = kNetApplicationGuid;
  desc.instance = g_Net.sessions[index].instance;
  // Open is called again for as long as it answers that it is still connecting, so the code below
  // sees a final result.
  dp::Result opened = dp::kErrorNoSessions;  // a number past the sessions found joins nothing
  if (index < g_Net.sessionCount)
    while ((opened = o->play->Open(desc, dp::kOpenJoin)) == dp::kErrorConnecting) {
    }
  int result = 1;
  if (opened == dp::kErrorCantCreatePlayer) result = 3;
  else if (opened != dp::kOk) result = 0;
  else if (o->play->CreatePlayer(&o->localPlayer, playerName, 0) != dp::kOk) result = 2;
  if (result == 1) {
    g_Net.sessionState = 2;
    ClearPlayerIds();
  } else if (!quiet) {
    DiscardRunTimeError(result == 2 ? kErrorNetPlayerCreate
                                    : result == 3 ? kErrorNetJoinRefused : kErrorNetJoin);
  }
  return result;
}

void EnumerateNetPlayers() {
  // Starts the list over each time and stops at 255 entries, as many as there are player numbers.
  // The caller makes sure that the session object exists.
  g_Net.playerCount = 0;
  g_Net.object->play->EnumPlayers([](dp::PlayerId id, const std::string& name, uint32_t) {
    if (g_Net.playerCount >= kMaxNetPlayers - 1) return false;
    auto& p = g_Net.players[g_Net.playerCount++];
    p.id = id;
    CopyText(p.name, name);
    return true;
  });
}

// The two checklist passes over `count` texts: room for the longest, then every text written.
template <typename TextOf, typename Extra>
void FillChecklist(int positions, TextOf textOf, Extra extra) {
  // The first pass finds the longest text and the position after the last one present. Texts "ab",
  // null, "wxyz" give longest 4 and counted 3, so the gap keeps its row.
  int longest = 0, counted = 0;
  for (int i = 0; i < positions; ++i)
    if (const char* text = textOf(i)) {
      longest = std::max(longest, int(std::strlen(text)));
      counted = i + 1;
    }
  for (int i = 0; i < counted; ++i) EnsureChecklistEntry(i, longest);
  g_CoreData.ChecklistCount = 0;
  // The capacity test ends the filling if the list has fewer rows than were asked for above.
  for (int i = 0; i < counted && g_CoreData.ChecklistCount < g_CoreData.ChecklistCapacity; ++i) {
    ChecklistEntry& row = ChecklistAt(i);
    // StringCapacity does not count the terminator. Zeroing one byte more and copying at most
    // StringCapacity characters leaves the text terminated even when it is cut, and a gap becomes
    // an empty text.
    std::memset(row.String, 0, size_t(row.StringCapacity) + 1);
    if (const char* text = textOf(i)) std::strncpy(row.String, text, size_t(row.StringCapacity));
    extra(i, row);
    g_CoreData.ChecklistCount = i + 1;
  }
}

void CloseSession() {
  // The payload goes even when there is no session object, so calling this twice or before any
  // connection does no harm.
  FreeNetMessagePayload();
  if (CNetObject* o = g_Net.object) {
    if (o->play) {
      // The local player is removed while the session is still open; after Close there would be no
      // session to remove it from.
      if (o->localPlayer) o->play->DestroyPlayer(o->localPlayer);
      o->play->Close();
    }
    o->play.reset();
    delete o;
  }
  g_Net.object = nullptr;
  g_Net.sessionCount = 0;
  g_Net.playerCount = 0;
  g_Net.providerCount = 0;
  g_Net.sessionState = 0;
  ClearPlayerIds();
  ResetEvents();
}

}  // namespace

// ---- Lifecycle ----

void NetConstructor() { FreeNetMessagePayload(); }
void NetDestructor() {
  CloseSession();
  // CloseSession leaves the receive queue alone, so messages still waiting are dropped here.
  g_NetReceiveQueue.clear();
}
void NetSetErrorHandler(int* errorCode) { g_ErrorVariable = errorCode; }
void NetPassCoreData(CoreData* core) { g_Net.core = core; }
void NetRefreshD3D(int) {}

void ApiNetConstructor() { NetConstructor(); }
void ApiNetDestructor() { NetDestructor(); }
void ApiNetSetErrorHandler(int* errorCode) { NetSetErrorHandler(errorCode); }
void ApiNetPassCoreData(CoreData* core) { NetPassCoreData(core); }
void ApiNetRefreshD3D(int mode) { NetRefreshD3D(mode); }

void FillNetSlots(ModuleFunctionTable& table) {
  table.g_NetConstructor = ApiNetConstructor;
  table.g_NetDestructor = ApiNetDestructor;
  table.g_NetSetErrorHandler = ApiNetSetErrorHandler;
  table.g_NetPassCoreData = ApiNetPassCoreData;
  table.g_NetRefreshD3D = ApiNetRefreshD3D;
}

// ---- Connections ----

void ApiListNetConnections() {
  // Providers are looked up only when the object is built; later calls list the same table again.
  if (!g_Net.object) ConstructNetObject();
  g_CoreData.ChecklistCount = 0;
  g_CoreData.ChecklistHasEntries = 1;
  g_CoreData.ChecklistHasValues = 0;
  g_CoreData.ChecklistHasStrings = 1;
  FillChecklist(
      kMaxNetProviders,
      [](int i) { return i < g_Net.providerCount ? g_Net.providers[i].name : nullptr; },
      [](int, ChecklistEntry&) {});
}

void ApiSetNetConnectionEx(int provider, const char* address) {
  // Building the object fills the provider table, so this has to come before a provider is chosen
  // from it.
  if (!g_Net.object) ConstructNetObject();
  if (provider < 1 || provider > kMaxNetProviders) return RunTimeError(kErrorNetProviderNumber);
  if (!ChooseNetProvider(provider - 1)) return DiscardRunTimeError(kErrorNetNoProvider);
  if (!InitNetConnection(address ? address : "")) DiscardRunTimeError(kErrorNetConnection);
}
void ApiSetNetConnection(int provider) { ApiSetNetConnectionEx(provider, ""); }
void ApiSetNetConnectionAgain(int provider) { ApiSetNetConnection(provider); }
void ApiSetNetConnectionExAgain(int provider, const char* address) {
  ApiSetNetConnectionEx(provider, address);
}

void ApiListNetSessions() {
  if (!g_Net.object) ConstructNetObject();
  g_CoreData.ChecklistHasEntries = 1;
  g_CoreData.ChecklistHasValues = 0;
  g_CoreData.ChecklistHasStrings = 1;
  // Restarts the table, so the listed rows match the session numbers ApiJoinNetGame expects: row 0
  // is session 1.
  g_Net.sessionCount = 0;
  if (!g_Net.object->play || !EnumerateSessions()) {
    g_CoreData.ChecklistCount = 0;
    return;
  }
  FillChecklist(
      kMaxNetSessions,
      [](int i) { return i < g_Net.sessionCount ? g_Net.sessions[i].text : nullptr; },
      [](int i, ChecklistEntry& row) {
        row.ValueA = g_Net.sessions[i].currentPlayers;
        row.ValueB = g_Net.sessions[i].maxPlayers;
        // Set from within the rows, so an empty list reports no values.
        g_CoreData.ChecklistHasValues = 1;
      });
}

// ---- Sessions ----

void ApiCreateNetGame(const char* sessionName, const char* playerName, int maxPlayers) {
  CreateGame(sessionName, playerName, maxPlayers, dp::kSessionMigrateHost);
}

void ApiCreateNetGameEx(const char* sessionName, const char* playerName, int maxPlayers, int kind) {
  // Kind 1 gives the same session as ApiCreateNetGame.
  const uint32_t flags = kind == 1 ? dp::kSessionMigrateHost
                         : kind == 2 ? dp::kSessionClientServer : 0;
  CreateGame(sessionName, playerName, maxPlayers, flags);
}

void ApiJoinNetGame(int session, const char* playerName) { Join(session, playerName, false); }
void ApiJoinNetGameQuiet(int session, const char* playerName) { Join(session, playerName, true); }

int ApiCreateOrJoinNetGame(const char* sessionName, const char* playerName, int maxPlayers, int kind) {
  // Tries the first session without raising Join's own errors; any result but 1 leads to creating
  // one. If a session is already open, both attempts decline and the local player's number is
  // still returned.
  if (Join(1, playerName, true) == 1) {
    EnumerateNetPlayers();
    // The others are numbered before the local player, which then takes the next free number:
    // joining two players gives the local one number 3.
    for (int i = 0; i < g_Net.playerCount; ++i)
      if (g_Net.players[i].id != g_Net.object->localPlayer) GetNetPlayerNumber(g_Net.players[i].id);
  } else {
    ApiCreateNetGameEx(sessionName, playerName, maxPlayers, kind);
  }
  return g_Net.object && g_Net.object->localPlayer ? GetNetPlayerNumber(g_Net.object->localPlayer) : 0;
}

int ApiNetSessionExists() { return g_Net.sessionState != 0 ? 1 : 0; }
int ApiNetSessionExistsAgain() { return ApiNetSessionExists(); }

void ApiCloseNetGame() {
  g_Net.sessionState = 0;
  ClearPlayerIds();
  CloseSession();
}

// ---- Players ----

void ApiListNetPlayers() {
  g_CoreData.ChecklistCount = 0;
  g_CoreData.ChecklistHasEntries = g_CoreData.ChecklistHasValues = g_CoreData.ChecklistHasStrings = 1;
  if (g_Net.sessionState == 0 || !g_Net.object) return;
  EnumerateNetPlayers();
  // The marks record which numbers still belong to a listed player; the loop at the end frees the
  // rest.
  for (uint8_t& s : g_Net.seen) s = 0;
  int row = 0;
  for (int i = 0; i < g_Net.playerCount && i < 255; ++i) {
    const auto& p = g_Net.players[i];
    // A player without a name gets no row and no mark, so a number it held is freed below.
    if (!p.name[0]) continue;
    // 255 is the longest name the player table can hold.
    EnsureChecklistEntry(row, 255);
    ChecklistEntry& entry = ChecklistAt(row);
    std::memset(entry.String, 0, size_t(entry.StringCapacity) + 1);
    const int number = GetNetPlayerNumber(p.id);
    if (number > 0) g_Net.seen[number] = 1;
    entry.ValueA = number;
    entry.ValueB = int(p.id);
    entry.ValueC = p.id == g_Net.object->localPlayer ? 1 : 0;
    entry.ValueD = p.id == dp::kServerPlayer ? 1 : 0;
    std::strncpy(entry.String, p.name, size_t(entry.StringCapacity));
    g_CoreData.ChecklistCount = ++row;
  }
  // Frees the numbers of players who are gone. If player 2 has left, the next newcomer is given
  // number 2.
  for (int number = 1; number < kMaxNetPlayers; ++number)
    if (!g_Net.seen[number]) g_Net.playerIds[number] = 0;
}

int ApiCreateNetPlayer(const char* playerName) {
  if (!g_Net.object || g_Net.sessionState <= 0) {
    DiscardRunTimeError(kErrorNetNoSession);
    return 0;
  }
  dp::PlayerId id = 0;
  // The new player's id goes into a local variable, so messages are still sent from the original
  // local player.
  if (!playerName || g_Net.object->play->CreatePlayer(&id, playerName, 0) != dp::kOk) {
    DiscardRunTimeError(kErrorNetPlayerCreate);
    return 0;
  }
  // Gives -1 when all 255 numbers are taken.
  return GetNetPlayerNumber(id);
}

void ApiAddNetPlayer(const char* playerName) { ApiCreateNetPlayer(playerName); }

void ApiDestroyNetPlayer(int player) {
  if (!g_Net.object || g_Net.sessionState == 0) return DiscardRunTimeError(kErrorNetNoSession);
  if (player < 1 || player > 255) return RunTimeError(kErrorNetPlayerNumber);
  const dp::PlayerId id = g_Net.playerIds[player];
  if (!id) return DiscardRunTimeError(kErrorNetNoPlayerId);
  if (id == dp::kServerPlayer) return;  // the host's server player stays
  if (g_Net.object->play->DestroyPlayer(id) != dp::kOk) return DiscardRunTimeError(kErrorNetPlayerDestroy);
  // Freed only after the session has removed the player; on failure the number still refers to it.
  g_Net.playerIds[player] = 0;
}
void ApiDestroyNetPlayerAgain(int player) { ApiDestroyNetPlayer(player); }

// ---- What system messages told ----

int ApiNetGameLost() {
  // The pass collects a loss that has arrived but was not yet read. Clearing the flag afterwards
  // reports each loss once.
  if (g_Net.object) RunNetReceivePass();
  const int lost = g_Net.lost;
  g_Net.lost = 0;
  return lost;
}
int ApiNetGameLostAgain() { return ApiNetGameLost(); }

int ApiNetPlayerCreated() {
  if (g_Net.object) RunNetReceivePass();
  const dp::PlayerId id = g_Net.lastCreated;
  g_Net.lastCreated = 0;
  // A newcomer has no number yet, so this lookup usually assigns one; 0 means that nobody was
  // created since the last call.
  return id > 0 ? GetNetPlayerNumber(id) : 0;
}

int ApiNetPlayerDestroyed() {
  if (g_Net.object) RunNetReceivePass();
  const dp::PlayerId id = g_Net.lastDestroyed;
  g_Net.lastDestroyed = 0;
  // The departed player's number is only looked up here and stays in the table until
  // ApiListNetPlayers clears it.
  return id > 0 ? GetNetPlayerNumber(id) : 0;
}

int ApiNetNowHost() {
  // The pass may find the message that makes this machine the host; the answer is 1 once for it,
  // then 0.
  if (g_Net.object) RunNetReceivePass();
  const int host = g_Net.becameHost;
  g_Net.becameHost = 0;
  return host;
}
