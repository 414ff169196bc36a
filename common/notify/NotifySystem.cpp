#include "common/notify/NotifySystem.h"

#include <arpa/inet.h>

#include <cstring>
#include <exception>

#include "common/log/Debug.h"
#include "common/params/Params.h"
#include "common/shm/FileMapping.h"
#include "platform/net/Socket.h"
#include "platform/text/Ansi.h"
#include "platform/time/Clock.h"

namespace zelvix::common {

namespace {

constexpr int32_t kLowestPort = 1;
constexpr int32_t kHighestPort = 65535;

void WriteUInt32(std::string& stream, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    stream += static_cast<char>((value >> shift) & 0xFFu);
}

void WriteDouble(std::string& stream, double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  WriteUInt32(stream, uint32_t(bits));
  WriteUInt32(stream, uint32_t(bits >> 32));
}

in_addr_t DefaultAddress() {
  return inet_addr(kNotifyBroadcastAddress);
}

// Log targets of the notification kinds deliver their lines here. Installed
// when this unit is part of the program; the client itself is made only by
// the first such line.
void DeliverLogLine(const TDebugInfo& info, const std::string& text) {
  const std::u16string message = platform::AnsiToWide(text);
  if (info.Kind() == kDebugKindNotifyCode) {
    NeedNotifySystem().NotifyCode(info.NotificationCode(), message);
  } else {
    NeedNotifySystem().Notify(platform::AnsiToWide(info.NotificationName()), message);
  }
}

const bool kLogHookInstalled = [] {
  SetDebugNotifyHook(DeliverLogLine);
  return true;
}();

}  // namespace

void WriteLenString(std::string& Stream, std::string_view Text) {
  WriteUInt32(Stream, uint32_t(Text.size()));
  Stream.append(Text);
}

TNotify::TNotify() : Time(platform::NowUtc()) {}

std::string TNotify::Serialize() const {
  std::string record;
  WriteUInt32(record, kNotifyRecordSignature);
  WriteDouble(record, Time);
  WriteLenString(record, platform::WideToUtf8(Message));
  const struct {
    int32_t value;
    uint32_t flag;
  } integers[] = {{Value1, kNotifyHasValue1},
                  {Value2, kNotifyHasValue2},
                  {Code, kNotifyHasCode},
                  {Value3, kNotifyHasValue3}};
  const struct {
    const std::string& text;
    uint32_t flag;
  } texts[] = {{Text1, kNotifyHasText1}, {Text2, kNotifyHasText2}, {Text3, kNotifyHasText3},
               {Text4, kNotifyHasText4}, {Name, kNotifyHasName},   {Source, kNotifyHasSource}};
  uint32_t flags = 0;
  for (const auto& item : integers)
    if (item.value != 0) flags |= item.flag;
  for (const auto& item : texts)
    if (!item.text.empty()) flags |= item.flag;
  WriteUInt32(record, flags);
  for (const auto& item : integers)
    if (item.value != 0) WriteUInt32(record, uint32_t(item.value));
  for (const auto& item : texts)
    if (!item.text.empty()) WriteLenString(record, item.text);
  WriteUInt32(record, 0);
  return record;
}

std::unique_ptr<TAsStringObject> TEmailAddr::Create() const {
  return std::make_unique<TEmailAddr>();
}

std::string TEmailAddr::GetAsString() const {
  return "ADDR=" + QuoteParam(Addr) + " FLAGS=" + std::to_string(Flags);
}

void TEmailAddr::SetAsString(std::string_view Text) {
  Flags = GetParamInt(Text, "FLAGS", 0);
  Addr = GetParam(Text, "ADDR");
}

std::unique_ptr<TAsStringObject> TNotifyConfig::Create() const {
  return std::make_unique<TNotifyConfig>();
}

std::string TNotifyConfig::GetAsString() const {
  return "FLAGS=" + std::to_string(Flags) + " PORT=" + std::to_string(Port) +
         " SYSTEM=" + QuoteParam(System) + " UPLINK=" + QuoteParam(Uplink) +
         " ID=" + QuoteParam(Id) + " UPLINKID=" + QuoteParam(UplinkId) +
         " EMAILSERVER=" + QuoteParam(EmailServer) + " EMAIL=(" + ObjectListToParams(&Emails) +
         ") NOTIFICATIONS=(" + ObjectListToParams(&Notifications) + ")";
}

void TNotifyConfig::SetAsString(std::string_view Text) {
  Flags = GetParamInt(Text, "FLAGS", 0);
  Port = GetParamInt(Text, "PORT", kDefaultNotifyPort);
  System = GetParam(Text, "SYSTEM");
  Uplink = GetParam(Text, "UPLINK");
  Id = GetParam(Text, "ID");
  UplinkId = GetParam(Text, "UPLINKID");
  EmailServer = GetParam(Text, "EMAILSERVER");
  // Each list is read in full before it replaces the one held, so a text
  // that cannot be read leaves the list as it was.
  const std::string emails = GetParam(Text, "EMAIL");
  if (!emails.empty()) {
    std::vector<std::unique_ptr<TEmailAddr>> read;
    ParamsToObjectList(read, emails);
    Emails = std::move(read);
  }
  const std::string rules = GetParam(Text, "NOTIFICATIONS");
  if (!rules.empty()) {
    NotificationClasses();  // the rule classes must be known by name first
    std::vector<std::unique_ptr<TBasicNotification>> read;
    ParamsToObjectListByClass(read, rules);
    Notifications = std::move(read);
  }
}

void TNotifyConfig::Load() {
  Port = kDefaultNotifyPort;
  for (const platform::RegRoot root :
       {platform::RegRoot::LocalMachine, platform::RegRoot::CurrentUser}) {
    try {
      platform::TRegistry reg(root);
      if (reg.OpenKeyReadOnly(kNotifyRegistryKey)) LoadFromKey(reg);
    } catch (const std::exception&) {
      // An unreadable store leaves the settings as they were.
    }
  }
}

void TNotifyConfig::LoadFromKey(platform::TRegistry& reg) {
  SetAsString(RegKeyToParams(reg));
}

TNotifySystem::TNotifySystem()
    : config_(std::make_unique<TNotifyConfig>()), address_(DefaultAddress()) {
  config_->Load();
}

int TNotifySystem::Notify(std::u16string_view Name, std::u16string_view Message) {
  TNotify notify;
  notify.Source = source_;
  notify.Name = platform::WideToAnsi(Name);
  notify.Message = Message;
  return Send(notify);
}

int TNotifySystem::NotifyCode(int32_t Code, std::u16string_view Message) {
  TNotify notify;
  notify.Source = source_;
  notify.Code = Code;
  notify.Message = Message;
  return Send(notify);
}

int TNotifySystem::Send(TNotify& Notify) {
  try {
    Notify.Source = source_;
    const std::string record = Notify.Serialize();
    if (PutInMailbox(record)) return kNotifySentToMailbox;
    return Broadcast(record) ? kNotifyBroadcast : kNotifyNotSent;
  } catch (const std::exception&) {
    return kNotifyNotSent;
  }
}

bool TNotifySystem::PutInMailbox(std::string_view record) const {
  // The service reads at most a 4096-byte data area, whatever size its block
  // was made with: a longer record always goes by broadcast.
  if (record.empty() || record.size() > size_t(kNotifyDataSize) - kMailboxRecordOffset)
    return false;
  try {
    // Never waits for another sender: one that is stopped or traced while
    // it attaches or detaches makes this record go by broadcast instead.
    const std::unique_ptr<TFileMapping> mapping = TFileMapping::TryOpen(kNotifyBlockName);
    if (!mapping) return false;
    const std::span<uint8_t> mailbox = mapping->DataArea();
    // A smaller block than the service's usual one holds less.
    if (mailbox.size() < kMailboxRecordOffset ||
        record.size() > mailbox.size() - kMailboxRecordOffset)
      return false;
    std::atomic_ref<uint32_t> state = platform::WordAt<uint32_t>(mailbox, kMailboxStateOffset);
    uint32_t expected = kMailboxFree;
    if (!state.compare_exchange_strong(expected, kMailboxWriting, std::memory_order_acquire,
                                       std::memory_order_relaxed))
      return false;  // a record waits or another writer holds it: leave it so
    platform::WordAt<uint32_t>(mailbox, kMailboxLengthOffset)
        .store(uint32_t(record.size()), std::memory_order_relaxed);
    std::memcpy(mailbox.data() + kMailboxRecordOffset, record.data(), record.size());
    state.store(kMailboxWaiting, std::memory_order_release);
    return true;
  } catch (const std::exception&) {
    return false;  // the service's block is unusable
  }
}

TNotifyDestination TNotifySystem::Destination() const {
  const int32_t port = config_->Port;
  return {address_.load(),
          uint16_t(port >= kLowestPort && port <= kHighestPort ? port : kDefaultNotifyPort)};
}

bool TNotifySystem::SetBroadcastAddress(std::string_view address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, std::string(address).c_str(), &parsed) != 1) return false;
  address_.store(parsed.s_addr);
  return true;
}

bool TNotifySystem::Broadcast(std::string_view Bytes) const {
  const TNotifyDestination destination = Destination();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(destination.port);
  to.sin_addr.s_addr = destination.address;
  return platform::SendDatagram(to, Bytes.data(), Bytes.size());
}

TNotifySystem& NeedNotifySystem() {
  // Never freed: log lines of late clean-up may still be sent.
  static TNotifySystem* const system = new TNotifySystem();
  return *system;
}

}  // namespace zelvix::common
