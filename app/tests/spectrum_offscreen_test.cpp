// The program's windows on the offscreen platform, where OpenGL 3.3 core is never offered: the
// main window works without its spectrum displays and says so once, however often they resize.
#include <QTest>

#include "FormMain.h"
#include "Program.h"
#include "SpectrumDisplays.h"
#include "app_fixture.h"
#include "ui_FormMain.h"

namespace vocamo::app {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ApplicationEnvironment("offscreen"));

class NoOpenGL : public testing::FreshHome {};

TEST_F(NoOpenGL, BothSpectrumDisplaysFailWithOneMessage) {
  testing::MessageBoxWatcher boxes;
  std::unique_ptr<FormMain> main(CreateWindows());
  main->show();
  auto* spectrum = main->findChild<SpectrumDisplays*>();
  ASSERT_NE(spectrum, nullptr);
  for (int i = 0; i < 3; ++i) {
    main->resize(900 + 40 * i, 700 + 20 * i);
    main->ui()->Views->setCurrentWidget(i % 2 ? main->ui()->GroupBoxRecorder : main->ui()->GroupBoxManager);
    QTest::qWait(60);
  }
  QTRY_COMPARE_WITH_TIMEOUT(boxes.Texts().size(), 1, 5000);
  QTest::qWait(200);
  ASSERT_EQ(boxes.Texts().size(), 1) << boxes.Texts().join("|").toStdString();
  EXPECT_EQ(boxes.Texts()[0], "Error: Creating OpenGL 3.3 Device!\n\nTLumivane.InitD3D()");
  EXPECT_FALSE(spectrum->LumivaneRecorder()->Drawing());
  EXPECT_FALSE(spectrum->LumivaneManager()->Drawing());
  // The window keeps working: the views switch and the status bar answers.
  EXPECT_EQ(main->StatusPanel(0)->text(), "Ready.");
  main.reset();
}

}  // namespace
}  // namespace vocamo::app
