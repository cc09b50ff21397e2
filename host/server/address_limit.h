#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace velmora::host {

// Open connections per remote address of one listener.
class AddressCounts final {
 public:
  explicit AddressCounts(std::size_t cap) : cap_(cap) {}

  bool enter(const std::string& address) {
    std::lock_guard lock(mutex_);
    std::size_t& count = counts_[address];
    if (count >= cap_) {
      if (count == 0) counts_.erase(address);
      return false;
    }
    ++count;
    return true;
  }

  void leave(const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto found = counts_.find(address);
    if (found != counts_.end() && --found->second == 0) counts_.erase(found);
  }

 private:
  std::size_t cap_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::size_t> counts_;
};

// One connection's place in its address's count, given back when the
// connection ends.
class AddressSlot final {
 public:
  AddressSlot(std::shared_ptr<AddressCounts> counts, std::string address)
      : counts_(std::move(counts)), address_(std::move(address)) {}
  ~AddressSlot() { counts_->leave(address_); }
  AddressSlot(const AddressSlot&) = delete;
  AddressSlot& operator=(const AddressSlot&) = delete;

  const std::string& address() const { return address_; }

 private:
  std::shared_ptr<AddressCounts> counts_;
  std::string address_;
};

}  // namespace velmora::host
