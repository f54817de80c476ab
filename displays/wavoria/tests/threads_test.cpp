// Geometry rebuilt on the window thread while a frame loop on another thread draws from the same
// fields under the display lock: the replaced buffers are never seen half-made or freed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "recording_device.h"
#include "vocamo/wavoria_core.h"

namespace vocamo::wavoria {
namespace {

TEST(WavoriaThreads, RebuildsWhileAFrameLoopDraws) {
  auto log = std::make_shared<render::testing::DeviceLog>();
  render::testing::RecordingDevice device(log);
  TWavoriaCore display;
  display.SetDevice(&device);
  TWavoriaItem* item = display.Items.Add();
  TWavoriaGraphItem* series = item->GraphItems.Add();
  series->SetSamplesLength(5000);
  for (int i = 0; i < 5000; ++i) series->Values()[i] = float(i % 100) / 100;
  item->Markers.Add()->Position = 0.5;
  ASSERT_TRUE(display.InitSamplesGeometryLines(0, 0));

  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread frameLoop([&] {
    while (!stop) {
      std::lock_guard lock(display.CriticalSection);
      TWavoriaItem* drawn = display.Items.GetItem(display.FActiveIndex);
      if (!drawn) continue;
      size_t vertices = 0;
      for (const VertexBufferRef* field : {&drawn->VertexBufferSelection, &drawn->VertexBufferCursor,
                                           &drawn->VertexBufferMarkers, &drawn->VertexBufferGridHorizontal})
        if (*field) vertices += (*field)->Vertices().size();
      const TWavoriaGraphItem* s = drawn->GraphItems.GetItem(0);
      if (s->VertexBufferSamples) {
        EXPECT_EQ(s->VertexBufferSamples->Vertices().size(), s->VertexCountSamples);
      }
      EXPECT_EQ(vertices % 2, 0u);
      ++frames;
    }
  });
  for (int i = 0; i < 300 || frames < 20; ++i) {
    display.InitSelectionGeometry(0, float(i), float(i + 10));
    display.InitCursorGeometry(0, i);
    display.InitMarkersGeometry(0, i % 2 ? 0 : -1);
    display.InitCoordGeometry(0);
    display.MaximumVertexCount = 100 + i % 7;
    ASSERT_TRUE(display.InitSamplesGeometryLines(0, 0));
    if (i > 100000) break;
  }
  stop = true;
  frameLoop.join();
  EXPECT_GT(frames, 0);
}

}  // namespace
}  // namespace vocamo::wavoria
