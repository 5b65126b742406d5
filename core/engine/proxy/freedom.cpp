/*
 * Provides an outbound without a proxy protocol: dial and open_packet hand over to one system
 * dialer, which the factory makes from the outbound's sockopt and the Freedom object then owns.
 */
#include "core/engine/proxy/freedom.h"

namespace kestrune::engine::proxy {
namespace {

class Freedom final : public Outbound {
 public:
  Freedom(std::string tag, std::unique_ptr<SystemDialer> dialer)
      : tag_(std::move(tag)), dialer_(std::move(dialer)) {}

  const std::string& tag() const override { return tag_; }

  asio::awaitable<Result<StreamPtr>> dial(const Destination& to) override {
    if (to.network != Network::tcp) co_return Error("freedom: a stream needs tcp");
    co_return co_await dialer_->connect(to.address, to.port);
  }

  asio::awaitable<Result<PacketConnPtr>> open_packet(const Destination& first) override {
    co_return co_await dialer_->open_udp();
  }

 private:
  std::string tag_;
  std::unique_ptr<SystemDialer> dialer_;
};

}  // namespace

Result<OutboundPtr> make_freedom(const OutboundConfig& config, const OutboundEnv& env) {
  // An empty std::function would throw when called, so a missing dialer is turned into a config
  // error first.
  if (!env.dialer) return Error("config: outbound " + config.tag + ": no dialer");
  return OutboundPtr(std::make_shared<Freedom>(config.tag, env.dialer(config.sockopt)));
}

}  // namespace kestrune::engine::proxy
