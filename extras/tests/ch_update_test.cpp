// SPDX-License-Identifier: GPL-3.0-or-later
// Check for Updates against a responder on 127.0.0.1, with the browser and
// the message boxes recorded by the headless backend.
#include "extras/ch_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ch_opt.h"
#include "extras/ch_http.h"
#include "extras/tests/http_fixture.h"
#include "shell/headless/headless.h"
#include "textmodel/tests/wj_fixture.h"
#include "windows/ch_dialog.h"

namespace {

// Runs the update check against a responder on the loopback address and compares what it asked,
// showed and opened. SetServer puts the responder's address into the options, Check runs the
// command with its dialogs answered, and the responder and the headless backend hold the requests
// and opened addresses to compare. The options are reset on both sides of a test, so a server set
// in one does not reach the next. The last two tests call the address check and the key search
// directly, with no server.
class UpdateTest : public BlockStoreTest {
 protected:
  void SetUp() override {
    BlockStoreTest::SetUp();
    OptRegistryResetForTest();
    DialogResetScriptForTest();
  }
  void TearDown() override {
    OptRegistryResetForTest();
    HttpCleanup();
    BlockStoreTest::TearDown();
  }
  static void SetServer(const std::string &url) {
    CfgDisco(("updateServerURL=" + url).c_str(), nullptr);
  }
  // Runs the command; the lines of each message it showed.
  static std::vector<std::string> Check() {
    std::vector<std::string> *seen = new std::vector<std::string>;
    // A case expects one message at most, but three handlers wait, so an extra message is recorded
    // too and fails the comparison.
    for (int i = 0; i < 3; i++)
      HeadlessScriptModal([seen](OsWin) {
        std::string text = DialogLine1();
        // Lines A and B come out as A|B; a null or empty second line leaves the first as it is.
        if (DialogLine2() && *DialogLine2()) text += std::string("|") + DialogLine2();
        seen->push_back(text);
        DialogSendKey(13);
      });
    CheckForUpdates();
    std::vector<std::string> result = *seen;
    delete seen;
    return result;
  }
};

TEST_F(UpdateTest, TheQueryNamesProductVersionPlatformAndSystem) {
  TestResponder server;
  server.Reply(200, KV_PROJECT_VERSION "\n");
  SetServer(server.Url(""));
  Check();
  char system[400];
  ASSERT_EQ(UpdateSystemText(system, sizeof system), KV_OK);
  char *escaped = HttpEscape(system);
  ASSERT_NE(escaped, nullptr);
  std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], std::string("GET /cgi-bin/update.cgi?product=kivaro&version=4.3.2"
                                     "&platform=linux&system=") +
                             escaped + " HTTP/1.1");
  HttpFree(escaped);
  // The request above spells the version out, so a version change fails here as well and both
  // literals have to follow it.
  EXPECT_EQ(std::string(KV_PROJECT_VERSION), "4.3.2");
}

TEST_F(UpdateTest, RepliesEndInAMessageOrTheBrowser) {
  const std::string upToDate = "Kivaro is already up to date with version " KV_PROJECT_VERSION;
  const std::string noURL = "A newer version appears to exist but the URL was not found.";
  const std::string unable = "Unable to access the internet server to check for updates.";
  TestResponder server;
  const std::string page = server.Url("/download/");
  struct Case {
    const char *name;
    int status;
    std::string body;
    std::string message;  // "" when none
    std::string opened;   // "" when none
  } cases[] = {
      {"an older version with its page", 200, "4.3.1\nnote\nupdate=" + page + "\n", "", page},
      {"a newer version without a newline", 200, "4.3.3", noURL, ""},
      {"the key on line 1 only", 200, "update=" + page + "\n", noURL, ""},
      {"a server error with a valid body", 500, "4.3.1\nupdate=" + page + "\n", unable, ""},
      {"the same version", 200, KV_PROJECT_VERSION "\nupdate=" + page + "\n", upToDate, ""},
      {"a file address", 200, "4.3.1\nupdate=file:///bin/sh\n", noURL, ""},
      {"an address without a host", 200, "4.3.1\nupdate=http:///x\n", noURL, ""},
      {"a reply of 1 MB", 200, "4.3.1\nupdate=" + page + "\n" + std::string(1 << 20, 'x'),
       unable, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The whole list of opened addresses is compared below, so those of the case before must be
    // gone.
    HeadlessReset();
    DialogResetScriptForTest();
    server.Reply(c.status, c.body);
    SetServer(server.Url("/"));
    std::vector<std::string> messages = Check();
    std::vector<std::string> expected;
    if (!c.message.empty()) expected.push_back(c.message);
    EXPECT_EQ(messages, expected);
    std::vector<std::string> opened;
    if (!c.opened.empty()) opened.push_back(c.opened);
    EXPECT_EQ(HeadlessOpenedURLs(), opened);
  }
}

TEST_F(UpdateTest, WithoutAServerNothingIsAsked) {
  TestResponder server;
  // This reply would open a page if it were fetched; the address is not given to SetServer, so the
  // request list must stay empty.
  server.Reply(200, "4.3.1\nupdate=" + server.Url() + "\n");
  std::vector<std::string> messages = Check();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("updateServerURL"), std::string::npos) << messages[0];
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(HeadlessOpenedURLs().empty());
}

TEST_F(UpdateTest, OnlyWebAddressesWithAHostAreOpened) {
  // The scheme has to be http or https in lower case with a host after it; a port alone is no
  // host, and blanks and control characters are refused.
  struct Case {
    const char *url;
    int ok;
  } cases[] = {
      {"http://example.org/", 1},     {"https://h:8443/p?q#f", 1}, {"http://u@h/", 1},
      {"HTTP://h/", 0},               {"ftp://h/", 0},             {"file:///bin/sh", 0},
      {"http:///x", 0},               {"http://", 0},              {"https://:80/", 0},
      {"http://h/a b", 0},            {"http://h/\x01", 0},        {"javascript:alert(1)", 0},
      {"/usr/bin/x", 0},              {"", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(UpdateURLIsAcceptable(c.url), c.ok) << c.url;
}

TEST_F(UpdateTest, KeysAreFoundFromLineTwoAtLineStarts) {
  Wenjian *w = WjNew();
  ASSERT_NE(w, nullptr);
  std::string longLine(1500, 'a');
  std::string text = "update=one\n" + longLine + "update=inside\nx update=no\nupdate=two\n";
  WjAppendStr(w, text.c_str());
  char buffer[UPDATE_KEY_BUFFER];
  const char *found = UpdateFindKey(w, "update=", buffer);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "two");
  EXPECT_EQ(UpdateFindKey(w, "none=", buffer), nullptr);
  WjFree(w);
}

}  // namespace
