/*
 * Adds a title column to the file-system model and fills it in the background. Painting a cell
 * calls data(), which answers from the cache and queues the row if its entry is missing or out of
 * date. A zero-length timer then runs ReadPendingTitles, which asks the host's callback for a few
 * titles, stores them and emits dataChanged, so that the view paints again and finds them cached.
 * The queue and its set of paths must change together.
 */
#include "BrowserModel.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace vocamo::quenmar {

namespace {

// One slice of title reading; the event loop runs between slices.
constexpr qint64 kSliceMilliseconds = 8;

}  // namespace

BrowserModel::BrowserModel(TQuenmarTitleCallback titleCallback, QString titleCaption, QObject* parent)
    : QFileSystemModel(parent), titleCallback_(titleCallback), titleCaption_(std::move(titleCaption)) {
  timer_.setSingleShot(true);
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, &BrowserModel::ReadPendingTitles);
}

int BrowserModel::columnCount(const QModelIndex& parent) const {
  // Children hang from column 0 only; the title column at index 4 makes five columns.
  return parent.column() > 0 ? 0 : kTitleColumn + 1;
}

QVariant BrowserModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section == kTitleColumn && orientation == Qt::Horizontal) {
    if (role == Qt::DisplayRole) return titleCaption_;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return QFileSystemModel::headerData(section, orientation, role);
}

QVariant BrowserModel::data(const QModelIndex& index, int role) const {
  if (index.column() != kTitleColumn) return QFileSystemModel::data(index, role);
  if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !titleCallback_) return {};
  const QModelIndex file = index.sibling(index.row(), 0);
  if (isDir(file)) return {};
  const QString path = filePath(file);
  const auto found = cache_.constFind(path);
  // The file itself is asked (one stat per painted cell): the model does not watch file contents.
  const QFileInfo info(path);
  const bool current = found != cache_.constEnd() && found->checked && found->size == info.size() &&
                       found->modified == info.lastModified();
  // The set keeps repeated paints of a waiting row from queueing it twice.
  if (!current && !pendingPaths_.contains(path)) {
    pendingPaths_.insert(path);
    pending_.append({QPersistentModelIndex(index), path});
    if (!timer_.isActive()) timer_.start();
  }
  // A title being read again shows its old text meanwhile.
  return found != cache_.constEnd() ? found->title : QString();
}

void BrowserModel::sort(int column, Qt::SortOrder order) {
  if (column == kTitleColumn) return;
  QFileSystemModel::sort(column, order);
}

void BrowserModel::RevalidateTitles() {
  // Entries are marked, not removed, so the old titles stay visible until they are read again.
  for (CachedTitle& entry : cache_) entry.checked = false;
  const QModelIndex root = index(rootPath());
  const int rows = rowCount(root);
  if (rows > 0) emit dataChanged(index(0, kTitleColumn, root), index(rows - 1, kTitleColumn, root), {Qt::DisplayRole});
}

QString BrowserModel::ReadTitle(const QString& path) {
  // Zero-filled, so a callback that reports success without writing gives an empty title. At most
  // 255 units of text fit before the terminator.
  char16_t buffer[QuenmarTitleBufferLength] = {};
  char16_t* title = buffer;
  const std::u16string name = path.toStdU16String();
  ++titlesRead_;
  if (!titleCallback_(name.c_str(), 0, &title, 0)) return {};
  buffer[QuenmarTitleBufferLength - 1] = 0;  // whatever the callback wrote, the text ends here
  return QString::fromUtf16(buffer);
}

void BrowserModel::ReadPendingTitles() {
  QElapsedTimer slice;
  slice.start();
  // The rows painted last are the ones on screen now.
  while (!pending_.isEmpty() && slice.elapsed() < kSliceMilliseconds) {
    const Request request = pending_.takeLast();
    // Removed before the checks below, so that a request dropped here can be queued again by a
    // later paint.
    pendingPaths_.remove(request.path);
    const QPersistentModelIndex& index = request.index;
    if (!index.isValid()) continue;
    const QString path = filePath(index.sibling(index.row(), 0));
    if (visible_ && !visible_(index)) continue;
    // Size and time are taken before the title is read: if the file changes during the call, the
    // entry no longer matches and the next paint reads it again.
    const QFileInfo info(path);
    CachedTitle entry;
    entry.size = info.size();
    entry.modified = info.lastModified();
    entry.title = ReadTitle(path);
    entry.checked = true;
    cache_.insert(path, entry);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::ToolTipRole});
  }
  // Time ran out with requests left; the single-shot timer has to be started again for the next
  // slice.
  if (!pending_.isEmpty()) timer_.start();
}

}  // namespace vocamo::quenmar
