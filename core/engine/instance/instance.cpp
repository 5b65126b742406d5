#include "core/engine/instance/instance.h"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <future>
#include <iostream>
#include <map>

#include "core/common/quote.h"
#include "core/engine/dns/settings.h"
#include "core/engine/instance/relay.h"
#include "core/engine/netstack/flow_lane.h"
#include "core/engine/routing/rule_router.h"
#include "core/engine/sniff/stream_sniffer.h"
#include "core/engine/stats/counting_stream.h"
#include "core/engine/transport/log_note.h"
#include "core/engine/transport/system_dialer.h"

namespace kestrune::engine::instance {

using namespace asio::experimental::awaitable_operators;
using netstack::FlowEnds;

namespace {

// The protocols the configuration language has; those without a factory in this build are
// refused with a message that says so.
bool known_protocol(const std::string& p) {
  for (const char* known :
       {"vless", "vmess", "trojan", "shadowsocks", "freedom", "blackhole", "dns"}) {
    if (p == known) return true;
  }
  return false;
}

constexpr auto kSniffWait = std::chrono::milliseconds(300);
constexpr std::size_t kDatagramBuffer = 65536;

// The sniffers "destOverride" switches on.
Sniffer sniffer_for(const config::SniffingConfig& sniffing) {
  sniff::Protocols enabled = sniff::Protocols::from(sniffing.destOverride);
  return [enabled](Network n, const std::uint8_t* data,
                   std::size_t size) -> std::optional<SniffResult> {
    sniff::Outcome o = sniff::sniff_first(n, {data, size}, enabled);
    if (o.status != sniff::Status::found) return std::nullopt;
    return SniffResult{o.protocol, o.name};
  };
}

// The engine's information lines go to the embedding program's log, unless "loglevel" asks
// for errors only.
std::function<void(const std::string&)> log_for(const config::LogConfig& log,
                                                std::function<void(const std::string&)> sink) {
  if (log.loglevel == "none" || log.loglevel == "error") {
    return [](const std::string&) {};
  }
  if (sink) return sink;
  return [](const std::string& line) { std::cerr << "engine: " << line << '\n'; };
}

}  // namespace

// What the flows of every lane share: the outbounds with their counters, routing and sniffing.
// Fixed once the instance is made; the outbounds, the router and the sniffer are called from
// every lane at once.
struct Instance::Dispatch {
  struct Counted {
    OutboundPtr outbound;
    stats::Counter* up = nullptr;
    stats::Counter* down = nullptr;
  };

  std::string inboundTag;
  config::SniffingConfig sniffing;
  Sniffer sniffer;
  std::shared_ptr<Router> router;
  std::vector<Counted> outbounds;
  std::chrono::milliseconds idle;
  std::size_t mtu = 1500;

  const Counted* find(const std::string& tag) const {
    if (tag.empty()) return outbounds.empty() ? nullptr : &outbounds.front();
    for (const Counted& c : outbounds) {
      if (c.outbound->tag() == tag) return &c;
    }
    return nullptr;
  }

  // The outbound for a connection, and where it goes. A sniffed name either replaces the
  // address (the rules then see the name only, and address rules need it resolved) or, with
  // "routeOnly", is matched beside the address the connection still goes to.
  asio::awaitable<const Counted*> route(const FlowEnds& ends, const std::optional<SniffResult>& s,
                                        Destination& to) const {
    to = ends.to;
    RouteQuery query{inboundTag, ends.to, std::nullopt};
    bool wanted = false;
    if (s) {
      for (const auto& p : sniffing.destOverride) wanted = wanted || p == s->protocol;
    }
    if (wanted) {
      query.sniffedDomain = s->domain;
      if (!sniffing.routeOnly) {
        to.address = Address::of_domain(s->domain);
        query.to = to;
      }
    }
    std::string tag;
    if (router) tag = co_await router->select(query);
    co_return find(tag);
  }

  // The outbound for a connection of the engine's own: no inbound tag, no sniffed name.
  asio::awaitable<const Counted*> route_own(const Destination& to) const {
    std::string tag;
    if (router) {
      RouteQuery query{"", to, std::nullopt};
      tag = co_await router->select(query);
    }
    co_return find(tag);
  }

  std::optional<SniffResult> sniff(Network n, const std::uint8_t* data, std::size_t size) const {
    if (!sniffing.enabled || !sniffer || size == 0) return std::nullopt;
    return sniffer(n, data, size);
  }
};

namespace {

using Dispatch = Instance::Dispatch;

// The live flows of one lane, to close them at shutdown. Used on the lane's thread only.
struct Flows {
  asio::any_io_executor executor;
  std::map<std::uint64_t, std::function<void()>> live;
  std::uint64_t next_id = 0;
  bool closing = false;

  std::uint64_t track(std::function<void()> closer) {
    live[next_id] = std::move(closer);
    return next_id++;
  }
  void close_all() {
    closing = true;
    auto copy = std::move(live);
    live.clear();
    for (auto& [id, closer] : copy) closer();
  }
};

asio::awaitable<void> read_first(Stream& stream, std::shared_ptr<PendingRead> first) {
  first->data.resize(16384);
  asio::mutable_buffer space = asio::buffer(first->data);
  first->result = co_await stream.read(space);
  first->ready.set();
}

asio::awaitable<void> serve_tcp(std::shared_ptr<const Dispatch> d, Flows* lane, StreamPtr client,
                                FlowEnds ends) {
  StreamPtr server;
  std::uint64_t id = lane->track([&client, &server] {
    client->close();
    if (server) server->close();
  });
  std::optional<SniffResult> sniffed;
  std::shared_ptr<PendingRead> first;
  if (d->sniffing.enabled && d->sniffer) {
    // Server-first protocols send nothing first: wait a little, then go on without a name.
    first = std::make_shared<PendingRead>(lane->executor);
    asio::co_spawn(lane->executor, read_first(*client, first), asio::detached);
    bool got = co_await first->ready.wait_for(kSniffWait);
    if (got && first->result.ok())
      sniffed = d->sniff(Network::tcp, first->data.data(), *first->result);
  }
  Destination to;
  const Dispatch::Counted* out = co_await d->route(ends, sniffed, to);
  if (out && !lane->closing) {
    auto dialed = co_await out->outbound->dial(to);
    if (dialed.ok() && !lane->closing) {
      server = std::make_unique<stats::CountingStream>(std::move(*dialed), out->up, out->down);
      co_await relay(*client, *server, d->idle, std::move(first));
    }
  }
  if (first && !first->ready.is_set()) {
    client->close();
    co_await first->ready.wait();
  }
  client->close();
  if (server) server->close();
  lane->live.erase(id);
}

asio::awaitable<void> udp_uplink(const Dispatch& d, Flows& lane, PacketConn& client,
                                 PacketConn& server, Destination first_to, Destination sent_to) {
  // What the OS sends into the adapter fits its MTU.
  std::vector<std::uint8_t> buf(d.mtu);
  for (;;) {
    Destination os_to;
    auto n = co_await client.receive(asio::buffer(buf), os_to);
    if (!n.ok()) break;
    // The name found in the first datagram stands for the address the OS used.
    Destination to = os_to == first_to ? sent_to : os_to;
    asio::const_buffer datagram(buf.data(), *n);
    auto sent = co_await server.send(datagram, to);
    if (!sent.ok() && lane.closing) break;
  }
  client.close();
  server.close();
}

asio::awaitable<void> udp_downlink(PacketConn& client, PacketConn& server) {
  std::vector<std::uint8_t> buf(kDatagramBuffer);
  for (;;) {
    Destination from;
    auto n = co_await server.receive(asio::buffer(buf), from);
    if (!n.ok()) break;
    asio::const_buffer datagram(buf.data(), *n);
    auto sent = co_await client.send(datagram, from);
    if (!sent.ok()) break;
  }
  client.close();
  server.close();
}

asio::awaitable<void> serve_udp(std::shared_ptr<const Dispatch> d, Flows* lane,
                                PacketConnPtr client, FlowEnds ends) {
  PacketConnPtr server;
  std::uint64_t id = lane->track([&client, &server] {
    client->close();
    if (server) server->close();
  });
  std::vector<std::uint8_t> buf(kDatagramBuffer);
  Destination os_to;
  auto n = co_await client->receive(asio::buffer(buf), os_to);
  if (n.ok()) {
    auto sniffed = d->sniff(Network::udp, buf.data(), *n);
    Destination to;
    const Dispatch::Counted* out = co_await d->route(ends, sniffed, to);
    if (out && !lane->closing) {
      auto opened = co_await out->outbound->open_packet(to);
      if (opened.ok() && !lane->closing) {
        server =
            std::make_unique<stats::CountingPacketConn>(std::move(*opened), out->up, out->down);
        asio::const_buffer datagram(buf.data(), *n);
        (void)co_await server->send(datagram, to);
        buf = {};
        co_await (udp_uplink(*d, *lane, *client, *server, ends.to, to) &&
                  udp_downlink(*client, *server));
      }
    }
  }
  client->close();
  if (server) server->close();
  lane->live.erase(id);
}

// One processor each, within reason: a lane carries many flows, and beyond 16 the adapter's
// queues cost more than the cores bring.
std::size_t lane_count(int wanted) {
  if (wanted > 0) return static_cast<std::size_t>(wanted);
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 1, 16);
}

}  // namespace

// One queue of the adapter with the stack behind it and the thread both run on.
struct Instance::Lane {
  std::size_t index = 0;
  Flows flows;
  std::unique_ptr<tun::Device> device;
  std::unique_ptr<netstack::Stack> stack;
  std::thread thread;
  std::unique_ptr<Work> work;
  // Its handlers go first at close, the context itself after the stack and device (close()).
  std::unique_ptr<ClosableContext> io = std::make_unique<ClosableContext>(1);
};

Result<std::unique_ptr<Instance>> Instance::create(config::Config config, InstanceOptions options) {
  std::unique_ptr<Instance> inst(new Instance());
  inst->io_ = std::make_unique<ClosableContext>(options.threads);
  // One DNS per instance: it answers the "dns" outbounds, and unless the caller brings its own,
  // it is the resolver of the dialers and the routing.
  auto dns_settings =
      dns::Settings::make(config.dns.servers, config.dns.hosts, config.dns.queryStrategy);
  if (!dns_settings.ok()) return dns_settings.error();
  inst->dns_ = std::make_shared<dns::Dns>(std::move(*dns_settings));
  if (!options.resolver) options.resolver = inst->dns_;
  if (!options.router) {
    auto router =
        routing::RuleRouter::create(config.routing, {options.assetDirectory, options.resolver});
    if (!router.ok()) return router.error();
    options.router = std::shared_ptr<routing::RuleRouter>(std::move(*router));
  }
  if (!options.sniffer && config.inbound.sniffing.enabled) {
    options.sniffer = sniffer_for(config.inbound.sniffing);
  }
  OutboundRegistry own_outbounds;
  if (!options.outbounds) {
    own_outbounds = instance_outbounds(inst->dns_);
    options.outbounds = &own_outbounds;
  }
  transport::set_log_sink(log_for(config.log, options.log));
  if (config.stats) inst->stats_ = std::make_unique<stats::Manager>();
  bool count_up = inst->stats_ && config.policy && config.policy->statsOutboundUplink;
  bool count_down = inst->stats_ && config.policy && config.policy->statsOutboundDownlink;

  auto d = std::make_shared<Dispatch>();
  d->inboundTag = config.inbound.tag;
  d->sniffing = config.inbound.sniffing;
  d->sniffer = options.sniffer;
  d->router = options.router;
  d->idle = options.connectionIdle;
  d->mtu = static_cast<std::size_t>(config.inbound.mtu);

  OutboundEnv env;
  env.executor = inst->io_->get_executor();
  env.caFile = options.caFile;
  auto resolver = options.resolver;
  env.dialer = [executor = env.executor, resolver](const SockOpt& sockopt) {
    return transport::make_system_dialer(executor, {sockopt, resolver});
  };
  for (const OutboundConfig& oc : config.outbounds) {
    const OutboundFactory* factory = options.outbounds->find(oc.protocol);
    if (!factory) {
      std::string what = known_protocol(oc.protocol) ? " isn't available in this build"
                                                     : " isn't a known protocol";
      return Error("config: outbound " + quote(oc.tag) + ": protocol " + quote(oc.protocol) + what);
    }
    auto built = (*factory)(oc, env);
    if (!built.ok()) return built.error();
    Dispatch::Counted c;
    c.outbound = std::move(*built);
    if (count_up) c.up = inst->stats_->register_counter(stats::outbound_uplink(oc.tag));
    if (count_down) c.down = inst->stats_->register_counter(stats::outbound_downlink(oc.tag));
    d->outbounds.push_back(std::move(c));
  }
  inst->dispatch_ = std::move(d);
  // The DNS asks its servers through the routing; the instance outlives its DNS's use.
  Instance* self = inst.get();
  inst->dns_->set_dialer(
      dns::Dialer{[self](const Destination& to) { return self->dial_routed(to); },
                  [self](const Destination& to) { return self->open_routed_packet(to); }});
  options.outbounds = nullptr;  // the factories were for create only
  inst->adapter_ = config.inbound.name;
  inst->config_ = std::move(config);
  inst->options_ = std::move(options);
  // The I/O threads run from the start, so dial() works before the adapter is open.
  inst->work_ = std::make_unique<Work>(inst->io_->get_executor());
  int count = inst->options_.threads > 0 ? inst->options_.threads : 1;
  for (int i = 0; i < count; ++i) {
    inst->threads_.emplace_back([io = inst->io_.get()] { io->run(); });
  }
  inst->running_ = true;
  return inst;
}

Instance::~Instance() { (void)close(); }

const std::string& Instance::adapter() const { return adapter_; }

namespace {

using LanePtrs = std::shared_ptr<const std::vector<Instance::Lane*>>;

// Hands a packet read on `here`'s queue to the stack that owns its flow. A TCP connection belongs
// to the lane its SYN arrived on: the kernel puts a flow on the queue its replies were last
// written to, the owner's, or while there are none (or none of late) on a queue picked by a hash
// of the flow, where its SYN went too. So the owner's queue has every segment but for oddities;
// a segment the lane does not know goes round the other lanes, and the last answers it.
// (Picking the owner by a hash of our own would cost most connections a passing of the SYN.)
// A UDP session belongs to the lane flow_lane() names, whose replies then draw it to its queue.
// `hops`: how many lanes a TCP segment has been to already.
void take_packet(const LanePtrs& all, Instance::Lane* here, bool trusted, const std::uint8_t* p,
                 std::size_t n, std::size_t hops) {
  Instance::Lane* to = here;
  if (all->size() > 1) {
    switch (netstack::tcp_role(p, n)) {
      case netstack::TcpRole::not_tcp:
        to = (*all)[netstack::flow_lane(p, n, all->size())];
        break;
      case netstack::TcpRole::opens:
        break;
      case netstack::TcpRole::other:
        if (hops + 1 < all->size() && !here->stack->has_tcp_flow(p, n)) {
          to = (*all)[(here->index + 1) % all->size()];
          ++hops;
        }
        break;
    }
  }
  if (to == here) {
    trusted ? here->stack->input_trusted(p, n) : here->stack->input(p, n);
    return;
  }
  asio::post(to->io->get_executor(),
             [all, to, trusted, hops, packet = std::vector<std::uint8_t>(p, p + n)] {
               take_packet(all, to, trusted, packet.data(), packet.size(), hops);
             });
}

}  // namespace

Result<void> Instance::start() {
  if (closed_) return Error("engine: the instance is closed");
  if (started_) return ok();
  std::vector<std::unique_ptr<Lane>> lanes;
  std::vector<asio::any_io_executor> executors;
  for (std::size_t i = 0, n = lane_count(options_.lanes); i < n; ++i) {
    auto lane = std::make_unique<Lane>();
    lane->index = i;
    lane->flows.executor = lane->io->get_executor();
    executors.push_back(lane->io->get_executor());
    lanes.push_back(std::move(lane));
  }
  auto devices = tun::open_queues(
      executors, {config_.inbound.name, config_.inbound.mtu, options_.tunDescriptor});
  if (!devices.ok()) return devices.error();
  lanes.resize(devices->size());
  for (std::size_t i = 0; i < lanes.size(); ++i) lanes[i]->device = std::move((*devices)[i]);
  adapter_ = lanes.front()->device->name();

  netstack::StackOptions stack_options = options_.stack;
  stack_options.mtu = static_cast<std::size_t>(config_.inbound.mtu);
  std::weak_ptr<const Dispatch> weak = dispatch_;
  for (auto& lane : lanes) {
    Flows* flows = &lane->flows;
    netstack::Stack::Handler handler;
    handler.on_tcp = [weak, flows](StreamPtr s, netstack::FlowEnds ends) {
      auto d = weak.lock();
      if (!d || flows->closing) return;
      asio::co_spawn(flows->executor, serve_tcp(d, flows, std::move(s), ends), asio::detached);
    };
    handler.on_udp = [weak, flows](PacketConnPtr c, netstack::FlowEnds ends) {
      auto d = weak.lock();
      if (!d || flows->closing) return;
      asio::co_spawn(flows->executor, serve_udp(d, flows, std::move(c), ends), asio::detached);
    };
    tun::Device* dev = lane->device.get();
    stack_options.device_offload = dev->offloads();
    lane->stack = netstack::Stack::create(
        lane->io->get_executor(),
        [dev](netstack::Stack::PacketParts parts, const netstack::PacketOffload& o) {
          dev->write_parts(parts, o.segment_size, o.checksum_partial);
        },
        std::move(handler), stack_options);
  }
  auto all = std::make_shared<std::vector<Lane*>>();
  for (auto& lane : lanes) all->push_back(lane.get());
  for (Lane* lane : *all) {
    lane->device->start_with_trusted(
        [all, lane](const std::uint8_t* p, std::size_t n) {
          take_packet(all, lane, false, p, n, 0);
        },
        [all, lane](const std::uint8_t* p, std::size_t n) {
          take_packet(all, lane, true, p, n, 0);
        });
  }
  for (Lane* lane : *all) {
    lane->work = std::make_unique<Work>(lane->io->get_executor());
    lane->thread =
        std::thread([io = lane->io.get(), polling = options_.lanePolling] { run_lane(*io, polling); });
  }
  lanes_ = std::move(lanes);
  started_ = true;
  return ok();
}

namespace {

// Runs fn(lane) on each lane's own thread and waits for all of them.
template <typename Fn>
void on_every_lane(const std::vector<std::unique_ptr<Instance::Lane>>& lanes, Fn fn) {
  std::vector<std::promise<void>> done(lanes.size());
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    asio::post(lanes[i]->io->get_executor(), [&, i] {
      fn(*lanes[i]);
      done[i].set_value();
    });
  }
  for (auto& d : done) d.get_future().wait();
}

}  // namespace

Result<void> Instance::close() {
  if (closed_) return ok();
  closed_ = true;
  // First no lane reads another packet (nor passes one to another lane), then the flows and
  // stacks close on their own threads.
  on_every_lane(lanes_, [](Lane& lane) { lane.device->close(); });
  on_every_lane(lanes_, [](Lane& lane) {
    lane.flows.close_all();
    lane.stack->close();
  });
  for (auto& lane : lanes_) {
    lane->work.reset();
    lane->io->stop();
    lane->thread.join();
  }
  if (running_) {
    work_.reset();
    io_->stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  running_ = false;
  transport::set_log_sink({});
  // Suspended coroutines go first, before the stacks and devices they point to; the instance's
  // own first of all (a lane's coroutine may wait on work running there). Then the stacks,
  // devices and outbounds, whose timers and sockets still deregister from their contexts'
  // services; the contexts last.
  io_->destroy_handlers();
  for (auto& lane : lanes_) lane->io->destroy_handlers();
  for (auto& lane : lanes_) {
    lane->stack.reset();
    lane->device.reset();
  }
  dispatch_.reset();
  for (auto& lane : lanes_) lane->io.reset();
  lanes_.clear();
  io_.reset();
  return ok();
}

// Dials through an outbound and counts what passes; the counters outlive the instance's flows.
static asio::awaitable<Result<StreamPtr>> dial_counted(Dispatch::Counted out, Destination to) {
  auto dialed = co_await out.outbound->dial(to);
  if (!dialed.ok()) co_return dialed.error();
  co_return StreamPtr(
      std::make_unique<stats::CountingStream>(std::move(*dialed), out.up, out.down));
}

// Opens a datagram session through an outbound and counts what passes, as dial_counted does.
static asio::awaitable<Result<PacketConnPtr>> open_counted(Dispatch::Counted out, Destination to) {
  auto opened = co_await out.outbound->open_packet(to);
  if (!opened.ok()) co_return opened.error();
  co_return PacketConnPtr(
      std::make_unique<stats::CountingPacketConn>(std::move(*opened), out.up, out.down));
}

// The outbound the rules pick for a connection of the engine's own.
static asio::awaitable<Result<Dispatch::Counted>> route_own(std::shared_ptr<Dispatch> d,
                                                            const Destination& to) {
  if (!d) co_return Error("engine: the instance is closed");
  const Dispatch::Counted* out = co_await d->route_own(to);
  if (!out) co_return Error("engine: no outbound for " + to.to_string());
  co_return *out;
}

asio::awaitable<Result<StreamPtr>> Instance::dial(std::string tag, Destination to) {
  const Dispatch::Counted* out = dispatch_ ? dispatch_->find(tag) : nullptr;
  if (!out || tag.empty()) co_return Error("engine: no outbound tagged " + quote(tag));
  Dispatch::Counted chosen = *out;
  auto dialed = co_await dial_counted(std::move(chosen), std::move(to));
  co_return dialed;
}

asio::awaitable<Result<StreamPtr>> Instance::dial_routed(Destination to) {
  auto out = co_await route_own(dispatch_, to);
  if (!out.ok()) co_return out.error();
  auto dialed = co_await dial_counted(std::move(*out), std::move(to));
  co_return dialed;
}

asio::awaitable<Result<PacketConnPtr>> Instance::open_routed_packet(Destination to) {
  auto out = co_await route_own(dispatch_, to);
  if (!out.ok()) co_return out.error();
  auto opened = co_await open_counted(std::move(*out), std::move(to));
  co_return opened;
}

}  // namespace kestrune::engine::instance
