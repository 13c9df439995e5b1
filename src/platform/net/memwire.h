// memwire.h - the in-memory wire of the tests and benchmarks.
//
// install() puts a fresh in-memory back end behind the packet driver.
// Frames injected arrive as if from the wire (through the driver's ring and
// its receive interrupt, served when the kernel thread's mask opens); frames
// the system sends are kept in order for the test to take, or handed to a
// peer routine that may answer by injecting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace pc::memwire {

using frame = std::vector<std::uint8_t>;

void install();
// A frame as received.  Any thread.
void inject(const std::uint8_t *data, std::size_t len);
inline void inject(const frame &f) { inject(f.data(), f.size()); }
// The oldest frame sent and not yet taken; false when none.
bool take(frame &out);
std::size_t sent();      // frames sent and not taken
void clear();            // forget the frames sent
// Called on the kernel thread for each frame sent instead of keeping it;
// an empty function keeps frames again.
void set_peer(std::function<void(const std::uint8_t *, std::size_t)> peer);

}  // namespace pc::memwire
