#include "text/code_page.h"

#include <langinfo.h>

#include <string_view>

namespace velmora {

namespace {

// Written once by start-up before any thread exists, only read afterwards.
CodePage activeCodePage = CodePage::Utf8;

}  // namespace

void SetCodePage(CodePage page) { activeCodePage = page; }

CodePage ActiveCodePage() { return activeCodePage; }

CodePage CodePageOfLocale() {
  const std::string_view codeset = nl_langinfo(CODESET);
  for (std::string_view gbkFamily : {"GBK", "GB2312", "GB18030", "EUC-CN", "CP936"}) {
    if (codeset == gbkFamily) return CodePage::Gbk;
  }
  return CodePage::Utf8;
}

}  // namespace velmora
