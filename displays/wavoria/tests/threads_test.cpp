// Geometry rebuilt on the window thread while a frame loop on another thread draws from the same
// fields under the display lock: the replaced buffers are never seen half-made or freed. Render
// threads started and stopped again and again while the window thread edits the model, resizes
// and clears the items.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "recording_device.h"
#include "vocamo/wavoria_core.h"

namespace vocamo::wavoria {
namespace {

// No render thread runs here: the loop below reads vertex counts through the display's own fields,
// so a buffer replaced outside the lock can show up as a count that disagrees with it.
TEST(WavoriaThreads, RebuildsWhileAFrameLoopDraws) {
  auto log = std::make_shared<render::testing::DeviceLog>();
  // Declared before the display, which is given its address, so that it is destroyed after the
  // display.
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
      // Taken anew on each pass and released at its end, also by the continue below, so the
      // rebuilding thread gets its turn.
      std::lock_guard lock(display.CriticalSection);
      TWavoriaItem* drawn = display.Items.GetItem(display.FActiveIndex);
      if (!drawn) continue;
      size_t vertices = 0;
      for (const VertexBufferRef* field : {&drawn->VertexBufferSelection, &drawn->VertexBufferCursor,
                                           &drawn->VertexBufferMarkers, &drawn->VertexBufferGridHorizontal})
        if (*field) vertices += (*field)->Vertices().size();
      const TWavoriaGraphItem* s = drawn->GraphItems.GetItem(0);
      if (s->VertexBufferSamples) {
        // Buffer and count are separate fields, so a reader holding the lock sees them agree only
        // if both were replaced under one hold of it.
        EXPECT_EQ(s->VertexBufferSamples->Vertices().size(), s->VertexCountSamples);
      }
      // Lines of two vertices each keep this sum even; a null buffer adds nothing.
      EXPECT_EQ(vertices % 2, 0u);
      ++frames;
    }
  });
  // At least 300 rebuilds, and more until 20 frames have been counted, since the thread may start
  // late; the break below caps that wait.
  for (int i = 0; i < 300 || frames < 20; ++i) {
    display.InitSelectionGeometry(0, float(i), float(i + 10));
    display.InitCursorGeometry(0, i);
    display.InitMarkersGeometry(0, i % 2 ? 0 : -1);
    display.InitCoordGeometry(0);
    // The limit cycles through 100 to 106, so consecutive rebuilds of the samples work under
    // different limits.
    display.MaximumVertexCount = 100 + i % 7;
    ASSERT_TRUE(display.InitSamplesGeometryLines(0, 0));
    if (i > 100000) break;
  }
  // Must come before join, which would otherwise wait forever.
  stop = true;
  frameLoop.join();
  EXPECT_GT(frames, 0);
}

// A two-row item of 3000 points each with a marker, made under the lock as a host must while
// rendering.
void Fill(TWavoriaCore& display) {
  std::lock_guard lock(display.CriticalSection);
  TWavoriaItem* item = display.Items.Add();
  item->DisplayType = wvtMulti;
  item->MultiCount = 2;
  for (int g = 0; g < 2; ++g) {
    TWavoriaGraphItem* series = item->GraphItems.Add();
    series->Group = g;
    series->SetSamplesLength(3000);
    float* v = series->Values();
    // Values run from -1 to 0.99 and differ by row: at i = 50 row 0 gives 150 / 100 - 1 = 0.5,
    // while row 1 wraps from 200 to 0 and gives -1.
    for (int i = 0; i < 3000; ++i) v[i] = float((i * (g + 3)) % 200) / 100 - 1;
  }
  item->SetLength(12000);
  item->Markers.Add()->Position = 6000;
}

TEST(WavoriaThreads, RenderThreadsComeAndGoWhileTheWindowThreadEdits) {
  auto log = std::make_shared<render::testing::DeviceLog>();
  TWavoriaCore display;
  // Each device made here shares the one log, so its counts run on across device changes.
  display.DeviceFactory = [log] { return std::make_unique<render::testing::RecordingDevice>(log); };
  display.FPanelWidth = 820;
  display.FPanelHeight = 300;
  display.SleepBetweenFrames = 0;
  display.ShowCursor = true;
  display.SampleScroll = true;
  display.OnNeedPlayStatus = [](TWavoriaItem*) { return wvpsPlaying; };
  display.OnNeedPlaybackPosition = [](TWavoriaItem* item) { return item->Length() / 3; };
  display.MaximumVertexCount = 1000;
  Fill(display);
  ASSERT_TRUE(display.Initialize(0));
  auto presents = [&] {
    std::lock_guard lock(log->mutex);
    return log->presents;
  };
  for (int round = 0; round < 30; ++round) {
    display.StartRendering();
    const int before = presents();
    // Twelve edits reach all seven cases, and adding the round shifts which comes first. The round
    // goes on until a present follows the count taken above, so the edits overlap with real
    // drawing.
    for (int i = 0; i < 12 || presents() == before; ++i) {
      switch ((round + i) % 7) {
        case 0: {
          std::lock_guard lock(display.CriticalSection);
          if (TWavoriaItem* item = display.ItemAt(0)) {
            item->SelectionStart = i * 10;
            item->SelectionEnd = i * 10 + 500;
            item->SampleAmplitude = 1 + i % 3;
          }
          break;
        }
        case 1:
          display.FPanelWidth = 400 + 40 * i;
          display.ReInitialize();
          break;
        // No lock spans Clear and Fill, so a frame can fall between them and meet an empty list.
        case 2:
          display.Items.Clear();
          Fill(display);
          display.InitializeGeometries(0);
          break;
        case 3:
          display.SetActiveIndex(i % 2 ? 0 : -1);
          display.ShowSelection = i % 2 == 0;
          display.SamplesVertexBufferUsageType = i % 3 ? wvsvbutDynamicAlways : wvsvbutStatic;
          break;
        case 4: {
          std::lock_guard lock(display.CriticalSection);
          if (TWavoriaItem* item = display.ItemAt(0)) {
            item->SetZoom(1 + i % 5);
            item->SetPosition(i * 100);
          }
          break;
        }
        case 5:
          display.Clear();
          display.D3DFree();
          display.InitD3D(0);
          break;
        case 6: {
          std::lock_guard lock(display.CriticalSection);
          if (TWavoriaItem* item = display.ItemAt(0)) {
            // Alternates between one marker and two: Fill leaves one, the next visit adds a
            // second, the one after deletes the first.
            if (item->Markers.Count() > 1)
              item->Markers.Delete(0);
            else
              item->Markers.Add()->Position = i * 50;
          }
          // Undoes the -1 that case 3 may have left as the active index.
          display.SetActiveIndex(0);
          break;
        }
      }
      if (i > 100000) break;
    }
    display.StopRendering();
    EXPECT_FALSE(display.RenderThreadRunning());
  }
  EXPECT_GT(presents(), 30);
  // Frees the device still held after the last round, before the log is asked what is alive.
  display.D3DFree();
  EXPECT_EQ(log->Alive(), 0) << "every renderer freed, also those released while a thread drew";
}

}  // namespace
}  // namespace vocamo::wavoria
