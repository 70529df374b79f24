// The peer-to-peer session service the multiplayer module is written against: service
// providers, connection addresses, sessions found and joined by application, players with
// 32-bit ids, messages sent guaranteed or not, and the system messages that tell of players
// arriving and leaving, a lost session and host changes. Over ENet (one UDP port per session
// host) with session discovery by UDP datagrams on that port.
//
// A session is a star: the host routes every message, so a peer can speak only for its own
// players. Every guest also listens (on a port the system gives), and the host tells everybody
// where each player's program listens. When the host leaves a session made with
// kSessionMigrateHost, its players go, the program of the lowest remaining player id becomes the
// host (told by a kSystemHost message) and the others connect to it, keeping their players and
// ids; messages sent meanwhile wait for the new host. A guaranteed message arrives exactly once,
// whoever hosts on the way, unless its sender or receiver leaves. Without that flag the session
// is lost.
// Everything runs on the caller's thread: a host answers discovery and relays messages while
// its program calls in (every call pumps the network). Every datagram and packet is checked
// against its length before use.
//
// Addresses: the TCP/IP element's text is "host" or "host:port" (default port 47624). An empty
// text means this machine (127.0.0.1): nothing leaves it unless the program names an address.
// A session host listens on that address ("0.0.0.0" for every interface).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::net {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  uint8_t data4[8] = {};
  bool operator==(const Guid& o) const;
  bool operator!=(const Guid& o) const { return !(*this == o); }
};

// The published identifiers of the providers and address elements.
extern const Guid kProviderIpx, kProviderTcpIp, kProviderModem, kProviderSerial;
extern const Guid kAddressServiceProvider, kAddressInternet, kAddressPhone, kAddressComPort;

using PlayerId = uint32_t;
constexpr PlayerId kSystemPlayer = 0;   // the sender of system messages
constexpr PlayerId kAllPlayers = 0;     // as a receiver
constexpr PlayerId kServerPlayer = 1;

using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kErrorGeneric = int32_t(0x80004005u);
constexpr Result kErrorInvalidParams = int32_t(0x80070057u);
constexpr Result kErrorBufferTooSmall = int32_t(0x8877001Eu);
constexpr Result kErrorCantCreatePlayer = int32_t(0x88770046u);
constexpr Result kErrorInvalidPlayer = int32_t(0x88770096u);
constexpr Result kErrorNoMessages = int32_t(0x887700BEu);
constexpr Result kErrorNoSessions = int32_t(0x887700C8u);
constexpr Result kErrorConnecting = int32_t(0x887701E4u);
constexpr Result kErrorNotConnected = int32_t(0x887700AAu);
constexpr Result kErrorUninitialized = int32_t(0x887701F4u);

constexpr uint32_t kOpenJoin = 1, kOpenCreate = 2;
constexpr uint32_t kSendGuaranteed = 1;
constexpr uint32_t kSessionMigrateHost = 4, kSessionClientServer = 0x1000,
                   kSessionDirectPlayProtocol = 0x2000;
constexpr uint32_t kPlayerServer = 0x100;
constexpr uint32_t kEnumSessionsTimedOut = 1;
constexpr uint32_t kReceiveAll = 1;
constexpr uint32_t kSystemCreatePlayer = 3, kSystemDestroyPlayer = 5, kSystemSessionLost = 0x31,
                   kSystemHost = 0x101;
constexpr uint16_t kDefaultPort = 47624;

struct ConnectionInfo {
  Guid provider;
  std::string shortName;
  std::vector<uint8_t> connection;  // a compound address naming the provider
};

struct AddressElement {
  Guid type;
  std::vector<uint8_t> data;
};

struct SessionDesc {
  uint32_t size = 80;
  uint32_t flags = 0;
  Guid instance;
  Guid application;
  uint32_t maxPlayers = 0;
  uint32_t currentPlayers = 0;
  std::string name;
};

class DirectPlay {
 public:
  DirectPlay();
  ~DirectPlay();
  DirectPlay(const DirectPlay&) = delete;
  DirectPlay& operator=(const DirectPlay&) = delete;

  // The providers this machine offers; the callback answers false to stop.
  Result EnumConnections(const std::function<bool(const ConnectionInfo&)>& callback);
  // The elements packed as one address blob (kErrorBufferTooSmall with *size when it does not
  // fit or there is no buffer), and a blob's elements back.
  static Result CreateCompoundAddress(const std::vector<AddressElement>& elements, void* buffer,
                                      uint32_t* size);
  // Chooses the provider and address a blob names (again: replaces them).
  Result InitializeConnection(const void* address, uint32_t size);

  // Sessions of `filter.application` at the address; each found one, then a last call with
  // null and kEnumSessionsTimedOut (answer false to stop). Timeout 0: the provider's own.
  Result EnumSessions(const SessionDesc& filter, uint32_t timeoutMilliseconds,
                      const std::function<bool(const SessionDesc*, uint32_t flags)>& callback);
  Result Open(const SessionDesc& desc, uint32_t flags);
  Result Close();

  Result CreatePlayer(PlayerId* id, const char* shortName, uint32_t flags);
  Result DestroyPlayer(PlayerId id);
  Result EnumPlayers(const std::function<bool(PlayerId, const std::string& name, uint32_t flags)>& callback);

  Result Send(PlayerId from, PlayerId to, uint32_t flags, const void* data, uint32_t size);
  // The oldest message for any local player. kErrorBufferTooSmall with *size set when it does
  // not fit; kErrorNoMessages when none waits.
  Result Receive(PlayerId* from, PlayerId* to, uint32_t flags, void* buffer, uint32_t* size);

  struct State;  // the session, inside

 private:
  std::unique_ptr<State> state_;
};

}  // namespace platform::net
