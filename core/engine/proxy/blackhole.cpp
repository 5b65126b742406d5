/*
 * Refuses all traffic: both dial() and open_packet() fail at once with an error that names the
 * destination, and nothing is ever opened.
 */
#include "core/engine/proxy/blackhole.h"

namespace kestrune::engine::proxy {
namespace {

class Blackhole final : public Outbound {
 public:
  explicit Blackhole(std::string tag) : tag_(std::move(tag)) {}

  const std::string& tag() const override { return tag_; }

  asio::awaitable<Result<StreamPtr>> dial(const Destination& to) override {
    co_return Error("blackhole: " + to.to_string() + " blocked");
  }

  asio::awaitable<Result<PacketConnPtr>> open_packet(const Destination& first) override {
    co_return Error("blackhole: " + first.to_string() + " blocked");
  }

 private:
  std::string tag_;
};

}  // namespace

// Only the tag is read from config, since an outbound that connects nowhere needs no settings,
// executor or dialer.
Result<OutboundPtr> make_blackhole(const OutboundConfig& config, const OutboundEnv& env) {
  return OutboundPtr(std::make_shared<Blackhole>(config.tag));
}

}  // namespace kestrune::engine::proxy
