#include <windows.h>

#include <asio/post.hpp>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/engine/tun/tun_device.h"
#include "core/engine/tun/wintun_api.h"

namespace kestrune::engine::tun {
namespace {

constexpr DWORD kRingCapacity = 0x800000;  // 8 MiB, a power of two as Wintun requires
constexpr DWORD kMaxPacket = 0xFFFF;

std::wstring widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

class WintunDevice final : public Device {
 public:
  WintunDevice(asio::any_io_executor executor, WintunApi api, WintunApi::Adapter adapter,
               WintunApi::Session session, std::string name)
      : executor_(std::move(executor)),
        api_(api),
        adapter_(adapter),
        session_(session),
        name_(std::move(name)),
        quit_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  ~WintunDevice() override { close(); }

  const std::string& name() const override { return name_; }

  void start(PacketHandler on_packet) override {
    shared_->handler = std::move(on_packet);
    reader_ = std::thread([this] { read_loop(); });
  }

  // Wintun has no offloads (the stack segments and checksums for it) and takes a packet only
  // whole in its ring: the pieces are copied straight into the packet's slot.
  void write_parts(std::span<const asio::const_buffer> parts, std::uint16_t, bool) override {
    std::size_t size = 0;
    for (const auto& part : parts) size += part.size();
    if (!session_ || size > kMaxPacket) return;
    BYTE* slot = api_.AllocateSendPacket(session_, static_cast<DWORD>(size));
    if (!slot) return;  // the ring is full: the packet is dropped
    for (const auto& part : parts) {
      std::memcpy(slot, part.data(), part.size());
      slot += part.size();
    }
    api_.SendPacket(session_, slot - size);
  }

  void close() override {
    if (!session_) return;
    shared_->stopping = true;
    SetEvent(quit_);
    if (reader_.joinable()) reader_.join();
    api_.EndSession(session_);
    session_ = nullptr;
    api_.CloseAdapter(adapter_);
    adapter_ = nullptr;
    CloseHandle(quit_);
    api_.unload();
  }

 private:
  // Wintun's reads block on an event, so one thread waits for packets and hands copies to the
  // executor.
  void read_loop() {
    HANDLE events[2] = {api_.GetReadWaitEvent(session_), quit_};
    while (!shared_->stopping) {
      DWORD size = 0;
      BYTE* packet = api_.ReceivePacket(session_, &size);
      if (packet) {
        auto copy = std::make_shared<std::vector<std::uint8_t>>(packet, packet + size);
        api_.ReleaseReceivePacket(session_, packet);
        asio::post(executor_, [shared = shared_, copy] {
          if (!shared->stopping && shared->handler) shared->handler(copy->data(), copy->size());
        });
        continue;
      }
      if (GetLastError() != ERROR_NO_MORE_ITEMS) return;  // the adapter is gone
      if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) return;
    }
  }

  asio::any_io_executor executor_;
  WintunApi api_;
  WintunApi::Adapter adapter_;
  WintunApi::Session session_;
  std::string name_;
  HANDLE quit_;
  // What packets posted to the executor still reach after the device is gone.
  struct Shared {
    std::atomic<bool> stopping{false};
    PacketHandler handler;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread reader_;
};

}  // namespace

Result<std::unique_ptr<Device>> open_device(asio::any_io_executor executor,
                                            const TunOptions& options) {
  if (options.descriptor >= 0) return Error("tun: no tunnel descriptor on Windows");
  auto api = WintunApi::load();
  if (!api.ok()) return api.error();
  std::wstring name = widen(options.name);
  WintunApi::Adapter adapter = api->CreateAdapter(name.c_str(), L"Kestrune", nullptr);
  if (!adapter) {
    DWORD e = GetLastError();
    api->unload();
    return Error("wintun: adapter " + options.name + " not created (error " + std::to_string(e) +
                 ")");
  }
  WintunApi::Session session = api->StartSession(adapter, kRingCapacity);
  if (!session) {
    DWORD e = GetLastError();
    api->CloseAdapter(adapter);
    api->unload();
    return Error("wintun: session on " + options.name + " not started (error " + std::to_string(e) +
                 ")");
  }
  return std::unique_ptr<Device>(
      std::make_unique<WintunDevice>(std::move(executor), *api, adapter, session, options.name));
}

}  // namespace kestrune::engine::tun

namespace kestrune::engine::tun {

// A Wintun adapter has one ring pair: one queue.
Result<std::vector<std::unique_ptr<Device>>> open_queues(
    const std::vector<asio::any_io_executor>& executors, const TunOptions& options) {
  if (executors.empty()) return Error("tun: no executor for the adapter");
  auto device = open_device(executors.front(), options);
  if (!device.ok()) return device.error();
  std::vector<std::unique_ptr<Device>> devices;
  devices.push_back(std::move(*device));
  return devices;
}

}  // namespace kestrune::engine::tun
