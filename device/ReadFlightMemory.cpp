// The flight-memory download: packet after packet from index 0 until the
// first never-written one or the end of the memory.
#include "device/Altimeter.h"
#include "base/TraceLog.h"

namespace {

constexpr uint8_t kReadFlashPacket = static_cast<uint8_t>(CommandCode::ReadFlashPacket);
constexpr uint8_t kCompletionCode = static_cast<uint8_t>(ReplyCode::Completion);
constexpr uint8_t kMemoryWordCode = static_cast<uint8_t>(ReplyCode::FlashWord);
// 32 sixteen-bit words make one packet of kPacketBytes (64). Word w fills byte 2w with its low
// half and byte 2w+1 with its high half.
constexpr int kWordsPerPacket = 32;
constexpr int kSampleBytes = 4;
constexpr int kPacketBytes = 64;

}  // namespace

// Clears comments and packets under dataLock before the first exchange, so a failed or cancelled
// download leaves no data sets from an earlier one. comments is refilled only when the loop ends
// without error.
CommandResult CAltimeter::ReadFlightMemory(PacketListener* listener) {
  {
    std::lock_guard<std::recursive_mutex> lock(dataLock);
    comments.clear();
  }
  // A bootloader-mode device is refused before any command is sent. By then comments is cleared,
  // but packets are left as they were.
  if (bootloaderMode) return ProtocolError;
  cancelRequested = false;
  {
    std::lock_guard<std::recursive_mutex> lock(dataLock);
    packets.clear();
  }
  TraceLog << "Resetting device." << std::endl;
  if (!SendReset()) return IoError;
  TraceLog << "Reading Data..." << std::endl;
  TraceLog << "READING SIZE: " << kSampleBytes << std::endl;
  TraceLog << "CFlashPacket: " << kPacketBytes << std::endl;

  for (int packetIndex = 0; packetIndex < kMaxFlashPackets; ++packetIndex) {
    // Each packet is requested by two commands with the same code: first the value 0, then the
    // packet's index.
    if (!SendCommand(0, kReadFlashPacket) || !SendCommand(static_cast<uint16_t>(packetIndex), kReadFlashPacket))
      return IoError;
    uint8_t bytes[kPacketBytes] = {};
    for (int word = 0; word < kWordsPerPacket; ++word) {
      uint16_t value = 0;
      uint8_t code = 0;
      // Replies other than a memory word are skipped until one arrives. A completion here means
      // the device ended the packet before its 32 words, which is a protocol error. A timeout ends
      // the whole download with TransferError.
      for (;;) {
        if (cancelRequested) return Cancelled;
        if (!ReceiveReply(value, &code, kReplyTimeoutMs)) {
          TraceLog << "Failed to read to packet." << std::endl;
          return TransferError;
        }
        if (code == kMemoryWordCode) break;
        TraceLog << "Invalid data." << std::endl;
        if (code == kCompletionCode) {
          TraceLog << "Premature end of data." << std::endl;
          return ProtocolError;
        }
      }
      bytes[2 * word] = static_cast<uint8_t>(value & 0xFF);
      bytes[2 * word + 1] = static_cast<uint8_t>(value >> 8);
      if (cancelRequested) return Cancelled;
      // Progress is reported on word 0, together with whether the first byte marks the start of a
      // set, and on words 5, 10 and so on up to 30: seven times per packet.
      if (word == 0) {
        TraceLog << "Begin Notify..." << std::endl;
        if (listener) listener->OnPacketProgress(packetIndex, true, bytes[0] == kSetStartType);
        TraceLog << "Done." << std::endl;
      } else if (word % 5 == 0) {
        TraceLog << "Notify..." << std::endl;
        if (listener) listener->OnPacketProgress(packetIndex, true, false);
        TraceLog << "Done." << std::endl;
      }
    }

    // The samples reach the live preview as soon as the packet is whole, before the completion
    // reply is checked.
    CFlashPacket packet = CFlashPacket::FromBytes(bytes);
    {
      std::lock_guard<std::recursive_mutex> lock(dataLock);
      for (uint32_t sample : packet.samples) livePreview.AddSample(sample);
    }
    if (cancelRequested) return Cancelled;
    uint16_t value = 0;
    uint8_t code = 0;
    if (!ReceiveReply(value, &code, kReplyTimeoutMs)) {
      TraceLog << "Could not read complete confirmation." << std::endl;
      return TransferError;
    }
    // After the 32 words the device must send a completion; any other code aborts the download.
    if (code != kCompletionCode) return ProtocolError;
    // Stopped only at the next packet's first word, so this packet is kept.
    if (cancelRequested) TraceLog << "Requesting CancelIO." << std::endl;
    // An erased packet ends the download without being stored, though its samples are already in
    // the preview. Reaching kMaxFlashPackets also ends the loop.
    if (packet.type == kErasedType) break;
    {
      std::lock_guard<std::recursive_mutex> lock(dataLock);
      packets.push_back(packet);
    }
    if (listener) listener->OnPacketProgress(packetIndex, false, false);
    TraceLog << "Done Reading Packet..." << std::endl;
  }

  TraceLog << "Done Reading Data..." << std::endl;
  std::lock_guard<std::recursive_mutex> lock(dataLock);
  // One empty comment for each data set that CountDataSets reports.
  comments.assign(static_cast<size_t>(CountDataSets()), std::string());
  return Ok;
}
