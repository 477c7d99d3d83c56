// A network in memory between one host and one joiner of the same process,
// whose messages take a random time on their way (still reliable and in
// order, as ENet's channel is): what the rollback tests need to choose when
// each side's keys arrive. Everything else about online play is the real
// thing; the ENet transport has tests of its own over loopback and between
// namespaces.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "hosts/net/transport.h"

namespace vx {

class MemoryNetwork {
 public:
  // Each message takes minMs to maxMs of the wall clock, drawn from `seed`.
  MemoryNetwork(uint32_t seed, int minMs, int maxMs)
      : shared_(std::make_shared<Shared>(seed, minMs, maxMs)) {}

  Network network() const {
    Network n;
    auto shared = shared_;
    n.listen = [shared](const Endpoint&, int, std::string&) -> std::unique_ptr<Transport> {
      return std::make_unique<End>(shared, true);
    };
    n.connect = [shared](const Endpoint&, std::string&) -> std::unique_ptr<Transport> {
      {
        std::lock_guard lock(shared->mutex);
        const auto now = Clock::now();
        // Each side hears of the other: the host of peer 1, the joiner of 0.
        shared->Put(true, {NetEvent::Kind::kConnected, 1, "", false}, now);
        shared->Put(false, {NetEvent::Kind::kConnected, 0, "", false}, now);
      }
      shared->arrived.notify_all();
      return std::make_unique<End>(shared, false);
    };
    return n;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Shared {
    Shared(uint32_t seed, int minMs, int maxMs) : random(seed), lo(minMs), hi(maxMs) {}
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::pair<Clock::time_point, NetEvent>> toward[2];  // [1]: to the host
    Clock::time_point last[2];
    std::mt19937 random;
    int lo, hi;
    // In order: never before the message sent ahead of it.
    void Put(bool toHost, NetEvent e, Clock::time_point at) {
      at = std::max(at, last[toHost]);
      last[toHost] = at;
      toward[toHost].emplace_back(at, std::move(e));
    }
    Clock::time_point Due() {
      return Clock::now() +
             std::chrono::milliseconds(std::uniform_int_distribution<int>(lo, hi)(random));
    }
  };

  class End final : public Transport {
   public:
    End(std::shared_ptr<Shared> shared, bool host) : s_(std::move(shared)), host_(host) {}
    ~End() override { Close(0); }
    NetEvent Poll(int timeoutMs) override {
      std::unique_lock lock(s_->mutex);
      auto& in = s_->toward[host_];
      const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
      for (;;) {
        const auto now = Clock::now();
        if (!in.empty() && in.front().first <= now) {
          NetEvent e = std::move(in.front().second);
          in.pop_front();
          received_ += e.data.size();
          return e;
        }
        if (now >= deadline) return {};
        s_->arrived.wait_until(lock, in.empty() ? deadline : std::min(deadline, in.front().first));
      }
    }
    void Send(PeerId, std::string_view message) override {
      if (closed_) return;
      {
        std::lock_guard lock(s_->mutex);
        s_->Put(!host_,
                {NetEvent::Kind::kMessage, host_ ? 0u : 1u, std::string(message), false, false},
                s_->Due());
      }
      sent_ += message.size();
      s_->arrived.notify_all();
    }
    void Flush() override {}
    void Close(PeerId) override {
      if (closed_) return;
      closed_ = true;
      {
        std::lock_guard lock(s_->mutex);
        s_->Put(!host_, {NetEvent::Kind::kClosed, host_ ? 0u : 1u, "", false, false}, s_->Due());
      }
      s_->arrived.notify_all();
    }
    void Linger(int) override {}  // what is sent is on its way already
    size_t Backlog(PeerId) const override { return 0; }
    uint64_t BytesSent() const override { return sent_; }
    uint64_t BytesReceived() const override { return received_; }
    int Port() const override { return kDefaultPort; }

   private:
    std::shared_ptr<Shared> s_;
    bool host_;
    bool closed_ = false;
    uint64_t sent_ = 0, received_ = 0;
  };

  std::shared_ptr<Shared> shared_;
};

}  // namespace vx
