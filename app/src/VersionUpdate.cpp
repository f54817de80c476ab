#include "VersionUpdate.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include "Messages.h"
#include "Utils.h"

namespace vocamo::app {

namespace {

bool IsWebAddress(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() && (url.scheme() == "http" || url.scheme() == "https");
}

}  // namespace

QString FetchVersionText(const QString& address, std::chrono::milliseconds timeout) {
  const QUrl url(address, QUrl::StrictMode);
  if (!IsWebAddress(url)) return {};

  // Declared before the manager, which takes the reply and its handlers down with it.
  QByteArray body;
  bool tooLarge = false;
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // The timeout also bounds the wait below: when it expires the request is aborted, finished is
  // emitted and the loop ends.
  request.setTransferTimeout(int(timeout.count()));
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(tls);

  QNetworkReply* reply = manager.get(request);
  // Holds no more than the limit at a time, so a large answer is never buffered whole.
  reply->setReadBufferSize(kVersionTextLimit + 1);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
    bool known = false;
    // A declared length lets an oversized answer be dropped before its body arrives; without one,
    // the count in the readyRead handler decides.
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && length > kVersionTextLimit) {
      tooLarge = true;
      reply->abort();
    }
  });
  QObject::connect(reply, &QIODevice::readyRead, reply, [&] {
    // Reading up to one byte past the limit tells a text of exactly 4096 bytes, which is accepted,
    // from a longer one, which reaches 4097 and is aborted.
    body += reply->read(kVersionTextLimit + 1 - body.size());
    if (body.size() > kVersionTextLimit) {
      tooLarge = true;
      reply->abort();
    }
  });
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // A reply that has already finished will not emit the signal again, so entering the loop then
  // would wait for a quit that never comes.
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);

  // The address is checked again because redirects may have changed it.
  if (tooLarge || reply->error() != QNetworkReply::NoError || !IsWebAddress(reply->url())) return {};
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status < 200 || status > 299) return {};
  // Collects bytes still buffered when the reply finished; the limit applies to them as well.
  body += reply->read(kVersionTextLimit + 1 - body.size());
  if (body.size() > kVersionTextLimit) return {};
  return QString::fromUtf8(body).trimmed();
}

VersionCheck CheckVersion(const QString& address, const QString& currentVersion, std::chrono::milliseconds timeout) {
  VersionCheck check;
  check.text = FetchVersionText(address, timeout);
  check.newer = IsNewerVersion(ToStd(currentVersion), ToStd(check.text));
  return check;
}

bool OfferNewerVersion(QWidget* owner, const VersionCheck& check, const QString& question, const QString& download,
                       const UrlOpener& open) {
  if (!check.newer) {
    ShowMessage(owner, QMessageBox::Information, "No update available.");
    return false;
  }
  // With an empty opener, Yes opens nothing. The function returns true after No as well: the
  // result tells that a newer version exists, not that it was accepted.
  if (ShowMessage(owner, QMessageBox::Information, question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes &&
      open)
    open(QUrl(download));
  return true;
}

bool VersionUpdate::IsNewerVersionAvailable() const {
  return CheckVersion(URLVersionFile, CurrentVersion, Timeout).newer;
}

bool VersionUpdate::IsNewerVersionAvailableDialog() const {
  const VersionCheck check = CheckVersion(URLVersionFile, CurrentVersion, Timeout);
  const QString question = QString("New version available for ") + kCompanyName + "'s " + kFileDescription +
                           "\r\n" + "Current version: " + CurrentVersion + "\r\n" + "Newer version: " + check.text +
                           "\r\n" + "Do you want to download the update now?";
  return OfferNewerVersion(Handle, check, question, URLDownload, OpenURL);
}

}  // namespace vocamo::app
