// The version check against servers of the test's own on 127.0.0.1, plain and TLS, with
// certificates made here by the openssl program: the answers the check must refuse, the
// comparison, and the boxes it shows.
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <map>
#include <memory>

#include "FormAbout.h"
#include "VersionUpdate.h"
#include "app_fixture.h"

// Texts in failure messages as text.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vocamo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::MessageBoxWatcher;

// The initializer runs before main, so the environment is registered before the tests start; gtest
// owns the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::ApplicationEnvironment("offscreen"));

// What the server answers on a path. `hang`: it reads the request and never answers.
// `withLength` false: the body ends when the connection closes.
struct Answer {
  int status = 200;
  QByteArray body;
  // Empty means that no Location header is sent.
  QByteArray location;
  bool hang = false;
  bool withLength = true;
};

Answer Text(const QByteArray& body, int status = 200) {
  Answer answer;
  answer.status = status;
  answer.body = body;
  return answer;
}
// Without a Content-Length the client can learn the size only by counting what arrives.
Answer Unannounced(const QByteArray& body) {
  Answer answer = Text(body);
  answer.withLength = false;
  return answer;
}
// The location may be a path on the same server or a full address on another one.
Answer Redirect(const QString& location) {
  Answer answer = Text({}, 302);
  answer.location = location.toUtf8();
  return answer;
}
Answer Hang() {
  Answer answer;
  answer.hang = true;
  return answer;
}

// A small HTTP/1.1 server, run by the event loop the client waits in.
class TestServer {
 public:
  // Plain HTTP without a certificate, HTTPS with one.
  explicit TestServer(const fs::path& certificate = {}, const fs::path& key = {}) {
    if (certificate.empty()) {
      server_ = std::make_unique<QTcpServer>();
    } else {
      auto ssl = std::make_unique<QSslServer>();
      QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
      // value(0) gives a null certificate when the file holds none, where plain indexing would be
      // out of range.
      configuration.setLocalCertificate(QSslCertificate::fromPath(QString::fromStdString(certificate.string())).value(0));
      QFile keyFile(QString::fromStdString(key.string()));
      keyFile.open(QIODevice::ReadOnly);
      // The algorithm has to match the elliptic curve keys that Certificates makes; with another
      // one the key would be null.
      configuration.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
      // Concerns the client's certificate only: the server asks for none. The client still
      // verifies the server.
      configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
      ssl->setSslConfiguration(configuration);
      // QSslServer is a QTcpServer, so accepting and answering below are the same for both
      // schemes.
      server_ = std::move(ssl);
      scheme_ = "https";
    }
    // The loop empties the queue, as several connections may be waiting. The lambda keeps this, so
    // a TestServer must stay at the address where it was built.
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) Serve(socket);
    });
    // No port is given, so the system picks a free one, which Url reads back.
    server_->listen(QHostAddress::LocalHost);
  }
  bool Listening() const { return server_->isListening(); }
  // Answers are looked up per request, so a route may be added or replaced while the server is
  // already listening.
  void Route(const QByteArray& path, Answer answer) { answers_[path] = std::move(answer); }
  QString Url(const QByteArray& path) const {
    return QString("%1://127.0.0.1:%2%3").arg(scheme_).arg(server_->serverPort()).arg(QString(path));
  }
  // Counts every request whose header arrived in full, also those answered with 404 or left
  // hanging. A redirect followed on the same server counts twice, and a failed TLS handshake not
  // at all.
  int Requests() const { return requests_; }

 private:
  void Serve(QTcpSocket* socket) {
    // deleteLater, because the socket is still emitting the signal when the slot runs.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A request may come in pieces, so the buffer has to outlive a single readyRead; it is freed
    // with the connection that holds it.
    auto request = std::make_shared<QByteArray>();
    QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, request] {
      *request += socket->readAll();
      // The blank line ends the header, and the requests served here need no body.
      if (!request->contains("\r\n\r\n")) return;
      ++requests_;
      // "GET /newer HTTP/1.1" split at the spaces has the path at index 1.
      const QByteArray path = request->split(' ').value(1);
      const auto found = answers_.find(path);
      // The 404 carries a version above all those the tests use, so a client that ignored the
      // status would report an update.
      const Answer answer = found == answers_.end() ? Text("9.9.9.9", 404) : found->second;
      // The socket stays open, so only the client's time-out ends the wait.
      if (answer.hang) return;
      QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\nContent-Type: text/plain\r\n";
      if (answer.withLength) head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
      if (!answer.location.isEmpty()) head += "Location: " + answer.location + "\r\n";
      head += "Connection: close\r\n\r\n";
      socket->write(head + answer.body);
      // Closes only after the pending bytes are written. For an answer without a length this close
      // marks the end of the body.
      socket->disconnectFromHost();
    });
  }

  std::unique_ptr<QTcpServer> server_;
  QString scheme_ = "http";
  std::map<QByteArray, Answer> answers_;
  int requests_ = 0;
};

// The certificates: a test authority the client is told to trust, a server certificate from it
// for 127.0.0.1, one from it for another host, and a self-made one for 127.0.0.1 that nobody
// vouches for.
class Certificates {
 public:
  Certificates() {
    // The authority comes first, since Issue signs with its key. The chain stops at the first
    // failure and leaves ok_ false. -nodes keeps the keys unencrypted, so the server can load them
    // without a passphrase.
    ok_ = Make({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                "-subj", "/CN=Vocamo test authority", "-keyout", Path("ca.key"), "-out", Path("ca.pem")}) &&
          Issue("server", "127.0.0.1", "IP:127.0.0.1", true) &&
          Issue("elsewhere", "elsewhere.example", "DNS:elsewhere.example", true) &&
          Issue("untrusted", "127.0.0.1", "IP:127.0.0.1", false);
  }
  bool Ok() const { return ok_; }
  fs::path Certificate(const std::string& name) const { return dir_ / (name + ".pem"); }
  fs::path Key(const std::string& name) const { return dir_ / (name + ".key"); }

 private:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  bool Make(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "openssl");
    return test::Run(arguments).exitCode == 0;
  }
  // Makes name.key and name.pem. The alternative name is what the client matches against the
  // address, and a numeric address needs an "IP:" entry there.
  bool Issue(const std::string& name, const std::string& host, const std::string& altName, bool byAuthority) {
    const std::string ext = Path(name + ".ext");
    const std::string line = "subjectAltName=" + altName + "\n";
    test::WriteFile(ext, std::vector<uint8_t>(line.begin(), line.end()));
    // Signed with its own key: the host matches, so only the missing trust can make the client
    // refuse it.
    if (!byAuthority)
      return Make({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                   "-subj", "/CN=" + host, "-addext", "subjectAltName=" + altName, "-keyout", Path(name + ".key"),
                   "-out", Path(name + ".pem")});
    // Two steps: a key with a signing request, then the authority's signature. The alternative
    // name goes in through the extension file at the signing step, as the request does not carry
    // it.
    return Make({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
                 "/CN=" + host, "-keyout", Path(name + ".key"), "-out", Path(name + ".csr")}) &&
           Make({"x509", "-req", "-in", Path(name + ".csr"), "-CA", Path("ca.pem"), "-CAkey", Path("ca.key"),
                 "-CAcreateserial", "-days", "2", "-extfile", ext, "-out", Path(name + ".pem")});
  }
  test::TempDir dir_;
  bool ok_ = false;
};

// The certificates are made once for the suite, while the four servers are new for each test, so
// request counts start at 0 and routes added by one test do not reach the next.
class VersionCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certificates_ = new Certificates;
    // The failure is not reported here; the assertion on Ok() in SetUp does that for each test.
    if (!certificates_->Ok()) return;
    // Trusted by every client of this process, the way a system authority would be.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Only "ca" is added. "server" and "elsewhere" are trusted through it, "untrusted" is not.
    configuration.addCaCertificates(
        QSslCertificate::fromPath(QString::fromStdString(certificates_->Certificate("ca").string())));
    QSslConfiguration::setDefaultConfiguration(configuration);
  }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }
  // A failed assertion here keeps the test body from running, so the tests can rely on four
  // listening servers.
  void SetUp() override {
    VOCAMO_REQUIRE_TOOLS("openssl");
    ASSERT_TRUE(certificates_->Ok());
    ASSERT_TRUE(plain_.Listening());
    tls_ = std::make_unique<TestServer>(certificates_->Certificate("server"), certificates_->Key("server"));
    elsewhere_ = std::make_unique<TestServer>(certificates_->Certificate("elsewhere"), certificates_->Key("elsewhere"));
    untrusted_ = std::make_unique<TestServer>(certificates_->Certificate("untrusted"), certificates_->Key("untrusted"));
    // All four get the same routes, so a refusal by one of the TLS servers comes from its
    // certificate and not from a different answer.
    for (TestServer* server : {&plain_, tls_.get(), elsewhere_.get(), untrusted_.get()}) {
      ASSERT_TRUE(server->Listening());
      server->Route("/newer", Text("1.2.3.5"));
      server->Route("/older", Text("1.5.0.0"));
      server->Route("/slow", Hang());
      server->Route("/large", Text(QByteArray(5 * 1024, '9')));
      // Starts with a valid newer version, so a client that merely cut the body at its limit would
      // wrongly accept it.
      server->Route("/large-unannounced", Unannounced("1.2.3.5\n" + QByteArray(5 * 1024, ' ')));
      // The version has 7 characters, and 4089 spaces fill the body up to exactly 4096 bytes, the
      // largest size accepted.
      server->Route("/limit", Text("1.2.3.5" + QByteArray(4096 - 7, ' ')));
      server->Route("/garbage", Text("<html><body>It works!</body></html>"));
      server->Route("/empty", Text(""));
      server->Route("/line", Text("1.2.3.5\r\n"));
      server->Route("/moved", Redirect("/newer"));
    }
    // Set after the loop because each address needs the other server's port. Both targets offer a
    // newer version, so following the downgrade to http would show up as an update.
    tls_->Route("/to-plain", Redirect(plain_.Url("/newer")));
    plain_.Route("/to-tls", Redirect(tls_->Url("/newer")));
  }
  static Certificates* certificates_;
  TestServer plain_;
  std::unique_ptr<TestServer> tls_, elsewhere_, untrusted_;
};

Certificates* VersionCheckTest::certificates_ = nullptr;

TEST_F(VersionCheckTest, NewerOnlyForAWholeAnswerFromATrustedServer) {
  struct Case {
    const char* what;
    TestServer* server;
    const char* path;
    const char* current;
    const char* text;  // what the check fetched
    bool newer;
  };
  const Case cases[] = {
      {"newer", &plain_, "/newer", "1.2.3.4", "1.2.3.5", true},
      {"newer over TLS", tls_.get(), "/newer", "1.2.3.4", "1.2.3.5", true},
      {"older by its most significant part", tls_.get(), "/older", "2.0.0.0", "1.5.0.0", false},
      {"the same", &plain_, "/newer", "1.2.3.5", "1.2.3.5", false},
      {"line end trimmed", &plain_, "/line", "1.2.3.4", "1.2.3.5", true},
      {"404", &plain_, "/missing", "1.2.3.4", "", false},
      {"404 over TLS", tls_.get(), "/missing", "1.2.3.4", "", false},
      {"time-out", &plain_, "/slow", "1.2.3.4", "", false},
      {"5 KiB announced", &plain_, "/large", "1.2.3.4", "", false},
      {"5 KiB unannounced", tls_.get(), "/large-unannounced", "1.2.3.4", "", false},
      {"exactly 4 KiB", &plain_, "/limit", "1.2.3.4", "1.2.3.5", true},
      {"untrusted certificate", untrusted_.get(), "/newer", "1.2.3.4", "", false},
      {"certificate for another host", elsewhere_.get(), "/newer", "1.2.3.4", "", false},
      {"redirect from https to http", tls_.get(), "/to-plain", "1.2.3.4", "", false},
      {"redirect within http", &plain_, "/moved", "1.2.3.4", "1.2.3.5", true},
      {"redirect from http to https", &plain_, "/to-tls", "1.2.3.4", "1.2.3.5", true},
      {"garbage", &plain_, "/garbage", "1.2.3.4", "<html><body>It works!</body></html>", false},
      {"empty", &plain_, "/empty", "0.0.0.0", "", false},
  };
  // Each case is fetched twice, once for the bare text and once through VersionUpdate, so a wrong
  // verdict can be told from a wrong fetch.
  for (const Case& c : cases) {
    const QString url = c.server->Url(c.path);
    EXPECT_EQ(FetchVersionText(url, 500ms), c.text) << c.what;
    VersionUpdate update;
    update.URLVersionFile = url;
    update.CurrentVersion = c.current;
    update.Timeout = 500ms;
    EXPECT_EQ(update.IsNewerVersionAvailable(), c.newer) << c.what;
  }
}

TEST_F(VersionCheckTest, OnlyWebAddressesAreFetched) {
  // Other schemes, no host, and a port nobody listens on count as the empty version.
  for (const char* url : {"file:///etc/hostname", "qrc:/about/logo.jpg", "ftp://127.0.0.1/newer", "", "http://",
                          "http://127.0.0.1:1/newer"})
    EXPECT_EQ(FetchVersionText(url, 500ms), "") << url;
}

TEST_F(VersionCheckTest, DialogFetchesOnceAndShowsTheFetchedTextExactly) {
  std::vector<QUrl> opened;
  VersionUpdate update;
  update.URLVersionFile = plain_.Url("/newer");
  update.URLDownload = "https://www.orvanta.example/vocamo/download/";
  update.CurrentVersion = "1.2.3.4";
  // Takes the place of opening a browser and records what would have been opened.
  update.OpenURL = [&](const QUrl& url) { opened.push_back(url); };
  {
    // Set up before the call, since the dialog returns only after its box has been answered.
    MessageBoxWatcher yes(QMessageBox::Yes);
    EXPECT_TRUE(update.IsNewerVersionAvailableDialog());
    EXPECT_EQ(yes.Texts(), QStringList{"New version available for Orvanta's Vocamo\nCurrent version: 1.2.3.4\n"
                                       "Newer version: 1.2.3.5\nDo you want to download the update now?"});
  }
  // The version that was compared and the one shown come from a single request, so they cannot
  // differ.
  EXPECT_EQ(plain_.Requests(), 1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl("https://www.orvanta.example/vocamo/download/"));
  {
    MessageBoxWatcher no(QMessageBox::No);
    // Still true after No: the result tells whether a newer version exists, not whether the user
    // accepted it.
    EXPECT_TRUE(update.IsNewerVersionAvailableDialog());
    EXPECT_EQ(no.Texts().size(), 1);
  }
  EXPECT_EQ(opened.size(), 1u) << "No opened the download page";
  update.URLVersionFile = plain_.Url("/older");
  update.CurrentVersion = "2.0.0.0";
  {
    MessageBoxWatcher ok(QMessageBox::Ok);
    EXPECT_FALSE(update.IsNewerVersionAvailableDialog());
    EXPECT_EQ(ok.Texts(), QStringList{"No update available."});
  }
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(VersionCheckTest, AboutBoxDialogAsksItsOwnQuestion) {
  // Declared before the form, so it is destroyed after it; the form leaves its parent first and is
  // not deleted twice.
  QWidget owner;
  FormAbout about(&owner);
  std::vector<QUrl> opened;
  about.URLVersionFile = tls_->Url("/newer");
  about.URLDownload = "https://www.orvanta.example/vocamo/download/";
  about.CurrentVersion = "1.2.3.4";
  about.OpenURL = [&](const QUrl& url) { opened.push_back(url); };
  // The plain check shows no box and opens nothing, as the single entry in opened confirms further
  // down.
  EXPECT_TRUE(about.IsNewerVersionAvailable());
  {
    MessageBoxWatcher yes(QMessageBox::Yes);
    EXPECT_TRUE(about.IsNewerVersionAvailableDialog());
    EXPECT_EQ(yes.Texts(), QStringList{"Newer version available!\nCurrent version: 1.2.3.4\nNewer version: 1.2.3.5\n"
                                       "Do you want to download the update now?"});
  }
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl(about.URLDownload));
  // A time-out looks to the user like having no update: the same box, and no page opened.
  about.URLVersionFile = tls_->Url("/slow");
  about.Timeout = 300ms;
  {
    MessageBoxWatcher ok(QMessageBox::Ok);
    EXPECT_FALSE(about.IsNewerVersionAvailableDialog());
    EXPECT_EQ(ok.Texts(), QStringList{"No update available."});
  }
  EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace vocamo::app
