// The event-notification client: hands short notifications to the
// notification service of another program, through the one-slot mailbox in
// the shared block that the service creates or, when the mailbox is missing,
// busy or too small, as a UDP broadcast. The record, the mailbox and the
// datagram are what the service speaks and stay byte for byte as they are.
// A record longer than 4088 bytes (the 4096-byte data area less the state
// and length words) always goes by broadcast, whatever the block's size.
//
// A sender never waits for another process: it attaches to the block without
// waiting for the block's lock, and a sender that is stopped while it holds
// that lock or the slot only sends the others' records by broadcast.
//
// Record (little-endian, no gaps): 0x101; the UTC time as a double (days
// since 1899-12-30); the message as a 32-bit length and its UTF-8 bytes;
// presence flags (bit 0 value 1, bit 1 value 2, bit 2 code, bit 3 value 3,
// bits 16-21 text 1-4, name, source); the present integers (value 1, value 2,
// code, value 3); the present texts (text 1-4, name, source), each a 32-bit
// length and its bytes as stored; a closing 0.
//
// Mailbox (the data area of the block): state word at 0 (0 free, 1 a record
// waiting for the service, 2 being written), the record's length at 4, the
// record at 8. A writer claims the slot only by changing 0 to 2, so it never
// takes a slot that someone else holds and never has to give one back; it
// publishes with a release store of 1. The service reads 1 with acquire,
// copies the record and stores 0.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/notify/Notifications.h"
#include "common/persist/AsStringObject.h"
#include "platform/registry/Registry.h"

namespace zelvix::common {

constexpr const char* kNotifyBlockName = "VZK-Event-Notification-Data";
constexpr int32_t kNotifyDataSize = 4096;  // the data area the service creates
constexpr int32_t kDefaultNotifyPort = 3452;
constexpr const char* kNotifyRegistryKey = "\\Software\\Mervanic\\Notification System";
// The destination of the broadcast, unless one is injected.
constexpr const char* kNotifyBroadcastAddress = "255.255.255.255";

constexpr uint32_t kNotifyRecordSignature = 0x101;
// Offsets in the mailbox and the values of its state word.
constexpr size_t kMailboxStateOffset = 0;
constexpr size_t kMailboxLengthOffset = 4;
constexpr size_t kMailboxRecordOffset = 8;
constexpr uint32_t kMailboxFree = 0;
constexpr uint32_t kMailboxWaiting = 1;
constexpr uint32_t kMailboxWriting = 2;

// Presence flags of a record.
constexpr uint32_t kNotifyHasValue1 = 1u << 0;
constexpr uint32_t kNotifyHasValue2 = 1u << 1;
constexpr uint32_t kNotifyHasCode = 1u << 2;
constexpr uint32_t kNotifyHasValue3 = 1u << 3;
constexpr uint32_t kNotifyHasText1 = 1u << 16;
constexpr uint32_t kNotifyHasText2 = 1u << 17;
constexpr uint32_t kNotifyHasText3 = 1u << 18;
constexpr uint32_t kNotifyHasText4 = 1u << 19;
constexpr uint32_t kNotifyHasName = 1u << 20;
constexpr uint32_t kNotifyHasSource = 1u << 21;

// Results of TNotifySystem::Send.
constexpr int kNotifySentToMailbox = 1;
constexpr int kNotifyBroadcast = 2;
constexpr int kNotifyNotSent = 3;

// Appends a 32-bit length and then the bytes of Text.
void WriteLenString(std::string& Stream, std::string_view Text);

class TNotify {
 public:
  // Time := the current UTC time.
  TNotify();
  std::string Serialize() const;

  std::string Source;
  std::string Name;
  std::string Text1, Text2, Text3, Text4;
  int32_t Value1 = 0, Value2 = 0, Value3 = 0;
  int32_t Code = 0;
  std::u16string Message;
  TDateTime Time = 0;
};

// One e-mail recipient of the service's settings.
class TEmailAddr : public TAsStringObject {
 public:
  std::string ClassName() const override { return "TEmailAddr"; }
  std::unique_ptr<TAsStringObject> Create() const override;
  // "ADDR=.. FLAGS=.."
  std::string GetAsString() const override;
  void SetAsString(std::string_view Text) override;

  std::string Addr;
  int32_t Flags = 0;
};

// The service's settings as the registry keeps them.
class TNotifyConfig : public TAsStringObject {
 public:
  std::string ClassName() const override { return "TNotifyConfig"; }
  std::unique_ptr<TAsStringObject> Create() const override;
  std::string GetAsString() const override;
  // Every scalar from Text, absent ones with their defaults; each list only
  // when Text has a value for it.
  void SetAsString(std::string_view Text) override;

  // The machine key, then the user key over it; defaults stay where neither
  // exists.
  void Load();
  // RegKeyToParams of the key reg is positioned on, then SetAsString.
  void LoadFromKey(platform::TRegistry& reg);

  std::vector<std::unique_ptr<TEmailAddr>> Emails;
  std::vector<std::unique_ptr<TBasicNotification>> Notifications;
  int32_t Flags = 0;
  int32_t Port = kDefaultNotifyPort;
  std::string System;
  std::string Uplink;
  std::string Id;
  std::string UplinkId;
  std::string EmailServer;
};

// Where a broadcast goes.
struct TNotifyDestination {
  in_addr_t address = 0;  // network byte order
  uint16_t port = 0;      // host byte order
};

class TNotifySystem {
 public:
  // Loads the settings from the registry.
  TNotifySystem();
  TNotifySystem(const TNotifySystem&) = delete;
  TNotifySystem& operator=(const TNotifySystem&) = delete;

  int Notify(std::u16string_view Name, std::u16string_view Message);
  int NotifyCode(int32_t Code, std::u16string_view Message);
  // kNotifySentToMailbox, kNotifyBroadcast or kNotifyNotSent; never raises.
  int Send(TNotify& Notify);
  // One datagram with SO_BROADCAST to Destination(); whether it was sent.
  bool Broadcast(std::string_view Bytes) const;

  // The configured port when it is one (1-65535), else the default, at the
  // broadcast address unless another one is injected.
  TNotifyDestination Destination() const;
  // Sends broadcasts to address (dotted IPv4) instead; false when it is not
  // one. Tests and the demo point it into the loopback range.
  bool SetBroadcastAddress(std::string_view address);

  TNotifyConfig& Config() { return *config_; }
  const std::string& Source() const { return source_; }

 private:
  // Whether the record went into the service's mailbox.
  bool PutInMailbox(std::string_view record) const;

  std::string source_;
  std::unique_ptr<TNotifyConfig> config_;
  std::atomic<in_addr_t> address_;
};

// The process's client, made on first use (once, whichever threads ask) and
// never freed, so that logging in late clean-up still reaches it. Log
// targets of the notification kinds deliver through it.
TNotifySystem& NeedNotifySystem();

}  // namespace zelvix::common
