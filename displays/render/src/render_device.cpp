/*
 * Gives each vertex buffer its own id and keeps its vertices on the CPU, with a version that rises
 * at each write.
 */
#include "vocamo/render_device.h"

#include <algorithm>
#include <atomic>

namespace vocamo::render {

namespace {
// Starts at 1, which leaves 0 free to mean no buffer.
std::atomic<uint64_t> nextBufferId{1};
}

VertexBuffer::VertexBuffer(const TDXVertex* vertices, size_t count, bool dynamic)
    : id_(nextBufferId++), dynamic_(dynamic), vertices_(vertices, vertices + count) {}

void VertexBuffer::Write(const TDXVertex* vertices, size_t count) {
  // Vertices beyond the original size are dropped; the buffer never grows.
  std::copy_n(vertices, std::min(count, vertices_.size()), vertices_.begin());
  ++version_;
}

}  // namespace vocamo::render
