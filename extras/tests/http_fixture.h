// SPDX-License-Identifier: GPL-3.0-or-later
// A tiny HTTP responder on 127.0.0.1 for the client's tests: it answers every
// request with one scripted reply (or holds the connection open without a
// word) and records the request lines.  Nothing leaves the machine.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestResponder {
 public:
  // Listens on a free port of 127.0.0.1 at once.
  TestResponder();
  ~TestResponder();
  TestResponder(const TestResponder &) = delete;
  TestResponder &operator=(const TestResponder &) = delete;

  // Every later request gets this reply; extra header lines without "\r\n".
  void Reply(int status, const std::string &body, const std::vector<std::string> &headers = {});
  // Every later request gets no answer until the responder ends.
  void Stall();

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string &path = "/") const;
  // The request lines seen ("GET /x HTTP/1.1"), oldest first.
  std::vector<std::string> Requests();
  // The whole head of the last request ("" before any).
  std::string LastHead();

 private:
  void Serve();
  void Answer(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::string reply_;
  bool stall_ = false;
  std::vector<std::string> requests_;
  std::string lastHead_;
  std::thread thread_;
};

// A port of 127.0.0.1 on which nothing listens.
int ClosedPort();
