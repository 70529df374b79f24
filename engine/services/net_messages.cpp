// The multiplayer module's message half: typed messages sent from the local player, the receive
// pass that drains the session into the receive queue, and the current message with its
// accessors. Images, bitmaps, sounds and meshes travel as the contents of memory block 257.
//
// A message is [u32 type][u32 size][data]. What arrives is checked before use: a message whose
// size field claims more than arrived is dropped, and values are read only when there are bytes
// for them.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "engine/core/runtime_error.h"
#include "engine/image2d/bitmap_api.h"
#include "engine/image2d/image_api.h"
#include "engine/services/memory_block_api.h"
#include "engine/services/memory_block_module.h"
#include "engine/services/net_api.h"
#include "engine/services/net_module.h"
#include "platform/win/system.h"

namespace engine::services {

// Outgoing values are packed behind an eight-byte header and handed to the session at once;
// images, bitmaps, sounds and meshes are first converted into the scratch memory block. Incoming
// traffic is pulled only on request: a receive pass turns system messages into flags in g_Net and
// appends well-formed program messages to this queue. ApiGetNetMessage runs such a pass and makes
// the oldest entry g_Current, which the typed getters then read, so a fetch has to come before
// them. The string and memory block getters use up the payload they deliver.
std::deque<NetQueueEntry> g_NetReceiveQueue;

namespace {

// These values travel in the header and are what ApiNetMessageType returns, and their order
// matters: kString and above carry a payload, kMemoryBlock and above also set payloadSize.
enum NetMessageType : int32_t {
  kInteger = 1, kFloat, kString, kMemoryBlock, kImage, kBitmap, kSound, kMesh,
};
constexpr int kErrorBlockNotMade = 7000, kErrorSoundBlockNotMade = 3000;
constexpr size_t kStringBufferSize = 256;

// The payload keeps its header, so its data begins at offset 8. For blocks and resources
// payloadSize keeps its value after the bytes are taken; hasPayload alone tells whether they are
// still there.
struct CurrentMessage {
  bool present = false;
  int type = 0;
  dp::PlayerId from = 0, to = 0;
  uint32_t value = 0;               // types 1 and 2
  NetBytes message;                 // types 3 to 8: the whole message, the payload after its header
  bool hasPayload = false;
  int payloadSize = 0;
} g_Current;

// Puts the value together lowest byte first, so alignment and the machine's byte order do not
// matter: bytes 0, 1, 0, 0 give 256.
uint32_t Read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The state is tested besides the interface because a lost session sets it to 0 while the object
// stays in place.
bool SessionOpen() { return g_Net.object && g_Net.object->play && g_Net.sessionState != 0; }

// Player 0 addresses everyone; any other number is looked up in g_Net.playerIds, where 0 marks a
// number without a player. Numbers out of range are treated the same way, so both end in the soft
// kErrorNetNoPlayerId.
void SendNetMessage(uint32_t type, int player, const void* data, uint32_t size, int guaranteed) {
  if (!SessionOpen()) return DiscardRunTimeError(kErrorNetNoSession);
  dp::PlayerId to = dp::kAllPlayers;
  if (player != 0) {
    to = player > 0 && player < kMaxNetPlayers ? g_Net.playerIds[player] : 0;
    if (!to) return DiscardRunTimeError(kErrorNetNoPlayerId);
  }
  // In memory fresh from calloc, the payload copied without its pages of zeros: a huge block that
  // holds little is not written out page by page on its way.
  NetBytes message(size_t(size) + 8);
  const uint32_t header[2] = {type, size};
  // Writes both header words lowest byte first, the order Read32 expects: type 3 with size 6
  // becomes 3, 0, 0, 0, 6, 0, 0, 0.
  for (int i = 0; i < 8; ++i) message.data()[i] = uint8_t(header[i / 4] >> (8 * (i % 4)));
  if (size)
    platform::win::CopyHeapIntoZeroed(message.data() + 8, static_cast<const uint8_t*>(data), size);
  // Only the exact value 1 asks for guaranteed delivery; any other number sends without the flag.
  g_Net.object->play->Send(g_Net.object->localPlayer, to, guaranteed == 1 ? dp::kSendGuaranteed : 0,
                           message.data(), uint32_t(message.size()));
}

// Sends block 257 after a conversion made it.
void SendScratchBlock(uint32_t type, int player, int guaranteed) {
  SendNetMessage(type, player, ApiGetMemoryBlockPtrQuiet(kMemoryBlockScratch),
                 uint32_t(ApiGetMemoryBlockSizeQuiet(kMemoryBlockScratch)), guaranteed);
}

// Answers true only when something was recorded in g_Net. A player message needs 12 bytes because
// the id sits at offset 8; a shorter one matches no branch and counts as unhandled.
bool HandleSystemMessage(const uint8_t* data, uint32_t size) {
  if (size < 4) return false;
  const uint32_t kind = Read32(data);
  if ((kind == dp::kSystemCreatePlayer || kind == dp::kSystemDestroyPlayer) && size >= 12) {
    (kind == dp::kSystemCreatePlayer ? g_Net.lastCreated : g_Net.lastDestroyed) = Read32(data + 8);
  } else if (kind == dp::kSystemSessionLost) {
    // The flag waits for ApiNetGameLost to read it, while the zero state makes SessionOpen fail
    // from now on.
    g_Net.lost = 1;
    g_Net.sessionState = 0;
  } else if (kind == dp::kSystemHost) {
    g_Net.becameHost = 1;
  } else {
    return false;
  }
  return true;
}

// The oldest queued message, after a receive pass.
bool PopNetMessage(NetQueueEntry* taken) {
  // Receiving first lets a message that has only just arrived be taken in the same call; older
  // queued ones still come out before it.
  RunNetReceivePass();
  if (g_NetReceiveQueue.empty()) return false;
  *taken = std::move(g_NetReceiveQueue.front());
  g_NetReceiveQueue.pop_front();
  return true;
}

// The current message's payload moved into block 257, then `convert` from it.
void PayloadThroughScratch(bool (*convert)(int, int), int number, int notMadeCode) {
  // The payload is copied and stays in g_Current, so the same message can be converted again into
  // another resource number.
  if (!g_Current.hasPayload || g_Current.payloadSize <= 0) return;
  ApiFreeMemoryBlockQuiet(kMemoryBlockScratch);
  uint8_t* block = ReplaceMemoryBlock(kMemoryBlockScratch, g_Current.payloadSize);
  if (!block) return RunTimeError(notMadeCode);
  platform::win::CopyHeapIntoZeroed(block, g_Current.message.data() + 8, size_t(g_Current.payloadSize));
  convert(number, kMemoryBlockScratch);
}

bool NumberIn(int number, int first, int last, int code) {
  if (number >= first && number <= last) return true;
  RunTimeError(code);
  return false;
}

}  // namespace

// Types 1 and 2 keep their data in `value`, so only kString and above have bytes to drop.
void FreeNetMessagePayload() {
  if (g_Current.type >= kString) {
    g_Current.message.Clear();
    g_Current.hasPayload = false;
  }
}

void RunNetReceivePass() {
  CNetObject* o = g_Net.object;
  if (!o || !o->play) return;
  // The flag describes one pass only; a handled system message sets it and ends the loop below.
  g_Net.systemMessageHandled = false;
  for (;;) {
    dp::PlayerId from = 0, to = 0;
    uint32_t size = uint32_t(o->receiveBuffer.size());
    dp::Result result = o->play->Receive(&from, &to, dp::kReceiveAll, o->receiveBuffer.data(), &size);
    // When the buffer is too small, `size` comes back holding the length needed, and the second
    // call fetches the same message into a buffer of that length.
    if (result == dp::kErrorBufferTooSmall) {
      o->receiveBuffer = NetBytes(size);  // exactly what the message needs, zeroed
      result = o->play->Receive(&from, &to, dp::kReceiveAll, o->receiveBuffer.data(), &size);
    }
    if (result != dp::kOk) break;
    const uint8_t* data = o->receiveBuffer.data();
    if (from == dp::kSystemPlayer) {
      if (HandleSystemMessage(data, size)) g_Net.systemMessageHandled = true;
    } else if (size >= 8 && Read32(data + 4) <= size - 8) {
      // The length is tested before the subtraction, so size - 8 cannot wrap. With 20 bytes
      // arrived, a claimed size of 12 is accepted and 13 is dropped.
      NetQueueEntry entry;
      entry.message = std::move(o->receiveBuffer);
      entry.message.Shorten(8 + size_t(Read32(data + 4)));  // what the size field claims, no more
      entry.from = from;
      entry.to = to;
      g_NetReceiveQueue.push_back(std::move(entry));
    }
    o->receiveBuffer.Clear();
    if (g_Net.systemMessageHandled) break;  // the program hears of it before what follows
  }
}

}  // namespace engine::services

using namespace engine::services;

// ---- Sending ----

void ApiSendNetMessageInteger(int player, int value) {
  SendNetMessage(kInteger, player, &value, 4, 0);
}

void ApiSendNetMessageFloat(int player, float value) {
  // The float travels as its raw bits and is never converted: 1.0f goes out as 0x3F800000, and
  // ApiNetMessageFloat copies the same bits back.
  SendNetMessage(kFloat, player, &value, 4, 0);
}

void ApiSendNetMessageString(int player, const char* text) {
  const std::string s = text ? text : "";
  // The terminator is sent too: "Hi" has size 3 and makes an 11-byte message. Even an empty text
  // therefore carries one byte.
  SendNetMessage(kString, player, s.c_str(), uint32_t(s.size() + 1), 0);
}

void ApiSendNetMessageMemoryBlockEx(int player, int block, int guaranteed) {
  // The upper limit keeps the program away from the scratch block, which lies above its own range.
  if (block < 1 || block > kMaxProgramMemoryBlock) return RunTimeError(kErrorMemoryBlockNumberIllegal);
  if (!g_MemoryBlockPtrs[block]) return RunTimeError(kErrorMemoryBlockMissing);
  SendNetMessage(kMemoryBlock, player, g_MemoryBlockPtrs[block], uint32_t(g_MemoryBlockSizes[block]),
                 guaranteed);
}
void ApiSendNetMessageMemoryBlock(int player, int block) {
  ApiSendNetMessageMemoryBlockEx(player, block, 0);
}

void ApiSendNetMessageImage(int player, int image, int guaranteed) {
  if (!NumberIn(image, 1, 22000000, kErrorImageNumberIllegal)) return;
  if (!ApiImageExist(image)) return RunTimeError(kErrorImageMissing);
  // Sending depends on the conversion having succeeded; otherwise whatever the scratch block held
  // before would go out as this image.
  if (MakeMemoryBlockFromImage(kMemoryBlockScratch, image)) SendScratchBlock(kImage, player, guaranteed);
}

void ApiSendNetMessageBitmap(int player, int bitmap, int guaranteed) {
  if (!NumberIn(bitmap, 0, 21999999, kErrorBitmapNumberIllegal)) return;
  // Bitmap 0 is accepted without an existence check.
  if (bitmap != 0 && !ApiBitmapExist(bitmap)) return RunTimeError(kErrorBitmapMissing);
  if (MakeMemoryBlockFromBitmap(kMemoryBlockScratch, bitmap)) SendScratchBlock(kBitmap, player, guaranteed);
}

void ApiSendNetMessageSound(int player, int sound, int guaranteed) {
  if (!NumberIn(sound, 1, 21999999, kErrorSoundNumberIllegal)) return;
  // The link is null when the sound module is not in the program; each sound then counts as
  // missing.
  const auto exists = g_MemoryBlockExchange.SoundExist;
  if (!exists || !exists(sound)) return RunTimeError(kErrorSoundMissing);
  if (MakeMemoryBlockFromSound(kMemoryBlockScratch, sound)) SendScratchBlock(kSound, player, guaranteed);
}

void ApiSendNetMessageMesh(int player, int mesh, int guaranteed) {
  if (!NumberIn(mesh, 1, 21999999, kErrorMeshNumberIllegal)) return;
  // The conversion raises 7003 for a mesh that does not exist.
  if (MakeMemoryBlockFromMesh(kMemoryBlockScratch, mesh)) SendScratchBlock(kMesh, player, guaranteed);
}

// ---- Receiving ----

void ApiGetNetMessage() {
  if (!SessionOpen()) return DiscardRunTimeError(kErrorNetNoSession);
  NetQueueEntry taken;
  if (!PopNetMessage(&taken)) {
    // With type 0 the value getters return 0, the string getter gives an empty text and the
    // resource getters do nothing.
    g_Current.type = 0;
    g_Current.present = false;
    return;
  }
  // Has to run before the type is overwritten, because it looks at the old type to decide whether
  // there are bytes to drop.
  FreeNetMessagePayload();
  const uint8_t* m = taken.message.data();
  const uint32_t size = Read32(m + 4);
  g_Current.type = int(Read32(m));
  g_Current.from = taken.from;
  g_Current.to = taken.to;
  g_Current.present = true;
  g_Current.value = 0;
  g_Current.payloadSize = 0;
  g_Current.hasPayload = false;
  if (g_Current.type == kInteger || g_Current.type == kFloat) {
    // An integer or float message with fewer than four data bytes reads as 0.
    if (size >= 4) g_Current.value = Read32(m + 8);
  } else if (g_Current.type >= kString && g_Current.type <= kMesh) {
    if (g_Current.type >= kMemoryBlock) g_Current.payloadSize = int(size);
    if (size > 0) {
      g_Current.message = std::move(taken.message);
      g_Current.hasPayload = true;
    }
  }
}

// Tells of the message last fetched, not of the queue; it stays 1 until a fetch finds nothing or
// the session ends.
int ApiNetMessageExists() { return SessionOpen() && g_Current.present ? 1 : 0; }
int ApiNetMessageType() { return g_Current.type; }
// Looking up a sender not met before gives it the first free number, so this getter can change the
// player table.
int ApiNetMessagePlayerFrom() { return GetNetPlayerNumber(g_Current.from); }
int ApiNetMessagePlayerTo() { return GetNetPlayerNumber(g_Current.to); }
int ApiNetMessageInteger() { return g_Current.type == kInteger ? int(g_Current.value) : 0; }
float ApiNetMessageFloat() {
  float value = 0.0f;
  if (g_Current.type == kFloat) std::memcpy(&value, &g_Current.value, 4);
  return value;
}

char* ApiNetMessageString() {
  char text[kStringBufferSize] = {};
  if (SessionOpen() && g_Current.type == kString && g_Current.hasPayload) {
    // At most 255 characters, and never past the bytes that arrived.
    const size_t n = std::min(g_Current.message.size() - 8, kStringBufferSize - 1);
    std::memcpy(text, g_Current.message.data() + 8, n);
    // The arriving bytes need not end in a zero, so one is added; a zero inside them cuts the text
    // short at the strlen below.
    text[n] = '\0';
    FreeNetMessagePayload();  // a second call gives an empty string
  }
  CoreData* core = g_Net.core;
  if (!core || !core->AllocOrFreeCallback) return nullptr;
  const size_t length = std::strlen(text);
  char* result = nullptr;
  core->AllocOrFreeCallback(&result, int(length + 1));
  if (result) std::memcpy(result, text, length + 1);
  return result;
}

void ApiNetMessageMemoryBlock(int block) {
  if (g_Current.type != kMemoryBlock) return;
  if (block < 1 || block > kMaxProgramMemoryBlock) return RunTimeError(kErrorMemoryBlockNumberIllegal);
  // An empty message raises an error here, whereas one already copied out still has its size and
  // leaves silently at the next test.
  if (g_Current.payloadSize <= 0) return RunTimeError(kErrorMemoryBlockAllocation);
  if (!g_Current.hasPayload) return;  // already copied out once
  ApiFreeMemoryBlockQuiet(block);
  uint8_t* memory = ReplaceMemoryBlock(block, g_Current.payloadSize);
  if (!memory) return;
  platform::win::CopyHeapIntoZeroed(memory, g_Current.message.data() + 8, size_t(g_Current.payloadSize));
  // Dropped only after the copy, so a failed allocation leaves the payload for another attempt.
  g_Current.message.Clear();
  g_Current.hasPayload = false;
}

void ApiNetMessageImage(int image) {
  // The type is tested first, so asking for an image while another kind of message is current
  // raises nothing, even for an illegal number.
  if (g_Current.type != kImage || !NumberIn(image, 1, 22000000, kErrorImageNumberIllegal)) return;
  PayloadThroughScratch(MakeImageFromMemoryBlock, image, kErrorBlockNotMade);
}

void ApiNetMessageBitmap(int bitmap) {
  if (g_Current.type != kBitmap || !NumberIn(bitmap, 0, 21999999, kErrorBitmapNumberIllegal)) return;
  PayloadThroughScratch(MakeBitmapFromMemoryBlock, bitmap, kErrorBlockNotMade);
}

void ApiNetMessageSound(int sound) {
  if (g_Current.type != kSound || !NumberIn(sound, 1, 21999999, kErrorSoundNumberIllegal)) return;
  PayloadThroughScratch(MakeSoundFromMemoryBlock, sound, kErrorSoundBlockNotMade);
}

void ApiNetMessageMesh(int mesh) {
  if (g_Current.type != kMesh || !NumberIn(mesh, 1, 21999999, kErrorMeshNumberIllegal)) return;
  PayloadThroughScratch(MakeMeshFromMemoryBlock, mesh, kErrorBlockNotMade);
}

// Runs no receive pass, so it counts only what earlier passes queued; messages may still be
// waiting in the session.
int ApiNetMessageQueueCount() { return int(g_NetReceiveQueue.size()); }
