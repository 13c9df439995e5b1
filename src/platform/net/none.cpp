// none.cpp - the back end without a wire: nothing arrives, every frame sent
// is dropped and counted.

#include <atomic>

#include "platform/net/link.h"

namespace pc::net {
namespace {

class none_link final : public link {
public:
    bool start(rxsink &, std::string &) override { return true; }
    void send(const std::uint8_t *, std::size_t) override { drops_.fetch_add(1); }
    void stop() override {}
    std::uint64_t tx_drops() const override { return drops_.load(); }

private:
    std::atomic<std::uint64_t> drops_{0};
};

}  // namespace

std::unique_ptr<link> make_none() { return std::make_unique<none_link>(); }

}  // namespace pc::net
