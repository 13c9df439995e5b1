// tcpmib.h - the TCP counters the agent reports, kept by the TCP module.
#pragma once

#include <cstdint>

namespace vemo {

extern std::uint32_t tcpActiveOpens, tcpPassiveOpens, tcpAttemptFails, tcpEstabResets,
    tcpCurrEstab, tcpInSegs, tcpOutSegs, tcpRetransSegs;

}  // namespace vemo
