// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP client against responders the tests start on 127.0.0.1.
#include "extras/ch_http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "core/ch_path.h"
#include "extras/tests/http_fixture.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_workjob.h"

namespace {

using Clock = std::chrono::steady_clock;

// Clock is the steady clock, so a change of the system time during a test cannot distort the
// measured interval.
long MsSince(Clock::time_point start) {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Each test gets one text for the reply's body and one for the log. Tests that make several
// requests clear them in between where they compare whole contents.
class HttpTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    // The base class goes first because the texts are created in the store it sets up.
    BlockStoreTest::SetUp();
    response_ = WjNew();
    log_ = WjNew();
    ASSERT_TRUE(response_ && log_);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the texts are freed and the client is cleaned up while the store
    // still exists.
    WjFree(response_);
    WjFree(log_);
    HttpCleanup();
    BlockStoreTest::TearDown();
  }
  std::string Log() { return WjContents(log_); }
  std::string Body() { return WjContents(response_); }

  Wenjian *response_ = nullptr;
  Wenjian *log_ = nullptr;
};

TEST_F(HttpTest, RefusedConnectionIsTriedFiveTimesASecondApart) {
  std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  long code = -1;
  Clock::time_point start = Clock::now();
  EXPECT_EQ(HttpGet(response_, url.c_str(), log_, nullptr, 0, &code), KV_NOT_OK);
  long ms = MsSince(start);
  // Five tries have four pauses between them. The lower bound allows 100 ms for timer rounding and
  // the upper one 3 seconds for a slow machine.
  EXPECT_GE(ms, 4 * HTTP_RETRY_PAUSE_MS - 100);
  EXPECT_LT(ms, 4 * HTTP_RETRY_PAUSE_MS + 3000);
  // No reply arrived, so the caller's variable keeps the value it had before the call.
  EXPECT_EQ(code, -1);
  std::string log = Log();
  // Position 0 means that the log begins with these lines. The number in brackets is how many
  // tries are left, so it counts down from 3 to 0 before the final error.
  EXPECT_EQ(log.find("Trying again after CURLE_COULDNT_CONNECT (3)\n"
                     "Trying again after CURLE_COULDNT_CONNECT (2)\n"
                     "Trying again after CURLE_COULDNT_CONNECT (1)\n"
                     "Trying again after CURLE_COULDNT_CONNECT (0)\n"
                     "Error performing Curl HTTP GET: "),
            0u)
      << log;
  // 7 is curl's number for CURLE_COULDNT_CONNECT.
  EXPECT_NE(log.find("(7) \nURL: " + url + "\n"), std::string::npos) << log;
}

TEST_F(HttpTest, AStalledReplyEndsAtTheDeadline) {
  TestResponder server;
  server.Stall();
  long code = -1;
  Clock::time_point start = Clock::now();
  // The deadline is 300 ms. The exact log below also shows that a timeout is not retried, as a
  // retry would add a line of its own.
  EXPECT_EQ(HttpGet(response_, server.Url().c_str(), log_, nullptr, 300, &code), KV_NOT_OK);
  EXPECT_LT(MsSince(start), 2000);
  EXPECT_EQ(Log(), "Error: timed out performing Curl HTTP GET\n");
  EXPECT_EQ(code, -1);
}

TEST_F(HttpTest, StoppingTheJobAbortsAStalledTransfer) {
  // The job's worker holds the lock while it calls the client; the main
  // thread takes it to set the stop flag, which it can only do because the
  // client gave the lock up for the transfer.
  struct Case {
    // The same stop gives different results: KV_ERR_CANCELED when a log is passed, and a plain
    // KV_NOT_OK without one.
    bool withLog;
    KVStatus expected;
  } cases[] = {{true, KV_ERR_CANCELED}, {false, KV_NOT_OK}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.withLog ? "with a log" : "without a log");
    TestResponder server;
    server.Stall();
    WorkJob job;
    ASSERT_TRUE(WorkJobInit(&job, 1, nullptr)->threaded);
    // The client must be entered with the job's lock held, since it releases the lock around the
    // transfer.
    WorkJobRelock(&job);
    std::thread stopper([&job] {
      // The wait lets the transfer get under way, so that the stop meets a request already in
      // progress.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      WorkJobRelock(&job);
      job.stopped = 1;
      WorkJobUnlock(&job);
    });
    Clock::time_point start = Clock::now();
    KVStatus status =
        HttpGet(response_, server.Url().c_str(), c.withLog ? log_ : nullptr, &job, 0, nullptr);
    long ms = MsSince(start);
    // The client returns with the lock held again. It has to be released before the join: had the
    // request ended early, the stopper could still be waiting for it and neither thread would go
    // on. The job is destroyed only after the join, because the thread uses it.
    WorkJobUnlock(&job);
    stopper.join();
    WorkJobDestroy(&job);
    EXPECT_EQ(status, c.expected);
    EXPECT_LT(ms, 2500);  // the progress function runs at least once a second
    // A stop asked for by the user is no error, so nothing is logged even when there is a log.
    EXPECT_EQ(Log(), "");
  }
}

TEST_F(HttpTest, ACompletedReplyIsOKWhateverItsStatus) {
  TestResponder server;
  server.Reply(404, "gone");
  long code = 0;
  // KV_OK only means that a reply was received in full. Callers who need success must look at the
  // code as well.
  EXPECT_EQ(HttpGet(response_, server.Url("/x").c_str(), log_, nullptr, 5000, &code), KV_OK);
  EXPECT_EQ(code, 404);
  EXPECT_EQ(Body(), "gone");
  std::string log = Log();
  // regex_match has to cover the whole log, and the dot does not match a newline, so this also
  // proves that just one line was written. The time is matched by its form since its value
  // changes.
  EXPECT_TRUE(std::regex_match(
      log, std::regex("HTTP GET: response = 404 Not Found, at \\d{4}-\\d\\d-\\d\\dT.*\n")))
      << log;

  WjClear(response_);
  WjClear(log_);
  server.Reply(200, "4.3.2\nline two\n");
  EXPECT_EQ(HttpGet(response_, server.Url("/y").c_str(), log_, nullptr, 0, &code), KV_OK);
  EXPECT_EQ(code, 200);
  EXPECT_EQ(Body(), "4.3.2\nline two\n");
  EXPECT_EQ(Log(), "");  // a 200 is not logged
}

TEST_F(HttpTest, RequestsCarryTheMethodAndTheUserAgent) {
  TestResponder server;
  server.Reply(200, "");
  long code = 0;
  // The POST comes first on purpose: if its method or body stayed set in the client, the GET after
  // it would show it.
  ASSERT_EQ(HttpPost(response_, server.Url("/p").c_str(), "a=1", log_, nullptr, 0, &code), KV_OK);
  ASSERT_EQ(HttpGet(response_, server.Url("/g").c_str(), log_, nullptr, 0, &code), KV_OK);
  std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], "POST /p HTTP/1.1");
  EXPECT_EQ(requests[1], "GET /g HTTP/1.1");  // the POST's options do not linger
  char version[16];
  VersionString(version, sizeof version);
  // LastHead is the head of the GET. Matching up to the line end pins down the entire header
  // value.
  EXPECT_NE(server.LastHead().find(std::string("User-Agent: Kivaro/") + version + " (Linux)\r\n"),
            std::string::npos);
}

TEST_F(HttpTest, StatusTextsFollowTheRegistry) {
  // Within the table, unassigned codes such as 425 have a text of their own. Codes it does not
  // hold, including negative ones and gaps such as 209 and 418, give "?".
  struct Case {
    long code;
    const char *text;
  } cases[] = {
      {100, "Continue"},         {200, "OK"},       {208, "Already Reported"},
      {226, "IM Used"},          {306, "(Unused)"}, {308, "Permanent Redirect"},
      {404, "Not Found"},        {413, "Payload Too Large"}, {414, "URI Too Long"},
      {416, "Range Not Satisfiable"}, {425, "Unassigned"},   {427, "Unassigned"},
      {430, "Unassigned"},       {431, "Request Header Fields Too Large"},
      {509, "Unassigned"},       {511, "Network Authentication Required"},
      {599, "?"},                {99, "?"},         {103, "?"},
      {209, "?"},                {418, "?"},        {420, "?"},
      {432, "?"},                {-1, "?"},
  };
  for (const Case &c : cases) EXPECT_STREQ(HttpStatusText(c.code), c.text) << c.code;
  int named = 0;
  // Counting the named codes catches an entry added or lost anywhere from 0 to 999, which the
  // samples above could miss. "Unassigned" and "(Unused)" count as named.
  for (long code = 0; code < 1000; code++) named += strcmp(HttpStatusText(code), "?") != 0;
  EXPECT_EQ(named, 63);
}

TEST_F(HttpTest, RedirectsStayOnHttpAndAreBounded) {
  // The target outlives the loop because its address is part of the cases, while each case gets a
  // fresh redirecting server.
  TestResponder target;
  target.Reply(200, "arrived");
  struct Case {
    const char *name;
    std::string location;
    KVStatus expected;
  } cases[] = {
      {"to http", target.Url("/here"), KV_OK},
      {"to a file", "file:///etc/hostname", KV_NOT_OK},
      {"to ftp", "ftp://127.0.0.1:" + std::to_string(target.Port()) + "/", KV_NOT_OK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WjClear(response_);
    TestResponder server;
    server.Reply(302, "", {"Location: " + c.location});
    long code = 0;
    EXPECT_EQ(HttpGet(response_, server.Url().c_str(), log_, nullptr, 5000, &code), c.expected);
    // A refused redirect must leave the response empty, so that no contents of a local file can
    // end up in it.
    EXPECT_EQ(Body(), c.expected == KV_OK ? "arrived" : "");
  }
  TestResponder loop;
  // The server redirects to itself without end. The client may send the first request plus one for
  // each redirect allowed, hence the 1 added to the bound.
  loop.Reply(302, "", {"Location: " + loop.Url("/again")});
  EXPECT_EQ(HttpGet(response_, loop.Url().c_str(), log_, nullptr, 5000, nullptr), KV_NOT_OK);
  EXPECT_LE(loop.Requests().size(), (size_t)HTTP_MAX_REDIRECTS + 1);
}

TEST_F(HttpTest, ABodyOverTheLimitFails) {
  TestResponder server;
  server.Reply(200, std::string(11, 'x'));
  // The limit is inclusive: the 11 bytes fail against a limit of 10 and pass against 11.
  EXPECT_EQ(HttpRequestLimited(response_, server.Url().c_str(), nullptr, nullptr, nullptr, 0, 10,
                               nullptr),
            KV_NOT_OK);
  EXPECT_EQ(HttpRequestLimited(response_, server.Url().c_str(), nullptr, nullptr, nullptr, 0, 11,
                               nullptr),
            KV_OK);
}

TEST_F(HttpTest, EscapeAndLogLines) {
  char *escaped = HttpEscape("Linux 6.1.0 #1 SMP/x&y=z");
  ASSERT_NE(escaped, nullptr);
  // Letters, digits and dots stay as they are. Space, #, /, & and = would change the meaning of a
  // query and become %20, %23, %2F, %26 and %3D.
  EXPECT_STREQ(escaped, "Linux%206.1.0%20%231%20SMP%2Fx%26y%3Dz");
  // The escaped string belongs to the caller and goes back through HttpFree.
  HttpFree(escaped);
  // "(not success)" is added for 503 but not for 204, so codes other than 200 can count as
  // success.
  HttpLogResponse(log_, 503, "http://h/", "Check");
  HttpLogResponse(log_, 204, "http://h/", "Check");
  EXPECT_EQ(Log(),
            "Check: response to HTTP GET was Service Unavailable (not success), for URL http://h/\n"
            "Check: response to HTTP GET was No Content, for URL http://h/\n");
  EXPECT_EQ(std::string(HttpLibraryVersion()), curl_version());
}

// ---- certificates ---------------------------------------------------------------------------

// A TLS responder with a certificate it signed itself: the handshake is all
// it offers.
class SelfSignedResponder {
 public:
  SelfSignedResponder() {
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    // The certificate is valid from an hour ago to an hour ahead, so the refusal test cannot fail
    // over its dates.
    X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
    X509_set_pubkey(cert_, key_);
    // The common name is the host that Url() gives, so a client that trusts the certificate also
    // finds the name it expects.
    X509_NAME *name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same, which is what makes the certificate self-signed.
    X509_set_issuer_name(cert_, name);
    // The signature covers the fields set above, so it has to come after them.
    X509_sign(cert_, key_, EVP_sha256());
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert_);
    SSL_CTX_use_PrivateKey(ctx_, key_);
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // The port in the zeroed address is 0, which lets the system choose a free one. getsockname
    // then tells which it was.
    bind(fd_, reinterpret_cast<sockaddr *>(&a), n);
    listen(fd_, 4);
    getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &n);
    port_ = ntohs(a.sin_port);
    // The thread starts last because Serve uses the socket and the TLS context.
    thread_ = std::thread([this] { Serve(); });
  }
  ~SelfSignedResponder() {
    // The thread must have ended before the socket and the context are released. It sees the flag
    // within about 20 ms when idle, as that is how long each poll waits.
    stop_ = true;
    thread_.join();
    close(fd_);
    SSL_CTX_free(ctx_);
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Every later request gets this reply (header lines without "\r\n").
  void Reply(int status, const std::vector<std::string> &headers) {
    std::string r = "HTTP/1.1 " + std::to_string(status) + " Reply\r\nContent-Length: 0\r\nConnection: close\r\n";
    for (const std::string &h : headers) r += h + "\r\n";
    // The text is built before the lock is taken. Serve copies it under the same lock and so sees
    // either the old reply or the new one in full.
    std::lock_guard<std::mutex> g(m_);
    reply_ = r + "\r\n";
  }
  // The certificate as a PEM file, for the client to trust.
  void WriteCertificate(const std::string &path) const {
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    PEM_write_X509(f, cert_);
    fclose(f);
  }
  std::atomic<int> handshakes{0};

 private:
  // Handles one connection at a time. A failed accept or handshake just leads on to the next
  // round, so one refused client does not end the server.
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      SSL *ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, client);
      // A client that rejects the certificate breaks off the handshake. SSL_accept then does not
      // return 1, and no HTTP data is exchanged.
      if (SSL_accept(ssl) == 1) {
        handshakes++;
        char request[4096];
        SSL_read(ssl, request, sizeof request);  // the head, before the reply
        std::string reply;
        {
          // Only the copy is made under the lock, so a slow client cannot block a test that calls
          // Reply.
          std::lock_guard<std::mutex> g(m_);
          reply = reply_;
        }
        SSL_write(ssl, reply.data(), (int)reply.size());
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      close(client);
    }
  }
  std::mutex m_;
  std::string reply_ = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  EVP_PKEY *key_ = nullptr;
  X509 *cert_ = nullptr;
  SSL_CTX *ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(HttpTest, ASelfSignedCertificateIsRefused) {
  SelfSignedResponder server;
  long code = -1;
  EXPECT_EQ(HttpGet(response_, server.Url().c_str(), log_, nullptr, 5000, &code), KV_NOT_OK);
  EXPECT_EQ(Body(), "");
  // The connection fails before any HTTP status exists, so the code stays at its starting value.
  EXPECT_EQ(code, -1);
  EXPECT_NE(Log().find("(60) \n"), std::string::npos) << Log();  // the peer's certificate failed
}

TEST_F(HttpTest, AnHttpsReplyNeverRedirectsToPlainHttp) {
  SelfSignedResponder server;
  std::string pem = testing::TempDir() + "kivaro_http_cert.pem";
  server.WriteCertificate(pem);
  // The server is trusted first, so that the failure further down can be put down to the redirect
  // and not to the certificate.
  HttpTrustCertificateForTest(pem.c_str());
  // Trusted, the server's own reply is read ...
  EXPECT_EQ(HttpGet(response_, server.Url().c_str(), log_, nullptr, 5000, nullptr), KV_OK) << Log();
  EXPECT_EQ(Body(), "ok");
  // ... but its redirect to plain http is not followed.
  TestResponder plain;
  // The plain server is running and would answer with 200, so only a refusal by the client can
  // make the request fail.
  plain.Reply(200, "downgraded");
  server.Reply(302, {"Location: " + plain.Url("/update")});
  WjClear(response_);
  EXPECT_EQ(HttpGet(response_, server.Url().c_str(), log_, nullptr, 5000, nullptr), KV_NOT_OK);
  // The trusted certificate is set without reference to any test object, so it is taken back here.
  // The checks above are EXPECTs, which do not leave the test early.
  HttpTrustCertificateForTest(nullptr);
  EXPECT_EQ(Body(), "");
  // The plain server must not even be contacted: dropping its reply afterwards would already have
  // sent the request unencrypted.
  EXPECT_TRUE(plain.Requests().empty());
  EXPECT_NE(Log().find("redirect refused"), std::string::npos) << Log();
  std::remove(pem.c_str());
}

TEST_F(HttpTest, TheRefererGoesToTheFirstServerOnly) {
  TestResponder other;
  other.Reply(200, "arrived");
  TestResponder first;
  first.Reply(302, "", {"Location: " + other.Url("/there")});
  // The query carries a recognisable word, so that a leak to the second server can be found in
  // whatever header it appears.
  std::string url = first.Url("/cgi-bin/update.cgi?product=kivaro&system=secret");
  ASSERT_EQ(HttpGet(response_, url.c_str(), log_, nullptr, 5000, nullptr), KV_OK) << Log();
  EXPECT_EQ(Body(), "arrived");  // the redirect's own body is not part of it
  // The first server gets the full address, query included, as the referer.
  EXPECT_NE(first.LastHead().find("Referer: " + url), std::string::npos) << first.LastHead();
  EXPECT_EQ(other.LastHead().find("Referer"), std::string::npos) << other.LastHead();
  // This is wider than the check for the header's name, as it covers the whole head sent to the
  // second server.
  EXPECT_EQ(other.LastHead().find("secret"), std::string::npos) << other.LastHead();
}

}  // namespace
