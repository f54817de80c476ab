/*
 * Shows one folder at a time through a single file-system model that feeds both a detailed tree
 * and a plain list. SetFolder is the one place that moves both views to a new root, whether the
 * request comes from the constructor, the location field, the up action or an activated folder.
 * Activating a file goes through OpenIndex, which queues the open events, while selection changes
 * are gathered into one queued report that calls the host directly. The mode and folder are
 * written to the settings file as they change, and the constructor reads them back once the
 * widgets exist.
 */
#include "FileBrowser.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "vocamo/ini_file.h"

namespace vocamo::quenmar {

FileBrowser::FileBrowser(const BrowserOptions& options, QWidget* parent)
    : QWidget(parent), options_(options), model_(new BrowserModel(options.titleCallback, options.titleCaption, this)) {
  setObjectName("QuenmarBrowser");
  // Letter case is ignored in the patterns (QDir::CaseSensitive is not set); folders always show.
  model_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setNameFilters(options.patterns);
  // Files that match no pattern are hidden; with the model's default they would stay listed but
  // greyed out.
  model_->setNameFilterDisables(false);
  model_->setReadOnly(true);
  model_->setIconProvider(&icons_);

  auto* caption = new QLabel(options.caption, this);
  location_ = new QLineEdit(this);
  location_->setObjectName("QuenmarLocation");
  up_ = new QToolButton(this);
  up_->setObjectName("QuenmarUp");
  up_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  up_->setToolTip("Up one folder");
  detailButton_ = new QToolButton(this);
  detailButton_->setObjectName("QuenmarDetailedMode");
  detailButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  detailButton_->setToolTip("Details");
  detailButton_->setCheckable(true);
  listButton_ = new QToolButton(this);
  listButton_->setObjectName("QuenmarListMode");
  listButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
  listButton_->setToolTip("List");
  listButton_->setCheckable(true);
  // Scales from 16 pixels at 96 dpi, in whole numbers: 144 dpi gives 24.
  const int icon = 16 * options.dpi / 96;
  for (QToolButton* b : {up_, detailButton_, listButton_}) {
    b->setIconSize(QSize(icon, icon));
    b->setAutoRaise(true);
  }

  tree_ = new QTreeView(this);
  tree_->setObjectName("QuenmarDetails");
  tree_->setModel(model_);
  tree_->setRootIsDecorated(false);
  tree_->setItemsExpandable(false);
  tree_->setUniformRowHeights(true);
  tree_->setSortingEnabled(true);
  tree_->sortByColumn(0, Qt::AscendingOrder);
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_->setIconSize(QSize(icon, icon));
  tree_->header()->setSectionsMovable(true);
  // This changes the visual position only. The column keeps its logical number, so hiding, sizing
  // and model lookups go on using kTitleColumn.
  tree_->header()->moveSection(BrowserModel::kTitleColumn, 1);
  if (!options.titleCallback) tree_->setColumnHidden(BrowserModel::kTitleColumn, true);

  list_ = new QListView(this);
  list_->setObjectName("QuenmarList");
  list_->setModel(model_);
  // Must follow both setModel calls, because setModel gives a view a fresh selection model. With
  // one shared object, the selection survives a mode switch and the connections below serve both
  // views.
  list_->setSelectionModel(tree_->selectionModel());
  list_->setViewMode(QListView::ListMode);
  list_->setFlow(QListView::TopToBottom);
  list_->setWrapping(true);
  list_->setResizeMode(QListView::Adjust);
  // Each name its own width (uniform sizes would cut every name to the first one's); laid out in
  // batches so that a large folder does not hold the window up.
  list_->setLayoutMode(QListView::Batched);
  list_->setBatchSize(200);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setIconSize(QSize(icon, icon));

  views_ = new QStackedWidget(this);
  views_->addWidget(tree_);
  views_->addWidget(list_);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(0, 0, 0, 0);
  bar->addWidget(caption);
  bar->addWidget(location_, 1);
  bar->addWidget(up_);
  bar->addWidget(detailButton_);
  bar->addWidget(listButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addLayout(bar);
  layout->addWidget(views_, 1);

  // Titles are read only for rows of the detailed view that are on screen.
  model_->SetVisibilityTest([this](const QModelIndex& index) {
    if (!detailed_ || !tree_->isVisible()) return false;
    const QRect rect = tree_->visualRect(index);
    // Both rectangles are in viewport coordinates, so a row scrolled out of sight does not
    // intersect.
    return rect.isValid() && rect.intersects(tree_->viewport()->rect());
  });

  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(tree_), static_cast<QAbstractItemView*>(list_)})
    connect(view, &QAbstractItemView::activated, this, &FileBrowser::OpenIndex);
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &FileBrowser::ScheduleSelectionReport);
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, &FileBrowser::ScheduleSelectionReport);
  connect(up_, &QToolButton::clicked, this, &FileBrowser::GoUp);
  connect(detailButton_, &QToolButton::clicked, this, [this] { SetDetailedMode(true); });
  connect(listButton_, &QToolButton::clicked, this, [this] { SetDetailedMode(false); });
  connect(location_, &QLineEdit::returnPressed, this, [this] {
    // A successful SetFolder rewrites the field itself; after a failure the text goes back to the
    // folder still shown.
    if (!SetFolder(location_->text())) location_->setText(QDir::toNativeSeparators(folder_));
  });
  auto* upAction = new QAction(this);
  upAction->setShortcuts({QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)});
  // The shortcut works only while a view has the focus, so Backspace in the location field still
  // deletes text.
  upAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(upAction, &QAction::triggered, this, &FileBrowser::GoUp);
  tree_->addAction(upAction);
  list_->addAction(upAction);

  const settings::IniFile ini(options.SettingsFile().toStdString());
  const std::string section = options.applicationID.toStdString();
  // Storing the opposite gets past the early return in SetDetailedMode. With no saved key the read
  // gives true, detailed_ starts false, and SetDetailedMode(true) shows the tree and writes "1".
  detailed_ = !ini.ReadBool(section, "Detailed mode", true);  // so that SetDetailedMode below applies it
  SetDetailedMode(!detailed_);
  // The host's folder first; the remembered one when the host's is gone.
  if (!SetFolder(options.initialFolder) &&
      !SetFolder(QString::fromStdString(ini.ReadString(section, "Folder", ""))))
    SetFolder(QDir::homePath());
}

// The model's gatherer thread asks the icon provider until the model is gone, so the model goes
// first.
FileBrowser::~FileBrowser() { delete model_; }

QAbstractItemView* FileBrowser::CurrentView() const {
  return detailed_ ? static_cast<QAbstractItemView*>(tree_) : static_cast<QAbstractItemView*>(list_);
}

// A refused folder changes nothing, which lets the constructor try one candidate after another.
// Relative text is resolved against the process's working directory.
bool FileBrowser::SetFolder(const QString& folder) {
  if (folder.isEmpty()) return false;
  const QFileInfo info(folder);
  if (!info.isDir()) return false;
  const QString path = QDir::cleanPath(info.absoluteFilePath());
  // Compared before folder_ is overwritten. Setting the same folder again still resets the roots
  // and the location text but skips the save.
  const bool changed = path != folder_;
  folder_ = path;
  const QModelIndex root = model_->setRootPath(path);
  tree_->setRootIndex(root);
  list_->setRootIndex(root);
  location_->setText(QDir::toNativeSeparators(path));
  up_->setEnabled(!QDir(path).isRoot());
  // Forgetting the last report lets the same file be reported again after the folder has been set
  // anew.
  lastReported_.clear();
  if (changed) SaveSetting("Folder", path);
  return true;
}

void FileBrowser::FitColumns() {
  // Name and title share what the panel shows; size, type and date follow past its edge.
  const int minimum = 120 * options_.dpi / 96;
  // Each column gets 45 percent of the viewport, but no less than the minimum. At 96 dpi a
  // viewport of 800 gives 360 each, while one of 200 would give 90 and so gets 120.
  const int share = std::max(minimum, tree_->viewport()->width() * 9 / 20);
  tree_->setColumnWidth(0, share);
  tree_->setColumnWidth(BrowserModel::kTitleColumn, share);
}

void FileBrowser::GoUp() {
  QDir dir(folder_);
  // cdUp fails at the root, and then the view stays where it is.
  if (dir.cdUp()) SetFolder(dir.absolutePath());
}

void FileBrowser::SetDetailedMode(bool detailed) {
  // A click has already toggled the checkable button before this runs. Setting both states ahead
  // of the early return keeps the active mode's button pressed when it is clicked again.
  detailButton_->setChecked(detailed);
  listButton_->setChecked(!detailed);
  if (detailed == detailed_) return;
  detailed_ = detailed;
  views_->setCurrentWidget(detailed ? static_cast<QWidget*>(tree_) : static_cast<QWidget*>(list_));
  SaveSetting("Detailed mode", detailed ? "1" : "0");
}

void FileBrowser::SaveSetting(const char* key, const QString& value) const {
  const QString file = options_.SettingsFile();
  if (file.isEmpty()) return;
  settings::IniFile ini(file.toStdString());
  const std::string section = options_.applicationID.toStdString();
  // The default differs from the values saved here, "0", "1" and absolute paths, so a missing key
  // is written while an unchanged value causes no write.
  if (ini.ReadString(section, key, "\x01") == value.toStdString()) return;
  ini.WriteString(section, key, value.toStdString());
  ini.Save();
}

void FileBrowser::OpenIndex(const QModelIndex& activated) {
  if (!activated.isValid()) return;
  // The activation may come from another column; the selected rows below are held by their column
  // 0 index, so the comparison needs the same one.
  const QModelIndex item = activated.sibling(activated.row(), 0);
  if (model_->isDir(item)) {
    SetFolder(model_->filePath(item));
    return;
  }
  // The list view selects the name column only, the detailed view whole rows.
  QModelIndexList rows;
  for (const QModelIndex& index : tree_->selectionModel()->selectedIndexes())
    if (index.column() == 0) rows << index;
  // When the activated item is outside the selection, it alone is opened.
  if (!rows.contains(item)) rows = {item};
  // Model rows are in the order the views show them (the model sorts its rows).
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList paths;
  // The selection model outlives a change of folder, so rows that are not directly under the
  // current root are skipped, as are folders. If no path is left, PostOpenedFiles posts nothing.
  for (const QModelIndex& row : rows)
    if (row.parent() == tree_->rootIndex() && !model_->isDir(row)) paths << model_->filePath(row);
  PostOpenedFiles(this, options_.eventCallback, paths);
}

void FileBrowser::ScheduleSelectionReport() {
  // Selection and current item change together; the host hears of it once.
  if (selectionReportPending_) return;
  selectionReportPending_ = true;
  QMetaObject::invokeMethod(this, &FileBrowser::ReportSelection, Qt::QueuedConnection);
}

void FileBrowser::ReportSelection() {
  // Cleared before the host is called, so a selection change made during the callback schedules a
  // new report.
  selectionReportPending_ = false;
  const QModelIndex current = tree_->selectionModel()->currentIndex();
  const QModelIndex item = current.sibling(current.row(), 0);
  // No current item, a folder, or a current item that is not selected counts as no file. Clearing
  // the last path means selecting that file again is reported.
  if (!item.isValid() || model_->isDir(item) || !tree_->selectionModel()->isSelected(item)) {
    lastReported_.clear();
    return;
  }
  const QString path = model_->filePath(item);
  if (path == lastReported_ || !options_.eventCallback) return;
  lastReported_ = path;
  // The text lives in a member, so it stays in place until the next report; the selection record
  // itself lasts only for the call.
  selectedPath_ = path.toStdU16String();
  TQuenmarSelection selection{selectedPath_.c_str()};
  options_.eventCallback(0, QuenmarEventFileSelected, &selection, 0);
}

// The host steers the browser with two event numbers of its own, which are consumed here. Show
// also fits the columns but goes on to QWidget, which still has to handle it.
bool FileBrowser::event(QEvent* event) {
  if (event->type() == QEvent::Type(QuenmarMessageResized)) {
    FitColumns();
    return true;
  }
  if (event->type() == QEvent::Show) FitColumns();
  if (event->type() == QEvent::Type(QuenmarMessageViewShown)) {
    model_->RevalidateTitles();
    return true;
  }
  return QWidget::event(event);
}

}  // namespace vocamo::quenmar
