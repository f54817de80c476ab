/*
 * Exercises the display's data model without a renderer: the tree of items, their series and
 * markers, and the numbers kept on them. Each test builds its own TWavoriaCore, adds items through
 * it and works on the raw pointers that Add returns, so a pointer is no longer usable once its
 * element has been deleted. Changes to an item reach its series as update flags and selection
 * ends, while deletions reach the display as a corrected active index and a repaint request.
 * Expected values are compared exactly unless rounding is involved.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "vocamo/wavoria_core.h"

namespace vocamo::wavoria {
namespace {

TEST(WavoriaModel, Defaults) {
  TWavoriaCore display;
  TWavoriaItem* item = display.Items.Add();
  EXPECT_EQ(item->Length(), 1.0);
  EXPECT_EQ(item->SelectionEnd, 1.0);
  EXPECT_EQ(item->Zoom(), 1.0);
  EXPECT_EQ(item->Position(), 0.0);
  EXPECT_EQ(item->ZoomInMultiplier, 1.25);
  EXPECT_EQ(item->ZoomOutMultiplier, 0.75);
  EXPECT_EQ(item->SelectionColor, 0xCCCCCCu);
  EXPECT_EQ(item->DisplayType, wvtMono);
  // An item without series still answers the queries that run over its series: one vertex, a
  // maximum of 0, a minimum at the top of the float range, and -1 where an index is asked for.
  EXPECT_EQ(item->MaximumVertexCount(), 1u);
  EXPECT_EQ(item->MaximumAmplitude(), 0.0);
  EXPECT_EQ(item->MinimumAmplitude(), 3.402823e38);
  EXPECT_EQ(item->MaximumAmplitudeGraph(), -1);
  EXPECT_EQ(item->Axis.AxisY.RangeType, wviartAutomaticMaximum);
  EXPECT_EQ(item->Axis.AxisY.GridCount, 10);
  EXPECT_EQ(item->Axis.AxisY.GridColor, 0x282828u);
  EXPECT_EQ(item->Axis.AxisY.Font.Size, 8);
  EXPECT_EQ(item->Axis.AxisX.Position, wviapxBoth);
  EXPECT_EQ(item->Axis.CenterLineColor, 0x707070u);
  EXPECT_EQ(item->Legend.Font.Size, 12);
  EXPECT_EQ(item->Caption.Font.Size, 14);

  // Has to be cleared before Add, because the series takes the setting over at the moment it is
  // created.
  display.AllowSelect = false;
  TWavoriaGraphItem* series = item->GraphItems.Add();
  EXPECT_EQ(series->Color, 0x00BB00u);
  EXPECT_EQ(series->D3DVertexType, 3);
  EXPECT_EQ(series->DisplayType, wvtAsParent);
  // A new series starts out marked for building, so its first buffer needs no further change to
  // trigger it.
  EXPECT_TRUE(series->UpdateVertexBuffer());
  EXPECT_FALSE(series->AllowSelection) << "copies the display's AllowSelect";
  EXPECT_EQ(series->Samples, nullptr);

  TWavoriaMarker* marker = item->Markers.Add();
  EXPECT_EQ(marker->Color, 0xC0C0C0u);
  EXPECT_TRUE(marker->Movable);
  EXPECT_TRUE(marker->Deletable);
}

TEST(WavoriaModel, ItemSetters) {
  TWavoriaCore display;
  TWavoriaItem* item = display.Items.Add();
  TWavoriaGraphItem* a = item->GraphItems.Add();
  TWavoriaGraphItem* b = item->GraphItems.Add();
  item->SetZoom(0.5);
  EXPECT_EQ(item->Zoom(), 1.0);
  // Comparisons with NaN are false, so a lower limit can let it slip through depending on how it
  // is written; the zoom has to come out as 1 here too.
  item->SetZoom(std::nan(""));
  EXPECT_EQ(item->Zoom(), 1.0);
  item->SetPosition(-3);
  EXPECT_EQ(item->Position(), 0.0);
  EXPECT_TRUE(display.FCaptionsXNeedUpdating);

  item->SetLength(100);
  item->SetZoom(4);
  // Both flags are cleared first, so that finding them set afterwards can be put down to
  // SetPosition alone.
  a->ClearUpdateVertexBuffer();
  b->ClearUpdateVertexBuffer();
  // At zoom 4 the window shows 100 / 4 = 25 units, so the last possible start is 100 - 25 = 75 and
  // 90 is pulled back to it.
  item->SetPosition(90);
  EXPECT_EQ(item->Position(), 75.0);
  EXPECT_TRUE(a->UpdateVertexBuffer() && b->UpdateVertexBuffer());

  item->SelectionStart = 10;
  item->SelectionEnd = 20;
  a->SelectionEnd = 5;
  a->ClearUpdateVertexBuffer();
  // A new length moves the selection ends of the item and of both series to 200, whatever they
  // were before (20 and 5 here), but leaves the item's selection start at 10.
  item->SetLength(200);
  EXPECT_EQ(item->SelectionStart, 10.0);
  EXPECT_EQ(item->SelectionEnd, 200.0);
  EXPECT_EQ(a->SelectionEnd, 200.0);
  EXPECT_EQ(b->SelectionEnd, 200.0);
  EXPECT_FALSE(a->UpdateVertexBuffer()) << "a new length marks nothing";
  EXPECT_EQ(item->Position(), 75.0) << "nor clamps the position";
}

TEST(WavoriaModel, SamplesLengthPerLayout) {
  TWavoriaCore display;
  TWavoriaGraphItem* s = display.Items.Add()->GraphItems.Add();
  struct Case {
    TGraphDataType type;
    uint32_t rows;
    uint64_t pointSize;
  };
  // The sonogram's point size follows from its rows: 3 rows of 4 bytes make 12. The other layouts
  // have fixed sizes and ignore the row count.
  for (const Case& c : {Case{wvgdtSample, 0, 4}, Case{wvgdtSample1Color, 0, 8}, Case{wvgdtSample2Colors, 0, 12},
                        Case{wvgdtSampleSonogram, 3, 12}}) {
    SCOPED_TRACE(int(c.type));
    // Empties the buffer before the layout changes; otherwise bytes of the previous case would
    // survive as the kept prefix.
    s->SetSamplesLength(0);
    s->GraphDataType = c.type;
    s->SonogramRowCount = c.rows;
    EXPECT_EQ(s->PointSize(), c.pointSize);
    ASSERT_TRUE(s->SetSamplesLength(10));
    // SampleCount counts values rather than points: 10 points of a sonogram with 3 rows give 30.
    EXPECT_EQ(s->SampleCount, c.rows ? 10u * c.rows : 10u);
    for (uint64_t i = 0; i < 10 * c.pointSize; ++i) s->Samples[i] = uint8_t(i);
    ASSERT_TRUE(s->SetSamplesLength(20));
    for (uint64_t i = 0; i < 10 * c.pointSize; ++i) ASSERT_EQ(s->Samples[i], uint8_t(i)) << "prefix kept";
    for (uint64_t i = 10 * c.pointSize; i < 20 * c.pointSize; ++i) ASSERT_EQ(s->Samples[i], 0) << "growth is zeroed";
    ASSERT_TRUE(s->SetSamplesLength(5));
    // After shrinking to 5 points, the first byte of the last remaining point is checked: byte 16
    // for 4-byte points, byte 48 for 12-byte ones.
    EXPECT_EQ(s->Samples[4 * c.pointSize], uint8_t(4 * c.pointSize));
    EXPECT_TRUE(s->SetSamplesLength(0));
    EXPECT_EQ(s->Samples, nullptr);
    EXPECT_EQ(s->SampleCount, 0u);
  }
  // A layout changed between two sizings keeps exactly the bytes the old buffer had.
  s->GraphDataType = wvgdtSample;
  s->SetSamplesLength(2);
  s->Values()[1] = 0.5f;
  // Setting the layout does not resize the buffer: it still holds 2 x 4 = 8 bytes, while two
  // points now need 2 x 12 = 24. SamplesCover reports that gap until SetSamplesLength closes it.
  s->GraphDataType = wvgdtSample2Colors;
  EXPECT_FALSE(s->SamplesCover());
  ASSERT_TRUE(s->SetSamplesLength(2));
  EXPECT_TRUE(s->SamplesCover());
  // The old 8 bytes stay at the front, so the second float is still 0.5, and the third lies in the
  // zeroed growth.
  EXPECT_EQ(s->Values()[1], 0.5f);
  EXPECT_EQ(s->Values()[2], 0.0f);
  s->GraphDataType = wvgdtSampleSonogram;
  s->SonogramRowCount = 0;
  EXPECT_TRUE(s->SetSamplesLength(100));
  EXPECT_EQ(s->Samples, nullptr) << "a sonogram without rows gets an empty buffer";
  EXPECT_EQ(s->SampleCount, 0u);
}

TEST(WavoriaModel, RefusedAllocationKeepsTheBuffer) {
  TWavoriaCore display;
  TWavoriaGraphItem* s = display.Items.Add()->GraphItems.Add();
  ASSERT_TRUE(s->SetSamplesLength(3));
  s->Values()[2] = 0.5f;
  // Kept as a raw address to show that a refused request leaves the very same block in place, not
  // a copy of it.
  const uint8_t* before = s->Samples.get();
  struct Case {
    int64_t count;
    const char* message;
  };
  // 2^40 bytes and more are refused up front; a count overflowing 64 bits and a negative one too.
  for (const Case& c : {Case{int64_t(1) << 39, "Could not allocate 2.00 TB continous memory block."},
                        Case{int64_t(1) << 62, "Could not allocate 8.00 EB continous memory block."},
                        Case{-1, "Could not allocate -4 Byte continous memory block."}}) {
    try {
      s->SetSamplesLength(c.count);
      ADD_FAILURE() << c.count;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(s->Samples.get(), before);
    EXPECT_EQ(s->SampleCount, 3u);
    EXPECT_EQ(s->Values()[2], 0.5f);
  }
}

TEST(WavoriaModel, DeleteRenumbersAndKeepsTheDrawnItem) {
  struct Case {
    int count, active, deleted, expected;
  };
  // The active index follows its item: with item 2 active, deleting item 0 gives 1. If the active
  // item itself goes, its successor takes over the index (0 stays 0), or its predecessor when it
  // was the last (2 becomes 1). Deleting the single item leaves -1.
  for (const Case& c : {Case{3, 2, 0, 1}, Case{3, 2, 2, 1}, Case{3, 0, 0, 0}, Case{3, 1, 2, 1}, Case{1, 0, 0, -1}}) {
    TWavoriaCore display;
    int repaints = 0;
    display.RequestRepaint = [&] { ++repaints; };
    for (int i = 0; i < c.count; ++i) display.Items.Add()->Name = std::to_string(i);
    EXPECT_EQ(display.FActiveIndex, 0) << "the first item becomes active";
    display.FActiveIndex = c.active;
    display.Items.Delete(c.deleted);
    EXPECT_EQ(display.FActiveIndex, c.expected) << c.count << " " << c.active << " " << c.deleted;
    // The counter runs from before the Adds, so one request covers the whole sequence of adding
    // and deleting.
    EXPECT_EQ(repaints, 1);
    for (int i = 0; i < display.Items.Count(); ++i) EXPECT_EQ(display.Items.GetItem(i)->Index, i);
  }
  TWavoriaCore display;
  for (int i = 0; i < 3; ++i) display.Items.Add();
  // -1 is also the active index of an empty display, so looking it up yields null instead of an
  // exception. An index equal to the count does throw.
  EXPECT_EQ(display.Items.GetItem(-1), nullptr);
  EXPECT_THROW(display.Items.GetItem(3), std::out_of_range);
  EXPECT_THROW(display.Items.Delete(3), std::out_of_range);
  try {
    display.Items.GetItem(7);
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (7)");
  }
  display.Items.Clear();
  EXPECT_EQ(display.FActiveIndex, -1);
  EXPECT_EQ(display.Items.Count(), 0);

  TWavoriaItem* item = display.Items.Add();
  for (int i = 0; i < 3; ++i) item->GraphItems.Add()->Name = std::to_string(i);
  item->GraphItems.Delete(0);
  // The names were given before the deletion and tell the series apart: "2" has moved from index 2
  // to 1, and its Index field has moved with it.
  EXPECT_EQ(item->GraphItems.GetItem(1)->Name, "2");
  EXPECT_EQ(item->GraphItems.GetItem(1)->Index, 1);
  EXPECT_THROW(item->GraphItems.GetItem(-1), std::out_of_range) << "series have no negative case";
  item->GraphItems.GetItem(0)->Delete();
  EXPECT_EQ(item->GraphItems.Count(), 1);
  EXPECT_EQ(item->GraphItems.GetItem(0)->Index, 0);
}

TEST(WavoriaModel, MarkerVeto) {
  TWavoriaCore display;
  TWavoriaItem* item = display.Items.Add();
  std::vector<TWavoriaMarkerChangeType> seen;
  bool allow = true;
  // The handler answers through its last parameter. It is handed a marker even for an Add that is
  // about to be refused, so the marker exists before the question is asked.
  display.OnMarkerChange = [&](TWavoriaItem* i, TWavoriaMarker* m, TWavoriaMarkerChangeType change, bool& a) {
    EXPECT_EQ(i, item);
    EXPECT_NE(m, nullptr);
    seen.push_back(change);
    a = allow;
  };
  TWavoriaMarker* first = item->Markers.Add();
  ASSERT_NE(first, nullptr);
  item->Markers.Add()->Name = "second";
  allow = false;
  EXPECT_EQ(item->Markers.Add(), nullptr);
  EXPECT_EQ(item->Markers.Count(), 2);
  EXPECT_FALSE(item->Markers.Delete(0));
  EXPECT_EQ(item->Markers.Count(), 2);
  EXPECT_EQ(item->Markers.GetItem(0), first);
  allow = true;
  EXPECT_TRUE(first->Delete());
  EXPECT_EQ(item->Markers.Count(), 1);
  EXPECT_EQ(item->Markers.GetItem(0)->Name, "second");
  EXPECT_EQ(item->Markers.GetItem(0)->Index, 0);
  // The index is checked before the handler is asked, so this call leaves no entry in the list
  // below. That list holds three adds and two deletes, the refused ones included.
  EXPECT_THROW(item->Markers.Delete(1), std::out_of_range);
  EXPECT_EQ(seen, (std::vector<TWavoriaMarkerChangeType>{wvmctAdd, wvmctAdd, wvmctAdd, wvmctDelete, wvmctDelete}));
}

TEST(WavoriaModel, VertexMeasureAmplitudesAndFind) {
  TWavoriaCore display;
  TWavoriaItem* item = display.Items.Add();
  TWavoriaGraphItem* line = item->GraphItems.Add();
  TWavoriaGraphItem* bars = item->GraphItems.Add();
  line->VertexCountSamples = 120;
  bars->VertexCountSamples = 150;
  bars->D3DVertexType = 4;
  // With D3DVertexType 4 a series counts a third of its vertices: 150 / 3 = 50, so the line's 120
  // is the maximum until that series is deleted.
  EXPECT_EQ(item->MaximumVertexCount(), 120u);
  line->Delete();
  EXPECT_EQ(item->MaximumVertexCount(), 50u);
  bars->GraphDataType = wvgdtSampleSonogram;
  bars->D3DVertexType = 3;
  EXPECT_EQ(item->MaximumVertexCount(), 50u) << "a sonogram counts a third too";

  TWavoriaGraphItem* other = item->GraphItems.Add();
  bars->SampleAmplitude = 0.25;
  other->SampleAmplitude = 0.75;
  other->MinimumAmplitudeValue = 0.1;
  bars->MinimumAmplitudeValue = 0.2;
  EXPECT_EQ(item->MaximumAmplitude(), 0.75);
  EXPECT_EQ(item->MinimumAmplitude(), 0.25);
  EXPECT_EQ(item->MinimumAmplitudeValue(), 0.1);
  EXPECT_EQ(item->MaximumAmplitudeGraph(), 1);
  // The graph index goes by MinimumAmplitudeValue (0.1 at index 1), not by the smallest
  // SampleAmplitude, which belongs to index 0.
  EXPECT_EQ(item->MinimumAmplitudeGraph(), 1);

  item->Name = "";
  display.Items.Add()->Name = "Recorder";
  display.Items.Add()->Name = "Manager";
  EXPECT_EQ(display.FindItem(""), -1) << "even though item 0 has an empty name";
  EXPECT_EQ(display.FindItem("Manager"), 2);
  EXPECT_EQ(display.FindItem("manager"), -1);
  EXPECT_EQ(display.FindItem("Other"), -1);
}

TEST(WavoriaModel, SelectAllFamily) {
  TWavoriaCore display;
  TWavoriaItem* item = display.Items.Add();
  item->SetLength(50);
  TWavoriaGraphItem* a = item->GraphItems.Add();
  TWavoriaGraphItem* b = item->GraphItems.Add();
  int fired = 0;
  display.OnSelection = [&](TWavoriaItem* i, TWavoriaGraphItem* s) {
    EXPECT_EQ(i, item);
    EXPECT_EQ(s, a);
    ++fired;
  };
  a->SelectionStart = 5;
  a->SelectionEnd = 6;
  a->SelectToEnd();
  EXPECT_EQ(a->SelectionStart, 5.0);
  EXPECT_EQ(a->SelectionEnd, 50.0);
  a->SelectFromBeginning();
  EXPECT_EQ(a->SelectionStart, 0.0);
  b->SelectionStart = 7;
  b->SelectionEnd = 8;
  a->SelectAll();
  EXPECT_EQ(b->SelectionStart, 7.0) << "unlinked series keep theirs";
  item->SelectionMultiLinked = true;
  a->SelectAll();
  EXPECT_EQ(b->SelectionStart, 0.0);
  EXPECT_EQ(b->SelectionEnd, 50.0);
  // Four calls give four events, all for the series the call was made on; the linked series is
  // changed without an event of its own.
  EXPECT_EQ(fired, 4);
}

}  // namespace
}  // namespace vocamo::wavoria
