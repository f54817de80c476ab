// quenmar_titles <folder> first|all: the browser widget over the folder, its titles read by the
// program's title callback, on the offscreen platform. "first" ends once every row on the first
// screen shows its title; "all" pages down until every row's title was read (every file of the
// folder is taken to have a title). Prints the rows on
// a screen, the milliseconds from the widget's creation and the titles read.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BrowserOptions.h"
#include "FileBrowser.h"
#include "ManagerBrowser.h"

using vocamo::quenmar::BrowserModel;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const std::u16string folder = QString::fromLocal8Bit(argv[1]).toStdU16String();
  const bool all = std::string(argv[2]) == "all";
  TQuenmarParams params{};
  params.Filter = vocamo::app::kQuenmarFilter;
  params.InitialFolder = folder.c_str();
  params.TitleCallback = vocamo::app::QuenmarTitleCallback;
  const std::u16string title = u"Title";
  params.TitleColumnCaption = title.c_str();

  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  host.resize(900, 400);
  QElapsedTimer clock;
  clock.start();
  auto* browser = new vocamo::quenmar::FileBrowser(vocamo::quenmar::BrowserOptions::FromParams(params), &host);
  layout->addWidget(browser);
  host.show();
  QTreeView* view = browser->DetailView();
  BrowserModel* model = browser->Model();
  auto rows = [&] { return model->rowCount(view->rootIndex()); };
  // Every row between the first and the last one on screen has its title read.
  auto screenDone = [&] {
    if (rows() == 0) return false;
    const QModelIndex top = view->indexAt(QPoint(1, 1));
    QModelIndex bottom = view->indexAt(QPoint(1, view->viewport()->height() - 2));
    if (!top.isValid()) return false;
    if (!bottom.isValid()) bottom = model->index(rows() - 1, 0, view->rootIndex());
    return model->TitlesPending() == 0 && model->TitlesRead() >= bottom.row() - top.row() + 1;
  };
  if (!QTest::qWaitFor(screenDone, 60000)) return 1;
  const int onScreen = view->indexAt(QPoint(1, view->viewport()->height() - 2)).row() + 1;
  if (all) {
    // The folder is listed in full before paging, so that every row is reached.
    if (!QTest::qWaitFor([&] { return !model->canFetchMore(view->rootIndex()); }, 60000)) return 1;
    QTest::qWait(50);
    QScrollBar* bar = view->verticalScrollBar();
    // Every file of the folder has a title: a page is read when each of its rows shows one.
    auto pageRead = [&] {
      const QModelIndex top = view->indexAt(QPoint(1, 1));
      QModelIndex bottom = view->indexAt(QPoint(1, view->viewport()->height() - 2));
      if (!top.isValid()) return false;
      if (!bottom.isValid()) bottom = model->index(rows() - 1, 0, view->rootIndex());
      for (int r = top.row(); r <= bottom.row(); ++r)
        if (model->index(r, BrowserModel::kTitleColumn, view->rootIndex()).data().toString().isEmpty()) return false;
      return true;
    };
    while (true) {
      if (!QTest::qWaitFor(pageRead, 60000)) return 1;
      if (bar->value() >= bar->maximum()) break;
      bar->setValue(bar->value() + bar->pageStep());
    }
  }
  std::printf("%d %lld %d\n", onScreen, static_cast<long long>(clock.elapsed()), model->TitlesRead());
  return 0;
}
