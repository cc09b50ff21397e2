#pragma once

#include "text/code_page.h"

namespace velmora::testing {

// Runs a test body under one code page and puts the previous one back.
class CodePageScope {
 public:
  explicit CodePageScope(CodePage page) : previous_(ActiveCodePage()) { SetCodePage(page); }
  ~CodePageScope() { SetCodePage(previous_); }
  CodePageScope(const CodePageScope&) = delete;
  CodePageScope& operator=(const CodePageScope&) = delete;

 private:
  CodePage previous_;
};

}  // namespace velmora::testing
