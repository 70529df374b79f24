// The multiplayer module's public forwarders: connections (service providers and their
// addresses), sessions found, created and joined, players known by numbers 1 to 255, and typed
// messages (integers, floats, texts, memory blocks, images, bitmaps, sounds, meshes) sent to one
// player or all (0) and taken from a receive queue one at a time. Listings fill the core's
// result list. The lifecycle entries are in engine/core/module_entries.h.
//
// Most failures are soft (nothing happens, nothing is raised); the errors the program sees are
// 8507 maximum players outside 2..255, 8508 no player name, 8509 no session name, 8510 provider
// outside 1..64, 8511 session outside 1..256, 8512 player outside 1..255, and the number and
// existence codes of the resources a message carries.
//
// A TCP/IP address text is "host" or "host:port"; an empty one means this machine.
#pragma once

// ---- Connections, sessions and players --------------------------------------------------------
void ApiListNetConnections();
void ApiSetNetConnection(int provider);
void ApiSetNetConnectionAgain(int provider);  // the same
void ApiSetNetConnectionEx(int provider, const char* address);
void ApiSetNetConnectionExAgain(int provider, const char* address);  // the same
void ApiListNetSessions();   // texts "name (players/maximum)", A players, B maximum
void ApiCreateNetGame(const char* sessionName, const char* playerName, int maxPlayers);
// kind 1 peer to peer with a moving host, 2 client-server, others neither.
void ApiCreateNetGameEx(const char* sessionName, const char* playerName, int maxPlayers, int kind);
void ApiJoinNetGame(int session, const char* playerName);
void ApiJoinNetGameQuiet(int session, const char* playerName);
int ApiCreateOrJoinNetGame(const char* sessionName, const char* playerName, int maxPlayers, int kind);
void ApiListNetPlayers();    // names, A number, B id, C 1 for the local player, D 1 for the server player
int ApiCreateNetPlayer(const char* playerName);
void ApiAddNetPlayer(const char* playerName);
void ApiDestroyNetPlayer(int player);
void ApiDestroyNetPlayerAgain(int player);  // the same
int ApiNetSessionExists();
int ApiNetSessionExistsAgain();  // the same
int ApiNetGameLost();
int ApiNetGameLostAgain();  // the same
int ApiNetPlayerCreated();
int ApiNetPlayerDestroyed();
int ApiNetNowHost();
void ApiCloseNetGame();

// ---- Messages (player 0: all players of the session) --------------------------------------------
void ApiSendNetMessageInteger(int player, int value);
void ApiSendNetMessageFloat(int player, float value);
void ApiSendNetMessageString(int player, const char* text);
void ApiSendNetMessageMemoryBlock(int player, int block);
void ApiSendNetMessageMemoryBlockEx(int player, int block, int guaranteed);
void ApiSendNetMessageImage(int player, int image, int guaranteed);
void ApiSendNetMessageBitmap(int player, int bitmap, int guaranteed);
void ApiSendNetMessageSound(int player, int sound, int guaranteed);
void ApiSendNetMessageMesh(int player, int mesh, int guaranteed);

void ApiGetNetMessage();
int ApiNetMessageExists();
int ApiNetMessageType();  // 1 integer, 2 float, 3 string, 4 block, 5 image, 6 bitmap, 7 sound, 8 mesh
int ApiNetMessagePlayerFrom();
int ApiNetMessagePlayerTo();
int ApiNetMessageInteger();
float ApiNetMessageFloat();
// A new string (the caller frees it through the core's allocation callback); a second call on
// the same message gives an empty one.
char* ApiNetMessageString();
void ApiNetMessageMemoryBlock(int block);
void ApiNetMessageImage(int image);
void ApiNetMessageBitmap(int bitmap);
void ApiNetMessageSound(int sound);
void ApiNetMessageMesh(int mesh);
int ApiNetMessageQueueCount();
