#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "text/text.h"
#include "upload/history_reader.h"

namespace velmora {

// Reads the history for the history window on a thread of its own, so that
// a slow filter over a long history never holds up the GUI thread. It keeps
// one read-only connection, opened at the first question and opened again
// when a question asks for it (after an error). Only the latest question
// counts: one asked while another runs interrupts that one, whose answer is
// then dropped.
class HistoryWindowQuery final {
 public:
  struct Question {
    int number = 0;  // given back with the answer
    Text filter;
    int limit = 0;
    bool reopen = false;  // open the history afresh first
  };
  // Called on the query's thread with each answer that is still wanted.
  using Answer = std::function<void(int number, HistoryRows rows)>;

  HistoryWindowQuery(std::filesystem::path file, Answer answer);
  // Interrupts a question under way and waits for the thread.
  ~HistoryWindowQuery();
  HistoryWindowQuery(const HistoryWindowQuery&) = delete;
  HistoryWindowQuery& operator=(const HistoryWindowQuery&) = delete;

  void Ask(Question question);

  // How many questions were put to the history so far.
  int Asked() const;

  // Runs on the query's thread before each question is put to the history;
  // tests hold a question there to see the window stay responsive.
  void SetBeforeEachForTests(std::function<void()> before);

 private:
  void Run();

  const std::filesystem::path file_;
  const Answer answer_;
  mutable std::mutex turn_;
  std::condition_variable wake_;
  std::optional<Question> waiting_;
  bool stopping_ = false;
  int asked_ = 0;
  std::function<void()> beforeEach_;
  std::unique_ptr<HistoryReader> reader_;  // only the query's thread changes it
  HistoryReader* running_ = nullptr;       // the reader of the question under way
  std::thread thread_;
};

}  // namespace velmora
