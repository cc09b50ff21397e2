#include "shell/history_window_query.h"

#include <utility>

namespace velmora {

HistoryWindowQuery::HistoryWindowQuery(std::filesystem::path file, Answer answer)
    : file_(std::move(file)), answer_(std::move(answer)) {
  thread_ = std::thread([this] { Run(); });
}

HistoryWindowQuery::~HistoryWindowQuery() {
  {
    const std::lock_guard lock(turn_);
    stopping_ = true;
    if (running_ != nullptr) running_->Interrupt();
  }
  wake_.notify_all();
  thread_.join();
}

void HistoryWindowQuery::Ask(Question question) {
  {
    const std::lock_guard lock(turn_);
    // A question that arrives while its predecessor is held (reopening)
    // keeps the wish to reopen.
    if (waiting_ && waiting_->reopen) question.reopen = true;
    waiting_ = std::move(question);
    if (running_ != nullptr) running_->Interrupt();
  }
  wake_.notify_all();
}

int HistoryWindowQuery::Asked() const {
  const std::lock_guard lock(turn_);
  return asked_;
}

void HistoryWindowQuery::SetBeforeEachForTests(std::function<void()> before) {
  const std::lock_guard lock(turn_);
  beforeEach_ = std::move(before);
}

void HistoryWindowQuery::Run() {
  std::unique_lock lock(turn_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || waiting_.has_value(); });
    if (stopping_) return;
    Question question = std::move(*waiting_);
    waiting_.reset();
    const std::function<void()> before = beforeEach_;
    lock.unlock();

    HistoryRows rows;
    if (!reader_ || question.reopen) {
      reader_.reset();
      HistoryReading reading = HistoryReader::Open(file_);
      reader_ = std::move(reading.reader);
      rows.error = std::move(reading.error);
    }
    if (before) before();

    lock.lock();
    if (stopping_) return;
    if (waiting_) continue;  // overtaken before it began
    ++asked_;
    running_ = reader_.get();
    lock.unlock();
    if (reader_) rows = reader_->Recent(question.limit, question.filter);
    lock.lock();
    running_ = nullptr;
    if (stopping_) return;
    if (waiting_) continue;  // interrupted or overtaken: its answer is stale
    // A connection that failed is not trusted again: the next question
    // (the window shown or its filter changed) opens the history afresh.
    if (!rows.error.ok()) reader_.reset();
    lock.unlock();
    answer_(question.number, std::move(rows));
    lock.lock();
  }
}

}  // namespace velmora
